#include "FirmadorXml.h"

#include "HttpsClient.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"
#include "XmlDoc.h"

#include <mutex>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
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

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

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

// Where the root's end tag starts in a document's text, skipping trailing comments,
// processing instructions and white space; -1 when the text does not end in one.
qsizetype rootEndTag(const QString& text, const QString& rootName, bool* selfClosed) {
    qsizetype end = text.size();
    for (;;) {
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        if (text.mid(0, end).endsWith(QLatin1String("-->"))) {
            end = text.lastIndexOf(QLatin1String("<!--"), end - 3);
        } else if (text.mid(0, end).endsWith(QLatin1String("?>"))) {
            end = text.lastIndexOf(QLatin1String("<?"), end - 2);
        } else {
            break;
        }
        if (end < 0)
            return -1;
    }
    if (end == 0 || text.at(end - 1) != QLatin1Char('>'))
        return -1;
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'), end - 1);
    if (open < 0)
        return -1;
    const QString tag = text.mid(open, end - open);
    if (tag.startsWith(QLatin1String("</"))) {
        *selfClosed = false;
        return open;
    }
    if (tag.endsWith(QLatin1String("/>")) && tag.mid(1).startsWith(rootName)) {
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

// What the cover-request road sends: from "<DAE" on when the text holds it further on,
// without a declaration, trimmed.
QString sentForm(QString text) {
    const qsizetype dae = text.indexOf(QLatin1String("<DAE"));
    if (dae > 0)
        text = text.mid(dae);
    return TX509Signer::saco_xml_encoding(text).trimmed();
}

// Every character outside ASCII in character data and attribute values written as a numeric
// reference: the same document whether its bytes are read as Latin-1, as the exchange sends
// them, or as UTF-8, as a document without declaration is read. Comments, processing
// instructions and CDATA sections are left as they are.
QString asciiReferences(const QString& xml) {
    QString out;
    out.reserve(xml.size() + 16);
    const qsizetype n = xml.size();
    qsizetype i = 0;
    auto copyUntil = [&](const QString& end) {
        const qsizetype e = xml.indexOf(end, i);
        const qsizetype stop = e < 0 ? n : e + end.size();
        out += QStringView(xml).mid(i, stop - i);
        i = stop;
    };
    auto reference = [&](bool escape) {
        const char32_t c = QChar::isHighSurrogate(xml[i].unicode()) && i + 1 < n &&
                                   QChar::isLowSurrogate(xml[i + 1].unicode())
                               ? QChar::surrogateToUcs4(xml[i], xml[i + 1])
                               : xml[i].unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (escape && c > 0x7F)
            out += QStringLiteral("&#%1;").arg(static_cast<uint>(c));
        else
            out += QStringView(xml).mid(i, width);
        i += width;
    };
    while (i < n) {
        if (xml[i] != QLatin1Char('<')) {
            reference(true);
            continue;
        }
        const QStringView rest = QStringView(xml).mid(i);
        if (rest.startsWith(QLatin1String("<!--"))) {
            copyUntil(QStringLiteral("-->"));
        } else if (rest.startsWith(QLatin1String("<![CDATA["))) {
            copyUntil(QStringLiteral("]]>"));
        } else if (rest.startsWith(QLatin1String("<?")) || rest.startsWith(QLatin1String("<!"))) {
            copyUntil(QStringLiteral(">"));
        } else {
            // A tag: only what lies inside a quoted attribute value is character data.
            QChar quote;
            while (i < n) {
                const QChar d = xml[i];
                if (!quote.isNull()) {
                    if (d == quote)
                        quote = QChar();
                    reference(!quote.isNull());
                    continue;
                }
                if (d == QLatin1Char('"') || d == QLatin1Char('\''))
                    quote = d;
                reference(false);
                if (d == QLatin1Char('>'))
                    break;
            }
        }
    }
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

// The certificate a Signature carries in KeyInfo / X509Data / X509Certificate.
X509Ptr carriedCertificate(xmlNodePtr signature) {
    xmlNodePtr keyInfo = xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs);
    xmlNodePtr data =
        keyInfo ? xmlSecFindChild(keyInfo, xmlSecNodeX509Data, xmlSecDSigNs) : nullptr;
    xmlNodePtr certNode =
        data ? xmlSecFindChild(data, xmlSecNodeX509Certificate, xmlSecDSigNs) : nullptr;
    if (!certNode)
        return X509Ptr();
    xmlChar* content = xmlNodeGetContent(certNode);
    QByteArray b64 = reinterpret_cast<const char*>(content);
    xmlFree(content);
    b64.replace('\n', "").replace('\r', "").replace(' ', "").replace('\t', "");
    const QByteArray der = QByteArray::fromBase64(b64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    return x;
}

} // namespace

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
    if (!text.contains(QLatin1String("<?xml")))
        return text;
    const qsizetype p = text.indexOf(QLatin1Char('>'));
    return p < 0 ? text : text.mid(p + 1);
}

xmlNodePtr TX509Signer::signDocument(xmlDocPtr doc) {
    if (!FKeyCert || !FKeyCert->Cert())
        throw ESignError(QStringLiteral("No hay certificado digital asignado para firmar"));
    if (!FKeyCert->HasPrivateKey())
        throw ESignError(QStringLiteral("Certificado no tiene clave privada"));
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        throw ESignError(signFailure(QStringLiteral("el documento no tiene elemento raíz")));
    g_xmlsecError.clear();

    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                               xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // Last element child of the root, in front of a closing run of white space.
    xmlNodePtr last = root->last;
    if (last && last->type == XML_TEXT_NODE && xmlIsBlankNode(last))
        xmlAddPrevSibling(last, sig);
    else
        xmlAddChild(root, sig);

    xmlNodePtr ref =
        xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, X(""), nullptr);
    bool ok = ref && xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
    xmlNodePtr keyInfo = ok ? xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr) : nullptr;
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    ok = x509 != nullptr;
    if (ok && FIncludeX509Cert)
        ok = xmlSecTmplX509DataAddCertificate(x509) != nullptr;
    if (!ok)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // The signature's tags follow each other without white space.
    removeBlankText(sig);

    const QByteArray keyPem = pemOf(FKeyCert->PrivateKey());
    const QByteArray certPem = pemOf(FKeyCert->Cert());
    xmlSecKeyPtr key = xmlSecCryptoAppKeyLoadMemory(
        reinterpret_cast<const xmlSecByte*>(keyPem.constData()),
        static_cast<xmlSecSize>(keyPem.size()), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
    if (!key)
        throw ESignError(signFailure(QStringLiteral("la clave privada no se pudo cargar")));
    if (xmlSecCryptoAppKeyCertLoadMemory(
            key, reinterpret_cast<const xmlSecByte*>(certPem.constData()),
            static_cast<xmlSecSize>(certPem.size()), xmlSecKeyDataFormatPem) < 0) {
        xmlSecKeyDestroy(key);
        throw ESignError(signFailure(QStringLiteral("el certificado no se pudo cargar")));
    }
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx) {
        xmlSecKeyDestroy(key);
        throw ESignError(signFailure(QStringLiteral("contexto de firma")));
    }
    ctx->signKey = key;
    const int rc = xmlSecDSigCtxSign(ctx, sig);
    xmlSecDSigCtxDestroy(ctx);
    if (rc < 0)
        throw ESignError(signFailure(QStringLiteral("error al generar la firma")));
    layoutBase64Nodes(sig);
    // Key information lies outside what is signed, so the issuer and serial are written
    // here, after the signature value.
    if (FIncludeIssuerSerial)
        addIssuerSerial(x509, FKeyCert->Cert());
    return sig;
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
    // Only a reference to the whole document counts: a signature over a part would leave the
    // rest unsigned.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty;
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

QString TX509Signer::SignXml(const QByteArray& Ms) {
    initXmlSec();
    QByteArray bytes = Ms;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QByteArray encoding = declaredEncoding(bytes);
    xmlResetLastError();
    DocPtr original(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()),
                                  "documento.xml", encoding.isEmpty() ? "ISO-8859-1" : nullptr,
                                  kParseOptions));
    if (!original)
        throw ESignError(QStringLiteral("El documento a firmar no es XML válido: ") +
                         lastParseError());

    // What is signed is the text that goes out: cut as it will be sent, and readable the same
    // whichever code page reads it. The document's own text is otherwise kept.
    const QString decoded = encoding.compare("UTF-8", Qt::CaseInsensitive) == 0
                                ? QString::fromUtf8(bytes)
                                : QString::fromLatin1(bytes);
    QString text = asciiReferences(sentForm(decoded));
    const QByteArray sentBytes = text.toLatin1();
    xmlResetLastError();
    DocPtr doc(xmlReadMemory(sentBytes.constData(), static_cast<int>(sentBytes.size()),
                             "documento.xml", nullptr, kParseOptions));
    if (!doc)
        throw ESignError(QStringLiteral("El documento no es XML válido tal como se enviaría: ") +
                         lastParseError());
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    const QString rootLocal = QString::fromUtf8(reinterpret_cast<const char*>(root->name));
    const QString rootNs =
        root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString();
    xmlNodePtr sig = signDocument(doc.get());

    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc.get(), sig, 0, 0);
    QString signature = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                          xmlBufferLength(buf));
    xmlBufferFree(buf);
    signature.replace(QLatin1String("\n"), QLatin1String("\r\n"));

    // Only the Signature element is placed into the text.
    const QString rootName = qualifiedName(root);
    bool selfClosed = false;
    const qsizetype endTag = rootEndTag(text, rootName, &selfClosed);
    if (endTag < 0)
        throw ESignError(signFailure(QStringLiteral("no se encontró el final del elemento raíz")));
    if (selfClosed) {
        const qsizetype close = text.indexOf(QLatin1String("/>"), endTag);
        text = text.left(close) + QLatin1Char('>') + signature + QStringLiteral("</") + rootName +
               QLatin1Char('>') + text.mid(close + 2);
    } else {
        qsizetype at = endTag;
        while (at > 0 && text.at(at - 1).isSpace())
            --at;
        if (at == 0 || text.at(at - 1) != QLatin1Char('>'))
            at = endTag; // mixed content: the signature goes after the text
        text.insert(at, signature);
    }
    text = text.trimmed();
    requireVerifies(text, rootLocal, rootNs);
    return text;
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
        const QByteArray body = HTTPEncode(ansi).toBase64() + "\r\n";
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
