/*
 * Posts SOAP 1.1 envelopes to the external signers and reduces each answer to one string.
 * LlamadaSoapFirma posts the envelope over THttpsClient and parses the reply with libxml2. It then
 * walks from the root to Body, to Body's first element, and to that element's first element,
 * raising ESignError on a transport failure, a fault, a bad status or a missing result. The
 * anonymous-namespace helpers perform that walk. IGetFirmaPortType builds RPC-style envelopes
 * whose parameters are typed xsd:string, and sends a namespace#operation SOAPAction.
 */
#include "SoapFirmaVeltrano.h"

#include "FirmadorXml.h"
#include "HttpsClient.h"
#include "XmlDoc.h"

#include <QList>
#include <QPair>

namespace {

// Returns the joined text of the node and all its descendants, copied into a QString before the
// libxml2 buffer is released.
QString nodeText(xmlNodePtr n) {
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

// Compares libxml2's local name, which excludes the prefix, ignoring case, so SOAP-ENV:Body and
// body both match. Null and non-element nodes never match.
bool isNamed(xmlNodePtr n, const char* localName) {
    return n && n->type == XML_ELEMENT_NODE &&
           qstricmp(reinterpret_cast<const char*>(n->name), localName) == 0;
}

// Skips whitespace text and other non-element children, so indentation in the answer does not hide
// the first element.
xmlNodePtr firstElement(xmlNodePtr parent) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNodePtr childNamed(xmlNodePtr parent, const char* localName) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (isNamed(c, localName))
            return c;
    return nullptr;
}

} // namespace

// Qt's escaping turns a<b&c into a&lt;b&amp;c, which keeps values from breaking the envelope
// markup.
QString TextoXmlSoap(const QString& text) {
    return text.toHtmlEscaped();
}

QString LlamadaSoapFirma(const QString& address, const QString& soapAction,
                         const QString& envelope) {
    THttpsClient client;
    client.ContentType = QStringLiteral("text/xml; charset=utf-8");
    // The field holds the whole header line with the action quoted, for example SOAPAction:
    // "urn:decirHola".
    client.SoapAction = QStringLiteral("SOAPAction: \"") + soapAction + QLatin1Char('"');
    client.Post(address, envelope.toUtf8());
    // A transport error stops the call here, before any parsing.
    if (!client.lastError().isEmpty())
        throw ESignError(QStringLiteral("Firmador externo: ") + client.failureText());

    QString parseError;
    const XmlDoc doc = XmlDoc::parse(client.body(), &parseError);
    // A failed parse leaves doc false, so body, answer and result all become null. The call then
    // ends at the status throw or at the missing-result throw with the parse message appended.
    xmlNodePtr body = doc ? childNamed(doc.root(), "Body") : nullptr;
    xmlNodePtr answer = firstElement(body);
    // The fault is checked before the HTTP status because SOAP 1.1 services send faults with
    // status 500. Checking the status first would replace the service's own message with a generic
    // failure.
    if (isNamed(answer, "Fault")) {
        // Prefers faultstring; when it is absent or blank, the whole text of the Fault element is
        // used instead.
        const QString fault = nodeText(childNamed(answer, "faultstring")).trimmed();
        throw ESignError(QStringLiteral("El firmador externo respondió con un error: ") +
                         (fault.isEmpty() ? nodeText(answer).trimmed() : fault));
    }
    if (!client.Succeeded())
        throw ESignError(QStringLiteral("Firmador externo: ") + client.failureText());
    // For a Body holding <opResponse><return>x</return></opResponse>, answer is opResponse and
    // result is return, so the call returns x.
    xmlNodePtr result = firstElement(answer);
    if (!result)
        throw ESignError(
            QStringLiteral("El firmador externo no devolvió una respuesta SOAP válida") +
            (parseError.isEmpty() ? QString() : QStringLiteral(": ") + parseError));
    return nodeText(result);
}

QString IGetFirmaPortType::Envelope(const QString& operation,
                                    const QList<QPair<QString, QString>>& parameters) {
    QString params;
    for (const auto& [name, value] : parameters)
        params += QLatin1Char('<') + name + QStringLiteral(" xsi:type=\"xsd:string\">") +
                  TextoXmlSoap(value) + QStringLiteral("</") + name + QLatin1Char('>');
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<SOAP-ENV:Body "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<NS1:%1 xmlns:NS1=\"%2\">%3</NS1:%1></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(operation, QString::fromLatin1(kNamespace), params);
}

QString IGetFirmaPortType::firmarArchivo(const QString& inputFile) const {
    const QString op = QStringLiteral("firmarArchivo");
    // The action is the namespace, a hash and the operation name, for example
    // urn:GetFirmaPortTypeIntf-IGetFirmaPortType#firmarArchivo.
    return LlamadaSoapFirma(m_address, QString::fromLatin1(kNamespace) + QLatin1Char('#') + op,
                            Envelope(op, {{QStringLiteral("inputFile"), inputFile}}));
}

QString IGetFirmaPortType::Crear_Parametros(const QString& inputFile,
                                            const QString& password) const {
    const QString op = QStringLiteral("Crear_Parametros");
    // Sends inputFile before password; the password travels as escaped plain text in the body.
    return LlamadaSoapFirma(m_address, QString::fromLatin1(kNamespace) + QLatin1Char('#') + op,
                            Envelope(op, {{QStringLiteral("inputFile"), inputFile},
                                          {QStringLiteral("password"), password}}));
}

// An empty Addr selects kDefaultAddress; the flag is not read.
IGetFirmaPortType GetIGetFirmaPortType(bool, const QString& Addr) {
    return IGetFirmaPortType(
        Addr.isEmpty() ? QString::fromLatin1(IGetFirmaPortType::kDefaultAddress) : Addr);
}
