#pragma once
// The enveloped XML signer (XML-DSig, Canonical XML 1.0, RSA-SHA1) that signs customs
// documents with the signing certificate, and the external signers it can hand them to.
#include "CertificadoFirma.h"
#include "ProgramError.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <libxml/tree.h>

// A document could not be signed (no key, a parse error, the crypto library refused, an
// external signer failed or answered an error). Never to be sent on as a signed document.
class ESignError : public EProgramError {
public:
    using EProgramError::EProgramError;
};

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

    // External signers: the configured signer's answer once it is checked (CheckSigned with the
    // certificate it carries), or ESignError.
    QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto);
    QString Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename,
                             const QByteArray& Ms);

    // Why a signed document, as the bytes that are sent, is not to be sent: it does not parse
    // safely, its root is not the one expected (local name and namespace), it does not hold
    // exactly one Signature (a child of the root, over the whole document), or that signature
    // does not verify with the certificate given (the one it carries when none is given).
    // Empty when it is sound.
    static QString CheckSigned(const QByteArray& sent, const QString& rootName,
                               const QString& rootNamespace, X509* cert);

    static xmlNodePtr get_signature_node(xmlNodePtr node);
    static QString saco_xml_encoding(const QString& text);

private:
    // Signs the parsed document in place; returns the new Signature element.
    xmlNodePtr signDocument(xmlDocPtr doc);
    // Raises ESignError unless the signed text verifies as it is sent.
    void requireVerifies(const QString& signedText, const QString& rootName,
                         const QString& rootNamespace) const;

    std::unique_ptr<TX509Certificate> Cert;
    const TX509Certificate* FKeyCert = nullptr;
    bool FIncludeX509Cert = false;
    bool FIncludeIssuerSerial = false;
    bool FAddX509Certificate = false;
    bool FAddRSAKeyValue = false;
};
