#pragma once
// Shared helpers of the whole program: talking to the user (error box, confirmation, error
// report window) and the text routines (fields of delimited texts, blanks, stored dates,
// zero filling, XML escaping, cutting texts into lines, RUT check, code/name combo boxes).
#include <QFlags>
#include <QString>
#include <QStringList>

#include <exception>
#include <limits>

class QComboBox;

// The program's short date format: how dates are typed and shown.
inline constexpr char ShortDateFormat[] = "dd/MM/yyyy";

// ---------------------------------------------------------------------------------------------
// Dialogs

// Every dialog of this unit goes through the current handler, so that code without a screen
// (tests, batch runs) can answer them. The base class is the real thing: Qt message boxes and
// the error report window, or the text on stderr when the process has no widget application.
class DialogHandler {
public:
    DialogHandler() = default;
    virtual ~DialogHandler();
    DialogHandler(const DialogHandler&) = delete;
    DialogHandler& operator=(const DialogHandler&) = delete;

    // Error box with the single button OK.
    virtual void error(const QString& message);
    // Question with the buttons No and OK; true only for OK.
    virtual bool confirm(const QString& question);
    // Error report window showing the composed text; returns when the user closes it.
    virtual void report(const QString& text);
    // Plain message box with the single button OK.
    virtual void message(const QString& text);
};

// Installs a handler (nullptr: the built-in one) and returns the one that was current.
// The caller keeps ownership of what it installs.
DialogHandler* setDialogHandler(DialogHandler* handler);
DialogHandler* dialogHandler();

void AvisoError(const QString& mensaje);
bool Confirmacion(const QString& pregunta);
// A plain message (no icon) with the single button OK.
void Mensaje(const QString& texto);

// The text of the error report window: "Formulario: ", "Descripción: ", "Error: " (only when an
// error is given), an empty line and "Otros Datos: ", one per line ("\n"); line breaks inside
// the other data (CR LF, CR or LF) become lines of their own.
QString textoAvisoDeError(const QString& formulario, const QString& descripcion,
                          const std::exception* error, const QString& otrosDatos);
// Shows the error report window; error may be nullptr.
void muestroAvisoDeError(const QString& formulario, const QString& descripcion,
                         const std::exception* error, const QString& otrosDatos);

// ---------------------------------------------------------------------------------------------
// Text

// Field n (from 1) of a text split at the separator; separators between double quotes do not
// count, a "|" always separates, double quotes are removed from the field. The fourth argument
// is not used. With recortar the field is trimmed of blanks and control characters.
QString saco_campo(const QString& texto, int n, QChar separador, QChar noUsado, bool recortar);

// Blanks and control characters (everything up to U+0020) off both ends.
QString recorto(const QString& s);

// The whole number at the start of a text: leading blanks skipped, an optional sign, then the
// digits up to the first other character; 0 when no digit comes. A number above tope gives
// tope (with its sign).
qint64 entero_al_comienzo(const QString& texto, qint64 tope = std::numeric_limits<qint64>::max());

// A stored number as plain decimal digits with a point, never in exponent form, reading back
// as the same number: an image number of 16 digits is shown whole, and what an edit shows is
// what it gives back.
QString numero_escrito(double v);
// A number as a message quotes it: the shortest digits that read back as it, in plain digits
// from 1e-7 up to 1e21 (a whole number with every digit) and in exponent form beyond, so that
// a stored 1e-320 reads as that and not as hundreds of zeros.
QString numero_citado(double v);

// Trimmed, and every run of blanks (U+0020 only) reduced to one.
QString saco_espacios_repetidos(const QString& texto);
// Every pair of blanks reduced to one until none is left; nothing trimmed.
QString Saco_espacios_de_mas(const QString& texto);

// A stored date "yyyyMMdd" (characters after the eighth ignored) written with a Qt date
// format; the empty text for anything that is not a valid date after 30/12/1899.
QString strYYYYMMDDtostr(const QString& fecha,
                         const QString& formato = QString::fromLatin1(ShortDateFormat));

// Every blank becomes "0": a number right-aligned in a fixed width comes out zero-filled.
QString pongo_ceros(const QString& s);

enum ReplaceFlag { rfReplaceAll = 0x1, rfIgnoreCase = 0x2 };
Q_DECLARE_FLAGS(ReplaceFlags, ReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ReplaceFlags)

// Left-to-right replacement of pattern (the first occurrence, or every one with
// rfReplaceAll; compared in upper case with rfIgnoreCase). An empty pattern changes nothing.
QString StringReplaceX(const QString& s, const QString& patron, const QString& reemplazo,
                       ReplaceFlags flags);

// "$" and the Latin-1 characters U+00A0..U+00FF (but the soft hyphen) as numeric character
// references; "&", "<", ">" and quotes are left alone.
QString EscXmlFirmaIso(const QString& s);
// The five XML special characters as entities, line breaks removed, trimmed.
QString EscXmlFirma(const QString& s);
// "&" escaped, angle brackets and "?" dropped, Spanish accents folded to plain letters, the
// characters U+0081 and U+008B..U+00FF dropped; cut to maximo characters when maximo > 0.
QString EscXml(const QString& s, int maximo = 0);
// "&" escaped and the Spanish accented letters as numeric references; tags survive.
QString EscXmlSinTags(const QString& s);

// The text cut into lines of at most ancho characters at word boundaries, words longer than
// ancho cut into pieces; ancho <= 0 gives the text unchanged as the only line.
QStringList cortoString(const QString& texto, int ancho);

// Uruguayan RUT: 12 digits (more characters are ignored), the last a modulo-11 check digit.
bool Rut_valido(const QString& rut);

// Code/name combo boxes: the code is the item's data.
void ComboAgregarObject(QComboBox* combo, const QString& texto, int codigo);
void SeleccionarItemDelCombo(int codigo, QComboBox* combo);

// ---------------------------------------------------------------------------------------------
// INI files
// INI files and their settings cache. An INI file is read with our own reader: a section
// header "[NAME]" alone on its line, then "KEY=value" lines up to the next section; section and
// key ignore letter case, the value is the text after the first "=", trimmed.

// The folder that stands for the system-wide one where shared INI files live: the first entry
// of XDG_CONFIG_DIRS (default /etc/xdg) followed by "/Veltrano", without a trailing "/".
QString windir();

// The INI file meant by a file name given by a caller: the file itself when it exists
// (relative names against the current folder), else the file of that name in windir(). With
// no name: the executable's base name + ".ini" beside the executable, else in windir().
// Empty when none exists.
QString ini_resolver_archivo(const QString& fileName);

// The value of key in section of an INI file; empty when the file, section or key is missing.
// trimKey: blanks around the key on the line are ignored ("USER = x" is key USER); without it
// the key must stand right before its "=".
QString ini_leer_valor(const QString& path, const QString& section, const QString& key,
                       bool trimKey = true);

// The value from the settings cache ("Software\Veltrano\<file base name>\Ini\<section>"),
// else from the INI file; a value found in the file is copied into the cache, so later reads
// take the cached copy even after the file changed. Every setting asked for is left in the
// cache (empty when it was not found).
QString get_ini(const QString& fileName, const QString& section, const QString& key);
// The value from the INI file alone.
QString get_ini_file(const QString& fileName, const QString& section, const QString& key);
// Writes a value into the settings cache of get_ini.
void Set_ini(const QString& fileName, const QString& section, const QString& key,
             const QString& value);
