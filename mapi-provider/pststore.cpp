// Real Outlook PST files, read through libpff. The file is read once, whole,
// into a store of our own kept in memory, so every object, table and stream
// works on it exactly as on our own store files; the store is then marked
// read-only, because we cannot write Outlook's format back.

#include "storedb.h"

#include <libpff.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace lmapi {

namespace {

// The first four bytes of a PST file; isPstFile compares a file's header against them.
constexpr char PstMagic[4] = {'!', 'B', 'D', 'N'};

// Nested folders deeper than this are a damaged file looping on itself, not
// anything Outlook writes.
constexpr int MaxFolderDepth = 64;

// Owns one libpff handle and frees it with the matching free function on scope exit, so early
// returns leak nothing; copying is deleted to keep a single owner.
template <class T> struct PffOwned {
    T* p = nullptr;
    int (*freeFn)(T**, libpff_error_t**);
    explicit PffOwned(int (*f)(T**, libpff_error_t**)) : freeFn(f) {}
    PffOwned(const PffOwned&) = delete;
    PffOwned& operator=(const PffOwned&) = delete;
    ~PffOwned() {
        if (p) freeFn(&p, nullptr);
    }
};
using Item = PffOwned<libpff_item_t>;
using RecordSet = PffOwned<libpff_record_set_t>;
using RecordEntry = PffOwned<libpff_record_entry_t>;

// The library's own error text, taken from its record and released.
class PffError {
public:
    PffError() = default;
    PffError(const PffError&) = delete;
    PffError& operator=(const PffError&) = delete;
    ~PffError() { clear(); }
    // Each call frees the previous error first, so one PffError can serve several libpff calls in
    // turn, and text() reports the latest error.
    libpff_error_t** put() {
        clear();
        return &FError;
    }
    std::string text() const {
        if (!FError) return {};
        char buf[512] = {};
        libpff_error_sprint(FError, buf, sizeof buf);
        std::string s(buf);
        // Trailing newlines and full stops are trimmed before the last line is taken, so the text
        // fits inside the parentheses that damaged() builds.
        while (!s.empty() && (s.back() == '\n' || s.back() == '.'))
            s.pop_back();
        // Only the last line: the others are the library's call chain.
        size_t nl = s.rfind('\n');
        return nl == std::string::npos ? s : s.substr(nl + 1);
    }
    void clear() {
        if (FError) libpff_error_free(&FError);
    }

private:
    libpff_error_t* FError = nullptr;
};

// Reads a little-endian 32-bit value; the caller must make sure bytes pos to pos+3 exist.
uint32_t Le32(const std::string& d, size_t pos) {
    return uint32_t(uint8_t(d[pos])) | (uint32_t(uint8_t(d[pos + 1])) << 8) |
           (uint32_t(uint8_t(d[pos + 2])) << 16) | (uint32_t(uint8_t(d[pos + 3])) << 24);
}

// Appends v as four bytes, lowest first, which is the form Le32 reads back.
void PutLe32(std::string& d, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d.push_back(char((v >> (8 * i)) & 0xFF));
}

// An odd trailing byte is dropped first so the bytes stay in pairs, then every trailing zero pair
// is removed: "a\0\0\0\0" becomes "a\0".
std::string StripWideTerminator(std::string s) {
    if (s.size() % 2) s.pop_back();
    while (s.size() >= 2 && s[s.size() - 1] == 0 && s[s.size() - 2] == 0)
        s.resize(s.size() - 2);
    return s;
}

// Removes every trailing zero byte, not just one terminator.
std::string StripTerminator(std::string s) {
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// The value bytes as the file keeps them, in the form our store keeps them.
// False for types we do not carry (embedded objects) and for values whose
// size does not fit their type.
bool ConvertValue(ULONG type, const std::string& raw, std::string& out) {
    out.clear();
    switch (type) {
    // Booleans are kept as two bytes, 1 or 0 followed by a zero, whatever width the file used.
    case PT_BOOLEAN:
        out.push_back(char(!raw.empty() && raw[0] != 0 ? 1 : 0));
        out.push_back('\0');
        return true;
    case PT_STRING8:
        out = StripTerminator(raw);
        return true;
    case PT_UNICODE:
        out = StripWideTerminator(raw);
        return true;
    case PT_BINARY:
        out = raw;
        return true;
    default:
        break;
    }
    // Fixed-size types keep only their first FixedSize bytes; a shorter value is refused rather
    // than padded.
    if (size_t fixed = FixedSize(type)) {
        if (raw.size() < fixed) return false;
        out = raw.substr(0, fixed);
        return true;
    }
    if (!(type & MV_FLAG)) return false;
    const ULONG base = type & ~MV_FLAG;
    if (size_t fixed = FixedSize(base)) {
        // The file keeps the elements one after the other, without a count.
        const size_t count = raw.size() / fixed;
        PutLe32(out, uint32_t(count));
        out.append(raw, 0, count * fixed);
        return true;
    }
    if (base != PT_STRING8 && base != PT_UNICODE && base != PT_BINARY) return false;
    // A count, then the offset of each element from the value's start.
    if (raw.size() < 4) return false;
    const uint32_t count = Le32(raw, 0);
    // A count whose offset table cannot fit in the value is refused, which also keeps every Le32
    // read in the loop within range.
    if (count > (raw.size() - 4) / 4) return false;
    PutLe32(out, count);
    // Each element runs from its offset to the next one, and the last runs to the end of the
    // value; each is rewritten as a 4-byte length plus its bytes, with terminators removed from
    // text.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t begin = Le32(raw, 4 + 4 * size_t(i));
        const size_t end = i + 1 < count ? Le32(raw, 4 + 4 * size_t(i + 1)) : raw.size();
        // One offset that goes backwards or past the end rejects the whole value, not only that
        // element.
        if (begin > end || end > raw.size()) return false;
        std::string e = raw.substr(begin, end - begin);
        if (base == PT_UNICODE) e = StripWideTerminator(e);
        if (base == PT_STRING8) e = StripTerminator(e);
        PutLe32(out, uint32_t(e.size()));
        out += e;
    }
    return true;
}

// The file keeps a subject as a mark (1), the length of its prefix ("RE: ")
// and the text; MAPI hands out the text alone.
std::string WithoutPrefixMark(ULONG type, const std::string& s) {
    // For 8-bit text, the bytes 1, 4 and "RE: Hi" become "RE: Hi"; UTF-16 text drops its first two
    // 16-bit units in the same way. Text that does not start with the mark is returned as it is.
    if (type == PT_UNICODE && s.size() >= 4 && s[0] == 1 && s[1] == 0) return s.substr(4);
    if (type == PT_STRING8 && s.size() >= 2 && s[0] == 1) return s.substr(2);
    return s;
}

// Ids in this range are named properties, whose meaning comes from the file's name-to-id map, so
// they must be renumbered for our store.
bool IsNamedId(ULONG id) {
    return id >= 0x8000 && id <= 0xFFFE;
}

} // namespace

bool StoreDb::isPstFile(const std::string& path) {
    // Read through SQLite's own file layer, never a descriptor of our own:
    // closing any descriptor of a file drops every POSIX lock this process
    // holds on it, and a store open elsewhere in the process would then be
    // written without its locks and damaged. SQLite keeps such a descriptor
    // open until the last lock on the file is gone.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return false;
    // The size of SQLite's file object depends on the VFS; this buffer is sized by szOsFile and
    // lasts only for this call.
    std::vector<char> handle(size_t(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(handle.data());
    int flags = 0;
    if (vfs->xOpen(vfs, path.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) !=
        SQLITE_OK) {
        // A failed xOpen may still have set pMethods, and in that case the file must still be
        // closed.
        if (file->pMethods) file->pMethods->xClose(file);
        return false;
    }
    char head[4] = {};
    const int rc = file->pMethods->xRead(file, head, sizeof head, 0);
    file->pMethods->xClose(file);
    // Any failure to open or read gives false, so a missing or too-short file counts as not a PST.
    return rc == SQLITE_OK && std::memcmp(head, PstMagic, 4) == 0;
}

// Reads one PST file into a fresh store of ours.
class PstReader {
public:
    PstReader(StoreDb& db, const std::string& path) : FDb(db), FPath(path) {}
    // Closes the file only if opening succeeded, then frees the handle that libpff_file_initialize
    // created.
    ~PstReader() {
        if (FFile) {
            if (FOpen) libpff_file_close(FFile, nullptr);
            libpff_file_free(&FFile, nullptr);
        }
    }
    PstReader(const PstReader&) = delete;
    PstReader& operator=(const PstReader&) = delete;

    HRESULT read(std::string& error);

private:
    // Builds the message the user sees, such as "the PST file cannot be read (a folder: <library
    // text>): <path>"; every such failure returns MAPI_E_CORRUPT_STORE.
    HRESULT damaged(const std::string& what, const PffError& e, std::string& error) {
        const std::string detail = e.text();
        error =
            "the PST file cannot be read (" + what + (detail.empty() ? "" : ": " + detail) + "): " + FPath;
        return MAPI_E_CORRUPT_STORE;
    }
    bool readProps(libpff_item_t* item, int setIndex, PropMap& out);
    bool namedId(libpff_record_entry_t* entry, ULONG& id);
    HRESULT readFolder(libpff_item_t* folder, uint32_t parent, int depth, std::string& error);
    HRESULT readMessage(libpff_item_t* message, uint32_t folder, std::string& error);
    uint32_t newObject(ObjKind kind, uint32_t parent);
    std::string translate(const std::string& pstEntryId) const;
    void translateEntryIds(PropMap& props) const;
    void findDefaultFolders(PropMap& store);

    StoreDb& FDb;
    std::string FPath;
    libpff_file_t* FFile = nullptr;
    bool FOpen = false;
    // The store's record key from the file; translate compares it with bytes 4 to 19 of an entry
    // id to tell this file's ids from others.
    std::string FRecordKey;
    std::map<uint32_t, uint32_t> FNums; // node id in the file -> object number
    // Names already mapped, so each distinct name costs one database lookup.
    std::map<NamedKey, ULONG> FNamedIds;
    // Node ids of folders already read, so a folder met a second time is caught.
    std::set<uint32_t> FSeen;
};

// Returns the new row id, which is the object number, or 0 if the insert fails; the statement is
// reset so it can run again.
uint32_t PstReader::newObject(ObjKind kind, uint32_t parent) {
    sqlite3_stmt* st =
        FDb.prepare("INSERT INTO objects(num, kind, parent) VALUES(" LMAPI_NEW_OBJECT_NUM ", ?, ?)");
    if (!st) return 0;
    sqlite3_bind_int(st, 1, int(kind));
    sqlite3_bind_int64(st, 2, parent);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return 0;
    return uint32_t(sqlite3_last_insert_rowid(FDb.FDb));
}

// Maps a named-property entry of the file to the id that our store uses for the same name, and
// creates that mapping when the store does not have it yet.
bool PstReader::namedId(libpff_record_entry_t* entry, ULONG& id) {
    // The map entry belongs to the file's map, not to us.
    struct {
        libpff_name_to_id_map_entry_t* p = nullptr;
    } name;
    if (libpff_record_entry_get_name_to_id_map_entry(entry, &name.p, nullptr) != 1 || !name.p) return false;
    NamedKey key;
    uint8_t guid[16] = {};
    uint8_t type = 0;
    if (libpff_name_to_id_map_entry_get_guid(name.p, guid, sizeof guid, nullptr) != 1 ||
        libpff_name_to_id_map_entry_get_type(name.p, &type, nullptr) != 1)
        return false;
    key.guid.assign(reinterpret_cast<const char*>(guid), 16);
    if (type == LIBPFF_NAME_TO_ID_MAP_ENTRY_TYPE_NUMERIC) {
        uint32_t number = 0;
        if (libpff_name_to_id_map_entry_get_number(name.p, &number, nullptr) != 1) return false;
        key.kind = MNID_ID;
        key.lid = LONG(number);
    } else {
        size_t size = 0;
        // String names of length 0 or longer than 4096 units are refused, which keeps the buffer
        // bounded.
        if (libpff_name_to_id_map_entry_get_utf16_string_size(name.p, &size, nullptr) != 1 || size == 0 ||
            size > 4096)
            return false;
        std::vector<uint16_t> buf(size);
        if (libpff_name_to_id_map_entry_get_utf16_string(name.p, buf.data(), size, nullptr) != 1)
            return false;
        key.kind = MNID_STRING;
        // Copies up to the first zero unit, so the terminator is not part of the name.
        for (uint16_t c : buf) {
            if (c == 0) break;
            key.name.push_back(char16_t(c));
        }
    }
    auto it = FNamedIds.find(key);
    if (it != FNamedIds.end()) {
        id = it->second;
        return true;
    }
    std::vector<ULONG> ids;
    // Asks with create set, so a name new to our store gets a fresh id; a failure or an id of 0
    // drops only this one value.
    if (FAILED(FDb.idsFromNames({key}, true, ids)) || ids.empty() || !ids[0]) return false;
    FNamedIds[key] = ids[0];
    id = ids[0];
    return true;
}

// Reads one record set of an item into out, skipping any single entry that fails; returns false
// only when the set itself or its entry count cannot be read.
bool PstReader::readProps(libpff_item_t* item, int setIndex, PropMap& out) {
    RecordSet set(libpff_record_set_free);
    if (libpff_item_get_record_set_by_index(item, setIndex, &set.p, nullptr) != 1) return false;
    int count = 0;
    if (libpff_record_set_get_number_of_entries(set.p, &count, nullptr) != 1) return false;
    for (int i = 0; i < count; ++i) {
        RecordEntry entry(libpff_record_entry_free);
        uint32_t id = 0, type = 0;
        // One unreadable value leaves the rest of the item readable.
        if (libpff_record_set_get_entry_by_index(set.p, i, &entry.p, nullptr) != 1 ||
            libpff_record_entry_get_entry_type(entry.p, &id, nullptr) != 1 ||
            libpff_record_entry_get_value_type(entry.p, &type, nullptr) != 1 || id > 0xFFFF ||
            type > 0xFFFF || type == PT_OBJECT)
            continue;
        size_t size = 0;
        if (libpff_record_entry_get_data_size(entry.p, &size, nullptr) != 1) continue;
        std::string raw(size, '\0');
        if (size &&
            libpff_record_entry_get_data(entry.p, reinterpret_cast<uint8_t*>(raw.data()), size, nullptr) != 1)
            continue;
        ULONG ourId = id;
        // Named ids from the file are replaced by our store's id for the same name; ordinary ids
        // are kept.
        if (IsNamedId(id) && !namedId(entry.p, ourId)) continue;
        PropVal v;
        v.tag = PROP_TAG(type, ourId);
        if (!ConvertValue(type, raw, v.data)) continue;
        // Only the subject loses its prefix mark; all other text is kept byte for byte.
        if (id == PROP_ID(PR_SUBJECT_W)) v.data = WithoutPrefixMark(type, v.data);
        Put(out, v);
    }
    return true;
}

// Entry ids in the file name a node of this file after the store's record
// key; ours name the object number.
std::string PstReader::translate(const std::string& pstEntryId) const {
    // For example, a 24-byte id whose bytes 4 to 19 equal the record key and whose last four bytes
    // hold node 33 becomes FDb.entryId of the object read from node 33. Any other value, or an
    // unknown node, gives an empty string, which means the value stays as it is.
    if (pstEntryId.size() != 24 || FRecordKey.size() != 16 ||
        std::memcmp(pstEntryId.data() + 4, FRecordKey.data(), 16) != 0)
        return {};
    auto it = FNums.find(Le32(pstEntryId, 20));
    return it == FNums.end() ? std::string() : FDb.entryId(it->second);
}

void PstReader::translateEntryIds(PropMap& props) const {
    // Every binary value is tried as an entry id; a value that is not one keeps its bytes, because
    // translate returns empty for it.
    for (auto& [id, v] : props) {
        const ULONG type = PROP_TYPE(v.tag);
        if (type == PT_BINARY) {
            std::string ours = translate(v.data);
            if (!ours.empty()) v.data = ours;
        } else if (type == PT_MV_BINARY && v.data.size() >= 4) {
            // Re-encoded element by element; lengths change only in size
            // classes we check, so a short value stays as it was.
            std::string out;
            // Elements here are a 4-byte length plus bytes, our multi-valued form; a malformed
            // list leaves the whole value untouched.
            size_t pos = 4;
            const uint32_t count = Le32(v.data, 0);
            PutLe32(out, count);
            bool ok = true;
            for (uint32_t i = 0; i < count; ++i) {
                if (pos + 4 > v.data.size()) {
                    ok = false;
                    break;
                }
                const size_t len = Le32(v.data, pos);
                // Written as a subtraction so a huge length cannot overflow pos + 4 + len; the
                // check just above already ensured pos + 4 <= size.
                if (len > v.data.size() - pos - 4) {
                    ok = false;
                    break;
                }
                std::string e = v.data.substr(pos + 4, len);
                pos += 4 + len;
                std::string ours = translate(e);
                if (!ours.empty()) e = ours;
                PutLe32(out, uint32_t(e.size()));
                out += e;
            }
            if (ok) v.data = out;
        }
    }
}

// Adds one message and then its attachments under folder. A message whose properties cannot be
// read is skipped with S_OK, but a failure to store a message stops the whole read.
HRESULT PstReader::readMessage(libpff_item_t* message, uint32_t folder, std::string& error) {
    PropMap props;
    if (!readProps(message, 0, props)) return S_OK; // an unreadable message is left out, as Outlook hides it
    const uint32_t num = newObject(ObjKind::Message, folder);
    if (!num) {
        error = "the message cannot be kept";
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    uint32_t nid = 0;
    // Recorded so that entry ids naming this node translate to the message; a message whose
    // identifier cannot be read still loads, but no id can point to it.
    if (libpff_item_get_identifier(message, &nid, nullptr) == 1) FNums[nid] = num;
    AttachmentMap attachments;
    int count = 0;
    if (libpff_message_get_number_of_attachments(message, &count, nullptr) == 1) {
        for (int i = 0; i < count; ++i) {
            Item att(libpff_item_free);
            if (libpff_message_get_attachment(message, i, &att.p, nullptr) != 1) continue;
            Attachment a;
            // Attachments are numbered by how many were read before, so an unreadable one leaves
            // no gap: if the second of three fails, the third gets number 1.
            if (readProps(att.p, 0, a.props)) attachments[ULONG(attachments.size())] = std::move(a);
        }
    }
    if (!FDb.insertProps(num, props)) {
        error = "the message cannot be kept: " + FDb.FError;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    for (auto& [attnum, att] : attachments) {
        // PR_ATTACH_NUM is set to the number the rows are keyed by, replacing any value the file
        // carried.
        Put(att.props, MakeLong(PR_ATTACH_NUM, int32_t(attnum)));
        for (const auto& [id, v] : att.props) {
            sqlite3_stmt* st =
                FDb.prepare("INSERT INTO attachments(msg, attnum, id, type, value) VALUES(?, ?, ?, ?, ?)");
            if (!st) return MAPI_E_NOT_ENOUGH_MEMORY;
            sqlite3_bind_int64(st, 1, num);
            sqlite3_bind_int64(st, 2, attnum);
            sqlite3_bind_int64(st, 3, id);
            sqlite3_bind_int64(st, 4, PROP_TYPE(v.tag));
            sqlite3_bind_blob(st, 5, v.data.data(), int(v.data.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                error = "the attachments cannot be kept";
                return MAPI_E_NOT_ENOUGH_MEMORY;
            }
        }
    }
    return S_OK;
}

// Reads depth-first: the folder's own values, then each subfolder recursively, then its messages.
// A parent of 0 marks the root folder.
HRESULT PstReader::readFolder(libpff_item_t* folder, uint32_t parent, int depth, std::string& error) {
    PffError e;
    uint32_t nid = 0;
    if (libpff_item_get_identifier(folder, &nid, e.put()) != 1) return damaged("a folder", e, error);
    // A node met twice is a loop in a damaged file.
    if (depth > MaxFolderDepth || !FSeen.insert(nid).second)
        return damaged("the folder tree loops", e, error);
    PropMap props;
    if (!readProps(folder, 0, props)) return damaged("the properties of a folder", e, error);
    const uint32_t num = newObject(ObjKind::Folder, parent);
    // The root, read first with parent 0, must get the number that rootFolder() reports; otherwise
    // reading stops.
    if (!num || (parent == 0 && num != FDb.rootFolder())) {
        error = "the folder cannot be kept: " + FDb.FError;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    FNums[nid] = num;
    // Entry ids in the properties are translated once all folders are known.
    if (!FDb.insertProps(num, props)) {
        error = "the folder cannot be kept: " + FDb.FError;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    int folders = 0;
    // Only a result of -1 counts as damage here, unlike the != 1 checks used for single items.
    if (libpff_folder_get_number_of_sub_folders(folder, &folders, e.put()) == -1)
        return damaged("the subfolders of a folder", e, error);
    for (int i = 0; i < folders; ++i) {
        Item sub(libpff_item_free);
        // An unreadable subfolder stops the whole read, while an unreadable message below is
        // skipped.
        if (libpff_folder_get_sub_folder(folder, i, &sub.p, e.put()) != 1)
            return damaged("a subfolder", e, error);
        HRESULT hr = readFolder(sub.p, num, depth + 1, error);
        if (FAILED(hr)) return hr;
    }
    int messages = 0;
    if (libpff_folder_get_number_of_sub_messages(folder, &messages, e.put()) == -1)
        return damaged("the messages of a folder", e, error);
    for (int i = 0; i < messages; ++i) {
        Item msg(libpff_item_free);
        if (libpff_folder_get_sub_message(folder, i, &msg.p, nullptr) != 1) continue;
        HRESULT hr = readMessage(msg.p, num, error);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Outlook finds the default folders through the ids on the store, the root
// and the Inbox; a file whose ids are missing gets them from the container
// classes of the folders right under the IPM subtree, as Outlook repairs
// them.
void PstReader::findDefaultFolders(PropMap& store) {
    // Works in this order: the IPM subtree id on the store, then the Inbox, then the receive
    // folders for three message classes, and last the special-folder ids on the Inbox and the
    // root.
    auto numOf = [this](const std::string& id, uint32_t& num) {
        return FDb.parseEntryId(id.data(), ULONG(id.size()), num);
    };
    uint32_t ipm = 0;
    numOf(GetBinary(store, PR_IPM_SUBTREE_ENTRYID), ipm);
    // A subtree id that does not parse, or that names no folder, is replaced by a search for the
    // first folder under the root that has subfolders and no container class.
    if (!ipm || FDb.kindOf(ipm) != int(ObjKind::Folder)) {
        // The folder that holds the others under the root.
        for (uint32_t child : FDb.children(FDb.rootFolder(), ObjKind::Folder)) {
            PropMap p;
            FDb.loadRawProps(child, p);
            if (!FDb.children(child, ObjKind::Folder).empty() &&
                GetUnicode(p, PR_CONTAINER_CLASS_W).empty()) {
                ipm = child;
                break;
            }
        }
        if (!ipm) return;
        Put(store, MakeBinary(PR_IPM_SUBTREE_ENTRYID, FDb.entryId(ipm)));
    }
    uint32_t inbox = 0;
    const std::vector<uint32_t> top = FDb.children(ipm, ObjKind::Folder);
    // The Inbox is the first top folder that carries an appointment or contact id; failing that,
    // it is a top folder whose display name is "Inbox".
    for (uint32_t child : top) {
        PropMap p;
        FDb.loadRawProps(child, p);
        if (Find(p, PR_IPM_APPOINTMENT_ENTRYID) || Find(p, PR_IPM_CONTACT_ENTRYID)) {
            inbox = child;
            break;
        }
    }
    for (uint32_t child : top) {
        if (inbox) break;
        PropMap p;
        FDb.loadRawProps(child, p);
        if (GetUnicode(p, PR_DISPLAY_NAME_W) == u"Inbox") inbox = child;
    }
    // Without an Inbox nothing is registered; with one, the empty class, "IPM" and "IPM.Note" all
    // receive there, replacing any earlier rows.
    for (const char* cls : {"", "IPM", "IPM.Note"}) {
        sqlite3_stmt* st = FDb.prepare("INSERT OR REPLACE INTO receive(class, folder) VALUES(?, ?)");
        if (!st || !inbox) break;
        sqlite3_bind_text(st, 1, cls, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, inbox);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    struct ByClass {
        ULONG tag;
        const char16_t* cls;
    };
    const ByClass byClass[] = {{PR_IPM_APPOINTMENT_ENTRYID, u"IPF.Appointment"},
                               {PR_IPM_CONTACT_ENTRYID, u"IPF.Contact"},
                               {PR_IPM_JOURNAL_ENTRYID, u"IPF.Journal"},
                               {PR_IPM_NOTE_ENTRYID, u"IPF.StickyNote"},
                               {PR_IPM_TASK_ENTRYID, u"IPF.Task"}};
    // The Inbox and the root each get every special-folder id they lack, taken from the first top
    // folder whose container class matches; an id that already names a folder is kept.
    for (uint32_t target : {inbox, FDb.rootFolder()}) {
        if (!target) continue;
        PropMap have;
        FDb.loadRawProps(target, have);
        PropMap add;
        for (const ByClass& b : byClass) {
            uint32_t existing = 0;
            if (numOf(GetBinary(have, b.tag), existing) && FDb.kindOf(existing) == int(ObjKind::Folder))
                continue;
            for (uint32_t child : top) {
                PropMap p;
                FDb.loadRawProps(child, p);
                if (GetUnicode(p, PR_CONTAINER_CLASS_W) == b.cls) {
                    Put(add, MakeBinary(b.tag, FDb.entryId(child)));
                    break;
                }
            }
        }
        FDb.insertProps(target, add);
    }
}

// The order matters: the record key must be known before entry ids are translated, and every
// folder and message must exist before that translation, because an id may name an object read
// later.
HRESULT PstReader::read(std::string& error) {
    PffError e;
    if (libpff_file_initialize(&FFile, e.put()) != 1) return damaged("the reader cannot start", e, error);
    if (libpff_file_open(FFile, FPath.c_str(), LIBPFF_OPEN_READ, e.put()) != 1)
        return damaged("the header or its index is damaged", e, error);
    FOpen = true;
    Item storeItem(libpff_item_free);
    if (libpff_file_get_message_store(FFile, &storeItem.p, e.put()) != 1)
        return damaged("the message store is missing", e, error);
    PropMap store;
    if (!readProps(storeItem.p, 0, store)) return damaged("the message store's properties", e, error);
    FRecordKey = GetBinary(store, PR_RECORD_KEY);
    // A 16-byte record key becomes the store's identity, so the entry ids of the store carry it.
    if (FRecordKey.size() == 16) {
        FDb.FUid = FRecordKey;
    } else {
        // Stable for the file's path, so entry ids stay the same between
        // two openings.
        std::string uid(16, '\0');
        // Two hashes, one of the path and one of the path with "#" appended, fill the two 8-byte
        // halves.
        const size_t h1 = std::hash<std::string>()(FPath), h2 = std::hash<std::string>()(FPath + "#");
        std::memcpy(uid.data(), &h1, 8);
        std::memcpy(uid.data() + 8, &h2, 8);
        FDb.FUid = uid;
    }
    // The schema, carrying the uid, is written before any object is inserted.
    if (!FDb.writeSchema(FDb.FUid)) {
        error = "the PST file cannot be read into memory: " + FDb.FError;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    Item root(libpff_item_free);
    if (libpff_file_get_root_folder(FFile, &root.p, e.put()) != 1)
        return damaged("the root folder is missing", e, error);
    HRESULT hr = readFolder(root.p, 0, 0, error);
    if (FAILED(hr)) return hr;

    // The store's own computed values are ours; the file's would name the
    // file's nodes.
    for (ULONG id : {PROP_ID(PR_ENTRYID), PROP_ID(PR_RECORD_KEY), PROP_ID(PR_STORE_ENTRYID),
                     PROP_ID(PR_STORE_RECORD_KEY), PROP_ID(PR_MDB_PROVIDER), PROP_ID(PR_STORE_SUPPORT_MASK)})
        store.erase(id);
    // The store's own values are translated before the default folders are searched, so an IPM
    // subtree id from the file already names our folder.
    translateEntryIds(store);
    findDefaultFolders(store);
    // Every folder and message read has its entry ids translated, and only values that changed are
    // written back.
    for (const auto& [pstNid, num] : FNums) {
        PropMap props;
        if (FAILED(FDb.loadRawProps(num, props))) continue;
        PropMap before = props;
        translateEntryIds(props);
        PropMap changed;
        for (const auto& [id, v] : props)
            if (before[id].data != v.data) changed[id] = v;
        if (!changed.empty()) FDb.insertProps(num, changed);
    }
    // The store's values go in last, under object 0, once the default-folder ids have been added.
    if (!FDb.insertProps(0, store)) {
        error = "the PST file cannot be read into memory: " + FDb.FError;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    return S_OK;
}

// The reader keeps a message's values as rows of props, where the pass that
// turns the PST's entry ids into ours finds them with the folders' values;
// they move into the messages' rows once that is done.
HRESULT StoreDb::openPst(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error) {
    HRESULT hr = readPst(path, out, error);
    if (FAILED(hr)) return hr;
    // The move runs as one transaction; on failure the half-built store is dropped and out is left
    // empty.
    if (!out->begin() || !out->moveMessageProps() || !out->commit()) {
        error = "the PST file cannot be read into memory: " + path;
        out.reset();
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    // Set only after the move, because the move itself writes to the store.
    out->FReadOnly = true;
    return S_OK;
}

// Builds the store in an in-memory SQLite database; the reader goes out of scope before the root
// check, which closes the PST file.
HRESULT StoreDb::readPst(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error) {
    out.reset();
    std::shared_ptr<StoreDb> db(new StoreDb);
    db->FPath = path;
    if (sqlite3_open_v2(":memory:", &db->FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = "the PST file cannot be read into memory: " + path;
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    {
        PstReader reader(*db, path);
        HRESULT hr = reader.read(error);
        // On failure the partial store is dropped with db, and out stays empty from the reset
        // above.
        if (FAILED(hr)) return hr;
    }
    // A read that reports success but leaves no root folder is still refused as corrupt.
    if (db->kindOf(db->rootFolder()) != int(ObjKind::Folder)) {
        error = "the PST file cannot be read (the root folder is missing): " + path;
        return MAPI_E_CORRUPT_STORE;
    }
    out = db;
    return S_OK;
}

HRESULT StoreDb::refuseWrite() {
    FError = "the file is a real Outlook PST file and can only be read: " + FPath;
    return MAPI_E_NO_ACCESS;
}

// Turns a PST file into a new store file on disk. It reads the PST into memory, copies it whole
// with SQLite's backup API, then gives the copy a fresh random identity and rewrites the stored
// entry ids to match, before one commit.
HRESULT StoreDb::importPst(const std::string& pstPath, const std::string& storePath, std::string& error) {
    if (!isPstFile(pstPath)) {
        error = "not a real Outlook PST file: " + pstPath;
        return MAPI_E_INVALID_PARAMETER;
    }
    struct stat st;
    // Anything that stat finds at that path is never overwritten.
    if (::stat(storePath.c_str(), &st) == 0) {
        error = "the store file exists already: " + storePath;
        return MAPI_E_COLLISION;
    }
    std::shared_ptr<StoreDb> pst;
    HRESULT hr = readPst(pstPath, pst, error);
    if (FAILED(hr)) return hr;
    // The copy is a store of its own: it gets a new identity, so its entry
    // ids are not taken for the PST file's.
    std::string uid(16, '\0');
    std::random_device rd;
    for (auto& c : uid)
        c = char(rd() & 0xFF);
    std::shared_ptr<StoreDb> copy(new StoreDb);
    copy->FPath = storePath;
    // Every failure after this point releases copy and removes the store file and its -wal and
    // -shm side files.
    auto failed = [&](const std::string& what) {
        error = what + ": " + storePath + (copy->FError.empty() ? "" : " (" + copy->FError + ")");
        copy.reset();
        ::unlink(storePath.c_str());
        ::unlink((storePath + "-wal").c_str());
        ::unlink((storePath + "-shm").c_str());
        return MAPI_E_DISK_ERROR;
    };
    if (sqlite3_open_v2(storePath.c_str(), &copy->FDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) != SQLITE_OK)
        return failed("the store file cannot be created");
    sqlite3_backup* backup = sqlite3_backup_init(copy->FDb, "main", pst->FDb, "main");
    if (!backup) return failed("the store file cannot be written");
    // A count of -1 copies every page in one step.
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) return failed("the store file cannot be written");
    // The entry ids inside the values named the PST's identity.
    const std::string oldUid = pst->FUid;
    copy->FUid = uid;
    // The copy switches to WAL journaling before the rewriting transaction begins.
    if (!copy->exec("PRAGMA journal_mode=WAL") || !copy->begin())
        return failed("the store file cannot be written");
    {
        sqlite3_stmt* upd = copy->prepare("UPDATE meta SET value = ? WHERE key = 'uid'");
        if (!upd) return failed("the store file cannot be written");
        sqlite3_bind_blob(upd, 1, uid.data(), 16, SQLITE_TRANSIENT);
        const int urc = sqlite3_step(upd);
        sqlite3_reset(upd);
        if (urc != SQLITE_DONE) return failed("the store file cannot be written");
    }
    {
        // Every object's own values that are entry ids of the store.
        sqlite3_stmt* sel = copy->prepare("SELECT obj, id, type, value FROM props WHERE type IN (258, 4354)");
        // Only rows of the two listed types are scanned; PT_BINARY is treated as one id, and the
        // other type as a counted list of length-prefixed elements.
        std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> changes;
        while (sel && sqlite3_step(sel) == SQLITE_ROW) {
            const void* p = sqlite3_column_blob(sel, 3);
            std::string v(static_cast<const char*>(p ? p : ""), size_t(sqlite3_column_bytes(sel, 3)));
            std::string before = v;
            auto fix = [&](std::string& e) {
                // An id is rewritten only if it is 24 bytes long, starts with four zero bytes and
                // carries the old identity in bytes 4 to 19; the node number in the last four
                // bytes is kept.
                if (e.size() == 24 && e.compare(0, 4, std::string(4, '\0')) == 0 &&
                    e.compare(4, 16, oldUid) == 0)
                    e.replace(4, 16, uid);
            };
            if (sqlite3_column_int64(sel, 2) == PT_BINARY) {
                fix(v);
            } else if (v.size() >= 4) {
                size_t pos = 4;
                // The swap replaces 16 bytes with 16, so lengths never change and later offsets
                // stay valid; a malformed list stops at its first bad element and keeps the fixes
                // made so far.
                for (uint32_t i = 0, n = Le32(v, 0); i < n && pos + 4 <= v.size(); ++i) {
                    const size_t len = Le32(v, pos);
                    if (len > v.size() - pos - 4) break;
                    std::string e = v.substr(pos + 4, len);
                    fix(e);
                    v.replace(pos + 4, len, e);
                    pos += 4 + len;
                }
            }
            // Changes are held until the scan ends, and the SELECT is reset before any UPDATE
            // runs.
            if (v != before)
                changes.emplace_back(sqlite3_column_int64(sel, 0), sqlite3_column_int64(sel, 1),
                                     sqlite3_column_int64(sel, 2), v);
        }
        if (sel) sqlite3_reset(sel);
        for (const auto& [obj, id, type, v] : changes) {
            sqlite3_stmt* upd = copy->prepare("UPDATE props SET value = ? WHERE obj = ? AND id = ?");
            if (!upd) return failed("the store file cannot be written");
            sqlite3_bind_blob(upd, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(upd, 2, obj);
            sqlite3_bind_int64(upd, 3, id);
            const int urc = sqlite3_step(upd);
            sqlite3_reset(upd);
            if (urc != SQLITE_DONE) return failed("the store file cannot be written");
        }
    }
    // Message values still kept as rows of props move into the message rows, as openPst does,
    // before the single commit.
    if (!copy->moveMessageProps() || !copy->commit()) return failed("the store file cannot be written");
    return S_OK;
}

} // namespace lmapi
