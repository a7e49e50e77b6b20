#pragma once

#include "util/exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

ORPA_DECLARE_EXCEPTION(EStreamError, EORPAError)

// A growable byte buffer with a read/write position, used for the byte-stream
// form in which items and their lists are copied. Numbers are little-endian
// and take exactly their size; reading past the end raises EStreamError, so a
// truncated copy fails instead of yielding made-up values.
class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : FData(std::move(data)) {}

    const QByteArray& Data() const { return FData; }
    qsizetype Size() const { return FData.size(); }
    qsizetype Position() const { return FPos; }
    void setPosition(qsizetype pos);
    void Clear();

    void WriteBuffer(const void* data, qsizetype size);
    void WriteBytes(const QByteArray& data) { WriteBuffer(data.constData(), data.size()); }
    void WriteInt8(int8_t v) { WriteBuffer(&v, 1); }
    void WriteUInt8(uint8_t v) { WriteBuffer(&v, 1); }
    void WriteBool(bool v) { WriteUInt8(v ? 1 : 0); }
    void WriteInt16(int16_t v) { writeLE(static_cast<uint64_t>(static_cast<uint16_t>(v)), 2); }
    void WriteInt32(int32_t v) { writeLE(static_cast<uint64_t>(static_cast<uint32_t>(v)), 4); }
    void WriteUInt32(uint32_t v) { writeLE(v, 4); }
    void WriteInt64(int64_t v) { writeLE(static_cast<uint64_t>(v), 8); }
    void WriteUInt64(uint64_t v) { writeLE(v, 8); }
    void WriteDouble(double v);

    void ReadBuffer(void* data, qsizetype size);
    QByteArray ReadBytes(qsizetype size);
    int8_t ReadInt8();
    uint8_t ReadUInt8();
    bool ReadBool() { return ReadUInt8() != 0; }
    int16_t ReadInt16() { return static_cast<int16_t>(readLE(2)); }
    int32_t ReadInt32() { return static_cast<int32_t>(static_cast<uint32_t>(readLE(4))); }
    uint32_t ReadUInt32() { return static_cast<uint32_t>(readLE(4)); }
    int64_t ReadInt64() { return static_cast<int64_t>(readLE(8)); }
    uint64_t ReadUInt64() { return readLE(8); }
    double ReadDouble();

    qsizetype Remaining() const { return FData.size() - FPos; }

private:
    void writeLE(uint64_t v, int size);
    uint64_t readLE(int size);
    QByteArray FData;
    qsizetype FPos = 0;
};

// A string in the stream: a 32-bit count of UTF-16 code units, then the units.
void WriteStreamString(TMemoryStream& stream, const QString& text);
QString ReadStreamString(TMemoryStream& stream);
