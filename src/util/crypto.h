#pragma once

#include <QByteArray>
#include <QString>

QByteArray MD5Digest(const QByteArray& data);
// MD5 over the text's UTF-16LE bytes, as the pairing rows number folders.
QByteArray MD5OfTextUTF16(const QString& text);
// Upper-case hex MD5 of the text's UTF-8 bytes.
QString MD5OfText(const QString& text);

// RC4 stream cipher. Enciphering and deciphering are the same operation.
class TRC4 {
public:
    explicit TRC4(const QByteArray& key);
    QByteArray apply(const QByteArray& data);

private:
    unsigned char FS[256];
    int FI = 0;
    int FJ = 0;
};
