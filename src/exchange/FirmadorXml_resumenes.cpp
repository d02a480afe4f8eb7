// Digests and codecs: SHA-1 and MD5 of a text's UTF-16 form in base64, and the base64 and
// numeric-reference helpers.
#include "FirmadorXml.h"

#include <QCryptographicHash>

namespace {

// Each UTF-16 code unit becomes two bytes, low byte first. For example, "A" gives 41 00, and a
// surrogate pair gives four bytes.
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
    // The digests are taken over those UTF-16LE bytes, not UTF-8: "abc" hashes six bytes.
    return QString::fromLatin1(QCryptographicHash::hash(utf16le(input), algorithm).toBase64());
}

} // namespace

QString TX509Signer::sha1(const QString& Input) {
    return digestBase64(Input, QCryptographicHash::Sha1);
}

QString TX509Signer::sha1ENC(const QString& Input) {
    // Same result as sha1.
    return digestBase64(Input, QCryptographicHash::Sha1);
}

QString TX509Signer::md5ENC(const QString& Input) {
    return digestBase64(Input, QCryptographicHash::Md5);
}

QString TX509Signer::md5(const QString& Input) {
    // Unlike the other digests, this one hashes UTF-8 and returns lowercase hex instead of base64.
    return QString::fromLatin1(
        QCryptographicHash::hash(Input.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TX509Signer::MemoryStreamToString(const QByteArray* Ms) {
    return Ms ? QString::fromLatin1(*Ms) : QString();
}

QString TX509Signer::Sha1Body(const QByteArray* Request) {
    const QByteArray copy = Request ? *Request : QByteArray();
    // Each byte is read as one Latin-1 character, then widened to two bytes before SHA-1.
    return sha1(MemoryStreamToString(Request ? &copy : nullptr));
}

QString TX509Signer::Decode(const QString& texto) {
    return QString::fromLatin1(TMimeDecoder().DecodeBytes(texto));
}

// Latin-1 characters 0xA1 to 0xFF, except the soft hyphen, become decimal references; for example,
// "ñ" becomes "&#241;". Everything else is copied unchanged.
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
