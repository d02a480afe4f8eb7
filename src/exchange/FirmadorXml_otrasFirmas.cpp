// The further signatures: WS-Security over a SOAP Body, the tax authority's e-invoices, the
// hand-built signature skeletons and the SOAP envelope templates.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "Funciones.h"

#include <QDateTime>

#include <libxml/c14n.h>
#include <openssl/x509.h>

#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

using namespace firmaxml;

namespace {

// Namespace of the Security, BinarySecurityToken, SecurityTokenReference and Reference elements
// that SignSoap adds. It is also the namespace childIn must match before an existing Security
// header is reused.
const char* const kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
// Namespace of the Id attribute put on the Body and on the token. SignSoap reuses a prefix already
// in scope for it and declares "wsu" only when none is found.
const char* const kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
// ValueType given both to the token and to the SecurityTokenReference's Reference, so the two
// describe the same kind of token.
const char* const kX509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
// EncodingType of the token, whose text is the certificate's DER in base64.
const char* const kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
    "Base64Binary";
// The SOAP 1.1 and 1.2 envelope namespaces. SignSoap accepts an Envelope in either one, then looks
// for Header and Body in that same namespace.
const char* const kSoap11Ns = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoap12Ns = "http://www.w3.org/2003/05/soap-envelope";

// First direct child of parent with this local name in namespace ns, or null. A null parent gives
// null, and an element with no namespace never matches because its ns is null.
xmlNodePtr childIn(xmlNodePtr parent, const char* name, const xmlChar* ns) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (localNameIs(c, name) && c->ns && xmlStrEqual(c->ns->href, ns))
            return c;
    return nullptr;
}

// Every attribute named Id (any namespace) registered as an ID, as xmlsec1 --id-attr does.
void registerIds(xmlDocPtr doc, xmlNodePtr node) {
    // Walks the siblings and recurses into each one's children, so one call on the root's children
    // covers every element of the tree.
    for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr a = c->properties; a; a = a->next)
            if (xmlStrEqual(a->name, X("Id"))) {
                xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
                // An Id value that is already registered keeps the attribute it was first
                // registered with; a duplicate value is not added again.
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
    // The document is passed as a node so that its root element, a child of the document node, is
    // searched too.
    collectSignatures(reinterpret_cast<xmlNodePtr>(doc), signatures);
    // Both zero and several signatures fail. For example, a document that already held a Signature
    // and then received the new one gives "tiene 2 firmas".
    if (signatures.size() != 1)
        return QStringLiteral("tiene %1 firmas y debe tener exactamente una")
            .arg(signatures.size());
    // "#id" references resolve through the document's ID table. A freshly parsed document has no
    // entries for attributes such as wsu:Id, so they are registered first.
    if (idReferences)
        registerIds(doc, doc->children);
    // The empty-URI mode accepts only a reference to the whole document, which is the form the
    // Zumbal and DGI signatures produce.
    return verifySignatureNode(signatures.first(), cert,
                               idReferences ? xmlSecTransformUriTypeSameDocument
                                            : xmlSecTransformUriTypeEmpty);
}

// Parses the exact bytes about to be returned and verifies them. A result that would not verify is
// thrown as ESignError instead of being handed back.
void requireOnlySignature(const QByteArray& bytes, const char* encoding, X509* cert,
                          bool idReferences) {
    DocPtr doc = readOwn(bytes, encoding);
    const QString why = verifyOnlySignature(doc.get(), cert, idReferences);
    if (!why.isEmpty())
        throw ESignError(
            signFailure(QStringLiteral("el documento firmado no se verificaría: ") + why));
}

xmlNodePtr addDsig(xmlNodePtr parent, const char* name, xmlNsPtr ns) {
    return xmlNewChild(parent, ns, X(name), nullptr);
}

// Signature / SignedInfo with one reference whose digest is given; no SignatureValue.
void addSignedInfoSkeleton(xmlNodePtr root, const QString& uri, const QString& digest) {
    // Signature is created without a namespace, then given a declaration with a null prefix, so it
    // and every child added through ns are written unprefixed in the DSig namespace.
    xmlNodePtr sig = xmlNewChild(root, nullptr, X("Signature"), nullptr);
    xmlNsPtr ns = xmlNewNs(sig, xmlSecDSigNs, nullptr);
    xmlSetNs(sig, ns);
    xmlNodePtr info = addDsig(sig, "SignedInfo", ns);
    // The skeleton fixes inclusive C14N 1.0, RSA-SHA1 and SHA-1. It has no SignatureValue and no
    // KeyInfo; these are left for whatever completes the signature.
    xmlSetProp(addDsig(info, "CanonicalizationMethod", ns), X("Algorithm"), xmlSecHrefC14N);
    xmlSetProp(addDsig(info, "SignatureMethod", ns), X("Algorithm"), xmlSecHrefRsaSha1);
    xmlNodePtr ref = addDsig(info, "Reference", ns);
    xmlSetProp(ref, X("URI"), X(uri.toUtf8().constData()));
    xmlNodePtr transforms = addDsig(ref, "Transforms", ns);
    // The enveloped transform removes the Signature itself from what is digested, which lets it
    // sit inside the element its reference covers.
    xmlSetProp(addDsig(transforms, "Transform", ns), X("Algorithm"), xmlSecHrefEnveloped);
    xmlSetProp(addDsig(ref, "DigestMethod", ns), X("Algorithm"), xmlSecHrefSha1);
    // The digest is written as given; nothing here checks it against the content the URI refers
    // to.
    xmlNodeAddContent(addDsig(ref, "DigestValue", ns), X(digest.toUtf8().constData()));
}

} // namespace

// Signs a SOAP Body with WS-Security. It adds the certificate as a BinarySecurityToken inside
// wsse:Security and places an XML-DSig signature beside it, with a single "#id" reference to the
// Body and a KeyInfo that points at the token. The result is returned as C14N 1.1 text, and the
// caller's root is replaced by that same text once it has verified.
QString TX509Signer::SignSoap(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    // All edits go to a reparsed copy held in FXMLDocument. The caller's document is touched only
    // at the end, after verification, so a throw along the way leaves it as it was.
    FXMLDocument = readOwn(docBytes(xml), "UTF-8");
    // FSOAPMessage keeps a copy of the envelope taken before any header, id or signature is added.
    FSOAPMessage.reset(xmlCopyDoc(FXMLDocument.get(), 1));
    xmlDocPtr doc = FXMLDocument.get();
    xmlNodePtr envelope = xmlDocGetRootElement(doc);
    const xmlChar* envNs = envelope->ns ? envelope->ns->href : nullptr;
    if (!localNameIs(envelope, "Envelope") || !envNs ||
        !(xmlStrEqual(envNs, X(kSoap11Ns)) || xmlStrEqual(envNs, X(kSoap12Ns))))
        throw ESignError(signFailure(QStringLiteral("el documento no es un sobre SOAP")));
    // Body and Header are looked up only in the Envelope's own namespace, so an element of the
    // other SOAP version is never taken.
    xmlNodePtr body = childIn(envelope, "Body", envNs);
    if (!body)
        throw ESignError(signFailure(QStringLiteral("el sobre SOAP no tiene Body")));
    xmlNodePtr header = childIn(envelope, "Header", envNs);
    if (!header) {
        // A missing Header is created in the envelope namespace and inserted right before the
        // Body.
        header = xmlNewDocNode(doc, envelope->ns, X("Header"), nullptr);
        xmlAddPrevSibling(body, header);
    }
    xmlNodePtr security = childIn(header, "Security", X(kWsseNs));
    if (!security) {
        // A new Security element gets its own "wsse" declaration. An existing one keeps the prefix
        // that the search on the next line finds.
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
    // The attribute node that is set here is the one registered as the ID, so the "#" reference
    // resolves when signDocument runs.
    xmlAttrPtr idAttr = xmlSetNsProp(body, wsuBody, X("Id"), X(bodyId.constData()));
    if (!xmlGetID(doc, X(bodyId.constData())))
        xmlAddID(nullptr, doc, X(bodyId.constData()), idAttr);

    QByteArray tokenId = "X509Token";
    // Takes the first id not yet in use among X509Token, X509Token1, X509Token2 and so on. If the
    // Body's id were "X509Token", the token would get "X509Token1".
    for (int n = 1; xmlGetID(doc, X(tokenId.constData())); ++n)
        tokenId = "X509Token" + QByteArray::number(n);
    if (!FKeyCert || !FKeyCert->Cert())
        throw ESignError(QStringLiteral("No hay certificado digital asignado para firmar"));
    unsigned char* der = nullptr;
    // i2d_X509 allocates der. A negative length leaves the token text empty.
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

    // The signature goes inside Security, references only the Body, and carries no X509Data; the
    // key is identified by the token reference added below instead.
    SignTarget target;
    target.place = security;
    target.uri = '#' + bodyId;
    target.x509KeyInfo = false;
    xmlNodePtr sig = signDocument(doc, target);
    // KeyInfo is filled in after signing. It is not covered by the single Body reference, so
    // adding to it does not change what was digested or signed.
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr str = xmlNewChild(keyInfo, wsse, X("SecurityTokenReference"), nullptr);
    xmlNodePtr reference = xmlNewChild(str, wsse, X("Reference"), nullptr);
    xmlSetProp(reference, X("URI"), X(('#' + tokenId).constData()));
    xmlSetProp(reference, X("ValueType"), X(kX509v3));
    removeBlankText(keyInfo);

    // These same bytes are verified, returned, and reparsed to replace the caller's root, so all
    // three agree.
    const QByteArray out = canonicalBytes(doc, XML_C14N_1_1, true);
    // true: same-document references are allowed, because the only reference is "#" followed by
    // the Body's id.
    requireOnlySignature(out, "UTF-8", FKeyCert->Cert(), true);
    DocPtr signedDoc = readOwn(out, "UTF-8");
    replaceRoot(xml, signedDoc.get());
    return QString::fromUtf8(out);
}

// Last direct child of the root whose local name is CFE. With no such child it returns the root
// itself, and with no root it returns null.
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
    // A document that already holds a signature is returned serialized as it is, with no timestamp
    // added and no verification.
    if (get_signature_node(root))
        return QString::fromUtf8(docBytes(xml));
    xmlNodePtr first = root->children;
    while (first && first->type != XML_ELEMENT_NODE)
        first = first->next;
    // A UTC TmstFirma with second precision and a "Z" suffix is appended as the last child of the
    // root's first element. This happens only when that element is not Caratula and has no
    // TmstFirma yet. It changes the caller's document before signing.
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
    // The signature goes into the last CFE child of the root, or into the root when there is none.
    target.place = FindNodeCFE(FXMLDocument.get());
    signDocument(FXMLDocument.get(), target);
    // The output is serialized again without breaks and trimmed. This exact text is what gets
    // verified, and only a whole-document reference is accepted.
    const QByteArray out = withoutBreaks(docBytes(FXMLDocument.get())).trimmed();
    requireOnlySignature(out, "UTF-8", FKeyCert->Cert(), false);
    replaceRoot(xml, FXMLDocument.get());
    return QString::fromUtf8(out);
}

QString TX509Signer::SignXmlDGI(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    // The caller's document is replaced by its break-free reparsed form before signing starts;
    // FXMLDocument is then a fresh copy of that form.
    DocPtr reparsed = readOwn(withoutBreaks(docBytes(xml)), "UTF-8");
    replaceRoot(xml, reparsed.get());
    FXMLDocument = readOwn(docBytes(xml), "UTF-8");
    signDocument(FXMLDocument.get());
    // Breaks are also removed from the canonical 1.0 text, so the bytes verified, returned and put
    // back into the caller's document are the same.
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

// The digest is base64 SHA-1 over the UTF-16LE bytes of the escaped serialization of the root,
// taken before the skeleton is appended. The skeleton, with Url as the reference URI, becomes the
// root's last child. The root is then returned serialized with it.
QString TX509Signer::AddSignedInfo(xmlDocPtr xml, const QString& Url) {
    xmlNodePtr root = xml ? xmlDocGetRootElement(xml) : nullptr;
    if (!root)
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    const QString digest = sha1ENC(EscXmlFirma(BuildXmlString(root, false)));
    addSignedInfoSkeleton(root, Url, digest);
    return BuildXmlString(root, false);
}

// The digest covers the trimmed serialization of the whole document, and the reference URI is
// empty. The whole document is returned afterwards, skeleton included.
QString TX509Signer::AddSignedInfoDAE(xmlDocPtr xml) {
    xmlNodePtr root = xml ? xmlDocGetRootElement(xml) : nullptr;
    if (!root)
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    const QString digest = sha1ENC(QString::fromUtf8(docBytes(xml)).trimmed());
    addSignedInfoSkeleton(root, QString(), digest);
    return QString::fromUtf8(docBytes(xml));
}

QString TX509Signer::HashNode(xmlNodePtr node) {
    // Base64 SHA-1 over the UTF-16LE bytes of BuildXmlStringSig's text for the node.
    return sha1ENC(BuildXmlStringSig(node, false));
}

// KeyInfo text holding the escaped issuer name and the serial number in decimal, each line ending
// in CRLF, with no namespace on any element. It uses FOwnCert when set, otherwise Cert.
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

// The opening tag is left unclosed so that create_ENV_RADE can add one more xmlns before the ">".
const QString kEnvelopeStart = QStringLiteral(
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");

} // namespace

// Wraps source in a CDATA section inside Datain/xmlData, inside an element named action in a SOAP
// 1.1 Body.
QString TX509Signer::create_ENV_DGI(const QString& source, const QString& action,
                                    const QString& xmlns) {
    // A CDATA section cannot hold its own end: it is closed and reopened around it.
    QString cdata = source;
    // For example, "a]]>b" becomes "a]]]]><![CDATA[>b", which a parser reads back as "a]]>b".
    cdata.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    QString ns;
    // An empty xmlns adds no attribute, which leaves the action element in no namespace, since the
    // envelope declares only prefixed ones.
    if (!xmlns.isEmpty()) {
        QString v = xmlns;
        // "&" is replaced first so that the "&" of an "&lt;" produced next is not escaped a second
        // time.
        v.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('"'), QLatin1String("&quot;"));
        ns = QStringLiteral(" xmlns=\"") + v + QLatin1Char('"');
    }
    // action is inserted as it is, both in the opening tag and in the closing tag.
    return kEnvelopeStart + QStringLiteral("><SOAP-ENV:Body><") + action + ns +
           QStringLiteral("><Datain><xmlData><![CDATA[") + cdata +
           QStringLiteral("]]></xmlData></Datain></") + action +
           QStringLiteral("></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

QString TX509Signer::create_ENV_RADE(const QString& source) {
    // source is inserted without escaping, so any markup in it becomes part of the envelope.
    return kEnvelopeStart +
           QStringLiteral(
               " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:Add "
               "xmlns:NS1=\"urn:RadeIntf-IRade\"><Data xsi:type=\"xsd:string\">") +
           source + QStringLiteral("</Data></NS1:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}
