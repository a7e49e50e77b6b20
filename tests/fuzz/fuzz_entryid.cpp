// Any bytes as an entry id, as the program and the provider read them: the
// hexadecimal text of the pairing rows back to bytes, the file path at the
// end of a store's entry id, and the provider's own message and folder ids.
// Nothing reads outside the bytes; hex text and bytes go both ways; a
// provider id that is taken is the id of that number; and for a path the
// provider puts into a store entry id, the provider and the program read
// the same path back out of it.

#include "outlook/mapiprops.h"
#include "storedb.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::shared_ptr<lmapi::StoreDb> Store() {
    static QTemporaryDir dir;
    static std::shared_ptr<lmapi::StoreDb> db;
    if (!db) {
        const std::string path = dir.filePath(QStringLiteral("ids.pst")).toStdString();
        std::string error;
        if (FAILED(lmapi::StoreDb::create(path, "Ids", error)) ||
            FAILED(lmapi::StoreDb::open(path, db, error)))
            std::abort();
    }
    return db;
}

// The program takes the path from after the last pair of zero bytes before
// the terminator, as Outlook's store ids are laid out; a path whose own
// UTF-16 holds such a pair (or starts with a zero byte, which makes one with
// the bytes before it), one longer than the program reads, or one that does
// not start with an ASCII character, is not one it can find, and is not
// compared.
bool ProgramCanFind(const QString& path) {
    if (path.size() > 240) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(path.utf16()), path.size() * 2);
    if (bytes.isEmpty() || bytes[0] == 0) return false;
    // The program tells wide text from 8-bit text by the first character,
    // which in a real store's path is a slash or a drive letter.
    if (path.at(0).unicode() >= 0x80) return false;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string raw(bytes.constData(), size_t(bytes.size()));

    // Hex text of the bytes and back; any text read as hex.
    const QString hex = BinToHexStr(TSBinary(bytes));
    if (HexStrToBin(hex).bytes() != bytes) std::abort();
    HexStrToBin(QString::fromUtf8(bytes));
    StoreEntryIDToPath(hex);
    StoreEntryIDToPath(QString::fromLatin1(bytes));

    // The provider's reading of its ids.
    std::string path;
    lmapi::PathFromStoreEntryId(raw, path);
    uint32_t num = 0;
    if (Store()->parseEntryId(bytes.constData(), ULONG(bytes.size()), num) && Store()->entryId(num) != raw)
        std::abort();

    // A path put into a store id comes back out of it, on both sides.
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty() || text.contains(QChar(u'\0')) || text.toUtf8() != bytes) return 0;
    const std::string id = lmapi::StoreEntryIdForPath(raw);
    std::string back;
    if (!lmapi::PathFromStoreEntryId(id, back) || back != raw) std::abort();
    if (ProgramCanFind(text) &&
        StoreEntryIDToPath(BinToHexStr(TSBinary(QByteArray(id.data(), qsizetype(id.size()))))) != text)
        std::abort();
    return 0;
}
