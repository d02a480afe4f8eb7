#pragma once
// What the signer's files share, and nothing outside them uses: the signature library's
// set-up and its last error, our own documents read and written, and the helpers over the
// Signature element that both signing and checking need.
#include "CertificadoFirma.h"
#include "FirmadorXml.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/transforms.h>

namespace firmaxml {

// The signature library's last error on this thread, for the messages; cleared before a call
// whose failure is to be told.
extern thread_local QString g_xmlsecError;
// Readies the XML and signature libraries once; raises ESignError when they cannot be.
void initXmlSec();
// The failure message of a signing step, with the library's last error when there is one.
QString signFailure(const QString& what);

using DocPtr = XmlDocPtr;

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

inline const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Declared encoding of a document's text, or empty when it declares none.
QByteArray declaredEncoding(const QByteArray& text);
QString lastParseError();
// Our own document parsed, or ESignError with the parser's message.
DocPtr readOwn(const QByteArray& bytes, const char* encoding);
// The text of a node, or of it and its following siblings, saved in an encoding without
// declaration.
QByteArray savedBytes(xmlNodePtr first, const char* encoding, bool siblings);
// The document's text as UTF-8, without declaration.
QByteArray docBytes(xmlDocPtr doc);
// The document in canonical form; ESignError when it cannot be made.
QByteArray canonicalBytes(xmlDocPtr doc, int mode, bool withComments);
// The caller's document takes the root of another.
void replaceRoot(xmlDocPtr target, xmlDocPtr source);
void removeBlankText(xmlNodePtr node);
QString withoutBreaks(QString s);
QByteArray withoutBreaks(QByteArray s);

QString fromXmlChars(const xmlChar* s);
QString qualifiedName(xmlNodePtr n);
bool localNameIs(xmlNodePtr n, const char* name);

QByteArray pemOf(X509* x);
QByteArray pemOf(EVP_PKEY* k);

// Every Signature element of the XML-DSig namespace below a node.
void collectSignatures(xmlNodePtr node, QList<xmlNodePtr>& out);
// A Signature's KeyInfo / X509Data / X509Certificate element, or null.
xmlNodePtr certificateNode(xmlNodePtr signature);
// The encoded certificate a Signature carries; empty when it carries none.
QByteArray carriedCertificateDer(xmlNodePtr signature);
// Why a signature does not verify with the certificate; empty when it does. Exactly one
// reference, of the kinds given, must be signed, and its transforms may only take the
// signature out and canonicalise: a signature over a part would leave the rest unsigned.
QString verifySignatureNode(xmlNodePtr sig, X509* cert, xmlSecTransformUriType references);

} // namespace firmaxml
