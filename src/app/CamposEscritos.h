#pragma once
// How the request windows read what the user typed into plain and masked edits, and how their
// report lists look.
#include <QDate>
#include <QList>
#include <QString>

class QLineEdit;
class QTreeWidget;

// A number typed with a point as the decimal separator, whatever the locale: leading blanks
// skipped, an optional sign, digits, a point and digits, up to the first character that does
// not belong to the number; 0 when the text does not start with one.
double valor_numerico(const QString& texto);
// The integer at the start of the text, read the same way; a value beyond the range of an
// integer column stops at its limit instead of wrapping.
int valor_entero(const QString& texto);

// A date typed as dd/MM/yyyy; a null date when the text is not a whole date.
QDate fecha_escrita(const QString& texto);
// dd/MM/yyyy; the date-time zero and earlier dates show as an empty mask.
QString fecha_mostrada(const QDate& d);
// True for a valid date later than the date-time zero (30/12/1899).
bool fecha_valida(const QDate& d);

// Edits that take whole numbers only (image numbers and the like): digits, at most `digitos`.
void solo_digitos(QLineEdit* edit, int digitos);

// A report list: whole rows selected, no in-place editing, the program's cells (grid lines,
// tool tips), and starting column widths for the given numbers of characters, the elastic
// columns sharing what is left.
void preparo_lista(QTreeWidget* lista, const QList<int>& caracteres, const QList<int>& elasticas,
                   bool conImagen = false);
