// XML encryption of the e-invoice complement to the recipient's certificate.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "Registro.h"

#include <QFile>
#include <QStandardPaths>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmltree.h>

using namespace firmaxml;

QString TX509Signer::RecipientCertificateFile() {
    // A blank or whitespace-only setting counts as unset and falls back to the per-user data
    // location.
    const QString setting = Registro::readProgramString(QStringLiteral("CERT_DGI")).trimmed();
    if (!setting.isEmpty())
        return setting;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Veltrano/dgi/cert/dgi.pem");
}

bool TX509Signer::LoadCertificate(const QByteArray& stream, const QString& passPhrase,
                                  X509Ptr& keyData) {
    // Reset first so that any failure leaves keyData empty. Only the first PEM certificate in the
    // stream is read, and the pass phrase goes as the default callback's user data.
    keyData.reset();
    const QByteArray pass = passPhrase.toUtf8();
    BioPtr bio = memBio(stream);
    X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, const_cast<char*>(pass.constData()));
    // Clears OpenSSL's error queue so that a failed read leaves nothing queued for later calls
    // that inspect it.
    ERR_clear_error();
    keyData.reset(x);
    return x != nullptr;
}

namespace {

// Depth-first, in document order, matching on local name only; the node itself is not tested, and
// a null node yields null.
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
    // A CRLF is appended before the text is parsed as UTF-8; readOwn raises ESignError on text
    // that does not parse.
    DocPtr doc = readOwn((text + QStringLiteral("\r\n")).toUtf8(), "UTF-8");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // The first element child of the root is the target when it is Compl_Fiscal_Data; otherwise
    // only its descendants are searched, never its later siblings. With no element child, first is
    // null and the error below is raised.
    xmlNodePtr first = root->children;
    while (first && first->type != XML_ELEMENT_NODE)
        first = first->next;
    xmlNodePtr target =
        localNameIs(first, "Compl_Fiscal_Data") ? first : findBelow(first, "Compl_Fiscal_Data");
    if (!target)
        throw ESignError(QStringLiteral("El documento no tiene el elemento Compl_Fiscal_Data"));

    const QByteArray keyName = kComplementoKeyName;
    // Template: an EncryptedData of type Element under triple-DES CBC, holding an EncryptedKey
    // under RSA PKCS#1 with recipient "name:" plus the key name, and a KeyName. It stays outside
    // the document until encryption replaces the target, so it is freed here when it cannot be
    // built.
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
        // On success the manager adopts the key and owns it; on any failure the key is destroyed
        // here instead.
        keyed = key && xmlSecKeySetName(key, X(keyName.constData())) >= 0 &&
                xmlSecCryptoAppDefaultKeysMngrAdoptKey(mngr, key) >= 0;
        if (!keyed && key)
            xmlSecKeyDestroy(key);
    }
    xmlSecEncCtxPtr ctx = keyed ? xmlSecEncCtxCreate(mngr) : nullptr;
    int rc = -1;
    if (ctx) {
        // A fresh 192-bit DES session key is generated for each call. The context encrypts the
        // element with it and wraps it with the recipient key found by name in the manager.
        ctx->encKey = xmlSecKeyGenerate(xmlSecKeyDataDesId, 192, xmlSecKeyDataTypeSession);
        if (ctx->encKey)
            rc = xmlSecEncCtxXmlEncrypt(ctx, encData, target);
    }
    // resultReplaced means the target was swapped for the EncryptedData in the tree, which then
    // owns it. It is read before the context is destroyed.
    const bool encrypted = rc >= 0 && ctx->resultReplaced;
    if (ctx)
        xmlSecEncCtxDestroy(ctx);
    if (mngr)
        xmlSecKeysMngrDestroy(mngr);
    ERR_clear_error();
    if (!encrypted) {
        // encData is freed here only while it is still unlinked; once linked, the document frees
        // it.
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
