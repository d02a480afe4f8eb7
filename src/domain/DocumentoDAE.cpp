/*
 * Formats values and escapes text for the customs documents, and builds a document line by line in
 * a `TDocumentoDAE`. Every writer method appends its text to `m_texto` and then calls
 * `termino_linea`, which adds CR LF and records the offset just past it in `m_finales`. `lineas()`
 * uses those offsets to cut the text back into lines without the CR LF. The `dae` functions
 * produce the contents that `hoja` writes between the tags.
 */
#include "DocumentoDAE.h"

#include "Funciones.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace dae {

namespace {

const QDate kFechaCero(1899, 12, 30);

// Tests the Char production of XML 1.0, so the surrogate range D800–DFFF, U+FFFE and U+FFFF all
// fail.
bool caracterXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the well-formed reference that starts at s[i] ("&#209;", "&#xD1;", "&amp;"...),
// 0 when none does. A numeric reference counts only when it names a character XML allows.
qsizetype referenciaValida(const QString& s, qsizetype i) {
    // `\G` with `AnchorAtOffsetMatchOption` makes the match begin exactly at i rather than
    // anywhere after it. The digit limits keep the value small enough for `toUInt`: seven decimal
    // digits or six hex digits at most. The regex is static, so it is compiled once.
    static const QRegularExpression re(
        QStringLiteral("\\G&(?:#([0-9]{1,7})|#x([0-9A-Fa-f]{1,6})|amp|lt|gt|quot|apos);"));
    const QRegularExpressionMatch m = re.match(s, i, QRegularExpression::NormalMatch,
                                               QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return 0;
    bool ok = true;
    // A reference that fits the pattern can still be rejected. For example "&#0;" matches, but 0
    // is not an XML character, so 0 is returned and the caller writes "&amp;#0;".
    if (m.hasCaptured(1))
        ok = caracterXml(m.captured(1).toUInt());
    else if (m.hasCaptured(2))
        ok = caracterXml(m.captured(2).toUInt(nullptr, 16));
    // The length covers the "&" and the ";", so "&#209;" gives 6.
    return ok ? m.capturedLength() : 0;
}

QString referencia(char32_t c) {
    // Writes the code point in decimal, so U+00D1 gives "&#209;".
    return QStringLiteral("&#") + QString::number(static_cast<quint32>(c)) + QLatin1Char(';');
}

} // namespace

QString fecha(const QDate& d) {
    return (d.isValid() ? d : kFechaCero).toString(QStringLiteral("yyyy-MM-dd"));
}

QString fechaCompacta(const QDate& d) {
    return (d.isValid() ? d : kFechaCero).toString(QStringLiteral("yyyyMMdd"));
}

QString fechaHora(const QDateTime& t) {
    return fecha(t.date()) + QLatin1Char('T') + t.time().toString(QStringLiteral("HH:mm:ss"));
}

QString entero(qint64 v) {
    return QString::number(v);
}

QString ceros(qint64 v, int ancho) {
    // `QString::number` yields no blanks, so only the padding turns into zeros. For v = -42 and
    // ancho = 5, "  -42" becomes "00-42". `rightJustified` does not truncate, so a wider value
    // stays whole.
    return QString::number(v).rightJustified(ancho, QLatin1Char(' ')).replace(' ', '0');
}

QString fijo(double v, int ancho, int decimales) {
    // For v = -0.001 with two decimals, "-0.00" reads back as 0, so "0.00" is written.
    QString r = QString::number(v, 'f', decimales);
    // A value that rounds to zero is written without sign.
    if (r.startsWith(QLatin1Char('-')) && r.toDouble() == 0)
        r.remove(0, 1);
    return r.rightJustified(ancho, QLatin1Char(' '));
}

QString general(double v) {
    if (!std::isfinite(v))
        return QString::number(v);
    // Integral values print as plain digits, so 3.0 gives "3". The 1e15 bound keeps the cast
    // inside the qint64 range.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    // 'g' with 15 digits switches to exponent form for large or tiny values. For example 1.5e20
    // gives "1.5e+20", which is rewritten below as "1.5E20".
    QString r = QString::number(v, 'g', 15);
    const qsizetype e = r.indexOf(QLatin1Char('e'));
    if (e < 0)
        return r;
    // Exponent written as "E" and its plain value: 1.5e+20 is 1.5E20, 1e-05 is 1E-5.
    const int exponente = r.mid(e + 1).toInt();
    return r.left(e) + QLatin1Char('E') + QString::number(exponente);
}

QString texto(const QString& entrada, Escape modo) {
    QString s = entrada;
    // Most texts hold no reference at all: the search for one costs more than the check.
    if (s.contains(u'&')) {
        // The stored references are turned into raw CR and LF before the scan. These then pass the
        // ASCII branch as they are; without this step they would be kept as references.
        s.replace(QLatin1String("&#13;"), QLatin1String("\r"), Qt::CaseInsensitive);
        s.replace(QLatin1String("&#10;"), QLatin1String("\n"), Qt::CaseInsensitive);
    }
    QString r;
    // Reserves a quarter more than the input for the growth that escapes cause.
    r.reserve(s.size() + s.size() / 4);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (u == u'&') {
            const qsizetype n = referenciaValida(s, i);
            if (n > 0) {
                r.append(QStringView(s).mid(i, n));
                // Steps to the reference's last character, since the loop's `++i` moves past it.
                i += n - 1;
            } else {
                r.append(QLatin1String("&amp;"));
            }
        } else if (u == u'<') {
            r.append(QLatin1String("&lt;"));
        } else if (u == u'>') {
            r.append(QLatin1String("&gt;"));
        } else if (u == u'$' && modo == Escape::Referencias) {
            r.append(QLatin1String("&#036;"));
        } else if (u < 0x80) {
            if (caracterXml(u))
                r.append(c);
        } else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            r.append(referencia(QChar::surrogateToUcs4(c, s[i + 1])));
            ++i;
        } else if (caracterXml(u) && !c.isSurrogate()) {
            r.append(referencia(u));
        }
    }
    return r;
}

QString descripcion(const QStringList& piezas) {
    // The pieces are joined with no separator, so each piece must carry its own spacing.
    return recorto(texto(piezas.join(QString()), Escape::Referencias));
}

QString mayusculasAscii(const QString& s) {
    QString r = s;
    // Only the range a–z is shifted, so accented letters and other non-ASCII characters keep their
    // case.
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - u'a' + u'A');
    return r;
}

} // namespace dae

void TDocumentoDAE::termino_linea() {
    m_texto += QLatin1String("\r\n");
    // The stored offset lies after the CR LF, so it is also where the next line starts.
    m_finales << m_texto.size();
}

void TDocumentoDAE::linea(const QString& l) {
    m_texto += l;
    termino_linea();
}

void TDocumentoDAE::abro(const char* tag) {
    m_texto += QLatin1Char('<');
    m_texto += QLatin1String(tag);
    m_texto += QLatin1Char('>');
    termino_linea();
}

void TDocumentoDAE::cierro(const char* tag) {
    m_texto += QLatin1String("</");
    m_texto += QLatin1String(tag);
    m_texto += QLatin1Char('>');
    termino_linea();
}

void TDocumentoDAE::hoja(const char* tag, const QString& contenido) {
    const QLatin1String t(tag);
    m_texto += QLatin1Char('<');
    m_texto += t;
    m_texto += QLatin1Char('>');
    m_texto += contenido;
    m_texto += QLatin1String("</");
    m_texto += t;
    m_texto += QLatin1Char('>');
    termino_linea();
}

QStringList TDocumentoDAE::lineas() const {
    QStringList r;
    r.reserve(m_finales.size());
    qsizetype desde = 0;
    for (const qsizetype fin : m_finales) {
        // Subtracting 2 drops the CR LF. For "<a>\r\n<b>\r\n" the ends are {5, 10}, giving mid(0,
        // 3) = "<a>" and mid(5, 3) = "<b>".
        r << m_texto.mid(desde, fin - 2 - desde);
        desde = fin;
    }
    return r;
}
