#pragma once
// How the request windows read what the user typed into plain and masked edits, and how their
// report lists look.
#include <QDate>
#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class TEnterosGuardados;

// A number typed with a point as the decimal separator, whatever the locale: leading blanks
// skipped, an optional sign, digits, a point and digits, up to the first character that does
// not belong to the number; 0 when the text does not start with one.
double valor_numerico(const QString& texto);
// The integer at the start of the text, read the same way; a value beyond the range of an
// integer column stops at its limit instead of wrapping.
int valor_entero(const QString& texto);
// The same for numbers that run past an integer column (image and customs numbers).
qint64 valor_entero_largo(const QString& texto);

// A date typed as dd/MM/yyyy; a null date when the text is not a whole date.
QDate fecha_escrita(const QString& texto);
// dd/MM/yyyy; the date-time zero and earlier dates show as an empty mask.
QString fecha_mostrada(const QDate& d);
// True for a valid date later than the date-time zero (30/12/1899).
bool fecha_valida(const QDate& d);

// Digits typed for an image number and for a customs number: the authority's numbers run past
// the 9 digits of an integer, and the store keeps them as 64-bit numbers.
constexpr int kDigitosImagen = 12;
constexpr int kDigitosNumeroAmparo = 12;

// A whole number as typed or read from a file: decimal digits only, greater than 0, read as a
// 64-bit number (image numbers run past an integer).
bool entero_positivo(const QString& texto, qint64* numero);

// What a number edit says at the field, as a tool tip, when it refuses what the user typed or
// pasted: a pasted text that it refuses leaves the edit as it was.
extern const char kAvisoDigitos[];
extern const char kAvisoNumero[];
extern const char kAvisoNumeroConSigno[];

// Edits that take whole numbers only (image numbers, movement numbers and the like): digits,
// at most `digitos`; with `blancosDelante`, after the blanks that right-align a stored number.
void solo_digitos(QLineEdit* edit, int digitos, bool blancosDelante = false);
// Edits of quantities and amounts take only what valor_numerico reads whole: digits and one
// point, with a leading sign when `conSigno`. A comma typed as the decimal separator would
// otherwise be read as the end of the number and the rest silently dropped. The blanks that
// right-align a stored value stay editable.
void solo_numero(QLineEdit* edit, bool conSigno);

// Fills an edit with a value read from the store. The edit's length limit is for what the
// user types: a stored text longer than it widens the edit to that text, so that it is shown
// and saved back whole; as the user shortens it the edit narrows again, down to its limit. A
// text within the limit leaves the limit as the window set it. The edit's validator is for
// typing too: the stored text is shown as it is stored.
void muestro_guardado(QLineEdit* edit, const QString& valor);

// A whole-number field shown as stored: the text its type could not hold (TEnterosGuardados),
// else its value, right-aligned to `ancho` characters.
void muestro_entero(QLineEdit* edit, const TEnterosGuardados& guardados, const char* columna,
                    int valor, int ancho = 0);
// A list on a whole-number field: the entry that the catalogue's name of the stored code
// (`nombre`) selects; a code that names none of the entries, or a stored text that is no code,
// is shown as stored, in place of an entry (0, the code of none, shows nothing).
void muestro_en_lista(QComboBox* lista, const QString& nombre, const TEnterosGuardados& guardados,
                      const char* columna, int valor);
// A whole-number field of a catalogue as a report list shows it: the catalogue's name of its
// code; a code the catalogue does not name, or a stored text that is no code, as stored (0,
// the code of none, shows nothing).
QString nombre_en_lista(const QString& nombre, const TEnterosGuardados& guardados,
                        const char* columna, int valor);
// Whether a field still shows a stored text that its type could not hold, left alone by the
// user: an edit not typed into, a list that could choose none of its entries for it.
bool entero_intacto(const QLineEdit* edit, const TEnterosGuardados& guardados, const char* columna);
bool entero_intacto(const QComboBox* lista, const TEnterosGuardados& guardados,
                    const char* columna);
// Sets a whole-number field from what the user gave it, dropping its stored text, unless it
// was left alone (`intacto`): then it keeps its value and its text, which the save refuses
// naming the field.
void tomo_entero(bool intacto, int* campo, int valor, TEnterosGuardados* guardados,
                 const char* columna);

// A report list: whole rows selected, no in-place editing, the program's cells (grid lines,
// tool tips), and starting column widths for the given numbers of characters, the elastic
// columns sharing what is left.
void preparo_lista(QTreeWidget* lista, const QList<int>& caracteres, const QList<int>& elasticas,
                   bool conImagen = false);
