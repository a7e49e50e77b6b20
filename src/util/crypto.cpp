/*
 * Computes MD5 digests of bytes or of text in two encodings, and enciphers with RC4. A TRC4 is
 * keyed once; its permutation FS and indices FI and FJ persist across apply calls, so successive
 * calls continue one keystream and deciphering needs a fresh TRC4 with the same key.
 */
#include "util/crypto.h"

#include "util/hex.h"

#include <QCryptographicHash>
#include <utility>

QByteArray MD5Digest(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray MD5OfTextUTF16(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        // Low byte first: "A" gives 0x41 0x00.
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return MD5Digest(bytes);
}

QString MD5OfText(const QString& text) {
    return BytesToHex(MD5Digest(text.toUtf8()));
}

TRC4::TRC4(const QByteArray& key) {
    for (int i = 0; i < 256; ++i)
        FS[i] = static_cast<unsigned char>(i);
    if (key.isEmpty()) return;
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + FS[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(FS[i], FS[j]);
    }
}

QByteArray TRC4::apply(const QByteArray& data) {
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype n = 0; n < data.size(); ++n) {
        FI = (FI + 1) & 255;
        FJ = (FJ + FS[FI]) & 255;
        std::swap(FS[FI], FS[FJ]);
        out[n] = static_cast<char>(data[n] ^ FS[(FS[FI] + FS[FJ]) & 255]);
    }
    return out;
}
