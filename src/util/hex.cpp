#include "util/hex.h"

namespace {
int hexValue(QChar c) {
    ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
} // namespace

QString BytesToHex(const void* data, qsizetype size) {
    static const char digits[] = "0123456789ABCDEF";
    QString result(size * 2, Qt::Uninitialized);
    const auto* p = static_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i) {
        result[2 * i] = QLatin1Char(digits[p[i] >> 4]);
        result[2 * i + 1] = QLatin1Char(digits[p[i] & 15]);
    }
    return result;
}

QString BytesToHex(const QByteArray& bytes) {
    return BytesToHex(bytes.constData(), bytes.size());
}

QByteArray HexToBytes(const QString& hex) {
    QByteArray result;
    result.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        int hi = hexValue(hex[i]);
        int lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        result.append(static_cast<char>(hi * 16 + lo));
    }
    return result;
}
