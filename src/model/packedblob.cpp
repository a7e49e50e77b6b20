#include "model/packedblob.h"

#include "database/tsqlfield.h"
#include "database/tsqlparam.h"
#include "model/memorystream.h"

#include <QtGlobal>
#include <algorithm>
#include <new>
#include <zlib.h>

namespace {

// Below this size compression never pays for the header.
constexpr qsizetype MinPackSize = 201;
// Larger data is compressed only when a sample of its start compresses
// well: a big picture or archive pasted into a note is not worth a second
// pass over all of it.
constexpr qsizetype FullPackSize = 400000;
constexpr qsizetype SampleSize = 61440;
constexpr qsizetype SampleGoodSize = 55296;

std::function<void(qsizetype)>& compressObserver() {
    static std::function<void(qsizetype)> observer;
    return observer;
}

bool looksPacked(const QByteArray& data) {
    return data.size() > 1 && static_cast<unsigned char>(data[0]) == 0x78 &&
           static_cast<unsigned char>(data[1]) == 0x9C;
}

QByteArray compress(const char* data, qsizetype size) {
    if (compressObserver()) compressObserver()(size);
    uLongf outSize = compressBound(static_cast<uLong>(size));
    QByteArray out(static_cast<qsizetype>(outSize), Qt::Uninitialized);
    const int rc =
        compress2(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(data),
                  static_cast<uLong>(size), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw std::bad_alloc(); // compress2 fails only for want of memory
    out.resize(static_cast<qsizetype>(outSize));
    return out;
}

QByteArray compress(const QByteArray& data) {
    return compress(data.constData(), data.size());
}

// The inflated data, or nothing when stored is not one whole zlib stream.
bool inflateAll(const QByteArray& stored, QByteArray& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw std::bad_alloc();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData()));
    zs.avail_in = static_cast<uInt>(stored.size());
    out.resize(std::max<qsizetype>(stored.size() * 4, 4096));
    qsizetype produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (produced == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        // Z_BUF_ERROR with input left means the output was full: go on.
        if (rc == Z_BUF_ERROR && zs.avail_in > 0 && zs.avail_out == 0) rc = Z_OK;
    }
    inflateEnd(&zs);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    out.resize(produced);
    return rc == Z_STREAM_END;
}

} // namespace

void SetCompressObserver(std::function<void(qsizetype)> observer) {
    compressObserver() = std::move(observer);
}

QByteArray PackBlob(const QByteArray& data) {
    if (data.isEmpty()) return {};
    // Kept as they are, these bytes would read back as a zlib stream.
    const bool mustPack = looksPacked(data);
    if (data.size() < MinPackSize) return mustPack ? compress(data) : data;
    const bool worthTrying =
        data.size() <= FullPackSize || compress(data.constData(), SampleSize).size() < SampleGoodSize;
    if (worthTrying) {
        QByteArray packed = compress(data);
        if (mustPack || packed.size() < data.size() * 0.9) return packed;
        return data;
    }
    return mustPack ? compress(data) : data;
}

QByteArray UnpackBlob(const QByteArray& stored, bool* corrupt) {
    if (corrupt) *corrupt = false;
    if (!looksPacked(stored)) return stored;
    QByteArray data;
    if (inflateAll(stored, data)) return data;
    if (corrupt) *corrupt = true;
    qWarning(
        "A stored formatted text of %lld bytes looks compressed but does not inflate; it is kept as it is.",
        static_cast<long long>(stored.size()));
    return stored;
}

void ReadPackedBlob(const TSQLField& column, TMemoryStream& stream) {
    if (column.isNull()) return;
    stream.Clear();
    stream.WriteBytes(UnpackBlob(column.asBytes()));
}

void WritePackedBlob(const TMemoryStream& stream, TSQLParam param) {
    const QByteArray packed = PackBlob(stream.Data());
    if (packed.isNull())
        param.setNull();
    else
        param.setAsBytes(packed);
}
