/*
 * Implements the exported MAPI heap and the provider's property-value layer. MAPIAllocateBuffer
 * makes a root block with a mutex-guarded list of child blocks; MAPIAllocateMore hangs children on
 * that root, so one MAPIFreeBuffer of the root releases everything. EncodeValue turns a caller's
 * SPropValue into the stored byte form of a PropVal. FillValue and DecodeValue turn it back,
 * allocating every pointer they hand out as a child of a caller-given root. Text crosses between
 * UTF-8, UTF-16 and Windows-1252. ErrorInfo keeps the last failure so GetLastError can return a
 * MAPIERROR built on the same heap.
 */
#include "core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Exported symbols stay visible when the library is built with hidden default visibility.
#define LMAPI_EXPORT __attribute__((visibility("default")))

// ---- MAPI memory --------------------------------------------------------------
// Every block carries a header. A root block keeps the list of the blocks that
// MAPIAllocateMore chained to it, so one MAPIFreeBuffer of the root frees all.
namespace {
constexpr uint32_t RootMagic = 0x4D415052;  // "MAPR"
constexpr uint32_t ChildMagic = 0x4D415043; // "MAPC"

// Sits directly in front of each body that callers see. Its size is a multiple of 16, so the body
// keeps whatever alignment calloc gives the whole block.
struct alignas(16) BlockHeader {
    uint32_t magic;
    uint32_t pad;
    BlockHeader* root;
    BlockHeader* next; // root: first child; child: next sibling
    std::mutex* lock;  // root only: guards the child list
};
static_assert(sizeof(BlockHeader) % 16 == 0);

// Only valid for pointers returned by the allocators below; the header is found by stepping back
// one header size.
BlockHeader* HeaderOf(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - sizeof(BlockHeader));
}
void* BodyOf(BlockHeader* h) {
    return reinterpret_cast<char*>(h) + sizeof(BlockHeader);
}

// calloc zeroes both header and body, so new buffers always read as zero. It returns null when
// memory runs out.
BlockHeader* NewBlock(size_t size) {
    void* raw = std::calloc(1, sizeof(BlockHeader) + size);
    return static_cast<BlockHeader*>(raw);
}
} // namespace

extern "C" {

// A null lppBuffer is rejected before anything is written; otherwise *lppBuffer is cleared first,
// so it is null on every failure path.
LMAPI_EXPORT SCODE MAPI_STDCALL MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    BlockHeader* h = NewBlock(cbSize);
    if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
    h->magic = RootMagic;
    h->root = h;
    h->next = nullptr;
    // Each root owns its own mutex. On failure the block is released again, so nothing leaks.
    h->lock = new (std::nothrow) std::mutex;
    if (!h->lock) {
        std::free(h);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    *lppBuffer = BodyOf(h);
    return S_OK;
}

// Chaining to a child works too: the child's root pointer is followed, so all blocks land on one
// list.
LMAPI_EXPORT SCODE MAPI_STDCALL MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) {
    if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = nullptr;
    // With no parent, the new block becomes an independent root.
    if (!lpObject) return MAPIAllocateBuffer(cbSize, lppBuffer);
    BlockHeader* owner = HeaderOf(lpObject);
    // The magic check rejects pointers that were not made here or were already freed and had their
    // magic cleared.
    if (owner->magic != RootMagic && owner->magic != ChildMagic) return MAPI_E_INVALID_PARAMETER;
    BlockHeader* root = owner->root;
    BlockHeader* h = NewBlock(cbSize);
    if (!h) return MAPI_E_NOT_ENOUGH_MEMORY;
    h->magic = ChildMagic;
    h->root = root;
    h->lock = nullptr;
    {
        // Children are pushed at the head of the list under the root's lock, so concurrent
        // AllocateMore calls on one root keep the list intact.
        std::lock_guard<std::mutex> guard(*root->lock);
        h->next = root->next;
        root->next = h;
    }
    *lppBuffer = BodyOf(h);
    return S_OK;
}

// Null is accepted and does nothing. A child pointer yields MAPI_E_INVALID_PARAMETER cast to ULONG
// and frees nothing.
LMAPI_EXPORT ULONG MAPI_STDCALL MAPIFreeBuffer(LPVOID lpBuffer) {
    if (!lpBuffer) return 0;
    BlockHeader* h = HeaderOf(lpBuffer);
    // Only a root may be freed; its children go with it.
    if (h->magic != RootMagic) return ULONG(MAPI_E_INVALID_PARAMETER);
    // Walks the child list, saving next before each free, without taking the root lock.
    BlockHeader* child = h->next;
    while (child) {
        BlockHeader* next = child->next;
        child->magic = 0;
        std::free(child);
        child = next;
    }
    // The mutex goes last, after every child that relied on it is gone.
    delete h->lock;
    h->magic = 0;
    std::free(h);
    return 0;
}
}

namespace lmapi {

// ---- text ---------------------------------------------------------------------
std::u16string Utf8ToUtf16(const std::string& s) {
    // Decodes one sequence per step: the lead byte gives the payload bits and the count of
    // continuation bytes. Code points at or above 0x10000 become surrogate pairs.
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A byte that cannot start a sequence, such as a stray continuation byte, becomes one
            // U+FFFD and only that byte is consumed.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        // On a truncated or broken sequence only the lead byte is dropped. The bytes after it are
        // decoded again as their own characters.
        if (bad) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += extra + 1;
        // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 &
        // 0x3FF = 0x200 gives 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate followed by a low one is joined. For example, 0xD83D, 0xDE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600, and the low unit is skipped.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        // Picks the encoding length from the code point. For example, U+00E9 gives 0xC0|3 = 0xC3,
        // then 0x80|0x29 = 0xA9.
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {
// Windows-1252 0x80..0x9F; the rest of the code page equals Latin-1.
const char16_t Cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
} // namespace

// Goes through UTF-16: bytes 0x80..0x9F are mapped through the table, and every other byte keeps
// its own value as a code point.
std::string Cp1252ToUtf8(const std::string& s) {
    std::u16string w;
    w.reserve(s.size());
    for (unsigned char c : s)
        w.push_back(c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c));
    return Utf16ToUtf8(w);
}

// A unit below 0x80 or in 0xA0..0xFF maps to the same byte. Other units are searched for in the
// table, and anything not found becomes '?'.
std::string Utf8ToCp1252(const std::string& s) {
    std::string out;
    for (char16_t c : Utf8ToUtf16(s)) {
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            out.push_back(char(c));
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (Cp1252High[k] == c && c != 0xFFFD) mapped = char(0x80 + k);
        out.push_back(mapped);
    }
    return out;
}

// A null pointer gives an empty string instead of undefined behavior.
std::u16string WStr(const char16_t* p) {
    return p ? std::u16string(p) : std::u16string();
}

// Returns UTF-8 in both cases: wide input when MAPI_UNICODE is set, otherwise Windows-1252 bytes.
// A null argument gives an empty string.
std::string TStrArg(const void* p, ULONG flags) {
    if (!p) return {};
    if (flags & MAPI_UNICODE) return Utf16ToUtf8(WStr(static_cast<const char16_t*>(p)));
    return Cp1252ToUtf8(static_cast<const char*>(p));
}

// ---- values -------------------------------------------------------------------
namespace {
// Writes the value's bytes in host order; the stored format is little-endian only when the host
// is.
template <class T> void Append(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}
// Out-of-range reads return a zero value, but pos still advances. Callers can therefore detect an
// overrun by comparing pos with the size.
template <class T> T Read(const std::string& s, size_t& pos) {
    T v{};
    if (pos + sizeof(T) <= s.size()) std::memcpy(&v, s.data() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}
// Reads a 4-byte length and that many bytes. A length that overruns the data moves pos to the end
// and returns empty, which stops DecodeValue's element loop.
std::string ReadChunk(const std::string& s, size_t& pos) {
    uint32_t n = Read<uint32_t>(s, pos);
    if (pos > s.size() || n > s.size() - pos) {
        pos = s.size();
        return {};
    }
    std::string r = s.substr(pos, n);
    pos += n;
    return r;
}
// Stores UTF-16 code units as raw bytes without a terminator, two bytes per unit.
std::string U16Bytes(const char16_t* p) {
    std::u16string w = WStr(p);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}
// An odd trailing byte is dropped, because the length is rounded down to whole units.
std::u16string BytesU16(const std::string& b) {
    std::u16string w(b.size() / 2, u'\0');
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}
} // namespace

// The multi-valued code uses these sizes to store arrays as raw element bytes.
size_t FixedSize(ULONG type) {
    switch (type) {
    case PT_I2:
    case PT_BOOLEAN:
        return 2;
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
        return 4;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
        return 8;
    case PT_CLSID:
        return 16;
    default:
        return 0;
    }
}

// Returns false for unsupported types or inconsistent pointers. After a false return, out.tag is
// set and out.data may hold a partial encoding.
bool EncodeValue(const SPropValue& v, PropVal& out) {
    out.tag = v.ulPropTag;
    out.data.clear();
    ULONG type = PROP_TYPE(v.ulPropTag);
    std::string& d = out.data;
    switch (type) {
    case PT_I2:
        Append<int16_t>(d, v.Value.i);
        return true;
    case PT_BOOLEAN:
        Append<uint16_t>(d, v.Value.b ? 1 : 0);
        return true;
    case PT_LONG:
        Append<int32_t>(d, v.Value.l);
        return true;
    case PT_R4:
        Append<float>(d, v.Value.flt);
        return true;
    case PT_ERROR:
        Append<int32_t>(d, v.Value.err);
        return true;
    case PT_DOUBLE:
    case PT_APPTIME:
        Append<double>(d, v.Value.dbl);
        return true;
    case PT_CURRENCY:
    case PT_I8:
        Append<int64_t>(d, v.Value.li.QuadPart);
        return true;
    case PT_SYSTIME:
        Append<uint32_t>(d, v.Value.ft.dwLowDateTime);
        Append<uint32_t>(d, v.Value.ft.dwHighDateTime);
        return true;
    case PT_CLSID:
        if (!v.Value.lpguid) return false;
        d.assign(reinterpret_cast<const char*>(v.Value.lpguid), 16);
        return true;
    // A null string pointer is stored as empty. Bytes are kept as given, so PT_STRING8 stays in
    // the caller's code page.
    case PT_STRING8:
        d = v.Value.lpszA ? std::string(v.Value.lpszA) : std::string();
        return true;
    case PT_UNICODE:
        d = U16Bytes(v.Value.lpszW);
        return true;
    // An empty binary with a null pointer is allowed; a non-empty one with a null pointer is not.
    case PT_BINARY:
        if (v.Value.bin.cb && !v.Value.bin.lpb) return false;
        d.assign(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
        return true;
    default:
        break;
    }
    // Reached only for types not handled above. Non-multi-valued ones are unsupported.
    if (!(type & MV_FLAG)) return false;
    ULONG base = type & ~MV_FLAG;
    // Every multi-valued variant starts with a count and a pointer.
    ULONG count = v.Value.MVl.cValues;
    const void* arr = v.Value.MVl.lpl;
    if (count && !arr) return false;
    Append<uint32_t>(d, count);
    size_t fixed = FixedSize(base);
    // Boolean and error arrays are routed away from the raw copy. In the loop they fall into the
    // final branch and return false whenever count is nonzero.
    if (fixed && base != PT_BOOLEAN && base != PT_ERROR) {
        // Layout: the count, then count * size bytes with no per-element lengths. DecodeValue
        // reads the array back from offset 4.
        d.append(static_cast<const char*>(arr), fixed * count);
        return true;
    }
    // Variable-sized elements each get a 4-byte length prefix, the same layout MakeMVBinary and
    // ReadChunk use.
    for (ULONG i = 0; i < count; ++i) {
        std::string e;
        if (base == PT_STRING8) {
            const char* s = v.Value.MVszA.lppszA[i];
            e = s ? s : "";
        } else if (base == PT_UNICODE) {
            e = U16Bytes(v.Value.MVszW.lppszW[i]);
        } else if (base == PT_BINARY) {
            const SBinary& b = v.Value.MVbin.lpbin[i];
            if (b.cb && !b.lpb) return false;
            e.assign(reinterpret_cast<const char*>(b.lpb), b.cb);
        } else {
            return false;
        }
        Append<uint32_t>(d, uint32_t(e.size()));
        d += e;
    }
    return true;
}

namespace {
// AllocMore's size is in bytes. Each copy is chained to root and freed with it; a null result
// means that allocation failed.
char* CopyA(const std::string& s, void* root) {
    char* p = AllocMore<char>(s.size() + 1, root);
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
    }
    return p;
}
char16_t* CopyW(const std::u16string& s, void* root) {
    // (size + 1) * 2 bytes hold the UTF-16 units plus a terminating zero unit.
    char16_t* p = AllocMore<char16_t>((s.size() + 1) * 2, root);
    if (p) {
        std::memcpy(p, s.data(), s.size() * 2);
        p[s.size()] = 0;
    }
    return p;
}
// AllocMore turns a zero size into one byte, so even empty binaries get a non-null pointer when
// allocation succeeds.
BYTE* CopyB(const std::string& s, void* root) {
    BYTE* p = AllocMore<BYTE>(s.size(), root);
    if (p && !s.empty())
        std::memcpy(p, s.data(), s.size()); // NOLINT(bugprone-not-null-terminated-result): bytes, not text
    return p;
}
} // namespace

// dst is zeroed first, so any field the chosen type does not fill is null or zero.
void DecodeValue(const PropVal& v, ULONG requestedTag, SPropValue& dst, void* root) {
    ULONG stored = PROP_TYPE(v.tag);
    ULONG want = PROP_TYPE(requestedTag);
    // PT_UNSPECIFIED asks for the value in its stored type.
    if (want == PT_UNSPECIFIED) want = stored;
    std::memset(&dst, 0, sizeof(dst));
    // The tag keeps the stored property id and carries the type actually handed out.
    dst.ulPropTag = CHANGE_PROP_TYPE(v.tag, want);
    const std::string& d = v.data;
    size_t pos = 0;
    switch (want) {
    case PT_I2:
        dst.Value.i = Read<int16_t>(d, pos);
        return;
    case PT_BOOLEAN:
        dst.Value.b = Read<uint16_t>(d, pos) ? 1 : 0;
        return;
    case PT_LONG:
        dst.Value.l = Read<int32_t>(d, pos);
        return;
    case PT_R4:
        dst.Value.flt = Read<float>(d, pos);
        return;
    case PT_ERROR:
        dst.Value.err = Read<int32_t>(d, pos);
        return;
    case PT_DOUBLE:
    case PT_APPTIME:
        dst.Value.dbl = Read<double>(d, pos);
        return;
    case PT_CURRENCY:
    case PT_I8:
        dst.Value.li.QuadPart = Read<int64_t>(d, pos);
        return;
    case PT_SYSTIME:
        dst.Value.ft.dwLowDateTime = Read<uint32_t>(d, pos);
        dst.Value.ft.dwHighDateTime = Read<uint32_t>(d, pos);
        return;
    case PT_CLSID:
        // Stored data of any length other than 16 is replaced by 16 zero bytes.
        dst.Value.lpguid = reinterpret_cast<GUID*>(CopyB(d.size() == 16 ? d : std::string(16, '\0'), root));
        return;
    case PT_STRING8:
        // Stored UTF-16 is narrowed through UTF-8 to Windows-1252. The reverse direction, below,
        // widens Windows-1252 text.
        dst.Value.lpszA = CopyA(stored == PT_UNICODE ? Utf8ToCp1252(Utf16ToUtf8(BytesU16(d))) : d, root);
        return;
    case PT_UNICODE:
        dst.Value.lpszW = CopyW(stored == PT_STRING8 ? Utf8ToUtf16(Cp1252ToUtf8(d)) : BytesU16(d), root);
        return;
    case PT_BINARY:
        dst.Value.bin.cb = ULONG(d.size());
        dst.Value.bin.lpb = CopyB(d, root);
        return;
    default:
        break;
    }
    ULONG base = want & ~MV_FLAG;
    uint32_t count = Read<uint32_t>(d, pos);
    size_t fixed = FixedSize(base);
    if (fixed && base != PT_BOOLEAN && base != PT_ERROR) {
        // The count is cut down to whole elements present. For example, count 5, size 8 and 28
        // data bytes give (28 - 4) / 8 = 3.
        if (d.size() < 4 + size_t(count) * fixed) count = uint32_t((d.size() - 4) / fixed);
        dst.Value.MVl.cValues = count;
        void* arr = AllocMore<char>(fixed * count, root);
        if (arr && count) std::memcpy(arr, d.data() + 4, fixed * count);
        dst.Value.MVl.lpl = static_cast<LONG*>(arr);
        return;
    }
    std::vector<std::string> items;
    // Stops early when the data ends, so n may be smaller than the stored count.
    for (uint32_t i = 0; i < count && pos < d.size(); ++i)
        items.push_back(ReadChunk(d, pos));
    ULONG n = ULONG(items.size());
    if (base == PT_UNICODE || base == PT_STRING8) {
        // Whether elements are UTF-16 depends on the stored type, not the requested one.
        bool fromWide = (PROP_TYPE(v.tag) & ~MV_FLAG) == PT_UNICODE;
        if (base == PT_UNICODE) {
            auto arr = AllocMore<LPWSTR>(sizeof(LPWSTR) * n, root);
            for (ULONG i = 0; arr && i < n; ++i)
                arr[i] = CopyW(fromWide ? BytesU16(items[i]) : Utf8ToUtf16(Cp1252ToUtf8(items[i])), root);
            dst.Value.MVszW.cValues = n;
            dst.Value.MVszW.lppszW = arr;
        } else {
            auto arr = AllocMore<LPSTR>(sizeof(LPSTR) * n, root);
            for (ULONG i = 0; arr && i < n; ++i)
                arr[i] = CopyA(fromWide ? Utf8ToCp1252(Utf16ToUtf8(BytesU16(items[i]))) : items[i], root);
            dst.Value.MVszA.cValues = n;
            dst.Value.MVszA.lppszA = arr;
        }
        return;
    }
    auto arr = AllocMore<SBinary>(sizeof(SBinary) * n, root);
    for (ULONG i = 0; arr && i < n; ++i) {
        arr[i].cb = ULONG(items[i].size());
        arr[i].lpb = CopyB(items[i], root);
    }
    dst.Value.MVbin.cValues = n;
    dst.Value.MVbin.lpbin = arr;
}

namespace {
// Compatible means identical, unspecified, or both text of the same arity; single-valued and
// multi-valued text never mix.
bool TypesCompatible(ULONG stored, ULONG want) {
    if (want == PT_UNSPECIFIED || want == stored) return true;
    auto text = [](ULONG t) { return t == PT_UNICODE || t == PT_STRING8; };
    auto mvtext = [](ULONG t) { return t == PT_MV_UNICODE || t == PT_MV_STRING8; };
    return (text(stored) && text(want)) || (mvtext(stored) && mvtext(want));
}

// Tests ask for values a store holds but cannot hand over (a damaged item,
// say): LOCALMAPI_UNREADABLE_PROPS lists property ids in hexadecimal,
// separated by commas, that GetProps and tables then give back as
// MAPI_E_CORRUPT_DATA. Read at each call, so a test can set it for a while.
bool Unreadable(ULONG tag) {
    const char* list = std::getenv("LOCALMAPI_UNREADABLE_PROPS");
    if (!list || !*list) return false;
    // Example: "1a,2b" matches ids 0x1A and 0x2B. Parsing stops at the first token that is not
    // hexadecimal.
    for (const char* p = list; *p;) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(p, &end, 16);
        if (end == p) break;
        if (id == PROP_ID(tag)) return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}
} // namespace

// Checks run in order: a missing, mismatched or zero-id property gives MAPI_E_NOT_FOUND, then an
// unreadable one gives MAPI_E_CORRUPT_DATA, then an oversized one gives MAPI_E_NOT_ENOUGH_MEMORY.
// Each error returns false with a PT_ERROR tag.
bool FillValue(const PropMap& props, ULONG requestedTag, SPropValue& dst, void* root) {
    std::memset(&dst, 0, sizeof(dst));
    const PropVal* v = Find(props, requestedTag);
    ULONG want = PROP_TYPE(requestedTag);
    if (!v || !TypesCompatible(PROP_TYPE(v->tag), want) || PROP_ID(requestedTag) == 0) {
        dst.ulPropTag = CHANGE_PROP_TYPE(requestedTag, PT_ERROR);
        dst.Value.err = MAPI_E_NOT_FOUND;
        return false;
    }
    if (Unreadable(requestedTag)) {
        dst.ulPropTag = CHANGE_PROP_TYPE(requestedTag, PT_ERROR);
        dst.Value.err = MAPI_E_CORRUPT_DATA;
        return false;
    }
    ULONG stored = PROP_TYPE(v->tag);
    // Only single-valued text and binary are size-limited; multi-valued values of any size are
    // decoded.
    if ((stored == PT_UNICODE || stored == PT_BINARY || stored == PT_STRING8) &&
        v->data.size() > MaxInlineValue) {
        dst.ulPropTag = CHANGE_PROP_TYPE(requestedTag, PT_ERROR);
        dst.Value.err = MAPI_E_NOT_ENOUGH_MEMORY;
        return false;
    }
    DecodeValue(*v, requestedTag, dst, root);
    return true;
}

// Each builder writes the same layout EncodeValue produces for its type, so Get* and DecodeValue
// can read the result.
PropVal MakeLong(ULONG tag, int32_t v) {
    PropVal p{tag, {}};
    Append<int32_t>(p.data, v);
    return p;
}
PropVal MakeBool(ULONG tag, bool v) {
    PropVal p{tag, {}};
    Append<uint16_t>(p.data, v ? 1 : 0);
    return p;
}
PropVal MakeBinary(ULONG tag, const std::string& bytes) {
    return PropVal{tag, bytes};
}
PropVal MakeUnicode(ULONG tag, const std::u16string& s) {
    return PropVal{tag, std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2)};
}
PropVal MakeUnicode8(ULONG tag, const std::string& utf8) {
    return MakeUnicode(tag, Utf8ToUtf16(utf8));
}
// One 8-byte write; on a little-endian host it matches EncodeValue's low-then-high halves.
PropVal MakeTime(ULONG tag, uint64_t ft) {
    PropVal p{tag, {}};
    Append<uint64_t>(p.data, ft);
    return p;
}
// Writes the count, then a length-prefixed chunk per element.
PropVal MakeMVBinary(ULONG tag, const std::vector<std::string>& values) {
    PropVal p{tag, {}};
    Append<uint32_t>(p.data, uint32_t(values.size()));
    for (const auto& v : values) {
        Append<uint32_t>(p.data, uint32_t(v.size()));
        p.data += v;
    }
    return p;
}
// Keyed by property id, so a new value replaces any old one with that id, whatever its type.
void Put(PropMap& m, const PropVal& v) {
    m[PROP_ID(v.tag)] = v;
}
// Values up to 0xFFFF are taken as ids and larger ones as full tags. For example, 0x12340003 and
// 0x1234 find the same entry.
const PropVal* Find(const PropMap& m, ULONG tagOrId) {
    ULONG id = tagOrId > 0xFFFF ? PROP_ID(tagOrId) : tagOrId;
    auto it = m.find(id);
    return it == m.end() ? nullptr : &it->second;
}
// Single-byte text is converted from Windows-1252. Any other type gives an empty string.
std::u16string GetUnicode(const PropMap& m, ULONG tag) {
    const PropVal* v = Find(m, tag);
    if (!v) return {};
    if (PROP_TYPE(v->tag) == PT_UNICODE) return BytesU16(v->data);
    if (PROP_TYPE(v->tag) == PT_STRING8) return Utf8ToUtf16(Cp1252ToUtf8(v->data));
    return {};
}
std::string GetBinary(const PropMap& m, ULONG tag) {
    const PropVal* v = Find(m, tag);
    return v && PROP_TYPE(v->tag) == PT_BINARY ? v->data : std::string();
}
// These getters return the default when the value is missing or has another type; they never
// convert.
bool GetBool(const PropMap& m, ULONG tag) {
    const PropVal* v = Find(m, tag);
    size_t pos = 0;
    return v && PROP_TYPE(v->tag) == PT_BOOLEAN && Read<uint16_t>(v->data, pos) != 0;
}
int32_t GetLong(const PropMap& m, ULONG tag, int32_t def) {
    const PropVal* v = Find(m, tag);
    size_t pos = 0;
    return v && PROP_TYPE(v->tag) == PT_LONG ? Read<int32_t>(v->data, pos) : def;
}
uint64_t GetTime(const PropMap& m, ULONG tag) {
    const PropVal* v = Find(m, tag);
    size_t pos = 0;
    return v && PROP_TYPE(v->tag) == PT_SYSTIME ? Read<uint64_t>(v->data, pos) : 0;
}
uint64_t NowFileTime() {
    using namespace std::chrono;
    // 100-ns ticks between 1601-01-01 and 1970-01-01.
    constexpr uint64_t EpochDiff = 116444736000000000ULL;
    auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Nanoseconds are truncated to 100-ns ticks before the offset is added.
    return EpochDiff + uint64_t(ns / 100);
}

// Room is reserved for one more tag than cValues reports. Returns null on allocation failure; the
// caller frees the array with MAPIFreeBuffer.
LPSPropTagArray AllocTagArray(const std::vector<ULONG>& tags) {
    void* p = nullptr;
    if (MAPIAllocateBuffer(ULONG(CbNewSPropTagArray(ULONG(tags.size()) + 1)), &p) != S_OK) return nullptr;
    auto* a = static_cast<LPSPropTagArray>(p);
    a->cValues = ULONG(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        a->aulPropTag[i] = tags[i];
    return a;
}

// ---- errors -------------------------------------------------------------------
std::string ErrorName(HRESULT hr) {
    struct Name {
        HRESULT hr;
        const char* text;
    };
    static const Name names[] = {
        {MAPI_E_CALL_FAILED, "the call failed"},
        {MAPI_E_NOT_ENOUGH_MEMORY, "not enough memory"},
        {MAPI_E_INVALID_PARAMETER, "an invalid parameter was passed"},
        {MAPI_E_INTERFACE_NOT_SUPPORTED, "the interface is not supported"},
        {MAPI_E_NO_ACCESS, "access denied"},
        {MAPI_E_NO_SUPPORT, "the operation is not supported by the local provider"},
        {MAPI_E_INVALID_ENTRYID, "the entry identifier is not valid"},
        {MAPI_E_NOT_FOUND, "the object was not found"},
        {MAPI_E_LOGON_FAILED, "the logon failed"},
        {MAPI_E_USER_CANCEL, "cancelled by the user"},
        {MAPI_E_CORRUPT_STORE, "the message store is corrupt or not a store of the local provider"},
        {MAPI_E_CORRUPT_DATA, "the data is corrupt"},
        {MAPI_E_COLLISION, "an object of that name exists already"},
        {MAPI_E_HAS_FOLDERS, "the folder has subfolders"},
        {MAPI_E_HAS_MESSAGES, "the folder has messages"},
        {MAPI_E_DISK_ERROR, "the store file could not be written"},
        {MAPI_E_NOT_INITIALIZED, "MAPI is not initialized"},
        {MAPI_E_UNCONFIGURED, "the message service is not configured"},
        {MAPI_E_OBJECT_DELETED, "the object has been deleted"},
        {MAPI_E_BAD_CHARWIDTH, "bad character width"},
        {MAPI_E_UNKNOWN_FLAGS, "unknown flags"},
        {MAPI_E_COMPUTED, "the property is computed and cannot be changed"},
    };
    // A linear search over the table; the first matching code wins.
    for (const auto& n : names)
        if (n.hr == hr) return n.text;
    // An unlisted code is printed as eight uppercase hex digits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "MAPI error %08X", unsigned(hr));
    return buf;
}

// Returns hr unchanged, so a caller can record the failure and return it in one statement.
HRESULT ErrorInfo::fail(HRESULT hr, const std::string& text) {
    FLastCode = hr;
    FLastText = text;
    return hr;
}

HRESULT ErrorInfo::lastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) const {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    // The recorded text is used only when it belongs to the asked-for code. Any other code gets
    // the generic name.
    std::string text = hr == FLastCode && !FLastText.empty() ? FLastText : ErrorName(hr);
    std::string component = "localmapi";
    void* p = nullptr;
    if (MAPIAllocateBuffer(sizeof(MAPIERROR), &p) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* e = static_cast<LPMAPIERROR>(p);
    std::memset(e, 0, sizeof(*e));
    e->ulVersion = MAPI_ERROR_VERSION;
    e->ulLowLevelError = ULONG(hr);
    // Both strings are chained to e, so one MAPIFreeBuffer of the record frees them too.
    if (flags & MAPI_UNICODE) {
        e->lpszError = reinterpret_cast<LPTSTR>(CopyW(Utf8ToUtf16(text), e));
        e->lpszComponent = reinterpret_cast<LPTSTR>(CopyW(Utf8ToUtf16(component), e));
    } else {
        e->lpszError = CopyA(Utf8ToCp1252(text), e);
        e->lpszComponent = CopyA(component, e);
    }
    *out = e;
    return S_OK;
}

} // namespace lmapi
