#include "storedb.h"

#include "profiles.h"
#include "storerows.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lmapi {

// {6C6F6361-6C6D-6170-692D-73746F726531}: "localmapi-store1" in ASCII.
const BYTE ProviderUid[16] = {'l', 'o', 'c', 'a', 'l', 'm', 'a', 'p', 'i', '-', 's', 't', 'o', 'r', 'e', '1'};

namespace {
void RememberClosedStore(const std::string& path);
constexpr const char* FormatName = "localmapi-store";
// 1: a message's values were rows of the props table. 2: they are one
// column of its objects row (see EncodeProps). 3: objects numbers come
// without SQLite's sequence table (see SchemaSql). Older files are brought
// to 3 when opened.
constexpr int FormatVersion = 3;
constexpr int BusyTimeoutMs = 10000;

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A message's values live in its objects row, not in rows of props: saving
// a new message then changes one row of one table instead of a few dozen
// rows of a second one, half the pages each save would otherwise append to
// the log, and opening or listing messages reads one row each. The store's and
// the folders' values stay in props, where single values are set often.
//
// The number of a deleted object is never given out again: entry ids hold
// it, and a pairing row that named a deleted message must not come to name
// another one. AUTOINCREMENT would keep that promise by rewriting its
// sequence row on every insert, one more page in the log for each new
// message. Instead, the trigger notes a number in meta only when the highest object
// is deleted, which a sync seldom does, and a new object takes one more
// than the larger of that note and the highest number in use
// (LMAPI_NEW_OBJECT_NUM in storedb.h). Both are single lookups in pages the
// cache holds, and the note is written in the deleting transaction, so it
// cannot be lost apart from the deletion.
const char* const SchemaSql = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE objects(num INTEGER PRIMARY KEY, kind INTEGER NOT NULL, parent INTEGER NOT NULL, props BLOB);
CREATE INDEX objects_parent ON objects(parent, kind, num);
CREATE TABLE props(obj INTEGER NOT NULL, id INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB,
    PRIMARY KEY(obj, id)) WITHOUT ROWID;
CREATE TABLE attachments(msg INTEGER NOT NULL, attnum INTEGER NOT NULL, id INTEGER NOT NULL, type INTEGER NOT NULL,
    value BLOB, PRIMARY KEY(msg, attnum, id)) WITHOUT ROWID;
CREATE TABLE names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL, lid INTEGER NOT NULL,
    name BLOB NOT NULL, UNIQUE(guid, kind, lid, name));
CREATE TABLE receive(class TEXT PRIMARY KEY, folder INTEGER NOT NULL);
)SQL";

// Part of the schema, kept apart so that an upgraded file gets it too. The
// test on the highest remaining number is a seek to the last row.
const char* const TopTriggerSql = R"SQL(
CREATE TRIGGER IF NOT EXISTS objects_top AFTER DELETE ON objects
WHEN old.num > ifnull((SELECT max(num) FROM objects), 0)
    AND old.num > ifnull((SELECT value FROM meta WHERE key = 'top'), 0)
BEGIN
    INSERT OR REPLACE INTO meta(key, value) VALUES('top', old.num);
END;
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

// The connection settings, chosen for a store that one program fills and
// reads in long runs of small transactions, with the admin tool or a second
// program now and then beside it:
//  - journal_mode=WAL: a save appends its few changed pages to the log
//    instead of copying the old ones aside and writing the file in place, and
//    readers in other processes go on while one writes. It stays with the
//    file, so it is only set, never asked for again.
//  - synchronous=NORMAL: in WAL mode the log is synced only at checkpoints,
//    not at each commit. A committed save is in the operating system's hands
//    when SaveChanges returns, so a killed process loses nothing it was told
//    was saved; only a power cut or a crash of the system itself can take
//    back the last saves before a checkpoint, and never leaves a damaged
//    file. FULL would sync every save, costing a disk flush each, which a
//    first run over many thousand items cannot pay.
//  - cache_size=-16384 (16 MiB): the pages of the tables and indexes a run
//    walks again and again stay in memory for stores of a hundred thousand
//    items; with the default 2 MiB every listing reads them from the system.
//  - wal_autocheckpoint=4000 pages (16 MiB of log): a checkpoint syncs the
//    file twice; at the default 1000 pages a first run spends its time in
//    them, while a larger log keeps a save's pages rewritten many times from
//    being copied to the file each time. The log is folded back at close.
//  - page_size=4096 (the default, set for new files so it does not depend on
//    the library's build): a message's properties, a few hundred bytes,
//    share a page with their neighbours', so a save dirties few pages.
bool ApplySettings(sqlite3* db) {
    return sqlite3_exec(db,
                        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384; "
                        "PRAGMA wal_autocheckpoint=4000",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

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
    // The file was whole when opened and has been written since only
    // through SQLite, whose closing checkpoint has just moved the log into
    // it: the state it is left in needs no check at the next open. Damage
    // from outside while it was open is not seen here, but still fails the
    // read that meets it.
    if (FCheckedAtOpen) RememberClosedStore(FPath);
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

// Prepared once like every other statement: parsing them again for each of
// thousands of saves would be a measurable share of a save.
bool StoreDb::begin() {
    Stmt st(prepare("BEGIN IMMEDIATE"));
    if (st && st.step() == SQLITE_DONE) return true;
    if (st) FError = sqlite3_errmsg(FDb);
    return false;
}
bool StoreDb::commit() {
    {
        Stmt st(prepare("COMMIT"));
        if (st && st.step() == SQLITE_DONE) return true;
        if (st) FError = sqlite3_errmsg(FDb);
    }
    rollback();
    return false;
}
void StoreDb::rollback() {
    if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool StoreDb::moveMessageProps() {
    // Grouped in memory by message: a store of a hundred thousand messages
    // holds a few dozen MB of values, read once in key order.
    std::map<uint32_t, PropMap> messages;
    {
        Stmt st(prepare("SELECT p.obj, p.id, p.type, p.value FROM props p JOIN objects o ON o.num = p.obj "
                        "WHERE o.kind = 2"));
        if (!st) return false;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            const ULONG id = ULONG(st.col(1));
            messages[uint32_t(st.col(0))][id] = PropVal{PROP_TAG(ULONG(st.col(2)), id), st.blob(3)};
        }
        if (rc != SQLITE_DONE) {
            FError = sqlite3_errmsg(FDb);
            return false;
        }
    }
    for (const auto& [num, props] : messages) {
        const std::string blob = EncodeProps(props);
        Stmt upd(prepare("UPDATE objects SET props = ? WHERE num = ?"));
        if (!upd || !upd.bindBlobNoCopy(1, blob).bind(2, num).run()) return false;
    }
    return exec("DELETE FROM props WHERE obj IN (SELECT num FROM objects WHERE kind = 2)");
}

bool StoreDb::dropSequence() {
    // The highest number the sequence ever gave out goes over into meta,
    // unless meta notes a higher one already.
    int64_t top = 0;
    bool sequenced = false;
    {
        Stmt st(
            prepare("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE type = 'table' AND name = "
                    "'objects'"));
        if (!st || st.step() != SQLITE_ROW) return false;
        sequenced = st.col(0) != 0;
    }
    if (sequenced) {
        Stmt st(prepare("SELECT ifnull(max(seq), 0) FROM sqlite_sequence WHERE name = 'objects'"));
        if (!st || st.step() != SQLITE_ROW) return false;
        top = st.col(0);
    }
    {
        Stmt st(prepare("INSERT OR REPLACE INTO meta(key, value) "
                        "SELECT 'top', max(?, ifnull((SELECT value FROM meta WHERE key = 'top'), 0))"));
        if (!st || !st.bind(1, top).run()) return false;
    }
    // A table keeps AUTOINCREMENT for as long as it lives, so the rows move
    // to a new one; a one-time cost of one pass over the messages.
    if (sequenced && !exec("CREATE TABLE objects_new(num INTEGER PRIMARY KEY, kind INTEGER NOT NULL,"
                           "    parent INTEGER NOT NULL, props BLOB);"
                           "INSERT INTO objects_new(num, kind, parent, props)"
                           "    SELECT num, kind, parent, props FROM objects;"
                           "DROP TABLE objects;"
                           "ALTER TABLE objects_new RENAME TO objects;"
                           "CREATE INDEX objects_parent ON objects(parent, kind, num);"))
        return false;
    return exec(TopTriggerSql);
}

bool StoreDb::upgrade() {
    if (!begin()) return false;
    // Another program may have brought the file up to date while this one
    // waited for the lock.
    int64_t version = 0;
    {
        Stmt st(prepare("SELECT value FROM meta WHERE key = 'version'"));
        if (!st || st.step() != SQLITE_ROW) {
            rollback();
            return false;
        }
        version = st.col(0);
    }
    bool ok = true;
    if (version < 2) ok = exec("ALTER TABLE objects ADD COLUMN props BLOB") && moveMessageProps();
    if (ok && version < 3) ok = dropSequence();
    if (ok && version < FormatVersion) {
        Stmt st(prepare("UPDATE meta SET value = ? WHERE key = 'version'"));
        ok = st && st.bind(1, FormatVersion).run();
    }
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool StoreDb::writeSchema(const std::string& uid) {
    if (!exec(SchemaSql) || !exec(TopTriggerSql)) return false;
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
    if (!db->exec("PRAGMA page_size=4096") || !ApplySettings(db->FDb) || !db->begin() ||
        !db->writeSchema(uid))
        return failed("the store file cannot be initialized");

    auto newFolder = [&](uint32_t parent, const char* name, const char* cls, uint32_t& num) {
        Stmt ins(
            db->prepare("INSERT INTO objects(num, kind, parent) VALUES(" LMAPI_NEW_OBJECT_NUM ", 1, ?)"));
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
// neither has changed, checking the file again gives the same answer. The
// change times are in it because nothing but the system sets them: a file
// written and given back its old modification time still shows as changed.
struct FileState {
    static constexpr size_t Fields = 13;
    std::array<int64_t, Fields> values{};
    bool operator==(const FileState& o) const { return values == o.values; }
};

bool ReadFileState(const std::string& path, FileState& state) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    struct stat wal;
    const bool hasWal = ::stat((path + "-wal").c_str(), &wal) == 0;
    if (!hasWal) wal = {};
    state.values = {int64_t(st.st_dev),           int64_t(st.st_ino),
                    int64_t(st.st_size),          int64_t(st.st_mtim.tv_sec),
                    int64_t(st.st_mtim.tv_nsec),  int64_t(st.st_ctim.tv_sec),
                    int64_t(st.st_ctim.tv_nsec),  hasWal ? 1 : 0,
                    int64_t(wal.st_size),         int64_t(wal.st_mtim.tv_sec),
                    int64_t(wal.st_mtim.tv_nsec), int64_t(wal.st_ctim.tv_sec),
                    int64_t(wal.st_ctim.tv_nsec)};
    return true;
}

// Store files found whole, in the state they had then. A program configures
// a service with a file (which checks it) and opens its store right after,
// and every run of the headless program opens the store again: reading
// every page each time would make opening a large store cost as much as
// listing its items. The states are kept in memory and, so that the next run of a
// program benefits too, in a small file beside the profiles (only when that
// folder exists: the admin tool on a bare file leaves no trace).
std::mutex CheckedFilesMutex;
std::map<std::string, FileState> CheckedFiles;
constexpr size_t MaxRememberedFiles = 64;

std::string CheckedStatesFile() {
    return ProfileFolder() + "/checked-stores";
}

// One line per file: the state's numbers, a tab, the path.
std::map<std::string, FileState> LoadCheckedStates() {
    std::map<std::string, FileState> out;
    FILE* f = std::fopen(CheckedStatesFile().c_str(), "re");
    if (!f) return out;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = ::getline(&line, &cap, f)) > 0) {
        std::string text(line, size_t(n));
        if (text.back() == '\n') text.pop_back();
        const size_t tab = text.find('\t');
        if (tab == std::string::npos) continue;
        FileState state;
        const char* p = text.c_str();
        bool ok = true;
        for (int64_t& v : state.values) {
            char* end = nullptr;
            errno = 0;
            v = std::strtoll(p, &end, 10);
            if (end == p || errno) ok = false;
            p = end;
        }
        if (ok && p == text.c_str() + tab) out[text.substr(tab + 1)] = state;
    }
    std::free(line);
    std::fclose(f);
    return out;
}

void SaveCheckedStates(const std::map<std::string, FileState>& states) {
    struct stat st;
    if (::stat(ProfileFolder().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Written aside and renamed over, so a reader in another process sees
    // the old list or the new one, never half of one.
    const std::string target = CheckedStatesFile();
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.tmp", long(::getpid()));
    const std::string temp = target + suffix;
    FILE* f = std::fopen(temp.c_str(), "we");
    if (!f) return;
    bool ok = true;
    for (const auto& [path, state] : states) {
        if (path.find('\n') != std::string::npos) continue;
        for (int64_t v : state.values)
            ok = ok && std::fprintf(f, "%lld ", static_cast<long long>(v)) > 0;
        ok = ok && std::fprintf(f, "\t%s\n", path.c_str()) > 0;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) ::unlink(temp.c_str());
}

bool CheckedBefore(const std::string& path, const FileState& state) {
    std::lock_guard<std::mutex> lock(CheckedFilesMutex);
    auto it = CheckedFiles.find(path);
    if (it != CheckedFiles.end() && it->second == state) return true;
    const auto saved = LoadCheckedStates();
    auto found = saved.find(path);
    if (found == saved.end() || !(found->second == state)) return false;
    CheckedFiles[path] = state;
    return true;
}

void RememberChecked(const std::string& path, const FileState& state);

void RememberClosedStore(const std::string& path) {
    FileState state;
    if (ReadFileState(path, state)) RememberChecked(path, state);
}

void RememberChecked(const std::string& path, const FileState& state) {
    std::lock_guard<std::mutex> lock(CheckedFilesMutex);
    CheckedFiles[path] = state;
    auto saved = LoadCheckedStates();
    saved[path] = state;
    // The list only serves the stores in use; when it grows long, the
    // others go (they are checked again when next opened).
    while (saved.size() > MaxRememberedFiles) {
        auto drop = saved.begin();
        while (drop != saved.end() && drop->first == path)
            ++drop;
        if (drop == saved.end()) break;
        saved.erase(drop);
    }
    SaveCheckedStates(saved);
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
    db->FCheckedAtOpen = true;
    if (!ApplySettings(db->FDb)) return corrupt(sqlite3_errmsg(db->FDb));
    if (version < FormatVersion && !db->upgrade()) {
        HRESULT hr = MAPI_E_DISK_ERROR;
        if (!WriteRefusal(db->FDb, path, hr, error))
            error = "the store file cannot be brought up to date (" + db->FError + "): " + path;
        return hr;
    }
    db->FUid = uid;
    if (db->kindOf(1) != int(ObjKind::Folder)) return corrupt("the root folder is missing", false);
    out = db;
    return S_OK;
}

} // namespace lmapi
