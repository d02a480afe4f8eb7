/*
 * Builds document-style SOAP 1.1 envelopes for FirmaPortType and sends them through the shared
 * LlamadaSoapFirma call, which returns the result text or throws ESignError. Each operation wraps
 * its single argument in an element under kNamespace and sends a fixed urn: SOAPAction.
 */
#include "SoapFirmaCorreo.h"

#include "SoapFirmaVeltrano.h"

QString FirmaPortType::Envelope(const QString& operation, const QString& parameter,
                                const QString& value) {
    // The multi-argument arg fills the markers in one pass, so a value containing text like %2 is
    // not substituted again. Only the value is escaped; operation and parameter names are inserted
    // as given.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<SOAP-ENV:Body><%1 xmlns=\"%2\"><%3>%4</%3></%1></SOAP-ENV:Body>"
               "</SOAP-ENV:Envelope>")
        .arg(operation, QString::fromLatin1(kNamespace), parameter, TextoXmlSoap(value));
}

QString FirmaPortType::decirHola(const QString& nombre) const {
    return LlamadaSoapFirma(
        m_address, QStringLiteral("urn:decirHola"),
        Envelope(QStringLiteral("decirHola"), QStringLiteral("nombre"), nombre));
}

QString FirmaPortType::firmarArchivo(const QString& inputFile) const {
    return LlamadaSoapFirma(
        m_address, QStringLiteral("urn:firmarArchivo"),
        Envelope(QStringLiteral("firmarArchivo"), QStringLiteral("inputFile"), inputFile));
}

// An empty Addr selects kDefaultAddress; any other text is used unchanged.
FirmaPortType GetFirmaPortType(bool, const QString& Addr) {
    return FirmaPortType(Addr.isEmpty() ? QString::fromLatin1(FirmaPortType::kDefaultAddress)
                                        : Addr);
}
