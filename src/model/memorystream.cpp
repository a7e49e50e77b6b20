/*
 * Implements the stream's byte buffer: a write overwrites bytes at the position and grows the
 * buffer only past its end, while every read first checks Remaining and throws EStreamError
 * instead of returning short data. Multi-byte numbers pass through writeLE and readLE, which put
 * the low byte first for any size up to 8. Doubles travel as their raw 64 bits. Strings are a
 * signed 32-bit count of UTF-16 units followed by two bytes per unit, low byte first, and
 * ReadStreamString checks that count against the bytes left before it allocates.
 */
#include "model/memorystream.h"

#include <cstring>

void TMemoryStream::setPosition(qsizetype pos) {
    // The position may equal Size, the end, where the next write appends.
    if (pos < 0 || pos > FData.size()) throw EStreamError(QStringLiteral("Stream position out of range"));
    FPos = pos;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPos = 0;
}

void TMemoryStream::WriteBuffer(const void* data, qsizetype size) {
    if (size <= 0) return;
    // Only the part past the end grows the buffer: at position 6 on a 10-byte buffer, an 8-byte
    // write resizes it to 14 and overwrites bytes 6 to 9.
    if (FPos + size > FData.size()) FData.resize(FPos + size);
    std::memcpy(FData.data() + FPos, data, static_cast<size_t>(size));
    FPos += size;
}

void TMemoryStream::WriteDouble(double v) {
    uint64_t bits;
    // memcpy carries the exact bit pattern of the double without breaking aliasing rules;
    // ReadDouble reverses it.
    std::memcpy(&bits, &v, sizeof bits);
    writeLE(bits, 8);
}

void TMemoryStream::ReadBuffer(void* data, qsizetype size) {
    // A negative size is refused as well, so a damaged count from the stream cannot move the
    // position backwards.
    if (size < 0 || size > Remaining()) throw EStreamError(QStringLiteral("Stream read error"));
    if (size > 0) std::memcpy(data, FData.constData() + FPos, static_cast<size_t>(size));
    FPos += size;
}

QByteArray TMemoryStream::ReadBytes(qsizetype size) {
    if (size < 0 || size > Remaining()) throw EStreamError(QStringLiteral("Stream read error"));
    QByteArray result = FData.mid(FPos, size);
    FPos += size;
    return result;
}

int8_t TMemoryStream::ReadInt8() {
    int8_t v;
    ReadBuffer(&v, 1);
    return v;
}

uint8_t TMemoryStream::ReadUInt8() {
    uint8_t v;
    ReadBuffer(&v, 1);
    return v;
}

double TMemoryStream::ReadDouble() {
    const uint64_t bits = readLE(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void TMemoryStream::writeLE(uint64_t v, int size) {
    unsigned char buf[8];
    // Byte i holds bits 8i to 8i+7, so 0x11223344 with size 4 is written as 44 33 22 11; buf holds
    // 8 bytes, the largest size the header's writers pass.
    for (int i = 0; i < size; ++i)
        buf[i] = static_cast<unsigned char>(v >> (8 * i));
    WriteBuffer(buf, size);
}

uint64_t TMemoryStream::readLE(int size) {
    unsigned char buf[8];
    ReadBuffer(buf, size);
    uint64_t v = 0;
    // Bits above size stay zero; the signed readers cast back, so ReadInt32 turns 0xFFFFFFFF into
    // -1.
    for (int i = 0; i < size; ++i)
        v |= static_cast<uint64_t>(buf[i]) << (8 * i);
    return v;
}

void WriteStreamString(TMemoryStream& stream, const QString& text) {
    // The count is of UTF-16 code units, so a character outside the basic plane counts as 2.
    stream.WriteInt32(static_cast<int32_t>(text.size()));
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[2 * i] = static_cast<char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(u >> 8);
    }
    stream.WriteBytes(bytes);
}

QString ReadStreamString(TMemoryStream& stream) {
    const int32_t count = stream.ReadInt32();
    // Checking before allocating keeps a damaged count from requesting a huge string; count*2 is
    // computed in qsizetype, so it cannot overflow 32 bits.
    if (count < 0 || static_cast<qsizetype>(count) * 2 > stream.Remaining())
        throw EStreamError(QStringLiteral("Stream read error"));
    const QByteArray bytes = stream.ReadBytes(static_cast<qsizetype>(count) * 2);
    QString text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
    return text;
}
