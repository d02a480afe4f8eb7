// Checking signed documents: a document as it is sent, the one signature over the whole of
// it, and the certificate that signature carries.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "Funciones_Xml.h"
#include "XmlDoc.h"

#include <openssl/err.h>

#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

namespace firmaxml {

// Depth-first and in document order. It collects Signature elements in the DSig namespace at any
// depth below node, including ones nested inside another signature, but never node itself.
void collectSignatures(xmlNodePtr node, QList<xmlNodePtr>& out) {
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlSecCheckNodeName(c, xmlSecNodeSignature, xmlSecDSigNs))
            out << c;
        collectSignatures(c, out);
    }
}

// Null when any step of KeyInfo, X509Data or X509Certificate is missing. Each step takes the child
// that xmlSecFindChild finds.
xmlNodePtr certificateNode(xmlNodePtr signature) {
    xmlNodePtr keyInfo = xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs);
    xmlNodePtr data =
        keyInfo ? xmlSecFindChild(keyInfo, xmlSecNodeX509Data, xmlSecDSigNs) : nullptr;
    return data ? xmlSecFindChild(data, xmlSecNodeX509Certificate, xmlSecDSigNs) : nullptr;
}

// Empty when there is no certificate element. Qt's base64 decoder skips characters outside the
// alphabet, such as line breaks inside the text.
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

// Verifies one Signature node with the given certificate as its key. It returns a Spanish reason
// for failure, or an empty string when the signature is good.
QString verifySignatureNode(xmlNodePtr sig, X509* cert, xmlSecTransformUriType references) {
    const QByteArray certPem = pemOf(cert);
    // Cleared so that a failure message carries only the errors raised by this verification.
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
    // The context now owns the key, which is destroyed together with the context; that is why it
    // is freed separately only on the early return above.
    ctx->signKey = key;
    // Limits which URI forms a reference may use: empty for the whole document, or same-document
    // "#id" as well.
    ctx->enabledReferenceUris = references;
    // Only transforms that keep every node of what is referenced: a filter (XPath, XSLT...)
    // could leave out of the signature a field that is then read as signed.
    bool enabled = true;
    for (const xmlSecTransformId id :
         {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId,
          xmlSecTransformInclC14NWithCommentsId, xmlSecTransformInclC14N11Id,
          xmlSecTransformInclC14N11WithCommentsId, xmlSecTransformExclC14NId,
          xmlSecTransformExclC14NWithCommentsId,
          // The reference's digest method is read as one of its transforms.
          xmlSecTransformSha1Id, xmlSecTransformSha224Id, xmlSecTransformSha256Id,
          xmlSecTransformSha384Id, xmlSecTransformSha512Id})
        enabled = enabled && xmlSecDSigCtxEnableReferenceTransform(ctx, id) >= 0;
    // If any transform could not be enabled, rc is -1 and no verification is attempted.
    const int rc = !enabled ? -1 : xmlSecDSigCtxVerify(ctx, sig);
    // Exactly one reference is required, so a SignedInfo with a second reference fails even when
    // every digest matches.
    const bool good = rc >= 0 && ctx->status == xmlSecDSigStatusSucceeded &&
                      xmlSecPtrListGetSize(&ctx->signedInfoReferences) == 1;
    xmlSecDSigCtxDestroy(ctx);
    // Empties OpenSSL's error queue so that errors raised here do not surface in later OpenSSL
    // calls.
    ERR_clear_error();
    if (!good)
        return QStringLiteral("la firma no se verifica") +
               (g_xmlsecError.isEmpty() ? QString()
                                        : QStringLiteral(" (") + g_xmlsecError + QLatin1Char(')'));
    return QString();
}

} // namespace firmaxml

using namespace firmaxml;

namespace {

// The certificate a Signature carries in KeyInfo / X509Data / X509Certificate.
X509Ptr carriedCertificate(xmlNodePtr signature) {
    const QByteArray der = carriedCertificateDer(signature);
    if (der.isEmpty())
        return X509Ptr();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances p. A parse failure gives a null X509Ptr, which CheckSigned reports as a
    // missing certificate.
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    return x;
}

// Base64 that went through a form decoder has every "+" written as a blank: trimmed, each
// blank is a "+" again. A "+" that ended the text is trimmed with the white space around it,
// so the blanks right after the text stand for as many "+" as a whole number of base64
// quartets lacks.
QString base64FromBlanks(const QString& text) {
    // end becomes the number of leading white-space characters plus the trimmed length, which is
    // the index just past the last non-space character.
    QString b64 = text.trimmed();
    qsizetype end = 0;
    while (end < text.size() && text.at(end).isSpace())
        ++end;
    end += b64.size();
    qsizetype blanks = 0;
    // Counts only the plain spaces that directly follow the text.
    while (end + blanks < text.size() && text.at(end + blanks) == QLatin1Char(' '))
        ++blanks;
    b64.replace(QLatin1Char(' '), QLatin1Char('+'));
    qsizetype digits = 0;
    for (const QChar c : b64)
        digits += c.isSpace() ? 0 : 1;
    // Spaces inside have already become "+". With 50 digits, 50 % 4 is 2, so 2 are lacking; if at
    // least two spaces followed the text, "++" is appended, giving 52.
    const qsizetype lacking = (4 - digits % 4) % 4;
    if (lacking > 0 && lacking <= blanks)
        b64 += QString(lacking, QLatin1Char('+'));
    return b64;
}

} // namespace

// Parses sent and requires the root's local name and namespace to match exactly. There must be
// exactly one signature, anywhere in the document, and it must be a direct child of the root. It
// is verified with cert, or with the carried certificate when cert is null, and only a
// whole-document reference is accepted.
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
    // The message names only the local names, so a namespace mismatch shows two equal names.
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
    // carried stays in scope until the end so that cert remains valid through verification.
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

// Last element child whose qualified name, uppercased, is KEYINFO or DS:KEYINFO. Any other prefix
// does not match, and a null node gives null.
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

// Follows Signature, KeyInfo, X509Data and X509Certificate. It returns null when any step is
// missing, when the certificate node is not a text element, or when the base64 does not load.
std::unique_ptr<TX509Certificate> TX509Signer::X509CertOnXml(xmlNodePtr RootNode) {
    xmlNodePtr sig = get_signature_node(RootNode);
    xmlNodePtr keyInfo = get_KeyInfo_node(sig);
    xmlNodePtr data = keyInfo ? IXMLFind_Child_Node(keyInfo, QStringLiteral("X509Data")) : nullptr;
    xmlNodePtr certNode =
        data ? IXMLFind_Child_Node(data, QStringLiteral("X509Certificate")) : nullptr;
    if (!certNode || !XmlIsTextElement(certNode))
        return nullptr;
    auto cert = std::make_unique<TX509Certificate>();
    // The text may have passed through a form decoder, so blanks are turned back into "+" before
    // loading.
    if (!cert->LoadFromBase64(base64FromBlanks(XmlNodeText(certNode))))
        return nullptr;
    return cert;
}

// Descends four levels by uppercased qualified name, taking the last matching element child at
// each level, so a prefixed name such as ds:Signature is not matched. It returns the certificate's
// base64 text as it is, or empty.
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

// Reads the root's own name and namespace and hands them to CheckSigned, which parses again. The
// root check therefore always passes, and only the signature checks apply.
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
