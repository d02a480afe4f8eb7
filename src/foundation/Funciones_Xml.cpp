/*
 * Helpers over libxml2 trees: name and text accessors, two child look-ups that the IXmlValor
 * readers combine, text cleaning and date reading in funciones_xml, and a rewriter of XML
 * character data that works on the raw string without parsing it. A reader finds a child and takes
 * its text only when the element holds nothing but text or CDATA. Number readers clean that text
 * with EscXml before converting it, and every reader gives empty, 0 or a null date on failure.
 * libxml2's UTF-8 strings become QString through fromXml.
 */
#include "Funciones_Xml.h"

#include "Funciones.h"

#include <QRegularExpression>

#include <limits>

namespace {

QString fromXml(const xmlChar* s) {
    // A null libxml2 string gives a null QString instead of being dereferenced.
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString localName(xmlNodePtr n) {
    // Elements, processing instructions and entity references keep their local part in name; other
    // kinds take XmlNodeName's form, so a look-up for "#text" can match a text node.
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return fromXml(n->name);
    default:
        return XmlNodeName(n);
    }
}

// Exact look-up, then loose when the exact one finds nothing.
xmlNodePtr findChild(xmlNodePtr parent, const QString& name) {
    xmlNodePtr c = exactChild(parent, name);
    return c ? c : IXMLFind_Child_Node(parent, name);
}

} // namespace

xmlNodePtr exactChild(xmlNodePtr parent, const QString& name) {
    if (!parent)
        return nullptr;
    // Under a namespaced element parent, children outside that namespace, text nodes included, are
    // skipped; a parent without a namespace accepts children of every kind.
    const xmlChar* href =
        parent->type == XML_ELEMENT_NODE && parent->ns ? parent->ns->href : nullptr;
    for (xmlNodePtr c = parent->children; c; c = c->next) {
        if (href && !(c->type == XML_ELEMENT_NODE && c->ns && xmlStrEqual(c->ns->href, href)))
            continue;
        // Either the qualified "ns:Codigo" or the local "Codigo" matches, with letter case; the
        // first match wins.
        if (XmlNodeName(c) == name || localName(c) == name)
            return c;
    }
    return nullptr;
}

QString XmlNodeName(xmlNodePtr n) {
    if (!n)
        return QString();
    switch (n->type) {
    case XML_ELEMENT_NODE:
        if (n->ns && n->ns->prefix)
            return fromXml(n->ns->prefix) + QLatin1Char(':') + fromXml(n->name);
        return fromXml(n->name);
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    default:
        return fromXml(n->name);
    }
}

QList<xmlNodePtr> XmlElementosHijos(xmlNodePtr node) {
    QList<xmlNodePtr> out;
    // Only element nodes are kept; text, comments and processing instructions between them are
    // left out.
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            out << c;
    return out;
}

QString XmlReescriboTexto(const QString& xml, const std::function<QString(QStringView)>& texto,
                          bool valoresAtributo) {
    QString out;
    out.reserve(xml.size() + 16);
    // The string-returning form adapts texto to the appending one; the reserve is only a size
    // hint.
    XmlReescriboTexto(
        xml, [&texto](QStringView pieza, QString& o) { o += texto(pieza); }, valoresAtributo, out);
    return out;
}

void XmlReescriboTexto(QStringView v, const std::function<void(QStringView, QString&)>& texto,
                       bool valoresAtributo, QString& out) {
    const qsizetype n = v.size();
    qsizetype i = 0;
    // Copies from i through the end marker, or to the end of the input when the marker is missing,
    // so an unclosed comment or CDATA section takes the rest verbatim.
    auto copioHasta = [&](QLatin1String fin) {
        const qsizetype e = v.indexOf(fin, i);
        const qsizetype stop = e < 0 ? n : e + fin.size();
        out += v.mid(i, stop - i);
        i = stop;
    };
    while (i < n) {
        if (v[i] != QLatin1Char('<')) {
            qsizetype e = v.indexOf(QLatin1Char('<'), i);
            if (e < 0)
                e = n;
            // A run of character data reaches the next "<" or the end and is never empty, since
            // v[i] is not "<".
            texto(v.mid(i, e - i), out);
            i = e;
            continue;
        }
        const QStringView rest = v.mid(i);
        // When "<" is the last character, next is a null QChar and the tag branch copies the lone
        // "<".
        const QChar next = rest.size() > 1 ? rest[1] : QChar();
        if (next == QLatin1Char('!') && rest.startsWith(QLatin1String("<!--"))) {
            copioHasta(QLatin1String("-->"));
        } else if (next == QLatin1Char('!') && rest.startsWith(QLatin1String("<![CDATA["))) {
            copioHasta(QLatin1String("]]>"));
        } else if (next == QLatin1Char('?')) {
            copioHasta(QLatin1String("?>"));
        } else {
            // A tag or a declaration: up to the ">" that is not inside a quoted value. The
            // markup between values is copied in runs, not character by character.
            const bool reescribo = valoresAtributo && next != QLatin1Char('!');
            // Trace of <a b="x">: the run `<a b="` is copied, "x" goes to texto, and the run
            // restarts at the closing quote, so `">` is copied after the loop. A value ends only
            // at its own quote character, so ' inside "..." does not end it.
            qsizetype run = i++;
            while (i < n) {
                const QChar d = v[i++];
                if (d == QLatin1Char('>'))
                    break;
                if (d != QLatin1Char('"') && d != QLatin1Char('\''))
                    continue;
                out += v.mid(run, i - run);
                qsizetype e = v.indexOf(d, i);
                // An unclosed quote takes the rest of the input as its value.
                if (e < 0)
                    e = n;
                // A declaration such as <!DOCTYPE ...> keeps its quoted parts untouched even with
                // valoresAtributo.
                if (reescribo)
                    texto(v.mid(i, e - i), out);
                else
                    out += v.mid(i, e - i);
                i = e;
                run = i;
                if (i < n)
                    ++i;
            }
            // Flushes the markup since the last quote, up to and including the ">" or the end of
            // the input.
            out += v.mid(run, i - run);
        }
    }
}

bool XmlIsTextElement(xmlNodePtr n) {
    // An element without children fails here, so an empty element's text reads as empty.
    if (!n || n->type != XML_ELEMENT_NODE || !n->children)
        return false;
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE)
            return false;
    }
    return true;
}

QString XmlNodeText(xmlNodePtr n) {
    if (!XmlIsTextElement(n))
        return QString();
    QString out;
    for (xmlNodePtr c = n->children; c; c = c->next)
        out += fromXml(c->content);
    return out;
}

QString NodeName_sin_NS(const QString& name) {
    if (!name.contains(QLatin1Char(':')))
        return name;
    return saco_campo(name, 2, QLatin1Char(':'), QLatin1Char(' '), false);
}

xmlNodePtr IXMLFind_Child_Node(xmlNodePtr node, const QString& name) {
    if (!node)
        return nullptr;
    const QString wanted = name.toUpper();
    xmlNodePtr found = nullptr;
    // Every child is checked and a later match replaces an earlier one; names of any node kind
    // compare in upper case without prefix.
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (NodeName_sin_NS(XmlNodeName(c)).toUpper() == wanted)
            found = c;
    }
    return found;
}

QString IXmlValorStr(xmlNodePtr node, const QString& name) {
    // Exact look-up first, loose only when it finds nothing; the text is passed through recorto.
    return recorto(XmlNodeText(findChild(node, name)));
}

QString IXmlValorStrWide(xmlNodePtr node, const QString& name) {
    // Loose look-up only, and the text is returned without cleaning.
    return XmlNodeText(IXMLFind_Child_Node(node, name));
}

int IXmlValorInt(xmlNodePtr node, const QString& name) {
    return IXmlValorInt(node, name, nullptr);
}

int IXmlValorInt(xmlNodePtr node, const QString& name, bool* fits) {
    if (fits)
        *fits = true;
    const auto tooBig = [fits] {
        if (fits)
            *fits = false;
        return 0;
    };
    // EscXml with 0 removes line breaks and trims without cutting the text, so surrounding blanks
    // and newlines don't stop the parse; only spaces are skipped below.
    const QString s = funciones_xml::EscXml(XmlNodeText(findChild(node, name)), 0);
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // "$1F", "x1F" and "0x1F" all read 31; a "0" followed by anything but x stays decimal.
    if (i < s.size() &&
        (s[i] == QLatin1Char('$') || s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == QLatin1Char('0') &&
               (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    quint64 value = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        // A non-ASCII digit or anything else ends the number; the letters a–f count only in base
        // 16.
        const int d =
            s[i].isDigit() && s[i].unicode() < 128 ? s[i].unicode() - '0'
            : base == 16 && s[i].toLower() >= QLatin1Char('a') && s[i].toLower() <= QLatin1Char('f')
                ? s[i].toLower().unicode() - 'a' + 10
                : -1;
        if (d < 0)
            break;
        value = value * base + d;
        any = true;
        // Checked after every digit, so the 64-bit value never grows past 0xFFFFFFFF*16+15 before
        // a too-long number is refused.
        if (value > 0xFFFFFFFFull)
            return tooBig();
    }
    // No digits at all, as in "-" or "abc", gives 0 with fits left true.
    if (!any)
        return 0;
    qint64 result;
    if (base == 16) {
        // Hexadecimal wraps to 32 bits: "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
        result = static_cast<qint32>(static_cast<quint32>(value));
    } else {
        result = static_cast<qint64>(value);
        // Decimal allows one more below zero: "2147483648" is too big, "-2147483648" gives the
        // lowest int.
        if (result > std::numeric_limits<qint32>::max() + (negative ? 1LL : 0LL))
            return tooBig();
    }
    return static_cast<int>(negative ? -result : result);
}

double IXmlValorReal(xmlNodePtr node, const QString& name) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString s = funciones_xml::EscXml(XmlNodeText(findChild(node, name)), 0);
    if (!number.match(s).hasMatch())
        return 0;
    bool ok = false;
    const double v = s.toDouble(&ok); // QString::toDouble always reads "."
    return ok ? v : 0;
}

QDate IXmlValorDate(xmlNodePtr node, const QString& name, const QString& format) {
    QString s = XmlNodeText(exactChild(node, name));
    // Anything after the date, such as a time part, is cut off first.
    if (s.size() > 10)
        s = s.left(10);
    if (format == QLatin1String("yyyy-MM-dd") || format == QLatin1String("yyyy/MM/dd"))
        s = s.mid(0, 4) + s.mid(5, 2) + s.mid(8, 2);
    return funciones_xml::strYYYYMMDDtodate(s);
}

namespace funciones_xml {

QString EscXml(const QString& text, int maxLength) {
    QString s = text;
    // Only the characters listed below are replaced; other accented letters stay as they are.
    s.replace(QLatin1String("&"), QLatin1String("&amp;"));
    s.remove(QLatin1Char('<'));
    s.remove(QLatin1Char('>'));
    static const struct {
        const char16_t* from;
        const char16_t* to;
    } table[] = {
        {u"Á", u"A"},
        {u"É", u"E"},
        {u"Í", u"I"},
        {u"Ó", u"O"},
        {u"Ú", u"U"},
        {u"á", u"a"},
        {u"é", u"e"},
        {u"í", u"i"},
        {u"ó", u"o"},
        {u"ú", u"u"},
        {u"Ñ", u"N"},
        {u"ñ", u"n"},
        {u"\u00C3\u00B1", u"n"},
        {u"\u00C3\u00B3", u"o"},
        {u"\u00C3\u00AD", u"i"},
        {u"\u00C3\u2018", u"N"},
    };
    for (const auto& r : table)
        s.replace(QString::fromUtf16(r.from), QString::fromUtf16(r.to));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\r'));
    // This runs after the table, so pairs beginning with U+00C3 are replaced there first and only
    // a leftover U+00C3 becomes "A".
    s.replace(QChar(0x00C3), QLatin1Char('A'));
    s.remove(QChar(0x0081));
    // The cut comes before the trim, so the result may be shorter than maxLength; 0 or less means
    // no limit.
    if (maxLength > 0 && s.size() > maxLength)
        s.truncate(maxLength);
    return recorto(s);
}

QDate strYYYYMMDDtodate(const QString& text) {
    // Only the first eight characters are checked and read; QDate rejects month 13 or day 31 of a
    // 30-day month, which gives a null date.
    if (text.size() < 8)
        return QDate();
    for (int i = 0; i < 8; ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return QDate();
    }
    const QDate d(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    return d.isValid() ? d : QDate();
}

} // namespace funciones_xml
