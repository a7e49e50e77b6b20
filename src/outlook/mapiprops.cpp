/*
 * Converts MAPI property values to and from Qt strings, byte arrays, lists, times and numbers,
 * queues changes to an object's properties, and resolves named properties to tags. Readers take
 * one SPropValue from GetProps or TItemProps and classify it with StateOf. They fall back to
 * ReadPropStream when the store answered with a size error. TMAPIProps collects entries whose
 * memory is chained to one MAPI block through Allocate. Save then sends small values through
 * SetProps, large ones through WritePropStream, and deletes filtered by DeletableProps, and it
 * ends with one SaveChanges. The NamedProperties table rows follow the TNamedProperty order and
 * are turned into tags on an object by GetNamedPropTag.
 */
#include "outlook/mapiprops.h"

#include "outlook/mapi/mapicode.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapisession.h"
#include "platform/platform.h"
#include "util/hex.h"

#include <cstring>
#include <string>

namespace {

// Any character outside 0-9, A-F and a-f reads as 0 rather than failing, so "4G" decodes to the
// byte 0x40.
int HexDigit(QChar c) {
    char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return 0;
}

// Reads the two digits at pos and pos + 1; callers keep pos + 1 inside the text, since QString::at
// does not check the range.
int HexByte(const QString& text, qsizetype pos) {
    return HexDigit(text.at(pos)) * 16 + HexDigit(text.at(pos + 1));
}

// Digits 2 and 3 are the second byte, so "41004200" counts as wide while "4142" does not. Text
// shorter than four digits is always narrow.
bool IsWideHex(const QString& text) {
    return text.size() >= 4 && text.at(2) == u'0' && text.at(3) == u'0';
}

// Only one trailing pair is removed: "a\r\n\r\n" becomes "a\r\n".
QString RemoveTrailingCRLF(QString text) {
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    return text;
}

// A year is checked on the UTC value: times from the year 3001 on are
// Outlook's "none" (4501-01-01) and similar placeholders.
constexpr int FirstPlaceholderYear = 3001;

// Strings and binaries longer than this are written through their streams.
// A store may refuse a large value in SetProps (what Outlook takes is not
// documented; our provider hands out no more than 16 KB in GetProps), while
// a stream takes any size.
constexpr qsizetype StreamWriteBytes = qsizetype{8} * 1024;

// These are the types for which StateOf may answer vsStream; any other type with a size error
// counts as withheld.
bool HasStream(ULONG Type) {
    return Type == PT_UNICODE || Type == PT_STRING8 || Type == PT_BINARY;
}

// What a value from GetProps or a table row says about the property.
enum class TValueState : uint8_t {
    vsValue,    // here it is
    vsMissing,  // the item does not have it
    vsStream,   // too large to hand over here: read it through its stream
    vsWithheld, // the item may have it, but it cannot be handed over
};

// The type is taken from Tag because an error value's own tag already carries PT_ERROR in place of
// the type that was asked for.
TValueState StateOf(const SPropValue& Value, ULONG Tag) {
    if (PROP_TYPE(Value.ulPropTag) != PT_ERROR) return TValueState::vsValue;
    const SCODE err = Value.Value.err;
    if (err == MAPI_E_NOT_FOUND) return TValueState::vsMissing;
    if ((err == MAPI_E_NOT_ENOUGH_MEMORY || err == MAPI_E_TOO_BIG) && HasStream(PROP_TYPE(Tag)))
        return TValueState::vsStream;
    return TValueState::vsWithheld;
}

// Opens read-only (flags 0); the stream is released when the holder leaves scope. This only probes
// whether the value could be read back.
bool CanOpenStream(IMAPIProp* Obj, ULONG Tag) {
    TMAPIPtr<IStream> stream;
    return Obj->OpenProperty(Tag, &IID_IStream, 0, 0, stream.putAs<IUnknown>()) >= 0 && stream;
}

// The bytes a string or binary value is stored as: text without its
// terminator, wide text as UTF-16LE. Empty for other types.
QByteArray ValueBytes(const SPropValue& Value) {
    // Both the Unicode and the binary cases measure the same number of bytes that ValueSize
    // reports, so Save's size test matches what gets written.
    switch (PROP_TYPE(Value.ulPropTag)) {
    case PT_UNICODE:
        if (!Value.Value.lpszW) return {};
        return QByteArray(reinterpret_cast<const char*>(Value.Value.lpszW),
                          qsizetype(std::char_traits<char16_t>::length(Value.Value.lpszW)) * 2);
    case PT_STRING8:
        return Value.Value.lpszA ? QByteArray(Value.Value.lpszA) : QByteArray();
    case PT_BINARY:
        return Value.Value.bin.lpb ? QByteArray(reinterpret_cast<const char*>(Value.Value.bin.lpb),
                                                qsizetype(Value.Value.bin.cb))
                                   : QByteArray();
    default:
        return {};
    }
}

// Only strings and binaries, which are the values that can grow.
qsizetype ValueSize(const SPropValue& Value) {
    // Binary length comes from cb alone. Text length is counted up to the terminator, in bytes:
    // 4096 wide characters give 8192.
    switch (PROP_TYPE(Value.ulPropTag)) {
    case PT_UNICODE:
        return Value.Value.lpszW ? qsizetype(std::char_traits<char16_t>::length(Value.Value.lpszW)) * 2 : 0;
    case PT_STRING8:
        return Value.Value.lpszA ? qsizetype(std::strlen(Value.Value.lpszA)) : 0;
    case PT_BINARY:
        return qsizetype(Value.Value.bin.cb);
    default:
        return 0;
    }
}

} // namespace

// A null pointer and a zero count both give empty text, so an absent identifier and an empty one
// read the same.
QString BinToHexStr(const SBinary& Value) {
    if (!Value.lpb || Value.cb == 0) return {};
    return BytesToHex(Value.lpb, qsizetype(Value.cb));
}

QString BinToHexStr(const TSBinary& Value) {
    return BinToHexStr(Value.bin());
}

// Not HexToBytes: an identifier typed or stored with a stray character must
// keep its length, so a non-digit reads as 0 instead of ending the value.
TSBinary HexStrToBin(const QString& Text) {
    // Size / 2 drops an odd last digit: "4A1" gives one byte, 0x4A.
    QByteArray bytes(Text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(HexByte(Text, i * 2));
    return TSBinary(bytes);
}

// Each group of four digits is a low byte then a high byte: "41004200" gives "AB", and a trailing
// group shorter than four digits is dropped.
QString HexToText(const QString& Text) {
    if (IsWideHex(Text)) {
        QString result;
        result.reserve(Text.size() / 4);
        for (qsizetype i = 0; i + 4 <= Text.size(); i += 4)
            result.append(QChar(char16_t(HexByte(Text, i) | (HexByte(Text, i + 2) << 8))));
        return result;
    }
    // HexToAnsiText sees the same narrow text and takes its byte branch, so the two functions
    // never call each other in a loop.
    return platform::FromAnsi(HexToAnsiText(Text));
}

// Wide text is first decoded as UTF-16 and then narrowed to the ANSI code page, so both layouts
// come out as 8-bit text.
QByteArray HexToAnsiText(const QString& Text) {
    if (IsWideHex(Text)) return platform::ToAnsi(HexToText(Text));
    QByteArray result(Text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i] = char(HexByte(Text, i * 2));
    return result;
}

QString StoreEntryIDToPath(const QString& EntryIDHex) {
    // Positions below are 1-based, as in the layout of the identifier: the
    // path runs from the first digit after a pair of zero bytes to the zero
    // terminator. The first window skips the last three bytes, so the
    // terminator itself is never taken for that pair.
    const QString& h = EntryIDHex;
    // For 20 digits, k starts at 17. The first window is h.mid(12, 4), and a match takes the path
    // from index 16. Each step moves back one byte, so the match nearest the end wins.
    qsizetype k = h.size() - 3;
    // The loop stops once the window would start before index 0. No pair found gives empty text.
    while (k - 4 >= 1) {
        if (h.mid(k - 5, 4) == QStringLiteral("0000")) {
            // HexToText chooses wide or narrow from this substring's own second byte, and 1000
            // digits caps the length that is read.
            QString path = HexToText(h.mid(k - 1, 1000));
            while (path.endsWith(QChar(u'\0')))
                path.chop(1);
            return path;
        }
        k -= 2;
    }
    return {};
}

// Wide text is narrowed to the ANSI code page, so characters outside it come out as whatever
// platform::ToAnsi makes of them; other types give empty bytes.
QByteArray PropToAnsiStr(const SPropValue& Value) {
    switch (PROP_TYPE(Value.ulPropTag)) {
    case PT_STRING8:
        return Value.Value.lpszA ? QByteArray(Value.Value.lpszA) : QByteArray();
    case PT_UNICODE:
        return Value.Value.lpszW ? platform::ToAnsi(QString::fromUtf16(Value.Value.lpszW)) : QByteArray();
    default:
        return {};
    }
}

// A null string pointer and any non-text type both give empty text.
QString PropToStr(const SPropValue& Value) {
    QString text;
    switch (PROP_TYPE(Value.ulPropTag)) {
    case PT_STRING8:
        if (Value.Value.lpszA) text = platform::FromAnsi(QByteArray(Value.Value.lpszA));
        break;
    case PT_UNICODE:
        if (Value.Value.lpszW) text = QString::fromUtf16(Value.Value.lpszW);
        break;
    default:
        break;
    }
    return RemoveTrailingCRLF(text);
}

// Withheld values and stream failures both end up as empty text here. Callers that must tell these
// apart from a truly empty value use TryPropToText.
QString PropToText(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag) {
    QString text;
    if (!TryPropToText(Value, Obj, Tag, text)) return {};
    return text;
}

// Obj is needed only for the stream case; a null Obj there returns false with Text untouched.
bool TryPropToText(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag, QString& Text) {
    switch (StateOf(Value, Tag)) {
    case TValueState::vsValue:
        Text = PropToStr(Value);
        return true;
    case TValueState::vsMissing:
        Text.clear();
        return true;
    case TValueState::vsStream: {
        QByteArray bytes;
        if (!Obj || !ReadPropStream(Obj, Tag, bytes)) return false;
        // The asked Tag's type picks the decoding. Any type other than PT_STRING8 is read as
        // UTF-16, and an odd last byte is dropped by size / 2.
        QString text =
            PROP_TYPE(Tag) == PT_STRING8
                ? platform::FromAnsi(bytes)
                : QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        // A stream may carry the string's terminator; it is not part of the text.
        while (text.endsWith(QChar(u'\0')))
            text.chop(1);
        // The same text must read the same whatever its length.
        Text = RemoveTrailingCRLF(text);
        return true;
    }
    case TValueState::vsWithheld:
        break;
    }
    return false;
}

// A readable value of a non-binary type gives empty bytes but still returns true.
bool TryPropToBinary(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag, QByteArray& Bytes) {
    switch (StateOf(Value, Tag)) {
    case TValueState::vsValue:
        Bytes = PROP_TYPE(Value.ulPropTag) == PT_BINARY ? ValueBytes(Value) : QByteArray();
        return true;
    case TValueState::vsMissing:
        Bytes.clear();
        return true;
    case TValueState::vsStream: {
        QByteArray bytes;
        if (!Obj || !ReadPropStream(Obj, Tag, bytes)) return false;
        Bytes = bytes;
        return true;
    }
    case TValueState::vsWithheld:
        break;
    }
    return false;
}

// Unlike StateOf, this does not look at the type, so a size error counts as withheld here too.
bool PropWithheld(const SPropValue& Value) {
    return PROP_TYPE(Value.ulPropTag) == PT_ERROR && Value.Value.err != MAPI_E_NOT_FOUND;
}

// Appends to List without clearing it. A null string becomes an empty entry, so positions keep
// matching the source values.
void PropToStrings(const SPropValue& Value, QStringList& List) {
    const _PV& v = Value.Value;
    switch (PROP_TYPE(Value.ulPropTag)) {
    case PT_MV_STRING8:
        for (ULONG i = 0; i < v.MVszA.cValues; ++i)
            List.append(v.MVszA.lppszA[i] ? platform::FromAnsi(QByteArray(v.MVszA.lppszA[i])) : QString());
        break;
    case PT_MV_UNICODE:
        for (ULONG i = 0; i < v.MVszW.cValues; ++i)
            List.append(v.MVszW.lppszW[i] ? QString::fromUtf16(v.MVszW.lppszW[i]) : QString());
        break;
    case PT_MV_BINARY:
        for (ULONG i = 0; i < v.MVbin.cValues; ++i)
            List.append(BinToHexStr(v.MVbin.lpbin[i]));
        break;
    default:
        break;
    }
}

// 0 is passed through unconverted, so an unset time stays 0 instead of being moved by the local
// offset.
TDateTime PropToDateTime(const SPropValue& Value) {
    const TDateTime utc = PropToUTC(Value);
    return utc == 0 ? utc : UTCToLocal(utc);
}

TDateTime PropToUTC(const SPropValue& Value) {
    if (PROP_TYPE(Value.ulPropTag) != PT_SYSTIME) return 0;
    // The two 32-bit halves form one 64-bit count of 100-nanosecond ticks; high 1 and low 0 give
    // 4294967296.
    uint64_t fileTime = (uint64_t(Value.Value.ft.dwHighDateTime) << 32) | Value.Value.ft.dwLowDateTime;
    // A zero FILETIME is an unset time; read as a date it would be 1601-01-01.
    if (fileTime == 0) return 0;
    TDateTime utc = FileTimeToDateTime(fileTime);
    if (YearOf(utc) >= FirstPlaceholderYear) return 0;
    return utc;
}

// Any non-zero value counts as true. A non-Boolean or error value reads as false.
bool PropToBool(const SPropValue& Value) {
    return PROP_TYPE(Value.ulPropTag) == PT_BOOLEAN && Value.Value.b != 0;
}

// Appends to Target without clearing it first.
bool ReadPropStream(IMAPIProp* Obj, ULONG Tag, QByteArray& Target) {
    TMAPIPtr<IStream> stream;
    if (Obj->OpenProperty(Tag, &IID_IStream, 0, 0, stream.putAs<IUnknown>()) < 0 || !stream) return false;
    // The 64 KiB buffer is on the stack, and each pass copies only the count that Read reported.
    char buffer[65536];
    for (;;) {
        ULONG read = 0;
        // A value cut short by a failing read is no value: taken as whole,
        // it would be written back cut.
        if (stream->Read(buffer, sizeof(buffer), &read) < 0) return false;
        // A successful read of zero bytes marks the end of the stream.
        if (read == 0) return true;
        Target.append(buffer, qsizetype(read));
    }
}

// The stream is opened with MAPI_CREATE | MAPI_MODIFY, so a property the object lacks gets
// created.
void WritePropStream(IMAPIProp* Obj, ULONG Tag, const QByteArray& Data) {
    TMAPIPtr<IStream> stream;
    CheckMAPIError(
        Obj->OpenProperty(Tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, stream.putAs<IUnknown>()), Obj);
    qsizetype written = 0;
    // Write may take fewer bytes than offered, so the loop resumes at the offset already written.
    while (written < Data.size()) {
        ULONG done = 0;
        CheckMAPIError(stream->Write(Data.constData() + written, ULONG(Data.size() - written), &done));
        // A write that reports success but takes nothing would loop forever, so it is raised as a
        // failure.
        if (done == 0) CheckMAPIError(MAPI_E_CALL_FAILED);
        written += qsizetype(done);
    }
    // The data reaches the property only on Commit; SaveChanges on the object is still needed to
    // keep it.
    CheckMAPIError(stream->Commit(0));
}

// --- TMAPIProps -----------------------------------------------------------

TMAPIProps::TMAPIProps(IMAPIProp* Prop) : FProp(TMAPIPtr<IMAPIProp>::share(Prop)) {}

// FBuffers frees the whole chain of value memory, and FProp releases the object it shares.
TMAPIProps::~TMAPIProps() = default;

// The first block becomes the root in FBuffers, and every later one is chained to it with
// AllocateMAPIMore, so freeing the root frees every value. A failed allocation raises before
// anything is recorded.
void* TMAPIProps::Allocate(size_t size) {
    void* p = nullptr;
    SCODE sc =
        FBuffers ? AllocateMAPIMore(ULONG(size), FBuffers.get(), &p) : AllocateMAPIBuffer(ULONG(size), &p);
    CheckMAPIError(sc);
    if (!FBuffers) *FBuffers.put() = p;
    return p;
}

LPWSTR TMAPIProps::CopyWide(const QString& text) {
    // One extra char16_t holds the terminator written below.
    auto* p = static_cast<char16_t*>(Allocate((size_t(text.size()) + 1) * sizeof(char16_t)));
    std::memcpy(p, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    p[text.size()] = 0;
    return p;
}

LPSTR TMAPIProps::CopyAnsi(const QByteArray& text) {
    auto* p = static_cast<char*>(Allocate(size_t(text.size()) + 1));
    std::memcpy(p, text.constData(), size_t(text.size()));
    p[text.size()] = 0;
    return p;
}

// The whole union is zeroed, so an entry left unfilled holds a 0 value. The returned reference is
// invalidated by the next push_back, so it is filled before another entry is added.
SPropValue& TMAPIProps::NewPropValue(ULONG Tag) {
    SPropValue value;
    std::memset(&value, 0, sizeof(value));
    value.ulPropTag = Tag;
    FSetProps.push_back(value);
    return FSetProps.back();
}

// Types other than PT_UNICODE and PT_STRING8 still append an entry, with its value left zeroed.
void TMAPIProps::SetProp(ULONG Tag, const QString& Value, const QString& Default) {
    if (Value == Default) {
        DeleteProp(Tag);
        return;
    }
    // Copy first: an allocation failure must not leave a half-filled entry.
    switch (PROP_TYPE(Tag)) {
    case PT_UNICODE: {
        LPWSTR text = CopyWide(Value);
        NewPropValue(Tag).Value.lpszW = text;
        break;
    }
    case PT_STRING8: {
        LPSTR text = CopyAnsi(platform::ToAnsi(Value));
        NewPropValue(Tag).Value.lpszA = text;
        break;
    }
    default:
        NewPropValue(Tag);
        break;
    }
}

// For PT_STRING8 the bytes are taken as they are; for PT_UNICODE they are decoded from the ANSI
// code page first.
void TMAPIProps::SetProp(ULONG Tag, const QByteArray& Value) {
    if (Value.isEmpty()) {
        DeleteProp(Tag);
        return;
    }
    switch (PROP_TYPE(Tag)) {
    case PT_STRING8: {
        LPSTR text = CopyAnsi(Value);
        NewPropValue(Tag).Value.lpszA = text;
        break;
    }
    case PT_UNICODE: {
        LPWSTR text = CopyWide(platform::FromAnsi(Value));
        NewPropValue(Tag).Value.lpszW = text;
        break;
    }
    case PT_BINARY:
        // Bytes for a binary tag are the value itself (a recurrence pattern);
        // an entry without them would store an empty value.
        SetProp(Tag, Value.constData(), ULONG(Value.size()));
        break;
    default:
        NewPropValue(Tag);
        break;
    }
}

// Each list holds count pointers or SBinary records, and every element is copied into the same
// chained block before the entry is appended.
void TMAPIProps::SetProp(ULONG Tag, const QStringList& Value) {
    if (Value.isEmpty()) {
        DeleteProp(Tag);
        return;
    }
    const ULONG count = ULONG(Value.size());
    switch (PROP_TYPE(Tag)) {
    case PT_MV_UNICODE: {
        auto* items = static_cast<LPWSTR*>(Allocate(sizeof(LPWSTR) * count));
        for (ULONG i = 0; i < count; ++i)
            items[i] = CopyWide(Value.at(i));
        SPropValue& v = NewPropValue(Tag);
        v.Value.MVszW.cValues = count;
        v.Value.MVszW.lppszW = items;
        break;
    }
    case PT_MV_STRING8: {
        auto* items = static_cast<LPSTR*>(Allocate(sizeof(LPSTR) * count));
        for (ULONG i = 0; i < count; ++i)
            items[i] = CopyAnsi(platform::ToAnsi(Value.at(i)));
        SPropValue& v = NewPropValue(Tag);
        v.Value.MVszA.cValues = count;
        v.Value.MVszA.lppszA = items;
        break;
    }
    case PT_MV_BINARY: {
        auto* items = static_cast<SBinary*>(Allocate(sizeof(SBinary) * count));
        for (ULONG i = 0; i < count; ++i) {
            // A hex string that decodes to nothing keeps lpb null with cb 0, rather than taking an
            // empty allocation.
            TSBinary bin = HexStrToBin(Value.at(i));
            items[i].cb = bin.cb();
            items[i].lpb = nullptr;
            if (bin.cb()) {
                items[i].lpb = static_cast<LPBYTE>(Allocate(bin.cb()));
                std::memcpy(items[i].lpb, bin.lpb(), bin.cb());
            }
        }
        SPropValue& v = NewPropValue(Tag);
        v.Value.MVbin.cValues = count;
        v.Value.MVbin.lpbin = items;
        break;
    }
    default:
        NewPropValue(Tag);
        break;
    }
}

// false is written as 0 rather than deleting the property; any other tag type is ignored and
// nothing is queued.
void TMAPIProps::SetProp(ULONG Tag, bool Value) {
    if (PROP_TYPE(Tag) == PT_BOOLEAN) NewPropValue(Tag).Value.b = Value ? 1 : 0;
}

// Zero is written, not deleted. PT_I2 keeps only the low 16 bits, so 70000 becomes 4464. Any other
// type still appends a zeroed entry.
void TMAPIProps::SetProp(ULONG Tag, int32_t Value) {
    SPropValue& v = NewPropValue(Tag);
    if (PROP_TYPE(Tag) == PT_I2)
        v.Value.i = short(Value);
    else if (PROP_TYPE(Tag) == PT_LONG)
        v.Value.l = Value;
}

void TMAPIProps::SetProp(ULONG Tag, double Value) {
    // For PT_SYSTIME, 0 is the unset time that PropToUTC reads back, so deleting keeps the round
    // trip. Types other than PT_DOUBLE and PT_SYSTIME queue nothing.
    if (Value == 0) {
        DeleteProp(Tag);
        return;
    }
    if (PROP_TYPE(Tag) == PT_DOUBLE) {
        NewPropValue(Tag).Value.dbl = Value;
    } else if (PROP_TYPE(Tag) == PT_SYSTIME) {
        uint64_t ft = DateTimeToFileTime(LocalToUTC(Value));
        SPropValue& v = NewPropValue(Tag);
        v.Value.ft.dwLowDateTime = DWORD(ft & 0xFFFFFFFFu);
        v.Value.ft.dwHighDateTime = DWORD(ft >> 32);
    }
}

// The tag's type is not checked; the bytes always go into the binary member of the union.
void TMAPIProps::SetProp(ULONG Tag, const void* Value, ULONG Count) {
    if (Count == 0) {
        DeleteProp(Tag);
        return;
    }
    auto* bytes = static_cast<LPBYTE>(Allocate(Count));
    std::memcpy(bytes, Value, Count);
    SPropValue& v = NewPropValue(Tag);
    v.Value.bin.cb = Count;
    v.Value.bin.lpb = bytes;
}

// An empty list deletes whatever the tag's type. A non-empty list is queued only for PT_MV_LONG.
void TMAPIProps::SetProp(ULONG Tag, const std::vector<int32_t>& Value) {
    if (Value.empty()) {
        DeleteProp(Tag);
        return;
    }
    if (PROP_TYPE(Tag) != PT_MV_LONG) return;
    auto* items = static_cast<LONG*>(Allocate(sizeof(LONG) * Value.size()));
    for (size_t i = 0; i < Value.size(); ++i)
        items[i] = Value[i];
    SPropValue& v = NewPropValue(Tag);
    v.Value.MVl.cValues = ULONG(Value.size());
    v.Value.MVl.lpl = items;
}

// 0 deletes, as with SetProp(double), and only PT_SYSTIME tags are written.
void TMAPIProps::SetDateTimeProp(ULONG Tag, TDateTime Value) {
    if (Value == 0) {
        DeleteProp(Tag);
        return;
    }
    if (PROP_TYPE(Tag) != PT_SYSTIME) return;
    uint64_t ft = DateTimeToFileTime(Value);
    SPropValue& v = NewPropValue(Tag);
    v.Value.ft.dwLowDateTime = DWORD(ft & 0xFFFFFFFFu);
    v.Value.ft.dwHighDateTime = DWORD(ft >> 32);
}

// Only recorded, duplicates included. Save decides which of them reach the store.
void TMAPIProps::DeleteProp(ULONG Tag) {
    FDeleteProps.push_back(Tag);
}

namespace {

// An empty list gives an array with cValues 0; CbNewSPropTagArray sizes the buffer for exactly
// Tags.size() entries.
TMAPIBuffer<SPropTagArray> NewTagArray(const std::vector<ULONG>& Tags) {
    TMAPIBuffer<SPropTagArray> tags;
    void* p = nullptr;
    CheckMAPIError(AllocateMAPIBuffer(ULONG(CbNewSPropTagArray(ULONG(Tags.size()))), &p));
    *tags.put() = static_cast<SPropTagArray*>(p);
    tags->cValues = ULONG(Tags.size());
    for (size_t i = 0; i < Tags.size(); ++i)
        tags->aulPropTag[i] = Tags[i];
    return tags;
}

} // namespace

// A delete stands for an empty value on our side. A property the object
// holds but cannot hand over was never read into that value, so the empty
// value says nothing about it: it stays. Everything else is deleted, missing
// properties too (the store reports those as problems, which is harmless).
std::vector<ULONG> TMAPIProps::DeletableProps() const {
    TMAPIBuffer<SPropTagArray> tags = NewTagArray(FDeleteProps);
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    // FAILED lets warnings through, such as a partial answer with error entries, and raises only
    // on real failures.
    const HRESULT hr = FProp->GetProps(tags.get(), 0, &count, values.put());
    if (FAILED(hr)) CheckMAPIError(hr, FProp.get());
    std::vector<ULONG> result;
    for (size_t i = 0; i < FDeleteProps.size(); ++i) {
        const ULONG tag = FDeleteProps[i];
        // With no array, or one shorter than asked, the tag is deleted, the same as for a missing
        // property.
        if (!values || i >= count) {
            result.push_back(tag);
            continue;
        }
        switch (StateOf(values.get()[i], tag)) {
        case TValueState::vsValue:
        case TValueState::vsMissing:
            result.push_back(tag);
            break;
        case TValueState::vsStream:
            // A value too large for GetProps is deleted only if its stream opens. If it does not
            // open, it was never readable and is kept.
            if (CanOpenStream(FProp.get(), tag)) result.push_back(tag);
            break;
        case TValueState::vsWithheld:
            break;
        }
    }
    return result;
}

void TMAPIProps::Save() {
    // direct holds copies whose pointers still point into the chained block; streamed points into
    // FSetProps, which stays unchanged during Save.
    std::vector<SPropValue> direct;
    std::vector<const SPropValue*> streamed;
    for (const SPropValue& value : FSetProps) {
        // The test is strictly greater: 8192 bytes go through SetProps, and 10000 bytes (5000 wide
        // characters) go through the stream.
        if (ValueSize(value) > StreamWriteBytes)
            streamed.push_back(&value);
        else
            direct.push_back(value);
    }
    if (!direct.empty()) {
        TMAPIBuffer<SPropProblemArray> problems;
        // Per-property problems are collected and dropped; only a failed call raises.
        CheckMAPIError(FProp->SetProps(ULONG(direct.size()), direct.data(), problems.put()), FProp.get());
    }
    for (const SPropValue* value : streamed)
        WritePropStream(FProp.get(), value->ulPropTag, ValueBytes(*value));
    // Deletes run after every set, so a tag both set and deleted ends up deleted.
    const std::vector<ULONG> deletes = FDeleteProps.empty() ? std::vector<ULONG>() : DeletableProps();
    if (!deletes.empty()) {
        TMAPIBuffer<SPropTagArray> tags = NewTagArray(deletes);
        TMAPIBuffer<SPropProblemArray> problems;
        CheckMAPIError(FProp->DeleteProps(tags.get(), problems.put()), FProp.get());
    }
    // KEEP_OPEN_READWRITE leaves the object usable after saving, for example for EntryIDStr.
    // Nothing queued means no SaveChanges call.
    if (!FSetProps.empty() || !FDeleteProps.empty())
        CheckMAPIError(FProp->SaveChanges(KEEP_OPEN_READWRITE), FProp.get());
}

void ReadTimesAndSubject(IMAPIFolder* Folder, const QByteArray& EntryID, ULONG Tag1, ULONG Tag2,
                         TDateTime (*ToTime)(const SPropValue&), TDateTime& Time1, TDateTime& Time2,
                         QString& Subject) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    // Index 0 is Tag1, 1 is Tag2 and 2 is the subject. A tag of 0 becomes an error entry, and
    // PropToUTC reads it as 0.
    const TItemProps values(message.get(), {Tag1, Tag2, PR_SUBJECT_W});
    Time1 = ToTime(values[0]);
    Time2 = ToTime(values[1]);
    // Cleared first because TryPropToText leaves the target untouched when it returns false.
    Subject.clear();
    // A long subject comes back as an error and is read through its stream.
    TryPropToText(values[2], message.get(), PR_SUBJECT_W, Subject);
}

QString TMAPIProps::EntryIDStr() const {
    SizedSPropTagArray<1> tags;
    tags.aulPropTag[0] = PR_ENTRYID;
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(FProp->GetProps(tags.get(), 0, &count, values.put()), FProp.get());
    // An error entry, such as a missing identifier, gives empty text instead of raising.
    if (count != 1 || PROP_TYPE(values.get()[0].ulPropTag) != PT_BINARY) return QString();
    return BinToHexStr(values.get()[0].Value.bin);
}

// --- Named properties -----------------------------------------------------

namespace {

// An ID below zero makes GetNamedPropTag look the property up by its string name.
constexpr LONG ByName = -1;

// Rows are indexed by the TNamedProperty value, so a row's position must match its enumerator; the
// assert below checks only the count.
const NamedProperty NamedProperties[] = {
    {PSETID_Appointment, 0x820D, nullptr, PT_SYSTIME},       // npAppointmentStart
    {PSETID_Appointment, 0x820E, nullptr, PT_SYSTIME},       // npAppointmentEnd
    {PSETID_Appointment, 0x8215, nullptr, PT_BOOLEAN},       // npAppAllDayEvent
    {PSETID_Appointment, 0x8205, nullptr, PT_LONG},          // npAppBusyStatus
    {PSETID_Appointment, 0x8223, nullptr, PT_BOOLEAN},       // npAppIsRecurring
    {PSETID_Appointment, 0x8216, nullptr, PT_BINARY},        // npAppRecurrenceState
    {PSETID_Appointment, 0x8208, nullptr, PT_UNICODE},       // npAppLocation
    {PSETID_Appointment, 0x825E, nullptr, PT_BINARY},        // npAppTimeZoneStart
    {PSETID_Appointment, 0x825F, nullptr, PT_BINARY},        // npAppTimeZoneEnd
    {PSETID_Task, 0x8104, nullptr, PT_SYSTIME},              // npTaskStartDate
    {PSETID_Task, 0x8105, nullptr, PT_SYSTIME},              // npTaskDueDate
    {PSETID_Task, 0x8101, nullptr, PT_LONG},                 // npTaskStatus
    {PSETID_Task, 0x8102, nullptr, PT_DOUBLE},               // npTaskPercentCompl
    {PSETID_Task, 0x811C, nullptr, PT_BOOLEAN},              // npTaskComplete
    {PSETID_Task, 0x8126, nullptr, PT_BOOLEAN},              // npTaskIsRecurring
    {PSETID_Task, 0x8116, nullptr, PT_BINARY},               // npTaskRecurrenceState
    {PSETID_Task, 0x8109, nullptr, PT_BOOLEAN},              // npTaskRecurrCreated
    {PSETID_Address, 0x8084, nullptr, PT_UNICODE},           // npContactEmail
    {PSETID_Address, 0x8094, nullptr, PT_UNICODE},           // npContactEmail2
    {PSETID_Address, 0x80A4, nullptr, PT_UNICODE},           // npContactEmail3
    {PSETID_Address, 0x8005, nullptr, PT_UNICODE},           // npContactFileAs
    {PSETID_Address, 0x8055, nullptr, PT_MV_BINARY},         // npDistListMembers
    {PSETID_Common, 0x8506, nullptr, PT_BOOLEAN},            // npPrivate
    {PSETID_Common, 0x8503, nullptr, PT_BOOLEAN},            // npReminderSet
    {PSETID_Common, 0x8502, nullptr, PT_SYSTIME},            // npReminderTime
    {PSETID_Common, 0x851E, nullptr, PT_BOOLEAN},            // npReminderPlaySound
    {PSETID_Common, 0x851F, nullptr, PT_UNICODE},            // npReminderSoundFile
    {PSETID_Common, 0x8501, nullptr, PT_LONG},               // npReminderMinBefore
    {PSETID_Log, 0x8706, nullptr, PT_SYSTIME},               // npJournalStart
    {PSETID_Log, 0x8707, nullptr, PT_LONG},                  // npJournalDuration
    {PSETID_Log, 0x8700, nullptr, PT_UNICODE},               // npJournalType
    {PSETID_Note, 0x8B00, nullptr, PT_LONG},                 // npNoteColor
    {PS_PUBLIC_STRINGS, ByName, u"Keywords", PT_MV_UNICODE}, // npCategories
    {PSETID_Address, 0x8045, nullptr, PT_UNICODE},           // npBusinessAddrStreet
    {PSETID_Address, 0x8046, nullptr, PT_UNICODE},           // npBusinessAddrCity
    {PSETID_Address, 0x8047, nullptr, PT_UNICODE},           // npBusinessAddrState
    {PSETID_Address, 0x8048, nullptr, PT_UNICODE},           // npBusinessAddrPostal
    {PSETID_Address, 0x8049, nullptr, PT_UNICODE},           // npBusinessAddrCountry
    {PSETID_Address, 0x8015, nullptr, PT_BOOLEAN},           // npHasPicture
    {PSETID_Common, 0x8514, nullptr, PT_BOOLEAN},            // npSmartNoAttach
    {PSETID_Address, 0x8028, nullptr, PT_MV_LONG},           // npAddressBookProviderEmailList
    {PSETID_Address, 0x8029, nullptr, PT_LONG},              // npAddressBookProviderArrayType
    {PSETID_Address, 0x8062, nullptr, PT_UNICODE},           // npContactIM
    {PSETID_Common, 0x8560, nullptr, PT_SYSTIME},            // npReminderSignalTime
};
static_assert(std::size(NamedProperties) == NamedPropertyCount, "one row for every named property");

} // namespace

// Property must be one of the declared enumerators, since the index is not range-checked.
const NamedProperty& NamedPropertyInfo(TNamedProperty Property) {
    return NamedProperties[static_cast<int>(Property)];
}

ULONG GetNamedPropTag(IMAPIProp* Prop, const GUID& Guid, LONG ID, const QString& Name, ULONG PropType) {
    // Guid and Name are copied into locals because MAPINAMEID takes non-const pointers; both stay
    // alive until GetIDsFromNames returns.
    GUID guid = Guid;
    std::u16string name;
    MAPINAMEID nameID;
    std::memset(&nameID, 0, sizeof(nameID));
    nameID.lpguid = &guid;
    if (ID < 0) {
        name.assign(reinterpret_cast<const char16_t*>(Name.utf16()), size_t(Name.size()));
        nameID.ulKind = MNID_STRING;
        nameID.Kind.lpwstrName = name.data();
    } else {
        nameID.ulKind = MNID_ID;
        nameID.Kind.lID = ID;
    }
    LPMAPINAMEID names[1] = {&nameID};
    TMAPIBuffer<SPropTagArray> tags;
    // MAPI_CREATE asks the store to map a name that has no ID yet. Name is used only when ID is
    // negative.
    CheckMAPIError(Prop->GetIDsFromNames(1, names, MAPI_CREATE, tags.put()), Prop);
    if (tags && tags->cValues >= 1) {
        ULONG tag = tags->aulPropTag[0];
        // The store's tag carries its own type, which is replaced with PropType; an error entry or
        // ID 0 gives 0.
        if (PROP_TYPE(tag) != PT_ERROR && PROP_ID(tag) != 0) return CHANGE_PROP_TYPE(tag, PropType);
    }
    return 0;
}

// Importance minus one, with 1 lifted to 2: 0 gives -1, 1 gives 0 and 2 gives 2. A non-LONG value
// reads as 0.
int ImportanceToPriority(const SPropValue& Value) {
    if (PROP_TYPE(Value.ulPropTag) != PT_LONG) return 0;
    const int priority = Value.Value.l - 1;
    return priority == 1 ? 2 : priority;
}

// -1 and -2 give low and 2 and 3 give high; every other value, including -3, 0 and 1, gives normal
// (1).
int32_t PriorityToImportance(int Priority) {
    if (Priority == -1 || Priority == -2) return 0;
    if (Priority == 2 || Priority == 3) return 2;
    return 1;
}

ULONG ReadableTag(ULONG Tag) {
    return Tag ? Tag : PROP_TAG(PT_ERROR, 0);
}

// A new message has no entry ID until Save calls SaveChanges on it.
TMAPIPtr<IMessage> OpenOrCreateMessage(IMAPIFolder* Folder, const QByteArray& EntryID) {
    if (!EntryID.isEmpty()) return OpenMessage(Folder, EntryID);
    TMAPIPtr<IMessage> message;
    CheckMAPIError(Folder->CreateMessage(&IID_IMessage, 0, message.put()), Folder);
    return message;
}

TItemProps::TItemProps(IMAPIProp* Obj, const std::vector<ULONG>& Tags) {
    // FMissing is a PT_ERROR entry with error code 0, so StateOf treats indices past the answer as
    // withheld, not as missing.
    std::memset(&FMissing, 0, sizeof(FMissing));
    FMissing.ulPropTag = PROP_TAG(PT_ERROR, 0);
    std::vector<ULONG> readable;
    readable.reserve(Tags.size());
    for (const ULONG tag : Tags)
        readable.push_back(ReadableTag(tag));
    TMAPIBuffer<SPropTagArray> tags = NewTagArray(readable);
    // Missing properties come back as PT_ERROR entries with a warning code.
    const HRESULT hr = Obj->GetProps(tags.get(), 0, &FCount, FValues.put());
    if (FAILED(hr)) CheckMAPIError(hr, Obj);
}

TMAPIPtr<IMessage> OpenMessage(IMAPIFolder* Folder, const QByteArray& EntryID) {
    TMAPIPtr<IMessage> message;
    ULONG type = 0;
    QByteArray id = EntryID;
    // EntryID is copied because OpenEntry takes a non-const ENTRYID pointer. The object type it
    // returns is not checked.
    CheckMAPIError(Folder->OpenEntry(ULONG(id.size()), reinterpret_cast<ENTRYID*>(id.data()), &IID_IMessage,
                                     MAPI_BEST_ACCESS, &type, message.putAs<IUnknown>()),
                   Folder);
    return message;
}
