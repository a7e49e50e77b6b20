#pragma once

#include <QByteArray>
#include <QString>

// Upper-case hexadecimal, two digits a byte, no separators.
QString BytesToHex(const QByteArray& bytes);
QString BytesToHex(const void* data, qsizetype size);
// Pairs of hex digits (either case) back to bytes. A trailing odd digit is
// ignored; reading stops at the first pair that is not hex.
QByteArray HexToBytes(const QString& hex);
