#pragma once
// External signer 1: the SOAP service with the interface IGetFirmaPortType (RPC style,
// SOAP 1.1), called with envelopes of our own over the HTTPS client. This unit also holds the
// SOAP call that both external SOAP signers share.
#include <QList>
#include <QPair>
#include <QString>

// Posts a SOAP 1.1 envelope and gives the text of the first element inside the answer's
// operation element. A transport failure, a SOAP fault, a status other than 2xx or an answer
// without a result raise ESignError.
QString LlamadaSoapFirma(const QString& address, const QString& soapAction,
                         const QString& envelope);
// Text escaped for XML character data.
QString TextoXmlSoap(const QString& text);

class IGetFirmaPortType {
public:
    static constexpr const char* kNamespace = "urn:GetFirmaPortTypeIntf-IGetFirmaPortType";
    // Used when the configured address is empty.
    static constexpr const char* kDefaultAddress =
        "http://firmador.local:8080/soap/IGetFirmaPortType";

    explicit IGetFirmaPortType(const QString& address) : m_address(address) {}
    QString address() const { return m_address; }

    QString firmarArchivo(const QString& inputFile) const;
    QString Crear_Parametros(const QString& inputFile, const QString& password) const;

    // The envelope of one operation with its (name, value) parameters.
    static QString Envelope(const QString& operation,
                            const QList<QPair<QString, QString>>& parameters);

private:
    QString m_address;
};

// The service description is never read (the program always passes false): the calls are
// posted straight to the address.
IGetFirmaPortType GetIGetFirmaPortType(bool UseWSDL, const QString& Addr);
