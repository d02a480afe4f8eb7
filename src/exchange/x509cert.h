#pragma once
// The signing certificate (a view of the user's certificate folder, one certificate chosen
// from it) and the enveloped XML signer that uses it.
#include "ProgramError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

class QComboBox;

// A document could not be signed (no key, a parse error, the crypto library refused, an
// external signer failed or answered an error). Never to be sent on as a signed document.
class ESignError : public EProgramError {
public:
    using EProgramError::EProgramError;
};

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct EvpKeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;

class TCertData {
public:
    TCertData() = default;
    QString CommonName;
    QString FullName;
    QString Country;
    QString Email;
    QString Locality;
    QString Organization;
    QString OrganizationUnit;
    QString State;
    QString SerialNumber;
    QString SerialNumberDec;
    QString UniqueID;
};

// One certificate of the store (or of a file), with its private key when one is present.
struct TCertEntry {
    X509Ptr cert;
    EvpKeyPtr key;
    QString friendlyName;
};

class TX509Certificate {
public:
    TX509Certificate();
    TX509Certificate(const TX509Certificate&) = delete;
    TX509Certificate& operator=(const TX509Certificate&) = delete;

    // The user's certificate folder; created (owner only) when missing.
    static QString StoreFolder();
    // Every certificate of the folder, in store order (file names sorted).
    static std::vector<TCertEntry> StoreEntries();

    bool LoadByCommonName(const QString& CommonName);
    bool HasPrivateKey() const;
    void cargo_combo_certificados(QComboBox* combo, bool vigentes, bool Pk) const;
    // The names the pick list shows, sorted, duplicates kept.
    QStringList nombres_certificados(bool vigentes, bool Pk) const;
    void cargo_datos();
    bool LoadFromFile(const QString& Filename);
    bool SaveToFile(const QString& Filename) const;
    bool LoadFromBase64(const QString& encodedCert);
    bool LoadFromPfx(const QString& filename, const QString& pass);
    bool LoadByRUT(const QString& Rut);
    bool LoadByIssuerSerial(const QString& Issuer, const QString& Serial);
    QString GetEncodeCert() const;

    QDateTime ValidFrom() const { return FValidFrom; }
    QDateTime ValidTo() const { return FValidTo; }
    bool IsExpired() const { return FIsExpired; }
    bool Revoked() const { return FRevoked; }
    const TCertData& Subject() const { return FSubjectData; }
    const TCertData& Issuer() const { return FIssuerData; }
    bool TrustedRoot() const { return FTrustedRoot; }
    QString Version() const { return FVersion; }
    QString SerialNumber() const { return FSerialNumber; }
    QString SerialNumberDec() const { return FSerialNumberDec; }
    QString Rut() const { return FRut; }
    // The loaded certificate and its key (null until a loader succeeds / when absent).
    X509* Cert() const { return cert.cert.get(); }
    EVP_PKEY* PrivateKey() const { return cert.key.get(); }

    // One-line distinguished name, every attribute written "/" + type + "=" + value.
    static QString OneLineName(const X509_NAME* name);

private:
    void take(TCertEntry&& entry);

    QDateTime FValidFrom;
    QDateTime FValidTo;
    bool FIsExpired = false;
    bool FRevoked = false;
    TCertData FSubjectData;
    TCertData FIssuerData;
    bool FTrustedRoot = false;
    QString FVersion;
    QString FSerialNumber;
    QString FSerialNumberDec;
    QString FRut;
    TCertEntry cert;
};

// Serial bytes as upper-case hexadecimal, no separators.
QString BuildHexString(const QByteArray& bytes);
// Decimal value of a hexadecimal text, without leading zeros ("0" for zero).
QString HexToDecStr(const QString& hex);

class TX509Signer {
public:
    TX509Signer();
    ~TX509Signer();
    TX509Signer(const TX509Signer&) = delete;
    TX509Signer& operator=(const TX509Signer&) = delete;

    // The certificate is shared, not copied: it must outlive the signing calls.
    void AssignX509Certificate(const TX509Certificate* Certificate, bool IncludeX509Cert,
                               bool IncludeIssuerSerial);
    void setAddX509Certificate(bool value) { FAddX509Certificate = value; }
    void setFAddRSAKeyValue(bool value) { FAddRSAKeyValue = value; }
    bool AddX509Certificate() const { return FAddX509Certificate; }
    bool AddRSAKeyValue() const { return FAddRSAKeyValue; }
    const TX509Certificate* X509Cert() const { return Cert.get(); }

    // Cover-request road: the document's own text is kept and the Signature element is placed
    // into it as the last element child of the root. Raises ESignError on any failure.
    QString SignXml(const QByteArray& Ms);
    // Image road: the document is replaced by its signed canonical form, whose text is
    // returned. Raises ESignError on any failure.
    QString SignXml(xmlDocPtr xml);

    // External signers: the configured signer's answer, or ESignError.
    QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto);
    QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename,
                             const QByteArray& Ms);

    static xmlNodePtr get_signature_node(xmlNodePtr node);
    static QString saco_xml_encoding(const QString& text);

private:
    // Signs the parsed document in place; returns the new Signature element.
    xmlNodePtr signDocument(xmlDocPtr doc);

    std::unique_ptr<TX509Certificate> Cert;
    const TX509Certificate* FKeyCert = nullptr;
    bool FIncludeX509Cert = false;
    bool FIncludeIssuerSerial = false;
    bool FAddX509Certificate = false;
    bool FAddRSAKeyValue = false;
};
