#pragma once
// The signing certificate: a view of the user's certificate folder, one certificate chosen
// from it (or read from a file or a text), and its subject, issuer, validity, serial and RUT.
#include "NombreX509.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

class QComboBox;

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct EvpKeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;
struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// A read-only memory BIO over the bytes (which must outlive it), and a memory BIO's content.
BioPtr memBio(const QByteArray& data);
QByteArray bioBytes(BIO* bio);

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
    // The store's file it came from.
    QString archivo;
};

class TX509Certificate {
public:
    TX509Certificate();
    TX509Certificate(const TX509Certificate&) = delete;
    TX509Certificate& operator=(const TX509Certificate&) = delete;
    TX509Certificate(TX509Certificate&&) = default;
    TX509Certificate& operator=(TX509Certificate&&) = default;

    // The user's certificate folder; created when missing and made owner-only (0700) on every
    // use.
    static QString StoreFolder();
    // Where the certificates are looked for and how one is added there, in Spanish, for a
    // user who has none that fits.
    static QString ComoAgregar();
    // Every certificate of the folder, in store order (file names sorted). What is left out is
    // added to *refused, one line each, naming the file and why: a file holding a private key
    // that group or others may read, a file that cannot be read, a damaged one, a folder, a link
    // that leads nowhere.
    static std::vector<TCertEntry> StoreEntries(QStringList* refused = nullptr);

    bool LoadByCommonName(const QString& CommonName);
    // Why store files were refused by the last LoadByCommonName (how to mend it), or empty. A
    // certificate of the name asked for that has expired is named here too when no other of
    // that name is valid.
    QString LoadError() const { return FLoadError; }
    bool HasPrivateKey() const;
    void cargo_combo_certificados(QComboBox* combo, bool vigentes, bool Pk) const;
    // The names the pick list shows, sorted, duplicates kept.
    QStringList nombres_certificados(bool vigentes, bool Pk) const;
    void cargo_datos();
    // The loaders of a file read it only when it is a regular file (a link is followed) of at
    // most kMaxCertFile bytes; a pipe or a device is refused before anything waits on it.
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
    // A certificate file, or a bundle of every public authority, is far smaller.
    static constexpr qint64 kMaxCertFile = 16 * 1024 * 1024;

    // The loaded certificate and its key (null until a loader succeeds / when absent).
    X509* Cert() const { return cert.cert.get(); }
    EVP_PKEY* PrivateKey() const { return cert.key.get(); }

    // Our own one-line form of a name (NombreEnUnaLinea): "/" before every RDN, "+" between the
    // attributes of a multi-valued one.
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
    QString FLoadError;
    TCertEntry cert;
};

// Serial bytes as upper-case hexadecimal, no separators.
QString BuildHexString(const QByteArray& bytes);
// Decimal value of a hexadecimal text, without leading zeros ("0" for zero).
QString HexToDecStr(const QString& hex);

// Why the certificate may not sign a message to the relay: it does not chain, now, to one of the
// authorities of the PEM file caFile (never the system's: an empty or unreadable file, or one
// that is not a regular file of a sane size as the loaders read, trusts no one), or it is not meant
// for signing (its key usage, where it states one, allows neither a digital signature nor
// non-repudiation; its extended key usage, where it states one, names no purpose of a signer, as a
// certificate only for TLS servers). Empty when it may.
QString WhyNotTrustedSigner(X509* cert, const QString& caFile);
// The same certificate, not merely the same serial: the same issuer, serial and public key.
bool SameCertificate(X509* a, X509* b);
