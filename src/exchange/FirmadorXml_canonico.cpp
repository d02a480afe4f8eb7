// The unit's own simplified canonical form, and the unfinished canonicaliser over the
// library's Canonical XML.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "Funciones_Xml.h"

#include <algorithm>

#include <libxml/c14n.h>

using namespace firmaxml;

namespace {

// True only when the parent is the document node itself, so a detached element (null parent) or
// any nested element is not treated as the root.
bool isDocumentRoot(xmlNodePtr e) {
    return e->parent && (e->parent->type == XML_DOCUMENT_NODE);
}

bool hasChildNodes(xmlNodePtr e) {
    return e->children != nullptr;
}

// The document root always writes its namespace declarations, whatever omitNamespaces says. The
// tag is left open so callers can add either '>' or '/>'.
QString startTag(xmlNodePtr e, bool omitNamespaces) {
    return QLatin1Char('<') + qualifiedName(e) +
           BuildAttributes(e, isDocumentRoot(e) ? false : omitNamespaces);
}

} // namespace

// The unit's own canonical form.

QString NormalizeAttributeValue(const QString& value) {
    // The quote is escaped before anything else. Then tabs and line breaks each become one blank,
    // with CRLF replaced before lone CR and LF so it yields one blank, not two: "a\r\nb" gives "a
    // b".
    QString v = value;
    v.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    v.replace(QLatin1Char('\t'), QLatin1Char(' '));
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

QString NormalizeText(const QString& text) {
    QString t = text;
    // CRLF is turned into LF before lone CRs are, so "x\r\ny" gives "x\ny" and not "x\n\ny".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QString BuildAttributes(xmlNodePtr element, bool omitNamespaces) {
    QStringList namespaces;
    QStringList others;
    for (xmlNsPtr d = element->nsDef; d; d = d->next)
        namespaces << (d->prefix ? QStringLiteral("xmlns:") + fromXmlChars(d->prefix)
                                 : QStringLiteral("xmlns")) +
                          QStringLiteral("=\"") + NormalizeAttributeValue(fromXmlChars(d->href)) +
                          QLatin1Char('"');
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        QString name = fromXmlChars(a->name);
        if (a->ns && a->ns->prefix)
            name = fromXmlChars(a->ns->prefix) + QLatin1Char(':') + name;
        // With inLine set to 1, the value's child nodes are joined into one string with entity
        // references substituted. The caller owns the result and frees it below.
        xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
        const QString item = name + QStringLiteral("=\"") +
                             NormalizeAttributeValue(fromXmlChars(v)) + QLatin1Char('"');
        xmlFree(v);
        (name.startsWith(QLatin1String("xmlns"), Qt::CaseInsensitive) ? namespaces : others)
            << item;
    }
    // The sort key is the whole written item, name plus ="value", compared without case, so b="1"
    // sorts before C="1".
    const auto byText = [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    std::sort(namespaces.begin(), namespaces.end(), byText);
    std::sort(others.begin(), others.end(), byText);
    QString out;
    if (!omitNamespaces)
        for (const QString& n : namespaces)
            out += QLatin1Char(' ') + n;
    for (const QString& o : others)
        out += QLatin1Char(' ') + o;
    return out;
}

QString BuildXmlString(xmlNodePtr element, bool omitNamespaces) {
    const QString name = qualifiedName(element);
    QString out = startTag(element, omitNamespaces) + QLatin1Char('>');
    // An element that XmlIsTextElement accepts is written as its XmlNodeText alone. Otherwise only
    // element, text and CDATA children are written, CDATA without its markers, and comments and
    // processing instructions are dropped.
    if (XmlIsTextElement(element))
        return out + NormalizeText(XmlNodeText(element)) + QStringLiteral("</") + name +
               QLatin1Char('>');
    for (xmlNodePtr c = element->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out += BuildXmlString(c, omitNamespaces);
        else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += NormalizeText(fromXmlChars(c->content));
    }
    return out + QStringLiteral("</") + name + QLatin1Char('>');
}

// Differs from BuildXmlString only in how empty elements are closed: a text element with empty
// text, or any childless non-root element, becomes an empty-element tag such as <b/>.
QString BuildXmlStringSig(xmlNodePtr element, bool omitNamespaces) {
    const QString name = qualifiedName(element);
    const QString start = startTag(element, omitNamespaces);
    if (XmlIsTextElement(element)) {
        const QString text = XmlNodeText(element);
        if (text.isEmpty())
            return start + QStringLiteral("/>");
        return start + QLatin1Char('>') + NormalizeText(text) + QStringLiteral("</") + name +
               QLatin1Char('>');
    }
    if (!hasChildNodes(element))
        return isDocumentRoot(element) ? start + QLatin1Char('>') : start + QStringLiteral("/>");
    QString out = start + QLatin1Char('>');
    for (xmlNodePtr c = element->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out += BuildXmlStringSig(c, omitNamespaces);
        else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            out += NormalizeText(fromXmlChars(c->content));
    }
    return out + QStringLiteral("</") + name + QLatin1Char('>');
}

QString TX509Signer::Canonico(const QString& Source) {
    // Tabs and line breaks are stripped from the whole source, text and attribute values included,
    // before parsing. Characters outside Latin-1 are lost by toLatin1, and the bytes are then read
    // as ISO-8859-1.
    const QByteArray text = withoutBreaks(Source).toLatin1();
    XML = readOwn(text, "ISO-8859-1");
    // XML keeps the parsed document and FXMLDocument a deep copy of it; the copy is what goes
    // through Canonical XML 1.0 without comments. readOwn and canonicalBytes raise ESignError on
    // failure.
    FXMLDocument.reset(xmlCopyDoc(XML.get(), 1));
    return QString::fromUtf8(canonicalBytes(FXMLDocument.get(), XML_C14N_1_0, false));
}
