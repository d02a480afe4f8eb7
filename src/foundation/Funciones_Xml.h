#pragma once
// Readers of values out of parsed XML (libxml2 nodes). A missing element, an element that
// holds more than text, or a value that does not read never raises: the reader gives the empty
// text, 0 or a null date, and the caller decides what that means.
//
// A child is found by one of two look-ups:
//  - exact: the first child whose qualified name or local name equals the name, letter case
//    included (when the parent is in a namespace, only children in that namespace count);
//  - loose (IXMLFind_Child_Node): the LAST child whose name without prefix equals the name
//    ignoring letter case.
#include <QDate>
#include <QList>
#include <QString>

#include <libxml/tree.h>

#include <functional>

// Trimmed text; exact look-up, then loose when the exact one finds nothing.
QString IXmlValorStr(xmlNodePtr node, const QString& name);
// Untouched text; loose look-up only.
QString IXmlValorStrWide(xmlNodePtr node, const QString& name);
// Integer: decimal, or hexadecimal after "$", "x" or "0x". A text that is a number only in
// its first part gives that part with its sign (12A is 12, -7Q is -7); no number gives 0.
int IXmlValorInt(xmlNodePtr node, const QString& name);
// The same, and in *fits whether the number that the text starts with fits 32 bits (a value
// that does not reads as 0).
int IXmlValorInt(xmlNodePtr node, const QString& name, bool* fits);
// Decimal number with "." whatever the locale; 0 when the text is not wholly a number.
double IXmlValorReal(xmlNodePtr node, const QString& name);
// Date written yyyyMMdd, or yyyy-MM-dd / yyyy/MM/dd when format says so (anything after the
// first 10 characters is ignored); a null QDate when it is not a date. Exact look-up only.
QDate IXmlValorDate(xmlNodePtr node, const QString& name, const QString& format);
// Exact look-up; null when nothing matches or parent is null.
xmlNodePtr exactChild(xmlNodePtr parent, const QString& name);
// Loose look-up; null when nothing matches or node is null.
xmlNodePtr IXMLFind_Child_Node(xmlNodePtr node, const QString& name);
// "ns:Codigo" gives "Codigo"; a name without ":" is returned unchanged.
QString NodeName_sin_NS(const QString& name);

// Small helpers for walking documents.
// Name as the DOM gives it: "prefix:local" for elements, "#text", "#comment"...
QString XmlNodeName(xmlNodePtr node);
// Text of an element whose only content is text; empty otherwise.
QString XmlNodeText(xmlNodePtr node);
bool XmlIsTextElement(xmlNodePtr node);
// The element children of a node, in document order; none when node is null.
QList<xmlNodePtr> XmlElementosHijos(xmlNodePtr node);

// An XML text with its character data rewritten through `texto` and its markup copied as it
// is: tags, comments, processing instructions, CDATA sections and declarations. With
// `valoresAtributo`, what lies inside a quoted attribute value of a tag is rewritten too. Each
// piece handed to `texto` ends where markup starts, so it never splits a surrogate pair.
QString XmlReescriboTexto(const QString& xml, const std::function<QString(QStringView)>& texto,
                          bool valoresAtributo);
// The same walk appending to `out`, with `texto` appending each rewritten piece itself: no
// string is made per piece.
void XmlReescriboTexto(QStringView xml, const std::function<void(QStringView, QString&)>& texto,
                       bool valoresAtributo, QString& out);

// Text helpers used by the readers.
namespace funciones_xml {
// Light escaping: "&" to "&amp;", "<" and ">" removed, Spanish accents dropped, line breaks
// removed, cut to maxLength when it is over 0, then trimmed.
QString EscXml(const QString& text, int maxLength);
// "yyyyMMdd" read digit by digit (never through the locale); a null QDate when not a date.
QDate strYYYYMMDDtodate(const QString& text);
} // namespace funciones_xml
