#include "FirmadorXml.h"

#include "Funciones.h"
#include "Funciones_Xml.h"
#include "HttpsClient.h"
#include "Registro.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"
#include "XmlDoc.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace {

thread_local QString g_xmlsecError;

void xmlsecErrorCallback(const char* /*file*/, int /*line*/, const char* func,
                         const char* errorObject, const char* errorSubject, int reason,
                         const char* msg) {
    g_xmlsecError = QStringLiteral("%1: %2 %3 (%4) %5")
                        .arg(QString::fromLatin1(func ? func : ""),
                             QString::fromLatin1(errorObject ? errorObject : ""),
                             QString::fromLatin1(errorSubject ? errorSubject : ""))
                        .arg(reason)
                        .arg(QString::fromLatin1(msg ? msg : ""));
}

void initXmlSec() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        xmlInitParser();
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
             xmlSecCryptoInit() >= 0;
        xmlSecErrorsSetCallback(xmlsecErrorCallback);
    });
    if (!ok)
        throw ESignError(QStringLiteral("No se pudo inicializar la biblioteca de firma XML"));
}

using DocPtr = XmlDocPtr;

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Declared encoding of a document's text, or empty when it declares none.
QByteArray declaredEncoding(const QByteArray& text) {
    if (!text.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = text.indexOf("?>");
    const QByteArray decl = text.left(end < 0 ? 0 : end);
    const qsizetype p = decl.indexOf("encoding");
    if (p < 0)
        return QByteArray();
    qsizetype q = decl.indexOf('"', p);
    qsizetype a = decl.indexOf('\'', p);
    if (q < 0 || (a >= 0 && a < q))
        q = a;
    if (q < 0)
        return QByteArray();
    const char quote = decl.at(q);
    const qsizetype e = decl.indexOf(quote, q + 1);
    return e < 0 ? QByteArray() : decl.mid(q + 1, e - q - 1);
}

QString lastParseError() {
    const xmlError* err = xmlGetLastError();
    return err && err->message ? QString::fromUtf8(err->message).trimmed() : QString();
}

void removeBlankText(xmlNodePtr node) {
    xmlNodePtr c = node->children;
    while (c) {
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            removeBlankText(c);
        }
        c = next;
    }
}

// Base64 over 64 characters: a line break, then 64-character lines each ending in one.
QByteArray layoutBase64(const QByteArray& raw) {
    QByteArray b = raw;
    b.replace('\n', "").replace('\r', "").replace(' ', "").replace('\t', "");
    if (b.size() <= 64)
        return b;
    QByteArray out = "\n";
    for (qsizetype i = 0; i < b.size(); i += 64)
        out += b.mid(i, 64) + '\n';
    return out;
}

void layoutBase64Nodes(xmlNodePtr node) {
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray name = reinterpret_cast<const char*>(c->name);
        if (name == "SignatureValue" || name == "X509Certificate") {
            xmlChar* content = xmlNodeGetContent(c);
            const QByteArray text = layoutBase64(reinterpret_cast<const char*>(content));
            xmlFree(content);
            xmlNodeSetContent(c, X(text.constData()));
        } else {
            layoutBase64Nodes(c);
        }
    }
}

QByteArray pemOf(X509* x) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), x);
    return bioBytes(bio.get());
}

QByteArray pemOf(EVP_PKEY* k) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

QString signFailure(const QString& what) {
    QString m = QStringLiteral("No se pudo firmar el documento: ") + what;
    if (!g_xmlsecError.isEmpty())
        m += QStringLiteral(" (") + g_xmlsecError + QLatin1Char(')');
    return m;
}

bool xmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the root's end tag starts in a document's text, skipping trailing comments,
// processing instructions and white space; -1 when the text does not end in one. A root
// written as an empty-element tag gives its name.
qsizetype rootEndTag(QByteArrayView text, QByteArray* rootName, bool* selfClosed) {
    qsizetype end = text.size();
    for (;;) {
        while (end > 0 && xmlSpace(text.at(end - 1)))
            --end;
        const QByteArrayView head = text.first(end);
        if (head.endsWith("-->")) {
            end = head.lastIndexOf("<!--", end - 3);
        } else if (head.endsWith("?>")) {
            end = head.lastIndexOf("<?", end - 2);
        } else {
            break;
        }
        if (end < 0)
            return -1;
    }
    if (end == 0 || text.at(end - 1) != '>')
        return -1;
    const qsizetype open = text.first(end).lastIndexOf('<');
    if (open < 0)
        return -1;
    const QByteArrayView tag = text.sliced(open, end - open);
    if (tag.startsWith("</")) {
        *selfClosed = false;
        return open;
    }
    if (tag.endsWith("/>")) {
        qsizetype e = 1;
        while (e < tag.size() && !xmlSpace(tag.at(e)) && tag.at(e) != '/')
            ++e;
        *rootName = tag.sliced(1, e - 1).toByteArray();
        *selfClosed = true;
        return open;
    }
    return -1;
}

void addIssuerSerial(xmlNodePtr x509Data, X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_issuer_name(cert), 0, XN_FLAG_RFC2253);
    const QByteArray issuer = bioBytes(bio.get());
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* dec = BN_bn2dec(bn);
    xmlNodePtr is = xmlSecAddChild(x509Data, X("X509IssuerSerial"), xmlSecDSigNs);
    xmlNodePtr name = xmlSecAddChild(is, X("X509IssuerName"), xmlSecDSigNs);
    xmlNodeAddContentLen(name, X(issuer.constData()), static_cast<int>(issuer.size()));
    xmlNodePtr serial = xmlSecAddChild(is, X("X509SerialNumber"), xmlSecDSigNs);
    xmlNodeAddContent(serial, X(dec));
    OPENSSL_free(dec);
    BN_free(bn);
    removeBlankText(x509Data);
}

QString qualifiedName(xmlNodePtr n) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') +
               name;
    return name;
}

bool holds(const QString& text, const char* mark) {
    return text.contains(QLatin1String(mark));
}

// glibc's search, which is many times faster than a byte-by-byte scan on large texts.
bool holds(const QByteArray& text, const char* mark) {
    return memmem(text.constData(), static_cast<size_t>(text.size()), mark, strlen(mark)) !=
           nullptr;
}

// Without the XML declaration: from after the first ">" when the text holds one anywhere.
template <typename Text> Text withoutDeclaration(const Text& text) {
    if (!holds(text, "<?xml"))
        return text;
    const qsizetype p = text.indexOf('>');
    return p < 0 ? text : text.mid(p + 1);
}

// What the cover-request road sends: from "<DAE" on when the text holds it further on,
// without a declaration, trimmed. The marks are ASCII, so the bytes are cut alike in either
// code page. *cut is how many bytes were cut from the front before trimming.
QByteArray sentForm(QByteArray text, qsizetype* cut) {
    const qsizetype size = text.size();
    const qsizetype dae = text.indexOf("<DAE");
    if (dae > 0)
        text = text.mid(dae);
    text = withoutDeclaration(text);
    *cut = size - text.size();
    return text.trimmed();
}

bool isAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

// Every character outside ASCII in character data and attribute values written as a numeric
// reference: the same document whether its bytes are read as Latin-1, as the exchange sends
// them, or as UTF-8, as a document without declaration is read. Comments, processing
// instructions and CDATA sections are left as they are. The Latin-1 bytes of the result.
QByteArray asciiReferences(const QString& xml) {
    QString out;
    out.reserve(xml.size() + xml.size() / 8);
    XmlReescriboTexto(
        xml,
        [](QStringView text, QString& o) {
            qsizetype run = 0;
            for (qsizetype i = 0; i < text.size();) {
                const char16_t u = text[i].unicode();
                if (u <= 0x7F) {
                    ++i;
                    continue;
                }
                o += text.sliced(run, i - run);
                const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                                  QChar::isLowSurrogate(text[i + 1].unicode());
                const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : u;
                o += QLatin1String("&#") + QString::number(static_cast<uint>(c)) + QLatin1Char(';');
                i += pair ? 2 : 1;
                run = i;
            }
            o += text.sliced(run);
        },
        true, out);
    return out.toLatin1();
}

// The text of a node, or of it and its following siblings, saved in an encoding without
// declaration.
QByteArray savedBytes(xmlNodePtr first, const char* encoding, bool siblings) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, encoding, XML_SAVE_NO_DECL);
    for (xmlNodePtr n = first; n; n = siblings ? n->next : nullptr)
        xmlSaveTree(save, n);
    xmlSaveClose(save);
    const QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                         xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

// A node's text with every character outside ASCII as a numeric reference.
QByteArray asciiText(xmlNodePtr node) {
    return savedBytes(node, "ASCII", false);
}

int insideTop(void* top, xmlNodePtr node, xmlNodePtr parent) {
    // A namespace node comes with the element that holds it.
    for (xmlNodePtr n = node->type == XML_NAMESPACE_DECL ? parent : node; n; n = n->parent)
        if (n == top)
            return 1;
    return 0;
}

// For the time it lives, a child of the root is the root's only child: a walk over the
// document (as canonicalisation makes) then visits that branch and its ancestors only.
class BranchAlone {
public:
    BranchAlone(xmlNodePtr root, xmlNodePtr branch)
        : m_root(root), m_branch(branch), m_first(root->children), m_last(root->last),
          m_prev(branch->prev), m_next(branch->next) {
        root->children = root->last = branch;
        branch->prev = branch->next = nullptr;
    }
    ~BranchAlone() {
        m_root->children = m_first;
        m_root->last = m_last;
        m_branch->prev = m_prev;
        m_branch->next = m_next;
    }
    BranchAlone(const BranchAlone&) = delete;
    BranchAlone& operator=(const BranchAlone&) = delete;

private:
    xmlNodePtr m_root, m_branch, m_first, m_last, m_prev, m_next;
};

// Canonical XML 1.0 (without comments) of an element and what it holds, as the document
// subset it is: the namespaces and xml: attributes it inherits from its ancestors count, the
// rest of the document does not. branch is the child of the root that holds top.
QByteArray canonicalSubtree(xmlNodePtr root, xmlNodePtr branch, xmlNodePtr top) {
    const BranchAlone alone(root, branch);
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (!buf)
        return QByteArray();
    const int rc = xmlC14NExecute(root->doc, insideTop, top, XML_C14N_1_0, nullptr, 0, buf);
    QByteArray out;
    if (rc >= 0)
        out = QByteArray(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf)),
                         static_cast<qsizetype>(xmlOutputBufferGetSize(buf)));
    xmlOutputBufferClose(buf);
    return out;
}

// The same canonical form as the signature library makes it for a signature's SignedInfo
// (its own node set and transform); empty when it fails.
QByteArray libraryCanonicalSubtree(xmlNodePtr root, xmlNodePtr branch, xmlNodePtr top) {
    const BranchAlone alone(root, branch);
    xmlSecTransformCtxPtr ctx = xmlSecTransformCtxCreate();
    if (!ctx)
        return QByteArray();
    QByteArray out;
    xmlSecNodeSetPtr nodes = nullptr;
    if (xmlSecTransformCtxCreateAndAppend(ctx, xmlSecTransformInclC14NId) &&
        (nodes = xmlSecNodeSetGetChildren(top->doc, top, 1, 0)) != nullptr &&
        xmlSecTransformCtxXmlExecute(ctx, nodes) >= 0 && ctx->result)
        out = QByteArray(reinterpret_cast<const char*>(xmlSecBufferGetData(ctx->result)),
                         static_cast<qsizetype>(xmlSecBufferGetSize(ctx->result)));
    if (nodes)
        xmlSecNodeSetDestroy(nodes);
    xmlSecTransformCtxDestroy(ctx);
    return out;
}

// Every Signature element of the XML-DSig namespace below a node.
void collectSignatures(xmlNodePtr node, QList<xmlNodePtr>& out) {
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlSecCheckNodeName(c, xmlSecNodeSignature, xmlSecDSigNs))
            out << c;
        collectSignatures(c, out);
    }
}

// A Signature's KeyInfo / X509Data / X509Certificate element, or null.
xmlNodePtr certificateNode(xmlNodePtr signature) {
    xmlNodePtr keyInfo = xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs);
    xmlNodePtr data =
        keyInfo ? xmlSecFindChild(keyInfo, xmlSecNodeX509Data, xmlSecDSigNs) : nullptr;
    return data ? xmlSecFindChild(data, xmlSecNodeX509Certificate, xmlSecDSigNs) : nullptr;
}

// The encoded certificate a Signature carries; empty when it carries none.
QByteArray carriedCertificateDer(xmlNodePtr signature) {
    xmlNodePtr certNode = certificateNode(signature);
    if (!certNode)
        return QByteArray();
    xmlChar* content = xmlNodeGetContent(certNode);
    const QByteArray der =
        QByteArray::fromBase64(QByteArray(reinterpret_cast<const char*>(content)));
    xmlFree(content);
    return der;
}

QByteArray certDer(X509* cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    if (n <= 0)
        return QByteArray();
    const QByteArray out(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return out;
}

// The certificate a Signature carries in KeyInfo / X509Data / X509Certificate.
X509Ptr carriedCertificate(xmlNodePtr signature) {
    const QByteArray der = carriedCertificateDer(signature);
    if (der.isEmpty())
        return X509Ptr();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    return x;
}

// Why a signature does not verify with the certificate; empty when it does. Exactly one
// reference, of the kinds given, must be signed: a signature over a part would leave the rest
// unsigned.
QString verifySignatureNode(xmlNodePtr sig, X509* cert, xmlSecTransformUriType references) {
    const QByteArray certPem = pemOf(cert);
    g_xmlsecError.clear();
    xmlSecKeyPtr key =
        xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(certPem.constData()),
                                     static_cast<xmlSecSize>(certPem.size()),
                                     xmlSecKeyDataFormatCertPem, nullptr, nullptr, nullptr);
    if (!key)
        return QStringLiteral("el certificado de la firma no se pudo leer");
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx) {
        xmlSecKeyDestroy(key);
        return QStringLiteral("contexto de verificación");
    }
    ctx->signKey = key;
    ctx->enabledReferenceUris = references;
    const int rc = xmlSecDSigCtxVerify(ctx, sig);
    const bool good = rc >= 0 && ctx->status == xmlSecDSigStatusSucceeded &&
                      xmlSecPtrListGetSize(&ctx->signedInfoReferences) == 1;
    xmlSecDSigCtxDestroy(ctx);
    ERR_clear_error();
    if (!good)
        return QStringLiteral("la firma no se verifica") +
               (g_xmlsecError.isEmpty() ? QString()
                                        : QStringLiteral(" (") + g_xmlsecError + QLatin1Char(')'));
    return QString();
}

} // namespace

// Holds references on the key and certificate it was made from, so that the same pointers
// mean the same key as long as it lives.
struct TX509Signer::LoadedKey {
    xmlSecKeyPtr key = nullptr;
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    LoadedKey(xmlSecKeyPtr k, EVP_PKEY* p, X509* c) : key(k), pkey(p), cert(c) {
        EVP_PKEY_up_ref(pkey);
        X509_up_ref(cert);
    }
    ~LoadedKey() {
        xmlSecKeyDestroy(key);
        EVP_PKEY_free(pkey);
        X509_free(cert);
    }
    LoadedKey(const LoadedKey&) = delete;
    LoadedKey& operator=(const LoadedKey&) = delete;
};

TX509Signer::TX509Signer() : Cert(std::make_unique<TX509Certificate>()) {}

TX509Signer::~TX509Signer() = default;

void TX509Signer::AssignX509Certificate(const TX509Certificate* Certificate, bool IncludeX509Cert,
                                        bool IncludeIssuerSerial) {
    FKeyCert = Certificate;
    FIncludeX509Cert = IncludeX509Cert;
    FIncludeIssuerSerial = IncludeIssuerSerial;
}

xmlNodePtr TX509Signer::get_signature_node(xmlNodePtr node) {
    xmlNodePtr found = nullptr;
    if (!node)
        return nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && qualifiedName(c).toUpper() == QLatin1String("SIGNATURE"))
            found = c;
    return found;
}

QString TX509Signer::saco_xml_encoding(const QString& text) {
    return withoutDeclaration(text);
}

void TX509Signer::requireSigningKey() const {
    if (!FKeyCert || !FKeyCert->Cert())
        throw ESignError(QStringLiteral("No hay certificado digital asignado para firmar"));
    if (!FKeyCert->HasPrivateKey())
        throw ESignError(QStringLiteral("Certificado no tiene clave privada"));
}

xmlNodePtr TX509Signer::signDocument(xmlDocPtr doc, const SignTarget& target) {
    requireSigningKey();
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        throw ESignError(signFailure(QStringLiteral("el documento no tiene elemento raíz")));
    g_xmlsecError.clear();
    xmlNodePtr sig = addSignatureTemplate(doc, target.place ? target.place : root, target);
    fillSignature(sig, target);
    return sig;
}

xmlNodePtr TX509Signer::addSignatureTemplate(xmlDocPtr doc, xmlNodePtr place,
                                             const SignTarget& target) const {
    // The settings of the signer: Canonical XML 1.0 and RSA-SHA1 are the only values they take.
    static_assert(xcmCanon == 0 && xsmRSA_SHA1 == 0);
    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                               xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // Last element child of its place, in front of a closing run of white space.
    xmlNodePtr last = place->last;
    if (last && last->type == XML_TEXT_NODE && xmlIsBlankNode(last))
        xmlAddPrevSibling(last, sig);
    else
        xmlAddChild(place, sig);

    const bool whole = target.uri.isEmpty();
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                     X(target.uri.constData()), nullptr);
    bool ok = ref && xmlSecTmplReferenceAddTransform(ref, whole ? xmlSecTransformEnvelopedId
                                                                : xmlSecTransformExclC14NId);
    // No key information at all when nothing is to be written into it.
    // (An empty X509Data would be filled with the certificate by the library.)
    if (ok && target.x509KeyInfo && FIncludeX509Cert) {
        xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
        ok = x509 && xmlSecTmplX509DataAddCertificate(x509) != nullptr;
    }
    if (!ok)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // The signature's tags follow each other without white space.
    removeBlankText(sig);
    return sig;
}

void TX509Signer::fillSignature(xmlNodePtr sig, const SignTarget& target) {
    EVP_PKEY* pkey = FKeyCert->PrivateKey();
    X509* certificate = FKeyCert->Cert();
    if (!m_loadedKey || m_loadedKey->pkey != pkey || m_loadedKey->cert != certificate) {
        m_loadedKey.reset();
        const QByteArray keyPem = pemOf(pkey);
        const QByteArray certPem = pemOf(certificate);
        xmlSecKeyPtr key =
            xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(keyPem.constData()),
                                         static_cast<xmlSecSize>(keyPem.size()),
                                         xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
        if (!key)
            throw ESignError(signFailure(QStringLiteral("la clave privada no se pudo cargar")));
        if (xmlSecCryptoAppKeyCertLoadMemory(
                key, reinterpret_cast<const xmlSecByte*>(certPem.constData()),
                static_cast<xmlSecSize>(certPem.size()), xmlSecKeyDataFormatPem) < 0) {
            xmlSecKeyDestroy(key);
            throw ESignError(signFailure(QStringLiteral("el certificado no se pudo cargar")));
        }
        m_loadedKey = std::make_unique<LoadedKey>(key, pkey, certificate);
    }
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx)
        throw ESignError(signFailure(QStringLiteral("contexto de firma")));
    // The context borrows the key: it must not destroy it with itself.
    ctx->signKey = m_loadedKey->key;
    const int rc = xmlSecDSigCtxSign(ctx, sig);
    ctx->signKey = nullptr;
    xmlSecDSigCtxDestroy(ctx);
    if (rc < 0)
        throw ESignError(signFailure(QStringLiteral("error al generar la firma")));
    layoutBase64Nodes(sig);
    // Key information lies outside what is signed, so the issuer and serial are written
    // here, after the signature value.
    if (target.x509KeyInfo)
        addIssuerSerialTo(sig);
}

void TX509Signer::addIssuerSerialTo(xmlNodePtr sig) const {
    if (!FIncludeIssuerSerial)
        return;
    xmlNodePtr keyInfo = xmlSecFindChild(sig, xmlSecNodeKeyInfo, xmlSecDSigNs);
    xmlNodePtr x509 =
        keyInfo ? xmlSecFindChild(keyInfo, xmlSecNodeX509Data, xmlSecDSigNs) : nullptr;
    if (!x509) {
        keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
        x509 = keyInfo ? xmlSecAddChild(keyInfo, xmlSecNodeX509Data, xmlSecDSigNs) : nullptr;
    }
    if (x509)
        addIssuerSerial(x509, FKeyCert->Cert());
}

QByteArray TX509Signer::signWholeDocument(xmlNodePtr root, xmlNodePtr sig) {
    // The digest of the document, made by the signature library as a receiver's makes it
    // (the enveloped-signature transform, then canonical form), into DigestValue.
    xmlNodePtr info = xmlSecFindChild(sig, xmlSecNodeSignedInfo, xmlSecDSigNs);
    xmlNodePtr reference =
        info ? xmlSecFindChild(info, xmlSecNodeReference, xmlSecDSigNs) : nullptr;
    xmlSecDSigCtxPtr ctx = reference ? xmlSecDSigCtxCreate(nullptr) : nullptr;
    if (!ctx)
        throw ESignError(signFailure(QStringLiteral("contexto de firma")));
    ctx->operation = xmlSecTransformOperationSign;
    xmlSecDSigReferenceCtxPtr refCtx =
        xmlSecDSigReferenceCtxCreate(ctx, xmlSecDSigReferenceOriginSignedInfo);
    const int rc = refCtx ? xmlSecDSigReferenceCtxProcessNode(refCtx, reference) : -1;
    if (refCtx)
        xmlSecDSigReferenceCtxDestroy(refCtx);
    xmlSecDSigCtxDestroy(ctx);
    if (rc < 0)
        throw ESignError(signFailure(QStringLiteral("error al generar la firma")));

    // SignedInfo, canonical as the library makes it; the rest of the document has no part in
    // it, so it is left out of the walk.
    const QByteArray signedInfo = libraryCanonicalSubtree(root, sig, info);
    if (signedInfo.isEmpty())
        throw ESignError(signFailure(QStringLiteral("forma canónica")));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const auto* tbs = reinterpret_cast<const unsigned char*>(signedInfo.constData());
    size_t length = 0;
    QByteArray value;
    bool signedOk =
        md &&
        EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, FKeyCert->PrivateKey()) == 1 &&
        EVP_DigestSign(md.get(), nullptr, &length, tbs, static_cast<size_t>(signedInfo.size())) ==
            1;
    if (signedOk) {
        value.resize(static_cast<qsizetype>(length));
        signedOk = EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(value.data()), &length,
                                  tbs, static_cast<size_t>(signedInfo.size())) == 1;
        value.truncate(static_cast<qsizetype>(length));
    }
    ERR_clear_error();
    xmlNodePtr valueNode = xmlSecFindChild(sig, xmlSecNodeSignatureValue, xmlSecDSigNs);
    if (!signedOk || !valueNode)
        throw ESignError(signFailure(QStringLiteral("error al generar la firma")));
    xmlNodeSetContent(valueNode, X(layoutBase64(value.toBase64()).constData()));
    if (FIncludeX509Cert) {
        xmlNodePtr certNode = certificateNode(sig);
        if (!certNode)
            throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
        xmlNodeSetContent(certNode,
                          X(layoutBase64(certDer(FKeyCert->Cert()).toBase64()).constData()));
    }
    addIssuerSerialTo(sig);
    return signedInfo;
}

QString TX509Signer::CheckSigned(const QByteArray& sent, const QString& rootName,
                                 const QString& rootNamespace, X509* cert) {
    initXmlSec();
    QString why;
    const XmlDoc doc = XmlDoc::parse(sent, &why);
    if (!doc)
        return why;
    xmlNodePtr root = doc.root();
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(root->name));
    const QString ns =
        root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString();
    if (name != rootName || ns != rootNamespace)
        return QStringLiteral("el elemento raíz es <%1> y se esperaba <%2>").arg(name, rootName);
    QList<xmlNodePtr> signatures;
    collectSignatures(root, signatures);
    if (signatures.size() != 1)
        return QStringLiteral("tiene %1 firmas y debe tener exactamente una")
            .arg(signatures.size());
    xmlNodePtr sig = signatures.first();
    if (sig->parent != root)
        return QStringLiteral("la firma no es hija del elemento raíz");
    X509Ptr carried;
    if (!cert) {
        carried = carriedCertificate(sig);
        cert = carried.get();
        if (!cert)
            return QStringLiteral("la firma no trae el certificado con que se firmó");
    }
    // Only a reference to the whole document counts.
    return verifySignatureNode(sig, cert, xmlSecTransformUriTypeEmpty);
}

QString TX509Signer::SignXml(const QByteArray& Ms) {
    initXmlSec();
    QByteArray bytes = Ms;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QByteArray encoding = declaredEncoding(bytes);
    // Raises when the document as given is not XML; only asked once something failed.
    const auto requireOriginalParses = [&] {
        xmlResetLastError();
        DocPtr original(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()),
                                      "documento.xml", encoding.isEmpty() ? "ISO-8859-1" : nullptr,
                                      kParseOptions));
        if (!original || !xmlDocGetRootElement(original.get()))
            throw ESignError(QStringLiteral("El documento a firmar no es XML válido: ") +
                             lastParseError());
    };

    // What is signed is the text that goes out: cut as it will be sent, and readable the same
    // whichever code page reads it. The document's own text is otherwise kept.
    qsizetype cut = 0;
    const QByteArray form = sentForm(bytes, &cut);
    const bool utf8 = encoding.compare("UTF-8", Qt::CaseInsensitive) == 0;
    // The document as given must be XML too. The text sent is read in full below; what was cut
    // from its front must open a document, and its characters must read in their code page.
    // Another code page than these two is read by the parser itself.
    if (!utf8 && !encoding.isEmpty() && encoding.compare("ISO-8859-1", Qt::CaseInsensitive) != 0)
        requireOriginalParses();
    if (cut > 0) {
        const QByteArray front = bytes.first(cut) + "<x/>";
        DocPtr opening(xmlReadMemory(front.constData(), static_cast<int>(front.size()),
                                     "documento.xml", encoding.isEmpty() ? "ISO-8859-1" : nullptr,
                                     kParseOptions));
        if (!opening)
            requireOriginalParses();
    }
    QByteArray sent = form;
    if (!isAscii(form)) {
        QString decoded;
        if (utf8) {
            QStringDecoder decoder(QStringConverter::Utf8);
            decoded = decoder(form);
            if (decoder.hasError()) {
                requireOriginalParses();
                throw ESignError(QStringLiteral("El documento a firmar no es XML válido: su "
                                                "texto no es UTF-8"));
            }
        } else {
            decoded = QString::fromLatin1(form);
        }
        sent = asciiReferences(decoded);
    }

    // The signature's skeleton goes into the text, as the last element child of the root, and
    // that text is read as the receiver reads it: the tree signed is the one the sent bytes
    // make. Only the skeleton's own text changes afterwards.
    QByteArray rootName;
    bool selfClosed = false;
    const qsizetype endTag = rootEndTag(sent, &rootName, &selfClosed);
    if (endTag < 0) {
        requireOriginalParses();
        throw ESignError(signFailure(QStringLiteral("no se encontró el final del elemento raíz")));
    }
    requireSigningKey();
    g_xmlsecError.clear();
    const QByteArray skeleton = signatureSkeleton();
    QByteArray text;
    // Room for the signature's text, written over the skeleton later, with no new copy.
    text.reserve(sent.size() + skeleton.size() + 8192);
    qsizetype at = endTag;
    if (selfClosed) {
        const qsizetype close = sent.indexOf("/>", endTag);
        text.append(QByteArrayView(sent).first(close))
            .append('>')
            .append(skeleton)
            .append("</")
            .append(rootName)
            .append('>')
            .append(QByteArrayView(sent).sliced(close + 2));
        at = close + 1;
    } else {
        while (at > 0 && xmlSpace(sent.at(at - 1)))
            --at;
        if (at == 0 || sent.at(at - 1) != '>')
            at = endTag; // mixed content: the signature goes after the text
        text.append(QByteArrayView(sent).first(at))
            .append(skeleton)
            .append(QByteArrayView(sent).sliced(at));
    }
    QString why;
    const XmlDoc doc = XmlDoc::parse(text, &why);
    if (!doc) {
        requireOriginalParses();
        throw ESignError(QStringLiteral("El documento no es XML válido tal como se enviaría: ") +
                         why);
    }
    xmlNodePtr root = doc.root();
    xmlNodePtr sig = root->last;
    while (sig && sig->type != XML_ELEMENT_NODE)
        sig = sig->prev;
    QList<xmlNodePtr> signatures;
    collectSignatures(root, signatures);
    if (signatures.size() != 1)
        throw ESignError(signFailure(
            QStringLiteral("el documento firmado no se verificaría tal como se envía: tiene %1 "
                           "firmas y debe tener exactamente una")
                .arg(signatures.size())));
    if (signatures.first() != sig)
        throw ESignError(signFailure(QStringLiteral("el documento firmado no se verificaría tal "
                                                    "como se envía: la firma no es hija del "
                                                    "elemento raíz")));
    const QByteArray signedInfo = signWholeDocument(root, sig);

    QByteArray signature = asciiText(sig);
    signature.replace("\n", "\r\n");
    // The skeleton's text, and nothing else, becomes the signature's.
    if (QByteArrayView(text).sliced(at, skeleton.size()) != skeleton)
        throw ESignError(signFailure(QStringLiteral("la firma no se pudo colocar en el texto")));
    text.replace(at, skeleton.size(), signature);
    requireSentSignatureVerifies(root, sig, signature, signedInfo);
    return QString::fromLatin1(text);
}

QByteArray TX509Signer::signatureSkeleton() const {
    DocPtr scratch(xmlNewDoc(X("1.0")));
    xmlNodePtr root = xmlNewDocNode(scratch.get(), nullptr, X("r"), nullptr);
    xmlDocSetRootElement(scratch.get(), root);
    return asciiText(addSignatureTemplate(scratch.get(), root, SignTarget()));
}

void TX509Signer::requireSentSignatureVerifies(xmlNodePtr root, xmlNodePtr sig,
                                               const QByteArray& sentSignature,
                                               const QByteArray& signedInfo) const {
    // The rest of the sent text is, byte for byte, the text whose tree was signed; the
    // signature is read back from its sent text, in its place, and checked as a receiver
    // checks it: what it signs is what was digested, and its value verifies with the
    // certificate it carries, which is the signer's.
    const auto fail = [](const QString& why) {
        return ESignError(signFailure(QStringLiteral("el documento firmado no se verificaría tal "
                                                     "como se envía: ") +
                                      why));
    };
    xmlNodePtr read = nullptr;
    const xmlParserErrors rc =
        xmlParseInNodeContext(root, sentSignature.constData(),
                              static_cast<int>(sentSignature.size()), kParseOptions, &read);
    if (rc != XML_ERR_OK || !read || read->next ||
        !xmlSecCheckNodeName(read, xmlSecNodeSignature, xmlSecDSigNs)) {
        if (read)
            xmlFreeNodeList(read);
        throw fail(QStringLiteral("la firma no se lee como un elemento"));
    }
    xmlReplaceNode(sig, read);
    xmlFreeNode(sig);

    xmlNodePtr info = xmlSecFindChild(read, xmlSecNodeSignedInfo, xmlSecDSigNs);
    if (!info || canonicalSubtree(root, read, info) != signedInfo)
        throw fail(QStringLiteral("lo firmado no es lo que se envía"));
    X509* cert = FKeyCert->Cert();
    if (FIncludeX509Cert && carriedCertificateDer(read) != certDer(cert))
        throw fail(QStringLiteral("la firma no trae el certificado con que se firmó"));
    xmlNodePtr valueNode = xmlSecFindChild(read, xmlSecNodeSignatureValue, xmlSecDSigNs);
    xmlChar* content = valueNode ? xmlNodeGetContent(valueNode) : nullptr;
    const QByteArray value =
        QByteArray::fromBase64(QByteArray(content ? reinterpret_cast<const char*>(content) : ""));
    xmlFree(content);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool verifies =
        md &&
        EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(cert)) == 1 &&
        EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(value.constData()),
                         static_cast<size_t>(value.size()),
                         reinterpret_cast<const unsigned char*>(signedInfo.constData()),
                         static_cast<size_t>(signedInfo.size())) == 1;
    ERR_clear_error();
    if (!verifies)
        throw fail(QStringLiteral("la firma no se verifica"));
}

void TX509Signer::requireVerifies(const QString& signedText, const QString& rootName,
                                  const QString& rootNamespace) const {
    // Checked as the exchange sends it: Latin-1 bytes.
    const QString why =
        CheckSigned(signedText.toLatin1(), rootName, rootNamespace, FKeyCert->Cert());
    if (!why.isEmpty())
        throw ESignError(signFailure(QStringLiteral("el documento firmado no se verificaría tal "
                                                    "como se envía: ") +
                                     why));
}

QString TX509Signer::SignXml(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    DocPtr doc(xmlCopyDoc(xml, 1));
    if (!doc)
        throw ESignError(signFailure(QStringLiteral("copia del documento")));
    if (doc->encoding)
        xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(X("ISO-8859-1"));
    if (xmlNodePtr old = get_signature_node(xmlDocGetRootElement(doc.get()))) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    // Only the root element is given back, so nothing outside it may be signed.
    for (xmlNodePtr c = doc->children; c;) {
        xmlNodePtr next = c->next;
        if (c->type != XML_ELEMENT_NODE && c->type != XML_DTD_NODE) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    signDocument(doc.get());

    xmlChar* c14n = nullptr;
    const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
    if (n < 0)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));
    DocPtr canonical(xmlReadMemory(reinterpret_cast<const char*>(c14n), n, "documento.xml", "UTF-8",
                                   kParseOptions));
    xmlFree(c14n);
    if (!canonical)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));

    // The caller's document becomes the signed one.
    xmlNodePtr root = xmlDocCopyNode(xmlDocGetRootElement(canonical.get()), xml, 1);
    xmlNodePtr old = xmlDocSetRootElement(xml, root);
    if (old) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    // Characters outside ASCII as numeric references: the text reads the same whatever code
    // page carries it.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "ASCII", XML_SAVE_NO_DECL);
    xmlSaveTree(save, root);
    xmlSaveClose(save);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                             xmlBufferLength(buf));
    xmlBufferFree(buf);
    const QString signedText = saco_xml_encoding(text).trimmed();
    requireVerifies(signedText, QString::fromUtf8(reinterpret_cast<const char*>(root->name)),
                    root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href))
                             : QString());
    return signedText;
}

namespace {

// URL encoding of the form the upload signer expects: letters, digits and ! $ ' ( ) * - . @ _
// stay, a blank becomes "+", anything else is "%" and two hexadecimal digits per UTF-8 byte.
QByteArray HTTPEncode(const QString& text) {
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            QByteArray("!$'()*-.@_").contains(char(c)))
            out += char(c);
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

void requireSignerAnswer(const THttpsClient& client, int id) {
    if (!client.Succeeded())
        throw ESignError(QStringLiteral("Firmador externo %1: ").arg(id) + client.failureText());
}

// An external signer's answer is posted only when it is the document handed over, signed
// once as a whole, verifying with the certificate it carries, as the exchange sends it. The
// document handed over is our own; its bytes are read in the code page they were written in.
void requireSignedAnswer(int id, const QByteArray& handedOver, const char* encoding,
                         const QString& answer) {
    QByteArray bytes = handedOver;
    const QByteArray declared = declaredEncoding(bytes);
    DocPtr input(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "documento.xml",
                               declared.isEmpty() ? encoding : nullptr, kParseOptions));
    xmlNodePtr root = input ? xmlDocGetRootElement(input.get()) : nullptr;
    if (!root)
        throw ESignError(QStringLiteral("El documento a firmar no es XML válido: ") +
                         lastParseError());
    const QString why = TX509Signer::CheckSigned(
        answer.toLatin1(), QString::fromUtf8(reinterpret_cast<const char*>(root->name)),
        root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString(),
        nullptr);
    if (!why.isEmpty())
        throw ESignError(
            QStringLiteral("El firmador externo %1 no devolvió el documento firmado: ").arg(id) +
            why);
}

} // namespace

// --- External signers ---

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto) {
    QString W = Texto;
    W.remove(QLatin1Char('\r'));
    QString T = W;
    T.remove(QLatin1Char('\n'));
    QString signedText;
    switch (id_Firmador) {
    case 1:
        signedText = GetIGetFirmaPortType(false, addr).firmarArchivo(T);
        break;
    case 2:
        signedText = GetFirmaPortType(false, addr).firmarArchivo(T);
        break;
    case 3: {
        // The ANSI code page loses what it cannot hold; the rest is URL-encoded and sent as
        // one base64 line.
        const QString ansi = QString::fromLatin1(T.toLatin1());
        const QByteArray body = enc.Encode(HTTPEncode(ansi)).toLatin1() + "\r\n";
        THttpsClient client;
        const QString answer = client.Post(addr, body);
        requireSignerAnswer(client, 3);
        signedText = answer;
        break;
    }
    default:
        throw ESignError(QStringLiteral("Firmador externo desconocido: %1").arg(id_Firmador));
    }
    if (signedText.trimmed().isEmpty())
        throw ESignError(QStringLiteral("El firmador externo %1 no devolvió el documento firmado")
                             .arg(id_Firmador));
    requireSignedAnswer(id_Firmador, Texto.toUtf8(), "UTF-8", signedText);
    return signedText;
}

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename,
                                      const QByteArray& Ms) {
    if (id_Firmador != 3)
        throw ESignError(QStringLiteral("El firmador externo %1 no firma solicitudes de amparo")
                             .arg(id_Firmador));
    THttpsClient client;
    const QString answer =
        client.PostFile(addr, Ms, filename.isEmpty() ? QStringLiteral("File") : filename);
    requireSignerAnswer(client, 3);
    requireSignedAnswer(id_Firmador, Ms, "ISO-8859-1", answer);
    return answer;
}

// --- Further signatures, skeletons, encryption and digests ---

namespace {

const char* const kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char* const kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char* const kX509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
const char* const kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
    "Base64Binary";
const char* const kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

QString fromXmlChars(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// The document's text as UTF-8, without declaration.
QByteArray docBytes(xmlDocPtr doc) {
    return savedBytes(doc->children, "UTF-8", true);
}

QByteArray canonicalBytes(xmlDocPtr doc, int mode, bool withComments) {
    xmlChar* c14n = nullptr;
    const int n = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, withComments ? 1 : 0, &c14n);
    if (n < 0)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));
    const QByteArray out(reinterpret_cast<const char*>(c14n), n);
    xmlFree(c14n);
    return out;
}

DocPtr readOwn(const QByteArray& bytes, const char* encoding) {
    xmlResetLastError();
    DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "documento.xml",
                             encoding, kParseOptions));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw ESignError(QStringLiteral("El documento no es XML válido: ") + lastParseError());
    return doc;
}

// The caller's document takes the root of another.
void replaceRoot(xmlDocPtr target, xmlDocPtr source) {
    xmlNodePtr root = xmlDocCopyNode(xmlDocGetRootElement(source), target, 1);
    xmlNodePtr old = xmlDocSetRootElement(target, root);
    if (old) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
}

QString withoutBreaks(QString s) {
    s.remove(QLatin1Char('\t'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\r'));
    return s;
}

QByteArray withoutBreaks(QByteArray s) {
    s.replace('\t', "").replace('\n', "").replace('\r', "");
    return s;
}

bool localNameIs(xmlNodePtr n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(name)) == 0;
}

xmlNodePtr childIn(xmlNodePtr parent, const char* name, const xmlChar* ns) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (localNameIs(c, name) && c->ns && xmlStrEqual(c->ns->href, ns))
            return c;
    return nullptr;
}

// Every attribute named Id (any namespace) registered as an ID, as xmlsec1 --id-attr does.
void registerIds(xmlDocPtr doc, xmlNodePtr node) {
    for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr a = c->properties; a; a = a->next)
            if (xmlStrEqual(a->name, X("Id"))) {
                xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
                if (v && !xmlGetID(doc, v))
                    xmlAddID(nullptr, doc, v, a);
                xmlFree(v);
            }
        registerIds(doc, c->children);
    }
}

// Why the one XML-DSig signature of a document does not verify with the certificate; empty
// when it does. Same-document references are allowed only when asked for.
QString verifyOnlySignature(xmlDocPtr doc, X509* cert, bool idReferences) {
    QList<xmlNodePtr> signatures;
    collectSignatures(reinterpret_cast<xmlNodePtr>(doc), signatures);
    if (signatures.size() != 1)
        return QStringLiteral("tiene %1 firmas y debe tener exactamente una")
            .arg(signatures.size());
    if (idReferences)
        registerIds(doc, doc->children);
    return verifySignatureNode(signatures.first(), cert,
                               idReferences ? xmlSecTransformUriTypeSameDocument
                                            : xmlSecTransformUriTypeEmpty);
}

void requireOnlySignature(const QByteArray& bytes, const char* encoding, X509* cert,
                          bool idReferences) {
    DocPtr doc = readOwn(bytes, encoding);
    const QString why = verifyOnlySignature(doc.get(), cert, idReferences);
    if (!why.isEmpty())
        throw ESignError(
            signFailure(QStringLiteral("el documento firmado no se verificaría: ") + why));
}

QByteArray utf16le(const QString& s) {
    QByteArray out;
    out.reserve(s.size() * 2);
    for (const QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

QString digestBase64(const QString& input, QCryptographicHash::Algorithm algorithm) {
    return QString::fromLatin1(QCryptographicHash::hash(utf16le(input), algorithm).toBase64());
}

xmlNodePtr addDsig(xmlNodePtr parent, const char* name, xmlNsPtr ns) {
    return xmlNewChild(parent, ns, X(name), nullptr);
}

// Signature / SignedInfo with one reference whose digest is given; no SignatureValue.
void addSignedInfoSkeleton(xmlNodePtr root, const QString& uri, const QString& digest) {
    xmlNodePtr sig = xmlNewChild(root, nullptr, X("Signature"), nullptr);
    xmlNsPtr ns = xmlNewNs(sig, xmlSecDSigNs, nullptr);
    xmlSetNs(sig, ns);
    xmlNodePtr info = addDsig(sig, "SignedInfo", ns);
    xmlSetProp(addDsig(info, "CanonicalizationMethod", ns), X("Algorithm"), xmlSecHrefC14N);
    xmlSetProp(addDsig(info, "SignatureMethod", ns), X("Algorithm"), xmlSecHrefRsaSha1);
    xmlNodePtr ref = addDsig(info, "Reference", ns);
    xmlSetProp(ref, X("URI"), X(uri.toUtf8().constData()));
    xmlNodePtr transforms = addDsig(ref, "Transforms", ns);
    xmlSetProp(addDsig(transforms, "Transform", ns), X("Algorithm"), xmlSecHrefEnveloped);
    xmlSetProp(addDsig(ref, "DigestMethod", ns), X("Algorithm"), xmlSecHrefSha1);
    xmlNodeAddContent(addDsig(ref, "DigestValue", ns), X(digest.toUtf8().constData()));
}

bool isDocumentRoot(xmlNodePtr e) {
    return e->parent && (e->parent->type == XML_DOCUMENT_NODE);
}

bool hasChildNodes(xmlNodePtr e) {
    return e->children != nullptr;
}

QString startTag(xmlNodePtr e, bool omitNamespaces) {
    return QLatin1Char('<') + qualifiedName(e) +
           BuildAttributes(e, isDocumentRoot(e) ? false : omitNamespaces);
}

} // namespace

// The unit's own canonical form.

QString NormalizeAttributeValue(const QString& value) {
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
        xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
        const QString item = name + QStringLiteral("=\"") +
                             NormalizeAttributeValue(fromXmlChars(v)) + QLatin1Char('"');
        xmlFree(v);
        (name.startsWith(QLatin1String("xmlns"), Qt::CaseInsensitive) ? namespaces : others)
            << item;
    }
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

QString TX509Signer::SignSoap(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    FXMLDocument = readOwn(docBytes(xml), "UTF-8");
    FSOAPMessage.reset(xmlCopyDoc(FXMLDocument.get(), 1));
    xmlDocPtr doc = FXMLDocument.get();
    xmlNodePtr envelope = xmlDocGetRootElement(doc);
    const xmlChar* envNs = envelope->ns ? envelope->ns->href : nullptr;
    if (!localNameIs(envelope, "Envelope") || !envNs ||
        !(xmlStrEqual(envNs, X(kSoap11Ns)) || xmlStrEqual(envNs, X(kSoap12Ns))))
        throw ESignError(signFailure(QStringLiteral("el documento no es un sobre SOAP")));
    xmlNodePtr body = childIn(envelope, "Body", envNs);
    if (!body)
        throw ESignError(signFailure(QStringLiteral("el sobre SOAP no tiene Body")));
    xmlNodePtr header = childIn(envelope, "Header", envNs);
    if (!header) {
        header = xmlNewDocNode(doc, envelope->ns, X("Header"), nullptr);
        xmlAddPrevSibling(body, header);
    }
    xmlNodePtr security = childIn(header, "Security", X(kWsseNs));
    if (!security) {
        security = xmlNewChild(header, nullptr, X("Security"), nullptr);
        xmlSetNs(security, xmlNewNs(security, X(kWsseNs), X("wsse")));
    }
    xmlNsPtr wsse = xmlSearchNsByHref(doc, security, X(kWsseNs));
    xmlNsPtr wsuBody = xmlSearchNsByHref(doc, body, X(kWsuNs));
    if (!wsuBody)
        wsuBody = xmlNewNs(body, X(kWsuNs), X("wsu"));
    // The Body keeps an Id it already has.
    xmlChar* existing = xmlGetNsProp(body, X("Id"), X(kWsuNs));
    QByteArray bodyId = existing ? QByteArray(reinterpret_cast<const char*>(existing)) : "Body";
    xmlFree(existing);
    xmlAttrPtr idAttr = xmlSetNsProp(body, wsuBody, X("Id"), X(bodyId.constData()));
    if (!xmlGetID(doc, X(bodyId.constData())))
        xmlAddID(nullptr, doc, X(bodyId.constData()), idAttr);

    QByteArray tokenId = "X509Token";
    for (int n = 1; xmlGetID(doc, X(tokenId.constData())); ++n)
        tokenId = "X509Token" + QByteArray::number(n);
    if (!FKeyCert || !FKeyCert->Cert())
        throw ESignError(QStringLiteral("No hay certificado digital asignado para firmar"));
    unsigned char* der = nullptr;
    const int derLen = i2d_X509(FKeyCert->Cert(), &der);
    const QByteArray certB64 =
        QByteArray(reinterpret_cast<const char*>(der), derLen > 0 ? derLen : 0).toBase64();
    OPENSSL_free(der);
    xmlNodePtr token =
        xmlNewChild(security, wsse, X("BinarySecurityToken"), X(certB64.constData()));
    xmlSetProp(token, X("EncodingType"), X(kBase64Binary));
    xmlSetProp(token, X("ValueType"), X(kX509v3));
    xmlNsPtr wsuToken = xmlSearchNsByHref(doc, token, X(kWsuNs));
    if (!wsuToken)
        wsuToken = xmlNewNs(token, X(kWsuNs), X("wsu"));
    xmlAttrPtr tokenAttr = xmlSetNsProp(token, wsuToken, X("Id"), X(tokenId.constData()));
    xmlAddID(nullptr, doc, X(tokenId.constData()), tokenAttr);

    SignTarget target;
    target.place = security;
    target.uri = '#' + bodyId;
    target.x509KeyInfo = false;
    xmlNodePtr sig = signDocument(doc, target);
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr str = xmlNewChild(keyInfo, wsse, X("SecurityTokenReference"), nullptr);
    xmlNodePtr reference = xmlNewChild(str, wsse, X("Reference"), nullptr);
    xmlSetProp(reference, X("URI"), X(('#' + tokenId).constData()));
    xmlSetProp(reference, X("ValueType"), X(kX509v3));
    removeBlankText(keyInfo);

    const QByteArray out = canonicalBytes(doc, XML_C14N_1_1, true);
    requireOnlySignature(out, "UTF-8", FKeyCert->Cert(), true);
    DocPtr signedDoc = readOwn(out, "UTF-8");
    replaceRoot(xml, signedDoc.get());
    return QString::fromUtf8(out);
}

xmlNodePtr TX509Signer::FindNodeCFE(xmlDocPtr doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr found = nullptr;
    for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next)
        if (localNameIs(c, "CFE"))
            found = c;
    return found ? found : root;
}

QString TX509Signer::SignXmlZumbal(xmlDocPtr xml) {
    initXmlSec();
    xmlNodePtr root = xml ? xmlDocGetRootElement(xml) : nullptr;
    if (!root)
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    if (get_signature_node(root))
        return QString::fromUtf8(docBytes(xml));
    xmlNodePtr first = root->children;
    while (first && first->type != XML_ELEMENT_NODE)
        first = first->next;
    if (first && !localNameIs(first, "Caratula")) {
        bool has = false;
        for (xmlNodePtr c = first->children; c; c = c->next)
            has = has || localNameIs(c, "TmstFirma");
        if (!has) {
            const QByteArray stamp = QDateTime::currentDateTimeUtc()
                                         .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                                         .toLatin1();
            xmlNewChild(first, first->ns, X("TmstFirma"), X(stamp.constData()));
        }
    }
    // The breaks and tabs the result leaves out are left out of what is signed as well.
    FXMLDocument = readOwn(withoutBreaks(docBytes(xml)), "UTF-8");
    SignTarget target;
    target.place = FindNodeCFE(FXMLDocument.get());
    signDocument(FXMLDocument.get(), target);
    const QByteArray out = withoutBreaks(docBytes(FXMLDocument.get())).trimmed();
    requireOnlySignature(out, "UTF-8", FKeyCert->Cert(), false);
    replaceRoot(xml, FXMLDocument.get());
    return QString::fromUtf8(out);
}

QString TX509Signer::SignXmlDGI(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    DocPtr reparsed = readOwn(withoutBreaks(docBytes(xml)), "UTF-8");
    replaceRoot(xml, reparsed.get());
    FXMLDocument = readOwn(docBytes(xml), "UTF-8");
    signDocument(FXMLDocument.get());
    const QByteArray canonical =
        withoutBreaks(canonicalBytes(FXMLDocument.get(), XML_C14N_1_0, false));
    requireOnlySignature(canonical, "UTF-8", FKeyCert->Cert(), false);
    DocPtr back = readOwn(canonical, "UTF-8");
    replaceRoot(xml, back.get());
    // One character per byte of the UTF-8 form.
    return saco_xml_encoding(QString::fromLatin1(canonical)).trimmed();
}

QString TX509Signer::SignXmlDAE(xmlDocPtr, const QString&) {
    return QString();
}

QString TX509Signer::SignHash(const QString&) {
    return QString();
}

QString TX509Signer::SignCode(const QString&) {
    const TX509Certificate* own = FOwnCert ? FOwnCert : Cert.get();
    if (!own->HasPrivateKey())
        AvisoError(QStringLiteral("No hay Clave Privada Disponible para firmar."));
    return QString();
}

QString TX509Signer::Canonico(const QString& Source) {
    const QByteArray text = withoutBreaks(Source).toLatin1();
    XML = readOwn(text, "ISO-8859-1");
    FXMLDocument.reset(xmlCopyDoc(XML.get(), 1));
    return QString::fromUtf8(canonicalBytes(FXMLDocument.get(), XML_C14N_1_0, false));
}

QString TX509Signer::AddSignedInfo(xmlDocPtr xml, const QString& Url) {
    xmlNodePtr root = xml ? xmlDocGetRootElement(xml) : nullptr;
    if (!root)
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    const QString digest = sha1ENC(EscXmlFirma(BuildXmlString(root, false)));
    addSignedInfoSkeleton(root, Url, digest);
    return BuildXmlString(root, false);
}

QString TX509Signer::AddSignedInfoDAE(xmlDocPtr xml) {
    xmlNodePtr root = xml ? xmlDocGetRootElement(xml) : nullptr;
    if (!root)
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    const QString digest = sha1ENC(QString::fromUtf8(docBytes(xml)).trimmed());
    addSignedInfoSkeleton(root, QString(), digest);
    return QString::fromUtf8(docBytes(xml));
}

QString TX509Signer::HashNode(xmlNodePtr node) {
    return sha1ENC(BuildXmlStringSig(node, false));
}

QString TX509Signer::get_Issuer_Info_node() const {
    const TX509Certificate* own = FOwnCert ? FOwnCert : Cert.get();
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("<KeyInfo>") + crlf + QStringLiteral("<X509Data>") + crlf +
           QStringLiteral("<X509IssuerSerial>") + crlf + QStringLiteral("<X509IssuerName>") +
           EscXml(own->Issuer().FullName) + QStringLiteral("</X509IssuerName>") + crlf +
           QStringLiteral("<X509SerialNumber>") + own->SerialNumberDec() +
           QStringLiteral("</X509SerialNumber>") + crlf + QStringLiteral("</X509IssuerSerial>") +
           crlf + QStringLiteral("</X509Data>") + crlf + QStringLiteral("</KeyInfo>") + crlf;
}

namespace {

const QString kEnvelopeStart = QStringLiteral(
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");

} // namespace

QString TX509Signer::create_ENV_DGI(const QString& source, const QString& action,
                                    const QString& xmlns) {
    // A CDATA section cannot hold its own end: it is closed and reopened around it.
    QString cdata = source;
    cdata.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    QString ns;
    if (!xmlns.isEmpty()) {
        QString v = xmlns;
        v.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('"'), QLatin1String("&quot;"));
        ns = QStringLiteral(" xmlns=\"") + v + QLatin1Char('"');
    }
    return kEnvelopeStart + QStringLiteral("><SOAP-ENV:Body><") + action + ns +
           QStringLiteral("><Datain><xmlData><![CDATA[") + cdata +
           QStringLiteral("]]></xmlData></Datain></") + action +
           QStringLiteral("></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

QString TX509Signer::create_ENV_RADE(const QString& source) {
    return kEnvelopeStart +
           QStringLiteral(
               " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:Add "
               "xmlns:NS1=\"urn:RadeIntf-IRade\"><Data xsi:type=\"xsd:string\">") +
           source + QStringLiteral("</Data></NS1:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

QString TX509Signer::RecipientCertificateFile() {
    const QString setting = Registro::readProgramString(QStringLiteral("CERT_DGI")).trimmed();
    if (!setting.isEmpty())
        return setting;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Veltrano/dgi/cert/dgi.pem");
}

bool TX509Signer::LoadCertificate(const QByteArray& stream, const QString& passPhrase,
                                  X509Ptr& keyData) {
    keyData.reset();
    const QByteArray pass = passPhrase.toUtf8();
    BioPtr bio = memBio(stream);
    X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, const_cast<char*>(pass.constData()));
    ERR_clear_error();
    keyData.reset(x);
    return x != nullptr;
}

namespace {

xmlNodePtr findBelow(xmlNodePtr node, const char* name) {
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (localNameIs(c, name))
            return c;
        if (xmlNodePtr f = findBelow(c, name))
            return f;
    }
    return nullptr;
}

} // namespace

QString TX509Signer::Encrypt_Complemento(const QString& text) {
    initXmlSec();
    const QString file = RecipientCertificateFile();
    QFile f(file);
    X509Ptr recipient;
    if (!f.open(QIODevice::ReadOnly) || !LoadCertificate(f.readAll(), QString(), recipient))
        throw ESignError(QStringLiteral("No se pudo leer el certificado del destinatario del "
                                        "cifrado: ") +
                         file);
    DocPtr doc = readOwn((text + QStringLiteral("\r\n")).toUtf8(), "UTF-8");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr first = root->children;
    while (first && first->type != XML_ELEMENT_NODE)
        first = first->next;
    xmlNodePtr target =
        localNameIs(first, "Compl_Fiscal_Data") ? first : findBelow(first, "Compl_Fiscal_Data");
    if (!target)
        throw ESignError(QStringLiteral("El documento no tiene el elemento Compl_Fiscal_Data"));

    const QByteArray keyName = kComplementoKeyName;
    xmlNodePtr encData = xmlSecTmplEncDataCreate(doc.get(), xmlSecTransformDes3CbcId, nullptr,
                                                 xmlSecTypeEncElement, nullptr, nullptr);
    xmlNodePtr keyInfo = encData ? xmlSecTmplEncDataEnsureKeyInfo(encData, nullptr) : nullptr;
    xmlNodePtr encKey =
        keyInfo ? xmlSecTmplKeyInfoAddEncryptedKey(keyInfo, xmlSecTransformRsaPkcs1Id, nullptr,
                                                   nullptr, X(("name:" + keyName).constData()))
                : nullptr;
    xmlNodePtr encKeyInfo = encKey ? xmlSecTmplEncDataEnsureKeyInfo(encKey, nullptr) : nullptr;
    bool ok = encData && xmlSecTmplEncDataEnsureCipherValue(encData) && encKey &&
              xmlSecTmplEncDataEnsureCipherValue(encKey) && encKeyInfo &&
              xmlSecTmplKeyInfoAddKeyName(encKeyInfo, X(keyName.constData()));
    if (!ok) {
        if (encData)
            xmlFreeNode(encData);
        throw ESignError(QStringLiteral("No se pudo preparar el cifrado del complemento fiscal"));
    }

    // The recipient's public key, under the key name, is the only key the encryption may use.
    xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
    bool keyed = mngr && xmlSecCryptoAppDefaultKeysMngrInit(mngr) >= 0;
    if (keyed) {
        const QByteArray pem = pemOf(recipient.get());
        xmlSecKeyPtr key =
            xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem.constData()),
                                         static_cast<xmlSecSize>(pem.size()),
                                         xmlSecKeyDataFormatCertPem, nullptr, nullptr, nullptr);
        keyed = key && xmlSecKeySetName(key, X(keyName.constData())) >= 0 &&
                xmlSecCryptoAppDefaultKeysMngrAdoptKey(mngr, key) >= 0;
        if (!keyed && key)
            xmlSecKeyDestroy(key);
    }
    xmlSecEncCtxPtr ctx = keyed ? xmlSecEncCtxCreate(mngr) : nullptr;
    int rc = -1;
    if (ctx) {
        ctx->encKey = xmlSecKeyGenerate(xmlSecKeyDataDesId, 192, xmlSecKeyDataTypeSession);
        if (ctx->encKey)
            rc = xmlSecEncCtxXmlEncrypt(ctx, encData, target);
    }
    const bool encrypted = rc >= 0 && ctx->resultReplaced;
    if (ctx)
        xmlSecEncCtxDestroy(ctx);
    if (mngr)
        xmlSecKeysMngrDestroy(mngr);
    ERR_clear_error();
    if (!encrypted) {
        if (!encData->parent)
            xmlFreeNode(encData);
        throw ESignError(
            QStringLiteral("Encrypted data saving failed. (%1)")
                .arg(g_xmlsecError.isEmpty() ? QStringLiteral("cifrado") : g_xmlsecError));
    }
    // Never a document whose encrypted data the recipient could not open.
    xmlNodePtr cipher = xmlSecFindNode(encKey, xmlSecNodeCipherValue, xmlSecEncNs);
    xmlChar* cv = cipher ? xmlNodeGetContent(cipher) : nullptr;
    const bool hasKey =
        cv && withoutBreaks(QByteArray(reinterpret_cast<const char*>(cv))).size() > 0;
    xmlFree(cv);
    if (!hasKey)
        throw ESignError(QStringLiteral("Encrypted data saving failed. (sin clave para el "
                                        "destinatario)"));
    return withoutBreaks(saco_xml_encoding(QString::fromUtf8(docBytes(doc.get())))).trimmed();
}

xmlNodePtr TX509Signer::get_KeyInfo_node(xmlNodePtr node) {
    xmlNodePtr found = nullptr;
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const QString n = qualifiedName(c).toUpper();
        if (n == QLatin1String("KEYINFO") || n == QLatin1String("DS:KEYINFO"))
            found = c;
    }
    return found;
}

std::unique_ptr<TX509Certificate> TX509Signer::X509CertOnXml(xmlNodePtr RootNode) {
    xmlNodePtr sig = get_signature_node(RootNode);
    xmlNodePtr keyInfo = get_KeyInfo_node(sig);
    xmlNodePtr data = keyInfo ? IXMLFind_Child_Node(keyInfo, QStringLiteral("X509Data")) : nullptr;
    xmlNodePtr certNode =
        data ? IXMLFind_Child_Node(data, QStringLiteral("X509Certificate")) : nullptr;
    if (!certNode || !XmlIsTextElement(certNode))
        return nullptr;
    QString b64 = XmlNodeText(certNode).trimmed();
    b64.replace(QLatin1Char(' '), QLatin1Char('+'));
    auto cert = std::make_unique<TX509Certificate>();
    if (!cert->LoadFromBase64(b64))
        return nullptr;
    return cert;
}

QString TX509Signer::GetSignCertificateEnc(xmlNodePtr node) {
    xmlNodePtr n = node;
    for (const char* name : {"SIGNATURE", "KEYINFO", "X509DATA", "X509CERTIFICATE"}) {
        xmlNodePtr found = nullptr;
        for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && qualifiedName(c).toUpper() == QLatin1String(name))
                found = c;
        n = found;
    }
    return n && XmlIsTextElement(n) ? XmlNodeText(n) : QString();
}

QString TX509Signer::VerifyRootSignature(const QByteArray& document, X509* cert) {
    initXmlSec();
    QString why;
    const XmlDoc doc = XmlDoc::parse(document, &why);
    if (!doc)
        return why;
    xmlNodePtr root = doc.root();
    return CheckSigned(document, fromXmlChars(root->name),
                       root->ns ? fromXmlChars(root->ns->href) : QString(), cert);
}

QString TX509Signer::sha1(const QString& Input) {
    return digestBase64(Input, QCryptographicHash::Sha1);
}

QString TX509Signer::sha1ENC(const QString& Input) {
    return digestBase64(Input, QCryptographicHash::Sha1);
}

QString TX509Signer::md5ENC(const QString& Input) {
    return digestBase64(Input, QCryptographicHash::Md5);
}

QString TX509Signer::md5(const QString& Input) {
    return QString::fromLatin1(
        QCryptographicHash::hash(Input.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TX509Signer::MemoryStreamToString(const QByteArray* Ms) {
    return Ms ? QString::fromLatin1(*Ms) : QString();
}

QString TX509Signer::Sha1Body(const QByteArray* Request) {
    const QByteArray copy = Request ? *Request : QByteArray();
    return sha1(MemoryStreamToString(Request ? &copy : nullptr));
}

QString TX509Signer::Decode(const QString& texto) {
    return QString::fromLatin1(TMimeDecoder().DecodeBytes(texto));
}

QString TX509Signer::EscXmlFirmaIso(const QString& source) {
    QString out;
    out.reserve(source.size());
    for (const QChar c : source) {
        const char16_t u = c.unicode();
        if (u >= 0xA1 && u <= 0xFF && u != 0xAD)
            out += QStringLiteral("&#%1;").arg(int(u));
        else
            out += c;
    }
    return out;
}
