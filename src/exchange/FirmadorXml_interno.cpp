// The signer's shared plumbing: the signature library's set-up and error text, reading and
// writing our own documents, and the small XML and certificate helpers.
#include "FirmadorXml_interno.h"

#include <mutex>

#include <libxml/c14n.h>
#include <libxml/xmlsave.h>
#include <openssl/pem.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>

namespace firmaxml {

// Thread-local, so signing on several threads never mixes error texts. Each callback overwrites
// it, so it holds only the last error reported.
thread_local QString g_xmlsecError;

namespace {

void xmlsecErrorCallback(const char* /*file*/, int /*line*/, const char* func,
                         const char* errorObject, const char* errorSubject, int reason,
                         const char* msg) {
    // The three-string arg fills %1 to %3 in one pass; the chained calls then fill %4 with the
    // reason and %5 with the message. Null strings from the library become empty.
    g_xmlsecError = QStringLiteral("%1: %2 %3 (%4) %5")
                        .arg(QString::fromLatin1(func ? func : ""),
                             QString::fromLatin1(errorObject ? errorObject : ""),
                             QString::fromLatin1(errorSubject ? errorSubject : ""))
                        .arg(reason)
                        .arg(QString::fromLatin1(msg ? msg : ""));
}

} // namespace

void initXmlSec() {
    static std::once_flag once;
    static bool ok = false;
    // Initialisation is attempted once per process. A failure is remembered, and every later call
    // throws again without retrying. The short-circuit skips the remaining steps after the first
    // one that fails.
    std::call_once(once, [] {
        xmlInitParser();
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
             xmlSecCryptoInit() >= 0;
        xmlSecErrorsSetCallback(xmlsecErrorCallback);
    });
    if (!ok)
        throw ESignError(QStringLiteral("No se pudo inicializar la biblioteca de firma XML"));
}

// Only text that starts exactly with "<?xml" is examined, with no byte-order mark or leading blank
// allowed. For <?xml version="1.0" encoding='ISO-8859-1'?>, the quote found first after "encoding"
// is the single one, so ISO-8859-1 is returned. Without "?>", the declaration is taken as empty.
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

// next is saved before the node is unlinked and freed, so the walk continues safely.
// Whitespace-only text is removed at every depth, including between elements of mixed content.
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

QByteArray pemOf(X509* x) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), x);
    return bioBytes(bio.get());
}

QByteArray pemOf(EVP_PKEY* k) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The private key is written as unencrypted PEM, since no cipher is given.
    PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

QString signFailure(const QString& what) {
    QString m = QStringLiteral("No se pudo firmar el documento: ") + what;
    if (!g_xmlsecError.isEmpty())
        m += QStringLiteral(" (") + g_xmlsecError + QLatin1Char(')');
    return m;
}

QString qualifiedName(xmlNodePtr n) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') +
               name;
    return name;
}

// Written without an XML declaration; with siblings false, only first is saved. The buffer is
// owned and freed here.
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

QString fromXmlChars(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QByteArray docBytes(xmlDocPtr doc) {
    // Saving from doc->children keeps top-level comments, processing instructions and the DTD
    // along with the root.
    return savedBytes(doc->children, "UTF-8", true);
}

QByteArray canonicalBytes(xmlDocPtr doc, int mode, bool withComments) {
    xmlChar* c14n = nullptr;
    // A null node set means the whole document; the call returns the byte count, and a negative
    // count signals failure.
    const int n = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, withComments ? 1 : 0, &c14n);
    if (n < 0)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));
    const QByteArray out(reinterpret_cast<const char*>(c14n), n);
    xmlFree(c14n);
    return out;
}

DocPtr readOwn(const QByteArray& bytes, const char* encoding) {
    // The last error is reset so that lastParseError reports only this parse. A document that
    // parses but has no root element is also rejected.
    xmlResetLastError();
    DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "documento.xml",
                             encoding, kParseOptions));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw ESignError(QStringLiteral("El documento no es XML válido: ") + lastParseError());
    return doc;
}

void replaceRoot(xmlDocPtr target, xmlDocPtr source) {
    // The source's root is deep-copied, so the source is left unchanged. The old root is freed, so
    // any pointers into it become invalid.
    xmlNodePtr root = xmlDocCopyNode(xmlDocGetRootElement(source), target, 1);
    xmlNodePtr old = xmlDocSetRootElement(target, root);
    if (old) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
}

// Tabs and line breaks are removed, not replaced: "a\r\nb" gives "ab".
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
    // Compares the local name only, ignoring namespace; a null or non-element node never matches.
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(name)) == 0;
}

} // namespace firmaxml
