#include "storedb.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lmapi {

// {6C6F6361-6C6D-6170-692D-73746F726531}: "localmapi-store1" in ASCII.
const BYTE ProviderUid[16] = {'l', 'o', 'c', 'a', 'l', 'm', 'a', 'p', 'i', '-', 's', 't', 'o', 'r', 'e', '1'};

namespace {
constexpr const char* FormatName = "localmapi-store";
constexpr int FormatVersion = 1;
constexpr int BusyTimeoutMs = 10000;

std::string U16Bytes(const std::u16string& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : FS(s) {}
    ~Stmt() {
        if (FS) {
            sqlite3_reset(FS);
            sqlite3_clear_bindings(FS);
        }
    }
    explicit operator bool() const { return FS != nullptr; }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(FS, i, v);
        return *this;
    }
    Stmt& bindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(FS, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindText(int i, const std::string& v) {
        sqlite3_bind_text(FS, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(FS); }
    bool run() {
        int rc = step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int64_t col(int i) { return sqlite3_column_int64(FS, i); }
    std::string blob(int i) {
        const void* p = sqlite3_column_blob(FS, i);
        int n = sqlite3_column_bytes(FS, i);
        return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }

private:
    sqlite3_stmt* FS;
};

const char* const SchemaSql = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE objects(num INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, parent INTEGER NOT NULL);
CREATE INDEX objects_parent ON objects(parent, kind, num);
CREATE TABLE props(obj INTEGER NOT NULL, id INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB,
    PRIMARY KEY(obj, id)) WITHOUT ROWID;
CREATE TABLE attachments(msg INTEGER NOT NULL, attnum INTEGER NOT NULL, id INTEGER NOT NULL, type INTEGER NOT NULL,
    value BLOB, PRIMARY KEY(msg, attnum, id)) WITHOUT ROWID;
CREATE TABLE names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL, lid INTEGER NOT NULL,
    name BLOB NOT NULL, UNIQUE(guid, kind, lid, name));
CREATE TABLE receive(class TEXT PRIMARY KEY, folder INTEGER NOT NULL);
)SQL";

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Writable(const std::string& path) {
    // With the effective ids and capabilities, the ones the writes use: a
    // read-only mount refuses even the superuser.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Turns a failure that the file system caused into the user's words: which
// file or folder cannot be written, or that the disk is full. The code is
// the one Outlook gives for the same trouble. False when the failure has
// another cause (or the connection reported none), so the caller keeps its
// own text.
bool WriteRefusal(sqlite3* db, const std::string& path, HRESULT& hr, std::string& error) {
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    const int sys = db ? sqlite3_system_errno(db) : errno;
    const int primary = code & 0xFF;
    const bool osFailure = primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR;
    if (primary == SQLITE_FULL || (osFailure && (sys == ENOSPC || sys == EDQUOT))) {
        hr = MAPI_E_NOT_ENOUGH_DISK;
        error = "the disk is full, the store file cannot grow: " + path;
        return true;
    }
    if (!osFailure && primary != SQLITE_READONLY && primary != SQLITE_PERM) return false;
    // The folder comes first: the store keeps its journal files beside the
    // file, so a folder that refuses them stops it even when the file itself
    // could be written.
    const std::string folder = FolderOf(path);
    if (!Writable(folder)) {
        error = "the folder of the store file is read-only: " + folder;
    } else if (FileExists(path) && !Writable(path)) {
        error = "the store file is read-only: " + path;
    } else if (sys == EROFS || sys == EACCES || sys == EPERM || primary == SQLITE_READONLY) {
        error = "the store file cannot be written: " + path;
    } else {
        return false;
    }
    hr = MAPI_E_NO_ACCESS;
    return true;
}

// A test aid: LOCALMAPI_MAX_PAGES caps every store file at that many pages,
// so that writes beyond it fail the way they do on a full disk.
void ApplyPageLimit(sqlite3* db) {
    const char* limit = std::getenv("LOCALMAPI_MAX_PAGES");
    if (!limit || !*limit) return;
    // snprintf rather than std::to_string: the latter's digit table is a
    // unique symbol, and one of those keeps dlclose from unloading us.
    char pragma[64];
    std::snprintf(pragma, sizeof pragma, "PRAGMA max_page_count=%ld", std::strtol(limit, nullptr, 10));
    sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
}

} // namespace

// Property ids the store computes; writes to them are refused.
bool ComputedFolderId(ULONG id) {
    switch (id) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_CONTENT_COUNT):
    case PROP_ID(PR_SUBFOLDERS):
    case PROP_ID(PR_OBJECT_TYPE):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_FOLDER_TYPE):
    case PROP_ID(PR_CONTENT_UNREAD):
    case PROP_ID(PR_STORE_RECORD_KEY):
        return true;
    default:
        return false;
    }
}

std::string StoreEntryIdForPath(const std::string& utf8Path) {
    std::string id(4, '\0');
    id.append(reinterpret_cast<const char*>(ProviderUid), 16);
    // Version byte, then zeros: the two zero bytes right before the path are
    // what readers of the id look for when they take the path from its end.
    id += std::string("\x01\0\0\0", 4);
    id += U16Bytes(Utf8ToUtf16(utf8Path));
    id += std::string(2, '\0');
    return id;
}

std::string UnconfiguredStoreEntryId(const std::string& serviceUid) {
    std::string id("\xFF\0\0\0", 4);
    id.append(reinterpret_cast<const char*>(ProviderUid), 16);
    id += std::string("\x02\0\0\0", 4);
    id += serviceUid;
    id += std::string(4, '\0');
    return id;
}

bool PathFromStoreEntryId(const std::string& entryId, std::string& utf8Path) {
    if (entryId.size() < 28 || entryId[0] != 0 || std::memcmp(entryId.data() + 4, ProviderUid, 16) != 0 ||
        entryId[20] != 1)
        return false;
    std::u16string path;
    for (size_t i = 24; i + 1 < entryId.size(); i += 2) {
        char16_t c = char16_t(uint8_t(entryId[i]) | (uint8_t(entryId[i + 1]) << 8));
        if (c == 0) break;
        path.push_back(c);
    }
    utf8Path = Utf16ToUtf8(path);
    return !path.empty();
}

StoreDb::~StoreDb() {
    for (auto& [sql, st] : FStatements)
        sqlite3_finalize(st);
    if (FDb) sqlite3_close_v2(FDb);
}

sqlite3_stmt* StoreDb::prepare(const char* sql) {
    auto it = FStatements.find(sql);
    if (it != FStatements.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr) != SQLITE_OK) {
        FError = sqlite3_errmsg(FDb);
        return nullptr;
    }
    FStatements[sql] = st;
    return st;
}

bool StoreDb::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        FError = msg ? msg : sqlite3_errmsg(FDb);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

HRESULT StoreDb::fail(HRESULT hr, const std::string& what) {
    // Only the codes given for failed SQLite calls: the others are about the
    // caller's objects, and the connection's last error would be stale.
    if ((hr == MAPI_E_DISK_ERROR || hr == MAPI_E_CORRUPT_STORE) && FDb &&
        WriteRefusal(FDb, FPath, hr, FError))
        return hr;
    std::string detail = FDb ? sqlite3_errmsg(FDb) : "";
    FError = what + (detail.empty() || detail == "not an error" ? std::string() : ": " + detail);
    return hr;
}

bool StoreDb::begin() {
    return exec("BEGIN IMMEDIATE");
}
bool StoreDb::commit() {
    if (exec("COMMIT")) return true;
    rollback();
    return false;
}
void StoreDb::rollback() {
    if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool StoreDb::writeSchema(const std::string& uid) {
    if (!exec(SchemaSql)) return false;
    for (auto [key, text, number] : {std::tuple<const char*, const char*, int>{"format", FormatName, 0},
                                     {"version", nullptr, FormatVersion},
                                     {"uid", nullptr, 0}}) {
        Stmt meta(prepare("INSERT INTO meta(key, value) VALUES(?, ?)"));
        if (!meta) return false;
        meta.bindText(1, key);
        if (text)
            meta.bindText(2, text);
        else if (number)
            meta.bind(2, number);
        else
            meta.bindBlob(2, uid);
        if (!meta.run()) return false;
    }
    return true;
}

HRESULT StoreDb::create(const std::string& path, const std::string& displayName, std::string& error) {
    if (path.empty()) {
        error = "no store file name given";
        return MAPI_E_INVALID_PARAMETER;
    }
    if (FileExists(path)) {
        error = "the store file exists already: " + path;
        return MAPI_E_COLLISION;
    }
    std::shared_ptr<StoreDb> db(new StoreDb);
    db->FPath = path;
    if (sqlite3_open_v2(path.c_str(), &db->FDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                        nullptr) != SQLITE_OK) {
        HRESULT hr = MAPI_E_DISK_ERROR;
        if (!WriteRefusal(db->FDb, path, hr, error)) error = "the store file cannot be created: " + path;
        return hr;
    }
    sqlite3_busy_timeout(db->FDb, BusyTimeoutMs);
    ApplyPageLimit(db->FDb);
    std::string uid(16, '\0');
    std::random_device rd;
    for (auto& c : uid)
        c = char(rd() & 0xFF);
    db->FUid = uid;
    auto failed = [&](const char* what) {
        HRESULT hr = MAPI_E_DISK_ERROR;
        if (!WriteRefusal(db->FDb, path, hr, error)) error = std::string(what) + ": " + db->FError;
        db.reset();
        ::unlink(path.c_str());
        return hr;
    };
    if (!db->exec("PRAGMA journal_mode=WAL") || !db->exec("PRAGMA synchronous=NORMAL") || !db->begin() ||
        !db->writeSchema(uid))
        return failed("the store file cannot be initialized");

    auto newFolder = [&](uint32_t parent, const char* name, const char* cls, uint32_t& num) {
        Stmt ins(db->prepare("INSERT INTO objects(kind, parent) VALUES(1, ?)"));
        if (!ins.bind(1, parent).run()) return false;
        num = uint32_t(sqlite3_last_insert_rowid(db->FDb));
        PropMap p;
        Put(p, MakeUnicode8(PR_DISPLAY_NAME_W, name));
        if (cls) Put(p, MakeUnicode8(PR_CONTAINER_CLASS_W, cls));
        return db->insertProps(num, p);
    };
    uint32_t root = 0, ipm = 0, deleted = 0, inbox = 0, outbox = 0, sent = 0, drafts = 0, junk = 0,
             calendar = 0, contacts = 0, journal = 0, notes = 0, tasks = 0, search = 0;
    bool ok =
        newFolder(0, "Root Container", nullptr, root) &&
        newFolder(root, "Top of Personal Folders", nullptr, ipm) &&
        newFolder(root, "Search Root", nullptr, search) &&
        newFolder(ipm, "Deleted Items", "IPF.Note", deleted) && newFolder(ipm, "Inbox", "IPF.Note", inbox) &&
        newFolder(ipm, "Outbox", "IPF.Note", outbox) && newFolder(ipm, "Sent Items", "IPF.Note", sent) &&
        newFolder(ipm, "Drafts", "IPF.Note", drafts) && newFolder(ipm, "Junk E-mail", "IPF.Note", junk) &&
        newFolder(ipm, "Calendar", "IPF.Appointment", calendar) &&
        newFolder(ipm, "Contacts", "IPF.Contact", contacts) &&
        newFolder(ipm, "Journal", "IPF.Journal", journal) &&
        newFolder(ipm, "Notes", "IPF.StickyNote", notes) && newFolder(ipm, "Tasks", "IPF.Task", tasks);
    if (!ok || root != 1) return failed("the default folders cannot be created");

    PropMap store;
    Put(store, MakeUnicode8(PR_DISPLAY_NAME_W, displayName));
    Put(store, MakeBinary(PR_IPM_SUBTREE_ENTRYID, db->entryId(ipm)));
    Put(store, MakeBinary(PR_IPM_OUTBOX_ENTRYID, db->entryId(outbox)));
    Put(store, MakeBinary(PR_IPM_SENTMAIL_ENTRYID, db->entryId(sent)));
    Put(store, MakeBinary(PR_IPM_WASTEBASKET_ENTRYID, db->entryId(deleted)));
    Put(store, MakeBinary(PR_FINDER_ENTRYID, db->entryId(search)));
    Put(store, MakeLong(PR_VALID_FOLDER_MASK, 0xFF));
    Put(store, MakeTime(PR_CREATION_TIME, NowFileTime()));
    // The default-folder ids of the Inbox are also on the root, as Outlook
    // keeps them.
    PropMap special;
    Put(special, MakeBinary(PR_IPM_DRAFTS_ENTRYID, db->entryId(drafts)));
    Put(special, MakeBinary(PR_IPM_APPOINTMENT_ENTRYID, db->entryId(calendar)));
    Put(special, MakeBinary(PR_IPM_CONTACT_ENTRYID, db->entryId(contacts)));
    Put(special, MakeBinary(PR_IPM_JOURNAL_ENTRYID, db->entryId(journal)));
    Put(special, MakeBinary(PR_IPM_NOTE_ENTRYID, db->entryId(notes)));
    Put(special, MakeBinary(PR_IPM_TASK_ENTRYID, db->entryId(tasks)));
    // Conflicts, Sync Issues, Local Failures, Server Failures (only on
    // server stores, empty here), Junk E-mail.
    Put(special, MakeMVBinary(PR_ADDITIONAL_REN_ENTRYIDS, {"", "", "", "", db->entryId(junk)}));
    std::vector<PropVal> sets;
    for (auto& [id, v] : special)
        sets.push_back(v);
    PropMap inboxProps, rootProps;
    if (!db->insertProps(0, store)) return failed("the store properties cannot be written");
    for (uint32_t target : {inbox, root}) {
        for (auto& v : sets) {
            Stmt ins(db->prepare("INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?, ?, ?, ?)"));
            if (!ins.bind(1, target)
                     .bind(2, PROP_ID(v.tag))
                     .bind(3, PROP_TYPE(v.tag))
                     .bindBlob(4, v.data)
                     .run())
                return failed("the default folder ids cannot be written");
        }
    }
    for (const char* cls : {"", "IPM", "IPM.Note"}) {
        Stmt ins(db->prepare("INSERT INTO receive(class, folder) VALUES(?, ?)"));
        if (!ins.bindText(1, cls).bind(2, inbox).run())
            return failed("the receive folders cannot be written");
    }
    if (!db->commit()) return failed("the store file cannot be written");
    return S_OK;
}

namespace {

// What the file system says of a store file and its write-ahead log: while
// neither has changed, checking the file again gives the same answer.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool hasWal = false;
    off_t walSize = 0;
    timespec walMtime{};
    bool operator==(const FileState& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && hasWal == o.hasWal && walSize == o.walSize &&
               walMtime.tv_sec == o.walMtime.tv_sec && walMtime.tv_nsec == o.walMtime.tv_nsec;
    }
};

bool ReadFileState(const std::string& path, FileState& state) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    state.dev = st.st_dev;
    state.ino = st.st_ino;
    state.size = st.st_size;
    state.mtime = st.st_mtim;
    struct stat wal;
    state.hasWal = ::stat((path + "-wal").c_str(), &wal) == 0;
    if (state.hasWal) {
        state.walSize = wal.st_size;
        state.walMtime = wal.st_mtim;
    }
    return true;
}

// Store files this process has found whole, in the state they had then. A
// program configures a service with a file (which checks it) and opens its
// store right after; reading every page of a large store twice made opening
// it cost twice what it must.
std::mutex CheckedFilesMutex;
std::map<std::string, FileState> CheckedFiles;

bool CheckedBefore(const std::string& path, const FileState& state) {
    std::lock_guard<std::mutex> lock(CheckedFilesMutex);
    auto it = CheckedFiles.find(path);
    return it != CheckedFiles.end() && it->second == state;
}

void RememberChecked(const std::string& path, const FileState& state) {
    std::lock_guard<std::mutex> lock(CheckedFilesMutex);
    CheckedFiles[path] = state;
}

} // namespace

HRESULT StoreDb::open(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error) {
    out.reset();
    if (path.empty() || !FileExists(path)) {
        error = "the store file does not exist: " + path;
        return MAPI_E_NOT_FOUND;
    }
    // Before the checks for writing: a real PST file is only ever read.
    if (isPstFile(path)) return openPst(path, out, error);
    // SQLite would open a file it may not write for reading alone and fail
    // only at the first change, in the middle of someone's work; Outlook
    // refuses such a file at once, and so do we.
    if (!Writable(FolderOf(path))) {
        error = "the folder of the store file is read-only: " + FolderOf(path);
        return MAPI_E_NO_ACCESS;
    }
    if (!Writable(path)) {
        error = "the store file is read-only: " + path;
        return MAPI_E_NO_ACCESS;
    }
    // Taken before the file is opened: a change made while it is checked
    // leaves a state that was never checked.
    FileState state;
    const bool haveState = ReadFileState(path, state);
    std::shared_ptr<StoreDb> db(new StoreDb);
    db->FPath = path;
    if (sqlite3_open_v2(path.c_str(), &db->FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        HRESULT hr = MAPI_E_NO_ACCESS;
        if (!WriteRefusal(db->FDb, path, hr, error)) error = "the store file cannot be opened: " + path;
        return hr;
    }
    sqlite3_busy_timeout(db->FDb, BusyTimeoutMs);
    ApplyPageLimit(db->FDb);
    auto corrupt = [&](const std::string& why, bool sqliteFailed = true) {
        // A file that only cannot be written is no damaged store.
        HRESULT hr = MAPI_E_CORRUPT_STORE;
        if (!sqliteFailed || !WriteRefusal(db->FDb, path, hr, error))
            error = "the file is not a usable message store (" + why + "): " + path;
        return hr;
    };
    // Check what the file is before changing anything in it: a foreign file
    // must stay as it is.
    std::string format, uid;
    int64_t version = 0;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db->FDb, "SELECT key, value FROM meta", -1, &st, nullptr) != SQLITE_OK)
            return corrupt(sqlite3_errmsg(db->FDb));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0)
                                                                ? sqlite3_column_text(st, 0)
                                                                : reinterpret_cast<const unsigned char*>(""));
            if (key == "format")
                format = reinterpret_cast<const char*>(sqlite3_column_text(st, 1)
                                                           ? sqlite3_column_text(st, 1)
                                                           : reinterpret_cast<const unsigned char*>(""));
            else if (key == "version")
                version = sqlite3_column_int64(st, 1);
            else if (key == "uid") {
                const void* p = sqlite3_column_blob(st, 1);
                uid.assign(static_cast<const char*>(p ? p : ""), size_t(sqlite3_column_bytes(st, 1)));
            }
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return corrupt(sqlite3_errmsg(db->FDb));
    }
    if (format != FormatName || uid.size() != 16) return corrupt("not a local MAPI store", false);
    if (version > FormatVersion) return corrupt("written by a newer version", false);
    if (!haveState || !CheckedBefore(path, state)) {
        // A truncated or damaged file shows here rather than in the middle
        // of a later call.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db->FDb, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
            return corrupt(sqlite3_errmsg(db->FDb));
        int rc = sqlite3_step(st);
        std::string result = rc == SQLITE_ROW && sqlite3_column_text(st, 0)
                                 ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                                 : sqlite3_errmsg(db->FDb);
        sqlite3_finalize(st);
        if (result != "ok") return corrupt(result);
        if (haveState) RememberChecked(path, state);
    }
    if (!db->exec("PRAGMA journal_mode=WAL") || !db->exec("PRAGMA synchronous=NORMAL"))
        return corrupt(db->FError);
    db->FUid = uid;
    if (db->kindOf(1) != int(ObjKind::Folder)) return corrupt("the root folder is missing", false);
    out = db;
    return S_OK;
}

std::string StoreDb::entryId(uint32_t num) const {
    std::string id(4, '\0');
    id += FUid;
    for (int i = 0; i < 4; ++i)
        id.push_back(char((num >> (8 * i)) & 0xFF));
    return id;
}

bool StoreDb::parseEntryId(const void* bytes, ULONG cb, uint32_t& num) const {
    if (!bytes || cb != 24) return false;
    auto b = static_cast<const uint8_t*>(bytes);
    if (b[0] || b[1] || b[2] || b[3] || std::memcmp(b + 4, FUid.data(), 16) != 0) return false;
    num = uint32_t(b[20]) | (uint32_t(b[21]) << 8) | (uint32_t(b[22]) << 16) | (uint32_t(b[23]) << 24);
    return num != 0;
}

int StoreDb::kindOf(uint32_t num, uint32_t* parent) {
    Stmt st(prepare("SELECT kind, parent FROM objects WHERE num = ?"));
    if (!st) return 0;
    st.bind(1, num);
    if (st.step() != SQLITE_ROW) return 0;
    if (parent) *parent = uint32_t(st.col(1));
    return int(st.col(0));
}

std::vector<uint32_t> StoreDb::children(uint32_t folder, ObjKind kind) {
    std::vector<uint32_t> out;
    Stmt st(prepare("SELECT num FROM objects WHERE parent = ? AND kind = ? ORDER BY num"));
    if (!st) return out;
    st.bind(1, folder).bind(2, int(kind));
    while (st.step() == SQLITE_ROW)
        out.push_back(uint32_t(st.col(0)));
    return out;
}

HRESULT StoreDb::loadRawProps(uint32_t obj, PropMap& out) {
    Stmt st(prepare("SELECT id, type, value FROM props WHERE obj = ?"));
    if (!st) return fail(MAPI_E_CORRUPT_STORE, "the store cannot be read");
    st.bind(1, obj);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ULONG id = ULONG(st.col(0));
        out[id] = PropVal{PROP_TAG(ULONG(st.col(1)), id), st.blob(2)};
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the store cannot be read");
    return S_OK;
}

bool StoreDb::insertProps(uint32_t obj, const PropMap& props) {
    for (const auto& [id, v] : props) {
        Stmt ins(prepare("INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?, ?, ?, ?)"));
        if (!ins || !ins.bind(1, obj).bind(2, id).bind(3, PROP_TYPE(v.tag)).bindBlob(4, v.data).run())
            return false;
    }
    return true;
}

HRESULT StoreDb::countChildren(uint32_t folder, ObjKind kind, int64_t& count) {
    Stmt st(prepare("SELECT COUNT(*) FROM objects WHERE parent = ? AND kind = ?"));
    if (!st) return fail(MAPI_E_CORRUPT_STORE, "the store cannot be read");
    st.bind(1, folder).bind(2, int(kind));
    if (st.step() != SQLITE_ROW) return fail(MAPI_E_CORRUPT_STORE, "the store cannot be read");
    count = st.col(0);
    return S_OK;
}

HRESULT StoreDb::storeProps(PropMap& out) {
    out.clear();
    HRESULT hr = loadRawProps(0, out);
    if (FAILED(hr)) return hr;
    Put(out, MakeBinary(PR_ENTRYID, storeEntryId()));
    Put(out, MakeBinary(PR_STORE_ENTRYID, storeEntryId()));
    Put(out, MakeBinary(PR_RECORD_KEY, FUid));
    Put(out, MakeBinary(PR_STORE_RECORD_KEY, FUid));
    Put(out, MakeBinary(PR_MDB_PROVIDER, std::string(reinterpret_cast<const char*>(ProviderUid), 16)));
    Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_STORE));
    // STORE_ENTRYID_UNIQUE | STORE_ATTACH_OK | STORE_CREATE_OK | STORE_MODIFY_OK | STORE_MV_PROPS_OK |
    // STORE_OLE_OK | STORE_UNICODE_OK; a real PST file has STORE_READONLY in place of create and modify.
    Put(out, MakeLong(PR_STORE_SUPPORT_MASK,
                      FReadOnly ? 0x00000001 | 0x00000002 | 0x00000020 | 0x00000200 | 0x00000040 | 0x00040000
                                : 0x00000001 | 0x00000020 | 0x00000010 | 0x00000008 | 0x00000200 |
                                      0x00000040 | 0x00040000));
    return S_OK;
}

HRESULT StoreDb::folderProps(uint32_t num, PropMap& out) {
    out.clear();
    uint32_t parent = 0;
    if (kindOf(num, &parent) != int(ObjKind::Folder))
        return fail(MAPI_E_OBJECT_DELETED, "the folder no longer exists");
    HRESULT hr = loadRawProps(num, out);
    if (FAILED(hr)) return hr;
    int64_t messages = 0, folders = 0;
    if (FAILED(hr = countChildren(num, ObjKind::Message, messages)) ||
        FAILED(hr = countChildren(num, ObjKind::Folder, folders)))
        return hr;
    std::string eid = entryId(num);
    Put(out, MakeBinary(PR_ENTRYID, eid));
    Put(out, MakeBinary(PR_RECORD_KEY, eid));
    Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
    Put(out, MakeBinary(PR_PARENT_ENTRYID, entryId(parent ? parent : num)));
    Put(out, MakeBinary(PR_STORE_ENTRYID, storeEntryId()));
    Put(out, MakeBinary(PR_STORE_RECORD_KEY, FUid));
    Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_FOLDER));
    Put(out, MakeLong(PR_FOLDER_TYPE, num == rootFolder() ? FOLDER_ROOT : FOLDER_GENERIC));
    Put(out, MakeLong(PR_CONTENT_COUNT, int32_t(messages)));
    Put(out, MakeLong(PR_CONTENT_UNREAD, 0));
    Put(out, MakeBool(PR_SUBFOLDERS, folders > 0));
    return S_OK;
}

HRESULT StoreDb::messageProps(uint32_t num, PropMap& out) {
    out.clear();
    uint32_t parent = 0;
    if (kindOf(num, &parent) != int(ObjKind::Message))
        return fail(MAPI_E_OBJECT_DELETED, "the message no longer exists");
    HRESULT hr = loadRawProps(num, out);
    if (FAILED(hr)) return hr;
    std::string eid = entryId(num);
    Put(out, MakeBinary(PR_ENTRYID, eid));
    Put(out, MakeBinary(PR_RECORD_KEY, eid));
    Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
    Put(out, MakeBinary(PR_PARENT_ENTRYID, entryId(parent)));
    Put(out, MakeBinary(PR_STORE_ENTRYID, storeEntryId()));
    Put(out, MakeBinary(PR_STORE_RECORD_KEY, FUid));
    Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_MESSAGE));
    return S_OK;
}

HRESULT StoreDb::loadAttachments(uint32_t msg, AttachmentMap& out) {
    out.clear();
    Stmt st(prepare("SELECT attnum, id, type, value FROM attachments WHERE msg = ? ORDER BY attnum"));
    if (!st) return fail(MAPI_E_CORRUPT_STORE, "the attachments cannot be read");
    st.bind(1, msg);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ULONG id = ULONG(st.col(1));
        out[ULONG(st.col(0))].props[id] = PropVal{PROP_TAG(ULONG(st.col(2)), id), st.blob(3)};
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the attachments cannot be read");
    return S_OK;
}

HRESULT StoreDb::writeProps(uint32_t obj, const std::vector<PropVal>& sets,
                            const std::vector<ULONG>& deleteIds) {
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    for (const auto& v : sets) {
        if (obj != 0 && ComputedFolderId(PROP_ID(v.tag))) continue;
        Stmt ins(prepare("INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?, ?, ?, ?)"));
        if (!ins ||
            !ins.bind(1, obj).bind(2, PROP_ID(v.tag)).bind(3, PROP_TYPE(v.tag)).bindBlob(4, v.data).run()) {
            rollback();
            return fail(MAPI_E_DISK_ERROR, "the properties cannot be written");
        }
    }
    for (ULONG id : deleteIds) {
        Stmt del(prepare("DELETE FROM props WHERE obj = ? AND id = ?"));
        if (!del || !del.bind(1, obj).bind(2, id).run()) {
            rollback();
            return fail(MAPI_E_DISK_ERROR, "the properties cannot be deleted");
        }
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the properties cannot be saved");
    return S_OK;
}

HRESULT StoreDb::saveMessage(uint32_t& num, uint32_t folder, const PropMap& props,
                             const AttachmentMap* attachments) {
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    auto abort = [&](HRESULT hr, const char* what) {
        rollback();
        return fail(hr, what);
    };
    if (num == 0) {
        if (kindOf(folder) != int(ObjKind::Folder))
            return abort(MAPI_E_OBJECT_DELETED, "the folder of the message no longer exists");
        Stmt ins(prepare("INSERT INTO objects(kind, parent) VALUES(2, ?)"));
        if (!ins || !ins.bind(1, folder).run())
            return abort(MAPI_E_DISK_ERROR, "the message cannot be created");
        num = uint32_t(sqlite3_last_insert_rowid(FDb));
    } else if (kindOf(num) != int(ObjKind::Message)) {
        return abort(MAPI_E_OBJECT_DELETED, "the message has been deleted");
    } else {
        Stmt del(prepare("DELETE FROM props WHERE obj = ?"));
        if (!del || !del.bind(1, num).run()) return abort(MAPI_E_DISK_ERROR, "the message cannot be written");
    }
    if (!insertProps(num, props)) return abort(MAPI_E_DISK_ERROR, "the message properties cannot be written");
    if (attachments) {
        Stmt del(prepare("DELETE FROM attachments WHERE msg = ?"));
        if (!del || !del.bind(1, num).run())
            return abort(MAPI_E_DISK_ERROR, "the attachments cannot be written");
        for (const auto& [attnum, att] : *attachments) {
            // An attachment without properties still has to exist.
            PropMap p = att.props;
            Put(p, MakeLong(PR_ATTACH_NUM, int32_t(attnum)));
            for (const auto& [id, v] : p) {
                Stmt ins(
                    prepare("INSERT INTO attachments(msg, attnum, id, type, value) VALUES(?, ?, ?, ?, ?)"));
                if (!ins || !ins.bind(1, num)
                                 .bind(2, attnum)
                                 .bind(3, id)
                                 .bind(4, PROP_TYPE(v.tag))
                                 .bindBlob(5, v.data)
                                 .run())
                    return abort(MAPI_E_DISK_ERROR, "the attachments cannot be written");
            }
        }
    }
    if (!commit()) {
        return fail(MAPI_E_DISK_ERROR, "the message cannot be saved");
    }
    return S_OK;
}

bool StoreDb::deleteObjectTree(uint32_t num) {
    for (uint32_t child : children(num, ObjKind::Folder))
        if (!deleteObjectTree(child)) return false;
    for (uint32_t msg : children(num, ObjKind::Message)) {
        Stmt a(prepare("DELETE FROM attachments WHERE msg = ?"));
        Stmt p(prepare("DELETE FROM props WHERE obj = ?"));
        Stmt o(prepare("DELETE FROM objects WHERE num = ?"));
        if (!a.bind(1, msg).run() || !p.bind(1, msg).run() || !o.bind(1, msg).run()) return false;
    }
    Stmt p(prepare("DELETE FROM props WHERE obj = ?"));
    Stmt o(prepare("DELETE FROM objects WHERE num = ?"));
    Stmt r(prepare("DELETE FROM receive WHERE folder = ?"));
    return p.bind(1, num).run() && o.bind(1, num).run() && r.bind(1, num).run();
}

HRESULT StoreDb::deleteMessages(uint32_t folder, const std::vector<uint32_t>& nums, bool& partial) {
    partial = false;
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    for (uint32_t num : nums) {
        uint32_t parent = 0;
        if (kindOf(num, &parent) != int(ObjKind::Message) || parent != folder) {
            partial = true;
            continue;
        }
        Stmt a(prepare("DELETE FROM attachments WHERE msg = ?"));
        Stmt p(prepare("DELETE FROM props WHERE obj = ?"));
        Stmt o(prepare("DELETE FROM objects WHERE num = ?"));
        if (!a.bind(1, num).run() || !p.bind(1, num).run() || !o.bind(1, num).run()) {
            rollback();
            return fail(MAPI_E_DISK_ERROR, "the messages cannot be deleted");
        }
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the deletion cannot be saved");
    return S_OK;
}

HRESULT StoreDb::touchMessage(uint32_t num, uint64_t fileTime) {
    if (FReadOnly) return refuseWrite();
    if (kindOf(num) != int(ObjKind::Message)) return fail(MAPI_E_NOT_FOUND, "no message with that entry id");
    return writeProps(num, {MakeTime(PR_LAST_MODIFICATION_TIME, fileTime)}, {});
}

HRESULT StoreDb::createFolder(uint32_t parent, const std::u16string& name, const std::u16string& comment,
                              bool openIfExists, uint32_t& num) {
    if (FReadOnly) return refuseWrite();
    if (name.empty()) return fail(MAPI_E_INVALID_PARAMETER, "a folder needs a name");
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    if (kindOf(parent) != int(ObjKind::Folder)) {
        rollback();
        return fail(MAPI_E_OBJECT_DELETED, "the parent folder no longer exists");
    }
    for (uint32_t child : children(parent, ObjKind::Folder)) {
        PropMap p;
        loadRawProps(child, p);
        if (GetUnicode(p, PR_DISPLAY_NAME_W) == name) {
            rollback();
            if (openIfExists) {
                num = child;
                return S_OK;
            }
            return fail(MAPI_E_COLLISION, "a folder of that name exists already");
        }
    }
    Stmt ins(prepare("INSERT INTO objects(kind, parent) VALUES(1, ?)"));
    if (!ins || !ins.bind(1, parent).run()) {
        rollback();
        return fail(MAPI_E_DISK_ERROR, "the folder cannot be created");
    }
    num = uint32_t(sqlite3_last_insert_rowid(FDb));
    PropMap p;
    Put(p, MakeUnicode(PR_DISPLAY_NAME_W, name));
    if (!comment.empty()) Put(p, MakeUnicode(PROP_TAG(PT_UNICODE, 0x3004), comment)); // PR_COMMENT
    if (!insertProps(num, p) || !commit()) {
        rollback();
        return fail(MAPI_E_DISK_ERROR, "the folder cannot be created");
    }
    return S_OK;
}

HRESULT StoreDb::deleteFolder(uint32_t parent, uint32_t num, bool withContents) {
    if (FReadOnly) return refuseWrite();
    uint32_t actualParent = 0;
    if (kindOf(num, &actualParent) != int(ObjKind::Folder) || actualParent != parent)
        return fail(MAPI_E_NOT_FOUND, "the folder is not a subfolder of this folder");
    if (num == rootFolder()) return fail(MAPI_E_NO_ACCESS, "the root folder cannot be deleted");
    int64_t messages = 0, folders = 0;
    countChildren(num, ObjKind::Message, messages);
    countChildren(num, ObjKind::Folder, folders);
    if (!withContents && folders) return fail(MAPI_E_HAS_FOLDERS, "the folder has subfolders");
    if (!withContents && messages) return fail(MAPI_E_HAS_MESSAGES, "the folder has messages");
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    if (!deleteObjectTree(num)) {
        rollback();
        return fail(MAPI_E_DISK_ERROR, "the folder cannot be deleted");
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the deletion cannot be saved");
    return S_OK;
}

HRESULT StoreDb::emptyFolder(uint32_t num, bool withFolders) {
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    bool ok = true;
    if (withFolders)
        for (uint32_t child : children(num, ObjKind::Folder))
            ok = ok && deleteObjectTree(child);
    for (uint32_t msg : children(num, ObjKind::Message)) {
        Stmt a(prepare("DELETE FROM attachments WHERE msg = ?"));
        Stmt p(prepare("DELETE FROM props WHERE obj = ?"));
        Stmt o(prepare("DELETE FROM objects WHERE num = ?"));
        ok = ok && a.bind(1, msg).run() && p.bind(1, msg).run() && o.bind(1, msg).run();
    }
    if (!ok) {
        rollback();
        return fail(MAPI_E_DISK_ERROR, "the folder cannot be emptied");
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the folder cannot be emptied");
    return S_OK;
}

HRESULT StoreDb::moveFolder(uint32_t num, uint32_t newParent, const std::u16string& newName) {
    if (FReadOnly) return refuseWrite();
    if (kindOf(num) != int(ObjKind::Folder) || kindOf(newParent) != int(ObjKind::Folder))
        return fail(MAPI_E_NOT_FOUND, "the folder no longer exists");
    for (uint32_t p = newParent; p != 0;) {
        if (p == num) return fail(MAPI_E_FOLDER_CYCLE, "a folder cannot be moved into itself");
        uint32_t up = 0;
        kindOf(p, &up);
        p = up;
    }
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    Stmt upd(prepare("UPDATE objects SET parent = ? WHERE num = ?"));
    bool ok = upd && upd.bind(1, newParent).bind(2, num).run();
    if (ok && !newName.empty()) {
        PropMap p;
        Put(p, MakeUnicode(PR_DISPLAY_NAME_W, newName));
        ok = insertProps(num, p);
    }
    if (!ok) {
        rollback();
        return fail(MAPI_E_DISK_ERROR, "the folder cannot be moved");
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the folder cannot be moved");
    return S_OK;
}

HRESULT StoreDb::loadNames() {
    FNames.clear();
    FNamesById.clear();
    Stmt st(prepare("SELECT id, guid, kind, lid, name FROM names"));
    if (!st) return fail(MAPI_E_CORRUPT_STORE, "the named-property map cannot be read");
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        NamedKey k;
        ULONG id = ULONG(0x8000 + st.col(0) - 1);
        k.guid = st.blob(1);
        k.kind = ULONG(st.col(2));
        k.lid = LONG(st.col(3));
        std::string n = st.blob(4);
        k.name.assign(n.size() / 2, u'\0');
        std::memcpy(k.name.data(), n.data(), k.name.size() * 2);
        FNames[k] = id;
        FNamesById[id] = k;
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the named-property map cannot be read");
    FNamesLoaded = true;
    return S_OK;
}

HRESULT StoreDb::idsFromNames(const std::vector<NamedKey>& names, bool create, std::vector<ULONG>& ids) {
    ids.assign(names.size(), 0);
    // Another process may have added names since we last looked.
    HRESULT hr = loadNames();
    if (FAILED(hr)) return hr;
    bool missing = false;
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = FNames.find(names[i]);
        if (it != FNames.end())
            ids[i] = it->second;
        else
            missing = true;
    }
    if (!missing || !create) return S_OK;
    // A read-only store still gives ids to new names: they live in its
    // memory only and change nothing in the file.
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    for (size_t i = 0; i < names.size(); ++i) {
        if (ids[i]) continue;
        const NamedKey& k = names[i];
        Stmt find(prepare("SELECT id FROM names WHERE guid = ? AND kind = ? AND lid = ? AND name = ?"));
        find.bindBlob(1, k.guid).bind(2, k.kind).bind(3, k.lid).bindBlob(4, U16Bytes(k.name));
        if (find.step() == SQLITE_ROW) {
            ids[i] = ULONG(0x8000 + find.col(0) - 1);
            continue;
        }
        Stmt ins(prepare("INSERT INTO names(guid, kind, lid, name) VALUES(?, ?, ?, ?)"));
        if (!ins ||
            !ins.bindBlob(1, k.guid).bind(2, k.kind).bind(3, k.lid).bindBlob(4, U16Bytes(k.name)).run()) {
            rollback();
            return fail(MAPI_E_DISK_ERROR, "the named property cannot be registered");
        }
        int64_t row = sqlite3_last_insert_rowid(FDb);
        if (row > 0xFFFE - 0x8000 + 1) {
            rollback();
            return fail(MAPI_E_TABLE_TOO_BIG, "the named-property map is full");
        }
        ids[i] = ULONG(0x8000 + row - 1);
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the named properties cannot be saved");
    for (size_t i = 0; i < names.size(); ++i) {
        FNames[names[i]] = ids[i];
        FNamesById[ids[i]] = names[i];
    }
    return S_OK;
}

bool StoreDb::nameFromId(ULONG id, NamedKey& key) {
    if (!FNamesLoaded || !FNamesById.count(id)) loadNames();
    auto it = FNamesById.find(id);
    if (it == FNamesById.end()) return false;
    key = it->second;
    return true;
}

uint32_t StoreDb::receiveFolder(const std::string& messageClass, std::string& explicitClass) {
    // The longest registered class that is the message class or a dotted
    // prefix of it wins.
    std::string cls = messageClass;
    while (true) {
        Stmt st(prepare("SELECT folder, class FROM receive WHERE class = ? COLLATE NOCASE"));
        if (!st) return 0;
        st.bindText(1, cls);
        if (st.step() == SQLITE_ROW) {
            explicitClass = cls;
            return uint32_t(st.col(0));
        }
        if (cls.empty()) return 0;
        size_t dot = cls.rfind('.');
        cls = dot == std::string::npos ? std::string() : cls.substr(0, dot);
    }
}

} // namespace lmapi
