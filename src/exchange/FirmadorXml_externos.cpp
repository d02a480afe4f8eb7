// The external signers: the document handed to the configured signing service, and its
// answer taken only once it is checked.
#include "FirmadorXml.h"
#include "FirmadorXml_interno.h"

#include "HttpsClient.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"

using namespace firmaxml;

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
