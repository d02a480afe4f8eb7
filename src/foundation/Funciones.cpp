/*
 * Dialog, text and INI helpers for the rest of the program. The free dialog functions all go
 * through dialogHandler(), which returns the installed handler or a built-in static one; each
 * handler method sends its text to stderr when no widget application is running. The text helpers
 * are independent pure functions, and several are built on recorto and StringReplaceX. For INI
 * files, ini_resolver_archivo picks the file and ini_leer_valor parses it. get_ini puts a
 * Registro-backed cache in front of them, and Set_ini writes only to that cache.
 */
#include "Funciones.h"

#include "Registro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Dialogs

namespace {

// Widgets need a QApplication; a console process (or none at all) gets the text on stderr.
bool hayPantalla() {
    // qobject_cast gives null both when no application object exists and when it is only a
    // QCoreApplication or QGuiApplication, so either case counts as having no screen.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void escriboEnConsola(const QString& titulo, const QString& texto) {
    // qUtf8Printable turns the text into UTF-8 for printf. The flush makes the line appear at
    // once, even if stderr has been made buffered.
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(titulo), qUtf8Printable(texto));
    std::fflush(stderr);
}

// A function-local static is built on first use and lives until the program exits, so
// dialogHandler() never returns null and nobody has to delete it.
DialogHandler& manejadorPropio() {
    static DialogHandler propio;
    return propio;
}

// Null means the built-in handler. setDialogHandler only stores the pointer and never owns or
// deletes what it installs.
DialogHandler* manejadorActual = nullptr;

// The window is built on every call and released when closed; it has no buttons of its own.
void muestroVentanaDeAviso(const QString& texto) {
    QDialog ventana;
    ventana.setWindowTitle(QString());
    ventana.resize(612, 335);

    auto* layout = new QVBoxLayout(&ventana);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* memo = new QPlainTextEdit(&ventana);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setPlainText(texto);
    layout->addWidget(memo);

    auto* panel = new QFrame(&ventana);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setFixedHeight(41);
    layout->addWidget(panel);

    // Centres the window on the primary screen's usable area. Example: with an available area of
    // 1920x1040 at the origin, its centre is (959,519) and the 612x335 rectangle's centre is
    // (305,167), so the window moves to (654,352). With no primary screen the window stays where
    // Qt places it.
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) {
        QRect marco(QPoint(0, 0), ventana.size());
        marco.moveCenter(pantalla->availableGeometry().center());
        ventana.move(marco.topLeft());
    }
    // Modal: the call returns only after the user closes the window. The child widgets are
    // parented to ventana and go with it when this function returns.
    ventana.exec();
}

} // namespace

DialogHandler::~DialogHandler() = default;

// Without a screen the message goes to stderr under the title "Error" and the call returns at
// once.
void DialogHandler::error(const QString& message) {
    if (!hayPantalla()) {
        escriboEnConsola(QStringLiteral("Error"), message);
        return;
    }
    QMessageBox caja(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok);
    // The texts carry what users typed (a request's name may hold "<b>" or "&"): a box shows
    // them as stored, never as markup of its own.
    caja.setTextFormat(Qt::PlainText);
    caja.exec();
}

bool DialogHandler::confirm(const QString& question) {
    if (!hayPantalla()) {
        // Nobody can answer: the safe answer is No.
        escriboEnConsola(QStringLiteral("Confirmación"), question);
        return false;
    }
    QMessageBox caja(QMessageBox::Question, QStringLiteral("Confirmación"), question,
                     QMessageBox::No | QMessageBox::Ok);
    caja.setTextFormat(Qt::PlainText);
    // Enter picks OK and Escape maps to No. Closing the box from its title bar also counts as the
    // escape button, so any way of dismissing it other than OK returns false.
    caja.setDefaultButton(QMessageBox::Ok);
    caja.setEscapeButton(QMessageBox::No);
    caja.exec();
    return caja.clickedButton() == caja.button(QMessageBox::Ok);
}

void DialogHandler::message(const QString& text) {
    if (!hayPantalla()) {
        escriboEnConsola(QStringLiteral("Mensaje"), text);
        return;
    }
    // The box carries no icon and takes the application name as its title, which sets it apart
    // from the "Error" and "Confirmación" boxes.
    QMessageBox caja(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                     QMessageBox::Ok);
    caja.setTextFormat(Qt::PlainText);
    caja.exec();
}

void DialogHandler::report(const QString& text) {
    if (!hayPantalla()) {
        escriboEnConsola(QStringLiteral("Aviso de error"), text);
        return;
    }
    muestroVentanaDeAviso(text);
}

// The result comes from dialogHandler(), so when nothing was installed it is the built-in
// handler's address. Passing that value back later restores the same behaviour as passing nullptr.
DialogHandler* setDialogHandler(DialogHandler* handler) {
    DialogHandler* anterior = dialogHandler();
    manejadorActual = handler;
    return anterior;
}

DialogHandler* dialogHandler() {
    return manejadorActual ? manejadorActual : &manejadorPropio();
}

void AvisoError(const QString& mensaje) {
    dialogHandler()->error(mensaje);
}

bool Confirmacion(const QString& pregunta) {
    return dialogHandler()->confirm(pregunta);
}

void Mensaje(const QString& texto) {
    dialogHandler()->message(texto);
}

// Example: formulario "Alta", descripcion "x", no error and otrosDatos "a\r\nb" give five lines:
// "Formulario: Alta", "Descripción: x", an empty line, "Otros Datos: a" and "b".
QString textoAvisoDeError(const QString& formulario, const QString& descripcion,
                          const std::exception* error, const QString& otrosDatos) {
    QStringList lineas;
    lineas << QStringLiteral("Formulario: ") + formulario;
    lineas << QStringLiteral("Descripción: ") + descripcion;
    if (error)
        lineas << QStringLiteral("Error: ") + QString::fromUtf8(error->what());
    lineas << QString();
    QString otros = otrosDatos;
    // CR LF must be folded before a lone CR. Done the other way round, "\r\n" would become "\n\n"
    // and add an empty line.
    otros.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    otros.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lineas << QStringLiteral("Otros Datos: ") + otros;
    return lineas.join(QLatin1Char('\n'));
}

void muestroAvisoDeError(const QString& formulario, const QString& descripcion,
                         const std::exception* error, const QString& otrosDatos) {
    dialogHandler()->report(textoAvisoDeError(formulario, descripcion, error, otrosDatos));
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

bool esDigito(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Writes a decimal numeric character reference: U+00E9 becomes "&#233;".
QString referencia(char16_t codigo) {
    return QStringLiteral("&#") + QString::number(codigo) + QLatin1Char(';');
}

// The predicate sees each UTF-16 code unit alone, so the two halves of a surrogate pair are judged
// separately.
QString quitoCaracteres(const QString& s, auto&& quitar) {
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        if (!quitar(c.unicode()))
            r.append(c);
    }
    return r;
}

} // namespace

QString recorto(const QString& s) {
    qsizetype inicio = 0;
    qsizetype fin = s.size();
    // Everything up to U+0020 counts as blank, spaces and control characters alike, but U+00A0
    // does not. "\t ab \n" gives "ab", and an all-blank text gives the empty string.
    while (inicio < fin && s.at(inicio).unicode() <= 0x20)
        ++inicio;
    while (fin > inicio && s.at(fin - 1).unicode() <= 0x20)
        --fin;
    return s.mid(inicio, fin - inicio);
}

qint64 entero_al_comienzo(const QString& texto, qint64 tope) {
    qsizetype i = 0;
    // Only U+0020 is skipped here, so a leading tab yields 0. A sign followed by a space also
    // yields 0, because no digit follows the sign directly.
    while (i < texto.size() && texto.at(i) == QLatin1Char(' '))
        ++i;
    bool negativo = false;
    if (i < texto.size() && (texto.at(i) == QLatin1Char('-') || texto.at(i) == QLatin1Char('+')))
        negativo = texto.at(i++) == QLatin1Char('-');
    qint64 n = 0;
    for (; i < texto.size() && esDigito(texto.at(i)); ++i) {
        const int d = texto.at(i).unicode() - u'0';
        // Saturates instead of wrapping: a huge number must never turn into a small one.
        if (n > (tope - d) / 10) {
            n = tope;
            break;
        }
        n = n * 10 + d;
    }
    return negativo ? -n : n;
}

QString numero_escrito(double v) {
    // A whole number is written with every digit of its value (2^63 as 9223372036854775808,
    // not rounded to 9223372036854776000); a fraction in the shortest digits that read back.
    if (v == 0)
        return QStringLiteral("0");
    if (std::isfinite(v) && v == std::trunc(v))
        return QString::number(v, 'f', 0);
    // Fractions and non-finite values land here. 0.1 gives "0.1", not the 17 digits of its binary
    // value.
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

QString numero_citado(double v) {
    const double a = std::fabs(v);
    // In range means 1e-7 ≤ |v| < 1e21, written in plain digits. 1e21 itself and anything smaller
    // than 1e-7 take the 'g' exponent form.
    if (v == 0 || (std::isfinite(v) && a >= 1e-7 && a < 1e21))
        return numero_escrito(v);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString saco_campo(const QString& texto, int n, QChar separador, QChar /*noUsado*/, bool recortar) {
    if (texto.isEmpty() || n < 1)
        return QString();
    QString marcado = texto;
    bool entreComillas = false;
    // Separators outside quotes become "|" markers, and then one split on "|" cuts at both those
    // and any "|" already in the text. Example: a,"b,c",d with "," and n 2 is marked a|"b,c"|d,
    // giving "b,c" once the quotes go. An unclosed quote keeps every separator after it inside the
    // field.
    for (QChar& c : marcado) {
        if (c == QLatin1Char('"'))
            entreComillas = !entreComillas;
        else if (c == separador && !entreComillas)
            c = QLatin1Char('|');
    }
    const QStringList campos = marcado.split(QLatin1Char('|'));
    // A field number past the last field gives the empty text, as does an empty text or n < 1.
    if (n > campos.size())
        return QString();
    QString campo = campos.at(n - 1);
    campo.remove(QLatin1Char('"'));
    return recortar ? recorto(campo) : campo;
}

QString saco_espacios_repetidos(const QString& texto) {
    const QString recortado = recorto(texto);
    QString r;
    r.reserve(recortado.size());
    for (const QChar c : recortado) {
        // The text is already trimmed, so this only collapses inner runs of U+0020: "  a   b "
        // gives "a b". Tabs are kept and are not merged with the spaces around them.
        if (c == QLatin1Char(' ') && !r.isEmpty() && r.back() == QLatin1Char(' '))
            continue;
        r.append(c);
    }
    return r;
}

QString Saco_espacios_de_mas(const QString& texto) {
    QString r = texto;
    // Each replace pass works on non-overlapping pairs and so halves every run: four spaces become
    // two, then one. The loop ends once no pair is left.
    while (r.contains(QStringLiteral("  ")))
        r.replace(QStringLiteral("  "), QStringLiteral(" "));
    return r;
}

QString strYYYYMMDDtostr(const QString& fecha, const QString& formato) {
    if (fecha.size() < 8)
        return QString();
    for (int i = 0; i < 8; ++i) {
        // The first eight characters must be ASCII digits. Anything after them is never looked at.
        if (!esDigito(fecha.at(i)))
            return QString();
    }
    // QDate rejects impossible parts such as month 13 or day 0, so "00000000" is invalid and gives
    // the empty text.
    const QDate d(fecha.left(4).toInt(), fecha.mid(4, 2).toInt(), fecha.mid(6, 2).toInt());
    // Day 0 of the stored dates is 30/12/1899; it and anything before it mean "no date".
    if (!d.isValid() || d <= QDate(1899, 12, 30))
        return QString();
    return d.toString(formato);
}

QString pongo_ceros(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char(' '), QLatin1Char('0'));
    return r;
}

QString StringReplaceX(const QString& s, const QString& patron, const QString& reemplazo,
                       ReplaceFlags flags) {
    if (patron.isEmpty())
        return s;
    const bool ignorarCaso = flags.testFlag(rfIgnoreCase);
    // Upper case character by character, so that no character changes the length.
    QString buscado = patron;
    if (ignorarCaso) {
        for (QChar& c : buscado)
            c = c.toUpper();
    }
    const qsizetype largo = patron.size();
    auto coincide = [&](qsizetype pos) {
        if (pos + largo > s.size())
            return false;
        for (qsizetype k = 0; k < largo; ++k) {
            const QChar c = s.at(pos + k);
            if ((ignorarCaso ? c.toUpper() : c) != buscado.at(k))
                return false;
        }
        return true;
    };

    QString r;
    r.reserve(s.size());
    qsizetype i = 0;
    // Matching is tried at each position of the original text and the replacement goes only into
    // r, so a replacement is never searched again. Replacing "a" by "aa" everywhere in "aa" gives
    // "aaaa" and always ends. Example: "aXbx" with "x", "?" and rfReplaceAll|rfIgnoreCase gives
    // "a?b?".
    while (i < s.size()) {
        if (coincide(i)) {
            r.append(reemplazo);
            i += largo;
            // Without rfReplaceAll the rest of the text after the first match is copied unchanged.
            if (!flags.testFlag(rfReplaceAll)) {
                r.append(QStringView(s).mid(i));
                return r;
            }
        } else {
            r.append(s.at(i));
            ++i;
        }
    }
    return r;
}

QString EscXmlFirmaIso(const QString& s) {
    // Each replacement writes ASCII only, so one pass gives what the rules give one after the
    // other.
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // "$" becomes "&#036;" and "é" (U+00E9) becomes "&#233;". U+00AD and everything below
        // U+00A0 pass through unchanged.
        if (u == u'$')
            r.append(QStringLiteral("&#036;"));
        else if (u >= 0xA0 && u <= 0xFF && u != 0xAD)
            r.append(referencia(u));
        else
            r.append(c);
    }
    return r;
}

QString EscXmlFirma(const QString& s) {
    const ReplaceFlags f = rfReplaceAll | rfIgnoreCase;
    // "&" goes first so that the "&" of the entities added next is not escaped a second time.
    // Example: a<"b" gives a&lt;&quot;b&quot;. The ignore-case flag makes no difference for these
    // symbols.
    QString r = StringReplaceX(s, QStringLiteral("&"), QStringLiteral("&amp;"), f);
    r = StringReplaceX(r, QStringLiteral("\""), QStringLiteral("&quot;"), f);
    r = StringReplaceX(r, QStringLiteral("<"), QStringLiteral("&lt;"), f);
    r = StringReplaceX(r, QStringLiteral(">"), QStringLiteral("&gt;"), f);
    r = StringReplaceX(r, QStringLiteral("'"), QStringLiteral("&apos;"), f);
    // Line breaks are dropped before trimming, so a break at either end cannot leave blanks
    // behind.
    r.remove(QLatin1Char('\r'));
    r.remove(QLatin1Char('\n'));
    return recorto(r);
}

QString EscXml(const QString& s, int maximo) {
    // The order matters: the two-character sequences of texts read with the wrong code page
    // are folded before the lone "Ã" and the remaining high characters go.
    static const std::array<std::pair<const char16_t*, const char16_t*>, 22> reemplazos{{
        {u"&", u"&amp;"},
        {u"<", u""},
        {u">", u""},
        {u"\u00C1", u"A"},
        {u"\u00C9", u"E"},
        {u"\u00CD", u"I"},
        {u"\u00D3", u"O"},
        {u"\u00DA", u"U"},
        {u"\u00E1", u"a"},
        {u"\u00E9", u"e"},
        {u"\u00ED", u"i"},
        {u"\u00F3", u"o"},
        {u"\u00FA", u"u"},
        {u"\u00D1", u"N"},
        {u"\u00F1", u"n"},
        {u"\u00C3\u00B1", u"n"},
        {u"\u00C3\u00B3", u"o"},
        {u"\u00C3\u00AD", u"i"},
        {u"\u00C3\u2018", u"N"},
        {u"\n", u""},
        {u"\r", u""},
        {u"\u00C3", u"A"},
    }};
    QString r = s;
    // "&" is escaped first, and no later replacement adds an "&", so the "&amp;" entities come
    // through unchanged. Example: "Ñandú & co" gives "Nandu &amp; co".
    for (const auto& [patron, reemplazo] : reemplazos)
        r = StringReplaceX(r, QString::fromUtf16(patron), QString::fromUtf16(reemplazo),
                           rfReplaceAll);
    // This runs after the folding, so accented letters already turned into plain ASCII survive,
    // and only what is left in these ranges is dropped.
    r = quitoCaracteres(
        r, [](char16_t u) { return u == u'?' || u == 0x81 || (u >= 0x8B && u <= 0xFF); });
    // The cut counts characters of the escaped text, so each "&amp;" counts as five.
    if (maximo > 0)
        r.truncate(maximo);
    return r;
}

QString EscXmlSinTags(const QString& s) {
    static const std::array<std::pair<const char16_t*, const char16_t*>, 13> reemplazos{{
        {u"&", u"&amp;"},
        {u"\u00E1", u"&#225;"},
        {u"\u00E9", u"&#233;"},
        {u"\u00ED", u"&#237;"},
        {u"\u00F3", u"&#243;"},
        {u"\u00FA", u"&#250;"},
        {u"\u00C1", u"&#193;"},
        {u"\u00C9", u"&#201;"},
        {u"\u00CD", u"&#205;"},
        {u"\u00D3", u"&#211;"},
        {u"\u00DA", u"&#218;"},
        {u"\u00D1", u"&#209;"},
        {u"\u00F1", u"&#241;"},
    }};
    QString r = s;
    // "&" is escaped first so that the "&#...;" references added afterwards keep their "&". "<"
    // and ">" are left as they are.
    for (const auto& [patron, reemplazo] : reemplazos)
        r = StringReplaceX(r, QString::fromUtf16(patron), QString::fromUtf16(reemplazo),
                           rfReplaceAll);
    return r;
}

QStringList cortoString(const QString& texto, int ancho) {
    if (ancho <= 0)
        return QStringList{texto};

    // "^" is deleted and repeated spaces are merged before words are taken. Every character up to
    // U+0020 then separates words, and an empty or all-blank text gives an empty list.
    QString limpio = texto;
    limpio.remove(QLatin1Char('^'));
    limpio = saco_espacios_repetidos(limpio);

    QStringList palabras;
    QString palabra;
    for (const QChar c : limpio) {
        if (c.unicode() <= 0x20) {
            if (!palabra.isEmpty())
                palabras << palabra;
            palabra.clear();
        } else {
            palabra.append(c);
        }
    }
    if (!palabra.isEmpty())
        palabras << palabra;

    QStringList lineas;
    QString linea;
    for (const QString& p : std::as_const(palabras)) {
        const qsizetype largo = p.size();
        // The strict test leaves room for the joining space, so a line never passes ancho. With
        // ancho 10, "hola" and "mundo" make "hola mundo" (10 characters), and a following "x"
        // starts a new line.
        if (linea.size() + largo < ancho) {
            if (!linea.isEmpty())
                linea.append(QLatin1Char(' '));
            linea.append(p);
        } else if (largo > ancho) {
            if (!linea.isEmpty())
                lineas << linea;
            // A word longer than ancho goes out in whole pieces of ancho characters, and its
            // remainder starts the next line. With ancho 4, "abcdefghij" gives "abcd", "efgh" and
            // then "ij" to build on. An exact multiple leaves an empty line to build on.
            const qsizetype enteros = largo / ancho;
            for (qsizetype k = 0; k < enteros; ++k)
                lineas << p.mid(k * ancho, ancho);
            linea = p.mid(enteros * ancho);
        } else {
            if (!linea.isEmpty())
                lineas << linea;
            linea = p;
        }
    }
    if (!linea.isEmpty())
        lineas << linea;
    return lineas;
}

bool Rut_valido(const QString& rut) {
    static constexpr std::array<int, 11> pesos{4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    if (rut.size() < 12)
        return false;
    std::array<int, 12> d{};
    for (int i = 0; i < 12; ++i) {
        if (!esDigito(rut.at(i)))
            return false;
        d[i] = rut.at(i).unicode() - u'0';
    }
    // Further rules beyond the check digit: the ninth and tenth digits must both be 0, digits
    // three to eight must not all be 0, and the first two must be 01 to 21.
    if (d[8] != 0 || d[9] != 0)
        return false;
    if (rut.mid(2, 6) == QLatin1String("000000"))
        return false;
    const int prefijo = d[0] * 10 + d[1];
    if (prefijo < 1 || prefijo > 21)
        return false;
    int suma = 0;
    for (int i = 0; i < 11; ++i)
        suma += d[i] * pesos[i];
    // Example: "211234560019" weighs to 145, and 145 % 11 = 2, so 11 - 2 = 9 matches the last
    // digit. A remainder of 0 gives 11, which stands for 0; a result of 10 can never be matched.
    int esperado = 11 - suma % 11;
    if (esperado == 11)
        esperado = 0;
    if (esperado == 10)
        return false;
    return d[11] == esperado;
}

void ComboAgregarObject(QComboBox* combo, const QString& texto, int codigo) {
    if (combo && !texto.isEmpty())
        combo->addItem(texto, codigo);
}

void SeleccionarItemDelCombo(int codigo, QComboBox* combo) {
    if (!combo)
        return;
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant dato = combo->itemData(i);
        bool ok = false;
        // The first item whose data converts to this int is chosen, and the ok flag keeps
        // non-numeric data from matching code 0. With no match the current index stays as it was.
        if (dato.isValid() && dato.toInt(&ok) == codigo && ok) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// INI files
namespace {

QString baseNameOf(const QString& fileName) {
    if (fileName.isEmpty())
        return Registro::programName();
    const QString file = QFileInfo(fileName).fileName();
    // "a.b.ini" gives "a.b". A name whose only dot comes first, such as ".ini", is kept whole. An
    // empty name stands for the program's own file.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

QString cacheKey(const QString& fileName, const QString& section) {
    // The key is a fixed prefix, then the file's base name, "\Ini\" and the section. Different
    // paths with the same base name therefore share one cache.
    return QLatin1String("Software\\Veltrano\\") + baseNameOf(fileName) + QLatin1String("\\Ini\\") +
           section;
}

// INI files written on Windows are Latin-1; ones edited here are UTF-8.
QString decodeText(const QByteArray& bytes) {
    // Any invalid UTF-8 sequence sends the whole buffer to Latin-1, which cannot fail. Pure ASCII
    // reads the same either way.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

QString windir() {
    // The folder that holds Registro's machine file, as an absolute path with no trailing "/".
    const QString machine = QFileInfo(Registro::machineFile()).absolutePath();
    return machine.endsWith(QLatin1Char('/')) ? machine.chopped(1) : machine;
}

QString ini_resolver_archivo(const QString& fileName) {
    QStringList candidates;
    if (!fileName.isEmpty()) {
        candidates << fileName << windir() + QLatin1Char('/') + QFileInfo(fileName).fileName();
    } else {
        const QString name = Registro::programName() + QLatin1String(".ini");
        candidates << QFileInfo(Registro::executablePath()).absolutePath() + QLatin1Char('/') + name
                   << windir() + QLatin1Char('/') + name;
    }
    // The first candidate that exists and is a regular file wins, returned as an absolute path. A
    // directory with the same name is skipped.
    for (const QString& c : candidates) {
        const QFileInfo fi(c);
        if (fi.exists() && fi.isFile())
            return fi.absoluteFilePath();
    }
    return QString();
}

QString ini_leer_valor(const QString& path, const QString& section, const QString& key,
                       bool trimKey) {
    if (path.isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The whole line, upper-cased, must equal "[SECTION]" exactly, so blanks around the brackets
    // stop the header from matching. Only the first matching section is read, and a repeated
    // section of the same name is never reached.
    const QString header = QLatin1Char('[') + section.toUpper() + QLatin1Char(']');
    const QString wanted = key.toUpper();
    const QStringList lines = decodeText(f.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!inSection) {
            inSection = line.toUpper() == header;
            continue;
        }
        if (line.trimmed().startsWith(QLatin1Char('[')))
            break; // a key of a later section is not this section's
        // Lines without "=" are skipped. The key is what comes before the first "=", with its
        // quotes removed. Example: with trimKey, "  User = bob " matches key USER and gives "bob";
        // without it the name "  User " matches nothing.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        QString name = line.left(eq);
        name.remove(QLatin1Char('"'));
        if (trimKey)
            name = name.trimmed();
        if (name.toUpper() == wanted)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QString get_ini(const QString& fileName, const QString& section, const QString& key) {
    const QString keyPath = cacheKey(fileName, section);
    QString value;
    // A cached empty value counts as not cached, so such keys go back to the file on every call. A
    // key missing from the cache is first added to it as empty.
    if (Registro::valueExists(keyPath, key))
        value = Registro::readString(keyPath, key);
    else
        Registro::writeString(keyPath, key, QString());
    if (!value.isEmpty())
        return value;
    value = ini_leer_valor(ini_resolver_archivo(fileName), section, key, true);
    // Only a non-empty value found in the file is cached, under the key in upper case, and later
    // calls return it without opening the file.
    if (!value.isEmpty())
        Registro::writeString(keyPath, key.toUpper(), value);
    return value;
}

QString get_ini_file(const QString& fileName, const QString& section, const QString& key) {
    // Skips the cache entirely, so a file edited while the program runs is seen at once.
    return ini_leer_valor(ini_resolver_archivo(fileName), section, key, true);
}

void Set_ini(const QString& fileName, const QString& section, const QString& key,
             const QString& value) {
    // Only the cache is written, never the INI file. A non-empty value then wins over the file in
    // get_ini, while an empty one sends get_ini back to the file.
    Registro::writeString(cacheKey(fileName, section), key, value);
}
