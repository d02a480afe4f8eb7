#pragma once
// Standard base64 (padding, no line breaks) over bytes, as the exchange and the signer write
// and read it.
#include <QByteArray>
#include <QString>

class TMimeEncoder {
public:
    QString Encode(const QByteArray& bytes) const { return QString::fromLatin1(bytes.toBase64()); }
};

class TMimeDecoder {
public:
    // Blanks and line breaks are ignored; anything else outside the alphabet gives nothing.
    QByteArray DecodeBytes(const QString& text) const {
        QByteArray compact = text.toLatin1();
        compact.replace(' ', "").replace('\r', "").replace('\n', "").replace('\t', "");
        const auto r =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        return r ? r.decoded : QByteArray();
    }
};
