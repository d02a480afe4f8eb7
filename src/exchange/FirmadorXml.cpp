// The signing core: the enveloped signature of the cover requests over the text as it is
// sent, and of the image-change documents over their canonical form.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "Funciones_Xml.h"
#include "XmlDoc.h"

#include <QStringDecoder>

#include <cstring>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <openssl/bn.h>
#include <openssl/err.h>

#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

using namespace firmaxml;

namespace {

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

QByteArray certDer(X509* cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    if (n <= 0)
        return QByteArray();
    const QByteArray out(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return out;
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
