#pragma once
// External signer 2: the SOAP service with the interface FirmaPortType (document style,
// SOAP 1.1), called with envelopes of our own over the HTTPS client.
#include <QString>

class FirmaPortType {
public:
    static constexpr const char* kNamespace = "http://src";
    // Used when the configured address is empty.
    static constexpr const char* kDefaultAddress =
        "http://192.168.0.10:8080/axis2/services/Firma.FirmaHttpSoap11Endpoint/";

    explicit FirmaPortType(const QString& address) : m_address(address) {}
    QString address() const { return m_address; }

    QString decirHola(const QString& nombre) const;
    QString firmarArchivo(const QString& inputFile) const;

    static QString Envelope(const QString& operation, const QString& parameter,
                            const QString& value);

private:
    QString m_address;
};

// The service description is never read: the calls are posted straight to the address.
FirmaPortType GetFirmaPortType(bool UseWSDL, const QString& Addr);
