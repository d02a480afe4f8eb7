#pragma once
// The enveloped XML signer (XML-DSig, Canonical XML 1.0, RSA-SHA1) that signs customs
// documents with the signing certificate, and the external signers it can hand them to.
#include "CertificadoFirma.h"
#include "ProgramError.h"

#include "Base64Mime.h"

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

struct XmlDocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// The signer's settings, fixed by its constructor.
enum TXMLSignatureType { xstEnveloped };
enum TXMLCanonicalizationMethod { xcmCanon };
enum TXMLSignatureMethodType { xmtSig };
enum TXMLSignatureMethod { xsmRSA_SHA1 };
enum TXMLHMACMethod { xmmHMAC_SHA1 };

// The unit's own simplified canonical form: attribute values and text normalised, namespace
// declarations then other attributes, each sorted ignoring letter case.
QString NormalizeAttributeValue(const QString& value);
QString NormalizeText(const QString& text);
QString BuildAttributes(xmlNodePtr element, bool omitNamespaces);
QString BuildXmlString(xmlNodePtr element, bool omitNamespaces);
// As BuildXmlString, with empty elements written as empty-element tags.
QString BuildXmlStringSig(xmlNodePtr element, bool omitNamespaces);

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

    // --- Further signatures (each verifies as it is returned, or raises ESignError) ---
    // WS-Security: the Body referenced by its wsu:Id, the certificate as a
    // BinarySecurityToken in the header's Security element. xml becomes the signed document.
    QString SignSoap(xmlDocPtr xml);
    // Tax-authority e-invoice: the Signature goes into the last CFE child of the root (the
    // root when there is none), over the whole document; a time stamp (UTC) is added first.
    QString SignXmlZumbal(xmlDocPtr xml);
    static xmlNodePtr FindNodeCFE(xmlDocPtr doc);
    // The root signed, the result as UTF-8 bytes, one character per byte.
    QString SignXmlDGI(xmlDocPtr xml);
    QString SignXmlDAE(xmlDocPtr xml, const QString& PemFile);
    QString SignHash(const QString& Hash);
    QString SignCode(const QString& Code);
    void AssignCert(const TX509Certificate* X509Cert) { FOwnCert = X509Cert; }
    QString Canonico(const QString& Source);

    // Hand-built signature skeletons over the unit's own canonical form.
    QString AddSignedInfo(xmlDocPtr xml, const QString& Url);
    QString AddSignedInfoDAE(xmlDocPtr xml);
    static QString HashNode(xmlNodePtr node);
    QString get_Issuer_Info_node() const;

    // SOAP envelope templates.
    static QString create_ENV_DGI(const QString& source, const QString& action,
                                  const QString& xmlns);
    static QString create_ENV_RADE(const QString& source);

    // XML encryption of "Compl_Fiscal_Data" to the recipient's certificate (the PEM file of
    // the setting CERT_DGI); raises ESignError when that certificate cannot be read.
    QString Encrypt_Complemento(const QString& text);
    // The PEM certificate of the stream; false (and none) on any error.
    static bool LoadCertificate(const QByteArray& stream, const QString& passPhrase,
                                X509Ptr& keyData);
    // The recipient's certificate file of the encryption (setting CERT_DGI, else a per-user
    // default).
    static QString RecipientCertificateFile();
    static constexpr const char* kComplementoKeyName = "Certificado e-Factura DGI";

    // The certificate a signed document carries; null when a node is missing or it does not
    // read.
    static std::unique_ptr<TX509Certificate> X509CertOnXml(xmlNodePtr RootNode);
    static xmlNodePtr get_KeyInfo_node(xmlNodePtr node);
    static QString GetSignCertificateEnc(xmlNodePtr node);
    // Why the Signature child of the root of a document does not verify (over the whole
    // document, with the certificate given); empty when it does.
    static QString VerifyRootSignature(const QByteArray& document, X509* cert);

    // Digests and codecs.
    static QString sha1(const QString& Input);
    static QString sha1ENC(const QString& Input);
    static QString md5ENC(const QString& Input);
    static QString md5(const QString& Input);
    static QString Sha1Body(const QByteArray* Request);
    static QString MemoryStreamToString(const QByteArray* Ms);
    static QString Decode(const QString& texto);
    static QString EscXmlFirmaIso(const QString& source);

    // Settings, fixed by the constructor.
    TXMLSignatureType SignatureType = xstEnveloped;
    TXMLCanonicalizationMethod CanonicalizationMethod = xcmCanon;
    TXMLSignatureMethodType SignatureMethodType = xmtSig;
    TXMLSignatureMethod SignatureMethod = xsmRSA_SHA1;
    TXMLHMACMethod HMACMethod = xmmHMAC_SHA1;

    // The document being signed (every signing call reloads it), the SOAP message of
    // SignSoap and the document of Canonico.
    XmlDocPtr FXMLDocument;
    XmlDocPtr FSOAPMessage;
    XmlDocPtr XML;
    TMimeEncoder enc;
    TMimeDecoder dec;

private:
    // Where a signature goes and what it signs: the Signature becomes the last element child
    // of place (the root when null); the reference is the whole document (uri empty, with the
    // enveloped transform) or the element of that Id ("#..."); without x509KeyInfo the
    // caller writes the key information.
    struct SignTarget {
        xmlNodePtr place = nullptr;
        QByteArray uri;
        bool x509KeyInfo = true;
    };
    // Raises ESignError unless a certificate with its private key is assigned.
    void requireSigningKey() const;
    // Signs the parsed document in place; returns the new Signature element.
    xmlNodePtr signDocument(xmlDocPtr doc, const SignTarget& target);
    // The Signature skeleton of a target, placed as the last element child of place.
    xmlNodePtr addSignatureTemplate(xmlDocPtr doc, xmlNodePtr place,
                                    const SignTarget& target) const;
    // Fills a skeleton in its document: digest, value, certificate, issuer and serial.
    void fillSignature(xmlNodePtr sig, const SignTarget& target);
    // As fillSignature for the skeleton of the whole document, sig a child of root; returns
    // the canonical SignedInfo that the value signs.
    QByteArray signWholeDocument(xmlNodePtr root, xmlNodePtr sig);
    // The issuer and serial of the certificate into the key information, when asked for.
    void addIssuerSerialTo(xmlNodePtr sig) const;
    // The text of the skeleton of the whole document.
    QByteArray signatureSkeleton() const;
    // Raises ESignError unless the signature's sent text, read in place of sig (a child of
    // root), signs signedInfo with the signer's key and carries its certificate.
    void requireSentSignatureVerifies(xmlNodePtr root, xmlNodePtr sig,
                                      const QByteArray& sentSignature,
                                      const QByteArray& signedInfo) const;
    xmlNodePtr signDocument(xmlDocPtr doc) { return signDocument(doc, SignTarget()); }
    // Raises ESignError unless the signed text verifies as it is sent.
    void requireVerifies(const QString& signedText, const QString& rootName,
                         const QString& rootNamespace) const;

    // The signing key as the signature library holds it, loaded once per key and certificate.
    struct LoadedKey;
    std::unique_ptr<LoadedKey> m_loadedKey;

    std::unique_ptr<TX509Certificate> Cert;
    const TX509Certificate* FOwnCert = nullptr;
    const TX509Certificate* FKeyCert = nullptr;
    bool FIncludeX509Cert = false;
    bool FIncludeIssuerSerial = false;
    bool FAddX509Certificate = false;
    bool FAddRSAKeyValue = false;
};
