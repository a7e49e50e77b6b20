// localmapi: the admin tool of the local MAPI provider. It prepares and shows
// store files and profiles, working through the provider's own objects.

#include "objects.h"
#include "profiles.h"
#include "putinput.h"
#include "storedb.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lmapi;

namespace {

using Failure = PutInputError;

// Owns one MAPI-allocated pointer and hands it to MAPIFreeBuffer when the scope ends, also when
// Check throws. A row set's per-row property arrays are not covered and are freed by the callers.
template <class T> struct Buffer {
    T* p = nullptr;
    ~Buffer() { MAPIFreeBuffer(p); }
};

// Returns quietly on success. On failure it asks obj for its last error through the first of four
// interfaces it answers to, and throws with the code as eight hex digits. For example, hr
// 0x80004005 while opening gives "opening entry X failed (MAPI error 80004005)", followed by ":
// text" when a detail was found.
void Check(HRESULT hr, IUnknown* obj, const std::string& what) {
    if (!FAILED(hr)) return;
    std::string detail;
    // Generic so that one body serves all four interfaces: GetLastError is a member of each of
    // them but not of IUnknown. The message is converted from CP1252 to UTF-8.
    auto fromProp = [&](auto* o) {
        LPMAPIERROR err = nullptr;
        if (o && o->GetLastError(hr, 0, &err) == S_OK && err && err->lpszError)
            detail = Cp1252ToUtf8(err->lpszError);
        MAPIFreeBuffer(err);
    };
    if (obj) {
        void* p = nullptr;
        // Each successful QueryInterface is paired with a Release right after the detail is read.
        if (obj->QueryInterface(IID_IMAPIProp, &p) == S_OK) {
            fromProp(static_cast<IMAPIProp*>(p));
            static_cast<IUnknown*>(p)->Release();
        } else if (obj->QueryInterface(IID_IMAPITable, &p) == S_OK) {
            fromProp(static_cast<IMAPITable*>(p));
            static_cast<IUnknown*>(p)->Release();
        } else if (obj->QueryInterface(IID_IMsgServiceAdmin, &p) == S_OK) {
            fromProp(static_cast<IMsgServiceAdmin*>(p));
            static_cast<IUnknown*>(p)->Release();
        } else if (obj->QueryInterface(IID_IProfAdmin, &p) == S_OK) {
            fromProp(static_cast<IProfAdmin*>(p));
            static_cast<IUnknown*>(p)->Release();
        }
    }
    char code[16];
    std::snprintf(code, sizeof code, "%08X", unsigned(hr));
    throw Failure(what + " failed (MAPI error " + code + ")" + (detail.empty() ? "" : ": " + detail));
}

std::string Hex(const void* data, size_t n) {
    return HexOf(std::string(static_cast<const char*>(data), n));
}

constexpr int64_t EpochDiffSecs = 11644473600LL;

// Takes the 100-ns ticks of the FILETIME epoch, divides them down to whole seconds (dropping
// fractions) and shifts them to the Unix epoch. For example, ticks 116444736000000000 give
// 11644473600 seconds and so secs 0. A time gmtime_r cannot represent prints as all zeros.
std::string IsoTime(const FILETIME& ft) {
    uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    time_t secs = time_t(int64_t(ticks / 10000000ULL) - EpochDiffSecs);
    struct tm tmv;
    if (!gmtime_r(&secs, &tmv)) return "0000-00-00T00:00:00Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

// Escapes backslash, CR, LF and tab so that each value stays on one tab-separated output line. ';'
// is escaped only for multi-valued elements, which ValueText joins with ';'. For example, "a;b"
// becomes "a\;b" inside a list.
std::string EscapeText(const std::string& s, bool multi) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case ';':
            out += multi ? "\\;" : ";";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Upper-case hex with braces. The first three fields print as whole numbers, and the last eight
// bytes print in array order.
std::string GuidText(const GUID& g) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Floats print with 9 and doubles with 17 significant digits, enough for the text to read back to
// the same value. Currency prints as its raw 64-bit integer. Types not listed print as an empty
// string.
std::string ScalarText(ULONG type, const _PV& v) {
    char buf[64];
    switch (type) {
    case PT_I2:
        return std::to_string(v.i);
    case PT_LONG:
        return std::to_string(v.l);
    case PT_BOOLEAN:
        return v.b ? "1" : "0";
    case PT_R4:
        std::snprintf(buf, sizeof buf, "%.9g", double(v.flt));
        return buf;
    case PT_DOUBLE:
    case PT_APPTIME:
        std::snprintf(buf, sizeof buf, "%.17g", v.dbl);
        return buf;
    case PT_CURRENCY:
    case PT_I8:
        return std::to_string(v.li.QuadPart);
    case PT_SYSTIME:
        return IsoTime(v.ft);
    case PT_ERROR:
        std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v.err));
        return buf;
    case PT_STRING8:
        return EscapeText(Cp1252ToUtf8(v.lpszA ? v.lpszA : ""), false);
    case PT_UNICODE:
        return EscapeText(Utf16ToUtf8(WStr(v.lpszW)), false);
    case PT_BINARY:
        return Hex(v.bin.lpb, v.bin.cb);
    case PT_CLSID:
        return v.lpguid ? GuidText(*v.lpguid) : "";
    default:
        return "";
    }
}

// Multi-valued properties are joined with ';'. For example, a multi-valued long holding 1, 2 and 3
// prints "1;2;3". String elements are escaped in list mode and skip ScalarText. Other elements are
// first copied into a scalar union e, so ScalarText formats them like single values.
std::string ValueText(const SPropValue& p) {
    ULONG type = PROP_TYPE(p.ulPropTag);
    if (!(type & MV_FLAG)) return ScalarText(type, p.Value);
    ULONG base = type & ~MV_FLAG;
    std::string out;
    for (ULONG i = 0; i < p.Value.MVl.cValues; ++i) {
        if (i) out += ';';
        _PV e{};
        switch (base) {
        case PT_BINARY:
            e.bin = p.Value.MVbin.lpbin[i];
            break;
        case PT_STRING8:
            out += EscapeText(Cp1252ToUtf8(p.Value.MVszA.lppszA[i] ? p.Value.MVszA.lppszA[i] : ""), true);
            continue;
        case PT_UNICODE:
            out += EscapeText(Utf16ToUtf8(WStr(p.Value.MVszW.lppszW[i])), true);
            continue;
        default:
            // Fixed-size elements lie one after another at their own size.
            if (const size_t size = FixedSize(base)) {
                // The i-th element starts i times FixedSize bytes into the array. A CLSID element
                // is pointed to in place instead of copied, because the scalar form holds a GUID
                // pointer.
                const auto* at = reinterpret_cast<const char*>(p.Value.MVl.lpl) + i * size;
                if (base == PT_CLSID)
                    e.lpguid = reinterpret_cast<LPGUID>(const_cast<char*>(at));
                else
                    std::memcpy(&e, at, size);
            }
        }
        out += ScalarText(base, e);
    }
    return out;
}

// Relative paths are joined to the working directory, so a path passed to the store or written
// into a profile does not depend on where the tool ran. If getcwd fails, the path is returned
// unchanged.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// ---- opening things ---------------------------------------------------------------
struct OpenedStore {
    // Holds the store's COM reference. db is the StoreDb behind the same store, used for calls
    // made outside MAPI, as touch does.
    ComPtr<IMsgStore> store;
    std::shared_ptr<StoreDb> db;
};

// OpenStore's error text is appended to the thrown message together with the hex code.
void OpenStoreFile(const std::string& file, OpenedStore& out) {
    std::string error;
    LPMDB mdb = nullptr;
    HRESULT hr = OpenStore(Absolute(file), u"", &mdb, error);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", unsigned(hr));
        throw Failure("cannot open the store (MAPI error " + std::string(code) + "): " + error);
    }
    out.store.reset(mdb);
    out.db = StoreDbOf(mdb);
}

// The hex text is decoded to the raw entry id bytes. The returned IUnknown pointer is stored as T
// because OpenEntry was asked for the interface iid.
template <class T>
void OpenEntryHex(IMsgStore* store, const std::string& hex, const IID& iid, ComPtr<T>& out, ULONG flags) {
    std::string id = FromHex(hex);
    LPUNKNOWN unk = nullptr;
    ULONG type = 0;
    Check(
        store->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &iid, flags, &type, &unk),
        store, "opening entry " + hex);
    out.reset(static_cast<T*>(static_cast<void*>(unk)));
}

// The type is tested because a missing property comes back as a PT_ERROR value rather than as a
// failed call.
std::string EntryIdOf(IMAPIProp* obj) {
    SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
    ULONG n = 0;
    Buffer<SPropValue> v;
    Check(obj->GetProps(tags.get(), 0, &n, &v.p), obj, "reading the entry id");
    if (PROP_TYPE(v.p[0].ulPropTag) != PT_BINARY) throw Failure("the object has no entry id");
    return Hex(v.p[0].Value.bin.lpb, v.p[0].Value.bin.cb);
}

struct FolderRow {
    std::string entryId;
    std::string containerClass;
    int32_t count = 0;
    std::string name;
};

// Depth-first and pre-order: each folder's row is pushed before the rows of its subfolders. The
// hierarchy table is asked for direct children only, and the recursion does the descent. Column
// indexes 0 to 3 follow the SetColumns order.
void WalkFolders(IMAPIFolder* folder, std::vector<FolderRow>& out) {
    ComPtr<IMAPITable> table;
    Check(folder->GetHierarchyTable(0, table.put()), folder, "reading the folder hierarchy");
    SizedSPropTagArray<4> cols{4, {PR_ENTRYID, PR_CONTAINER_CLASS_W, PR_CONTENT_COUNT, PR_DISPLAY_NAME_W}};
    Check(table->SetColumns(cols.get(), 0), table.p, "SetColumns");
    Buffer<SRowSet> rows;
    Check(table->QueryRows(0x7FFFFFFF, 0, &rows.p), table.p, "QueryRows");
    for (ULONG i = 0; i < rows.p->cRows; ++i) {
        const SPropValue* v = rows.p->aRow[i].lpProps;
        FolderRow r;
        r.entryId = Hex(v[0].Value.bin.lpb, v[0].Value.bin.cb);
        if (PROP_TYPE(v[1].ulPropTag) == PT_UNICODE) r.containerClass = Utf16ToUtf8(WStr(v[1].Value.lpszW));
        r.count = PROP_TYPE(v[2].ulPropTag) == PT_LONG ? v[2].Value.l : 0;
        if (PROP_TYPE(v[3].ulPropTag) == PT_UNICODE) r.name = Utf16ToUtf8(WStr(v[3].Value.lpszW));
        out.push_back(r);
        ComPtr<IMAPIFolder> child;
        // Copied into a string because OpenEntry takes a non-const entry id pointer.
        std::string id(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
        LPUNKNOWN unk = nullptr;
        ULONG type = 0;
        Check(folder->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), &IID_IMAPIFolder,
                                MAPI_BEST_ACCESS, &type, &unk),
              folder, "opening folder " + r.name);
        child.reset(static_cast<IMAPIFolder*>(static_cast<void*>(unk)));
        WalkFolders(child.p, out);
    }
    // The row set's own buffer is freed by Buffer, but each row's property array must be freed
    // here.
    for (ULONG i = 0; i < rows.p->cRows; ++i)
        MAPIFreeBuffer(rows.p->aRow[i].lpProps);
}

// The root comes first, followed by the whole tree in WalkFolders order. The GetProps result is
// not checked, only whether values came back, and the indexes follow the tag order.
std::vector<FolderRow> AllFolders(IMsgStore* store) {
    ComPtr<IMAPIFolder> root;
    LPUNKNOWN unk = nullptr;
    ULONG type = 0;
    Check(store->OpenEntry(0, nullptr, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, &unk), store,
          "opening the root folder");
    root.reset(static_cast<IMAPIFolder*>(static_cast<void*>(unk)));
    std::vector<FolderRow> out;
    PropMap dummy;
    FolderRow r;
    r.entryId = EntryIdOf(root.p);
    SizedSPropTagArray<3> tags{3, {PR_CONTAINER_CLASS_W, PR_CONTENT_COUNT, PR_DISPLAY_NAME_W}};
    ULONG n = 0;
    Buffer<SPropValue> v;
    root->GetProps(tags.get(), MAPI_UNICODE, &n, &v.p);
    if (v.p) {
        if (PROP_TYPE(v.p[0].ulPropTag) == PT_UNICODE)
            r.containerClass = Utf16ToUtf8(WStr(v.p[0].Value.lpszW));
        r.count = PROP_TYPE(v.p[1].ulPropTag) == PT_LONG ? v.p[1].Value.l : 0;
        if (PROP_TYPE(v.p[2].ulPropTag) == PT_UNICODE) r.name = Utf16ToUtf8(WStr(v.p[2].Value.lpszW));
    }
    out.push_back(r);
    WalkFolders(root.p, out);
    return out;
}

// Names are compared exactly. With duplicate names, the first one in pre-order wins.
void OpenFolderByName(IMsgStore* store, const std::string& name, ComPtr<IMAPIFolder>& out) {
    for (const auto& f : AllFolders(store))
        if (f.name == name) {
            OpenEntryHex(store, f.entryId, IID_IMAPIFolder, out, MAPI_BEST_ACCESS);
            return;
        }
    throw Failure("no folder named \"" + name + "\"");
}

// Ids below 0x8000 print as the plain hex tag, so 0x12340003 prints "0x12340003". Named ids print
// as GUID, then the numeric id or the string name, then the type name. A lookup that fails falls
// back to the hex tag.
std::string TagText(IMAPIProp* obj, ULONG tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(tag));
    if (PROP_ID(tag) < 0x8000) return buf;
    SizedSPropTagArray<1> one{1, {tag}};
    LPSPropTagArray tags = one.get();
    ULONG n = 0;
    LPMAPINAMEID* names = nullptr;
    if (FAILED(obj->GetNamesFromIDs(&tags, nullptr, 0, &n, &names)) || !names || n != 1 || !names[0]) {
        MAPIFreeBuffer(names);
        return buf;
    }
    std::string out = GuidText(*names[0]->lpguid) + ":";
    if (names[0]->ulKind == MNID_ID) {
        char lid[16];
        std::snprintf(lid, sizeof lid, "0x%04X", unsigned(names[0]->Kind.lID));
        out += lid;
    } else {
        out += Utf16ToUtf8(WStr(names[0]->Kind.lpwstrName));
    }
    MAPIFreeBuffer(names);
    return out + ":" + TypeToName(PROP_TYPE(tag));
}

// ---- commands ---------------------------------------------------------------------
int CmdNewStore(const std::string& file) {
    std::string error;
    std::string base = BaseName(file);
    size_t dot = base.rfind('.');
    HRESULT hr =
        StoreDb::create(file, dot == std::string::npos || dot == 0 ? base : base.substr(0, dot), error);
    if (FAILED(hr)) throw Failure(error);
    return 0;
}

int CmdImportPst(const std::string& pst, const std::string& file) {
    std::string error;
    HRESULT hr = StoreDb::importPst(Absolute(pst), Absolute(file), error);
    if (FAILED(hr)) throw Failure(error);
    return 0;
}

int CmdFolders(const std::string& file) {
    OpenedStore s;
    OpenStoreFile(file, s);
    for (const auto& f : AllFolders(s.store.p))
        std::cout << f.entryId << '\t' << f.containerClass << '\t' << f.count << '\t'
                  << EscapeText(f.name, false) << '\n';
    return 0;
}

// Each row's properties are freed as soon as its line is printed.
int CmdItems(const std::string& file, const std::string& folderName) {
    OpenedStore s;
    OpenStoreFile(file, s);
    ComPtr<IMAPIFolder> folder;
    OpenFolderByName(s.store.p, folderName, folder);
    ComPtr<IMAPITable> table;
    Check(folder->GetContentsTable(0, table.put()), folder.p, "reading the folder contents");
    SizedSPropTagArray<3> cols{3, {PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_LAST_MODIFICATION_TIME}};
    Check(table->SetColumns(cols.get(), 0), table.p, "SetColumns");
    Buffer<SRowSet> rows;
    Check(table->QueryRows(0x7FFFFFFF, 0, &rows.p), table.p, "QueryRows");
    for (ULONG i = 0; i < rows.p->cRows; ++i) {
        const SPropValue* v = rows.p->aRow[i].lpProps;
        std::cout << Hex(v[0].Value.bin.lpb, v[0].Value.bin.cb) << '\t'
                  << (PROP_TYPE(v[1].ulPropTag) == PT_UNICODE
                          ? EscapeText(Utf16ToUtf8(WStr(v[1].Value.lpszW)), false)
                          : "")
                  << '\t' << (PROP_TYPE(v[2].ulPropTag) == PT_SYSTIME ? IsoTime(v[2].Value.ft) : "") << '\n';
        MAPIFreeBuffer(rows.p->aRow[i].lpProps);
    }
    rows.p->cRows = 0;
    return 0;
}

// Reads in 64 KiB chunks until Read stops returning S_OK or returns zero bytes.
std::string ReadWhole(IMAPIProp* obj, ULONG tag) {
    ComPtr<IUnknown> unk;
    Check(obj->OpenProperty(tag, &IID_IStream, 0, 0, unk.put()), obj, "opening a property stream");
    auto* stream = static_cast<IStream*>(static_cast<void*>(unk.p));
    std::string data;
    char buf[65536];
    ULONG got = 0;
    while (stream->Read(buf, sizeof buf, &got) == S_OK && got > 0)
        data.append(buf, got);
    return data;
}

// Tags are sorted numerically so the output order is stable. Each property is read on its own, so
// one oversized value affects only its own line. A PT_ERROR value of MAPI_E_NOT_ENOUGH_MEMORY
// switches that property to a stream read.
int CmdDump(const std::string& file, const std::string& entryId) {
    OpenedStore s;
    OpenStoreFile(file, s);
    ComPtr<IMAPIProp> obj;
    OpenEntryHex(s.store.p, entryId, IID_IMAPIProp, obj, 0);
    Buffer<SPropTagArray> tags;
    Check(obj->GetPropList(MAPI_UNICODE, &tags.p), obj.p, "listing the properties");
    std::vector<ULONG> sorted(tags.p->aulPropTag, tags.p->aulPropTag + tags.p->cValues);
    std::sort(sorted.begin(), sorted.end());
    for (ULONG tag : sorted) {
        SizedSPropTagArray<1> one{1, {tag}};
        ULONG n = 0;
        Buffer<SPropValue> v;
        Check(obj->GetProps(one.get(), MAPI_UNICODE, &n, &v.p), obj.p, "reading a property");
        std::string value;
        if (PROP_TYPE(v.p[0].ulPropTag) == PT_ERROR && v.p[0].Value.err == MAPI_E_NOT_ENOUGH_MEMORY) {
            // Too large for GetProps: read it as a stream.
            std::string data = ReadWhole(obj.p, tag);
            if (PROP_TYPE(tag) == PT_UNICODE) {
                // Stream bytes are taken as UTF-16 code units two at a time, so an odd last byte
                // is dropped: 7 bytes give 3 units.
                std::u16string w(data.size() / 2, u'\0');
                std::memcpy(w.data(), data.data(), w.size() * 2);
                value = EscapeText(Utf16ToUtf8(w), false);
            } else if (PROP_TYPE(tag) == PT_STRING8) {
                value = EscapeText(Cp1252ToUtf8(data), false);
            } else {
                value = HexOf(data);
            }
        } else {
            value = ValueText(v.p[0]);
        }
        std::cout << TagText(obj.p, tag) << '\t' << value << '\n';
    }
    return 0;
}

// Without an entry id, a new message is created in the named folder. With one, that message is
// opened and the folder name is not used.
int CmdPut(const std::string& file, const std::string& folderName, const std::string& entryId) {
    OpenedStore s;
    OpenStoreFile(file, s);
    ComPtr<IMessage> msg;
    if (entryId.empty()) {
        ComPtr<IMAPIFolder> folder;
        OpenFolderByName(s.store.p, folderName, folder);
        Check(folder->CreateMessage(&IID_IMessage, 0, msg.put()), folder.p, "creating a message");
    } else {
        OpenEntryHex(s.store.p, entryId, IID_IMessage, msg, MAPI_BEST_ACCESS);
    }
    PutInput input;
    ParsePutInput(
        std::cin,
        [&](MAPINAMEID& name, const std::string& text) {
            LPMAPINAMEID list[1] = {&name};
            Buffer<SPropTagArray> tags;
            Check(msg->GetIDsFromNames(1, list, MAPI_CREATE, &tags.p), msg.p, "registering " + text);
            return tags.p->aulPropTag[0];
        },
        input);
    std::vector<SPropValue>& values = input.values;
    if (!values.empty()) {
        LPSPropProblemArray problems = nullptr;
        Check(msg->SetProps(ULONG(values.size()), values.data(), &problems), msg.p, "setting the properties");
        // Properties the message refused are reported as a warning on standard error; the command
        // still saves and succeeds.
        if (problems) {
            std::string bad;
            for (ULONG i = 0; i < problems->cProblem; ++i) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " 0x%08X", unsigned(problems->aProblem[i].ulPropTag));
                bad += buf;
            }
            MAPIFreeBuffer(problems);
            std::cerr << "localmapi: properties not set (computed or invalid):" << bad << '\n';
        }
    }
    // KEEP_OPEN_READWRITE keeps the message usable after the save, so its entry id can still be
    // read on the next line.
    Check(msg->SaveChanges(KEEP_OPEN_READWRITE), msg.p, "saving the message");
    std::cout << EntryIdOf(msg.p) << '\n';
    return 0;
}

// The message is opened read-only only to learn its parent folder, and the delete then goes
// through that folder.
int CmdDelete(const std::string& file, const std::string& entryId) {
    OpenedStore s;
    OpenStoreFile(file, s);
    ComPtr<IMessage> msg;
    OpenEntryHex(s.store.p, entryId, IID_IMessage, msg, 0);
    SizedSPropTagArray<1> tags{1, {PR_PARENT_ENTRYID}};
    ULONG n = 0;
    Buffer<SPropValue> v;
    Check(msg->GetProps(tags.get(), 0, &n, &v.p), msg.p, "reading the parent folder");
    ComPtr<IMAPIFolder> folder;
    OpenEntryHex(s.store.p, Hex(v.p[0].Value.bin.lpb, v.p[0].Value.bin.cb), IID_IMAPIFolder, folder,
                 MAPI_BEST_ACCESS);
    std::string id = FromHex(entryId);
    SBinary bin{ULONG(id.size()), reinterpret_cast<LPBYTE>(id.data())};
    ENTRYLIST list{1, &bin};
    HRESULT hr = folder->DeleteMessages(&list, 0, nullptr, 0);
    Check(hr, folder.p, "deleting the message");
    // Check throws only on FAILED. A partial-completion warning from DeleteMessages is turned into
    // a failure here.
    if (hr != S_OK) throw Failure("the message was not deleted");
    return 0;
}

// Works on the StoreDb directly, with no MAPI objects involved, so the error text comes from
// lastError.
int CmdTouch(const std::string& file, const std::string& entryId, const std::string& time) {
    OpenedStore s;
    OpenStoreFile(file, s);
    std::string id = FromHex(entryId);
    uint32_t num = 0;
    if (!s.db->parseEntryId(id.data(), ULONG(id.size()), num))
        throw Failure("not an entry id of this store: " + entryId);
    HRESULT hr = s.db->touchMessage(num, ParseIsoTime(time));
    if (FAILED(hr)) throw Failure(s.db->lastError());
    return 0;
}

int CmdProfiles() {
    std::vector<ProfileEntry> profiles;
    std::string error;
    if (!LoadProfiles(profiles, error)) throw Failure(error);
    for (const auto& p : profiles)
        std::cout << EscapeText(p.name, false) << (p.isDefault ? "\tdefault" : "") << '\n';
    return 0;
}

// Profile names go to the 8-bit profile calls in CP1252. The default is set only after the profile
// was created.
int CmdProfileAdd(const std::string& name, bool makeDefault) {
    ComPtr<IProfAdmin> admin;
    Check(NewProfAdmin(admin.put()), nullptr, "opening the profile administration");
    std::string n8 = Utf8ToCp1252(name);
    Check(admin->CreateProfile(n8.data(), nullptr, 0, 0), admin.p, "creating the profile");
    if (makeDefault) Check(admin->SetDefaultProfile(n8.data(), 0), admin.p, "making the profile the default");
    return 0;
}

int CmdProfileDelete(const std::string& name) {
    ComPtr<IProfAdmin> admin;
    Check(NewProfAdmin(admin.put()), nullptr, "opening the profile administration");
    std::string n8 = Utf8ToCp1252(name);
    Check(admin->DeleteProfile(n8.data(), 0), admin.p, "deleting the profile");
    return 0;
}

int CmdStoreAdd(const std::string& profile, const std::string& file, const std::string& displayName) {
    ComPtr<IProfAdmin> admin;
    Check(NewProfAdmin(admin.put()), nullptr, "opening the profile administration");
    ComPtr<IMsgServiceAdmin> services;
    std::string p8 = Utf8ToCp1252(profile);
    Check(admin->AdminServices(p8.data(), nullptr, 0, 0, services.put()), admin.p, "opening the profile");
    char service[] = "MSUPST MS";
    Check(services->CreateMsgService(service, nullptr, 0, 0), services.p, "adding the store service");
    ComPtr<IMAPITable> table;
    Check(services->GetMsgServiceTable(0, table.put()), services.p, "reading the services");
    SizedSPropTagArray<1> cols{1, {PR_SERVICE_UID}};
    Check(table->SetColumns(cols.get(), 0), table.p, "SetColumns");
    Buffer<SRowSet> rows;
    Check(table->QueryRows(0x7FFFFFFF, 0, &rows.p), table.p, "QueryRows");
    if (rows.p->cRows == 0) throw Failure("the new service is missing");
    // The last row of the service table is taken as the service just added, and its first 16 bytes
    // are used as the service uid.
    std::string uid(reinterpret_cast<const char*>(rows.p->aRow[rows.p->cRows - 1].lpProps[0].Value.bin.lpb),
                    16);
    for (ULONG i = 0; i < rows.p->cRows; ++i)
        MAPIFreeBuffer(rows.p->aRow[i].lpProps);
    rows.p->cRows = 0;
    std::u16string path = Utf8ToUtf16(Absolute(file));
    std::u16string name = Utf8ToUtf16(displayName);
    SPropValue props[2];
    std::memset(props, 0, sizeof props);
    props[0].ulPropTag = PR_PST_PATH_W;
    props[0].Value.lpszW = path.data();
    props[1].ulPropTag = PR_DISPLAY_NAME_W;
    props[1].Value.lpszW = name.data();
    // A count of 1 sends only the path when no display name was given. path and name must stay
    // alive until this call returns, because props points into them.
    HRESULT hr = services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(uid.data()), 0, 0,
                                               displayName.empty() ? 1 : 2, props);
    if (FAILED(hr)) {
        std::string detail;
        LPMAPIERROR err = nullptr;
        if (services->GetLastError(hr, 0, &err) == S_OK && err && err->lpszError)
            detail = Cp1252ToUtf8(err->lpszError);
        MAPIFreeBuffer(err);
        // A service that could not be configured is removed again, so the profile is not left
        // holding it.
        services->DeleteMsgService(reinterpret_cast<LPMAPIUID>(uid.data()));
        char code[16];
        std::snprintf(code, sizeof code, "%08X", unsigned(hr));
        throw Failure("configuring the store failed (MAPI error " + std::string(code) + "): " + detail);
    }
    return 0;
}

int CmdStores(const std::string& profile) {
    std::vector<ProfileEntry> profiles;
    std::string error;
    if (!LoadProfiles(profiles, error)) throw Failure(error);
    ProfileEntry* p = FindProfile(profiles, profile);
    if (!p) throw Failure("no profile named \"" + profile + "\"");
    for (const auto& s : p->services)
        std::cout << EscapeText(s.displayName.empty() ? BaseName(s.path) : s.displayName, false) << '\t'
                  << EscapeText(s.path, false) << (s.defaultStore ? "\tdefault" : "") << '\n';
    return 0;
}

void Usage() {
    std::cerr << "usage: localmapi COMMAND ...\n"
                 "  new-store FILE                 create an empty store with the default folders\n"
                 "  import-pst PST FILE            copy a real Outlook PST file into a new store\n"
                 "  folders FILE                   ENTRYID, container class, count, name per folder\n"
                 "  items FILE FOLDER              ENTRYID, message class, modification time per message\n"
                 "  dump FILE ENTRYID              TAG<TAB>VALUE per property\n"
                 "  put FILE FOLDER [ENTRYID]      TAG=VALUE lines on standard input; prints the ENTRYID\n"
                 "  delete FILE ENTRYID            delete a message\n"
                 "  touch FILE ENTRYID TIME        set the modification time (YYYY-MM-DDTHH:MM:SSZ)\n"
                 "  profiles                       profile names, the default marked\n"
                 "  profile-add NAME [--default]   create a profile\n"
                 "  profile-delete NAME            delete a profile\n"
                 "  store-add PROFILE FILE [[--name] DISPLAYNAME]  add a store file (created when missing)\n"
                 "  stores PROFILE                 display name, path, default mark per store\n"
                 "Profiles live in "
              << ProfileFile() << " (LOCALMAPI_PROFILE_DIR moves them).\n";
}

} // namespace

// need(min, max) counts the arguments after the command name. For example, put with need(2, 3)
// accepts "put FILE FOLDER" and "put FILE FOLDER ID". Exit codes are 0 on success, 1 for any
// reported failure and 2 when no command is given.
int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    auto need = [&](size_t min, size_t max) {
        if (a.size() < min + 1 || a.size() > max + 1) {
            Usage();
            throw Failure("wrong number of arguments for " + a[0]);
        }
    };
    try {
        if (a.empty()) {
            Usage();
            return 2;
        }
        const std::string& cmd = a[0];
        if (cmd == "new-store") {
            need(1, 1);
            return CmdNewStore(a[1]);
        }
        if (cmd == "import-pst") {
            need(2, 2);
            return CmdImportPst(a[1], a[2]);
        }
        if (cmd == "folders") {
            need(1, 1);
            return CmdFolders(a[1]);
        }
        if (cmd == "items") {
            need(2, 2);
            return CmdItems(a[1], a[2]);
        }
        if (cmd == "dump") {
            need(2, 2);
            return CmdDump(a[1], a[2]);
        }
        if (cmd == "put") {
            need(2, 3);
            return CmdPut(a[1], a[2], a.size() > 3 ? a[3] : std::string());
        }
        if (cmd == "delete") {
            need(2, 2);
            return CmdDelete(a[1], a[2]);
        }
        if (cmd == "touch") {
            need(3, 3);
            return CmdTouch(a[1], a[2], a[3]);
        }
        if (cmd == "profiles") {
            need(0, 0);
            return CmdProfiles();
        }
        if (cmd == "profile-add") {
            need(1, 2);
            if (a.size() == 3 && a[2] != "--default") throw Failure("unknown option " + a[2]);
            return CmdProfileAdd(a[1], a.size() == 3);
        }
        if (cmd == "profile-delete") {
            need(1, 1);
            return CmdProfileDelete(a[1]);
        }
        if (cmd == "store-add") {
            need(2, 4);
            std::string name;
            // store-add FILE plus one extra word takes that word as the display name, unless the
            // word is "--name", which is then missing its value and is refused.
            if (a.size() == 5 && a[3] == "--name")
                name = a[4];
            else if (a.size() == 4 && a[3] != "--name")
                name = a[3];
            else if (a.size() != 3)
                throw Failure("usage: store-add PROFILE FILE [[--name] DISPLAYNAME]");
            return CmdStoreAdd(a[1], a[2], name);
        }
        if (cmd == "stores") {
            need(1, 1);
            return CmdStores(a[1]);
        }
        Usage();
        throw Failure("unknown command " + cmd);
    } catch (const Failure& e) {
        std::cerr << "localmapi: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "localmapi: " << e.what() << '\n';
        return 1;
    }
}
