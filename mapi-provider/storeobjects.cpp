/*
 * Keeps a MAPI message store in an SQLite database. The store's own properties (object 0) and each
 * folder's properties are rows of the props table, each message's properties are one encoded blob
 * in its objects row, and attachments are rows of their own table. Reads merge stored values with
 * computed ones such as entry ids, parent ids and counts, which come from the object number and
 * FUid and are never stored. The write methods check FReadOnly, run their changes in one
 * transaction between begin() and commit(), and roll back when a step before the commit fails.
 * Named properties map between names and ids through the names table and the FNames/FNamesById
 * caches.
 */
#include "storedb.h"

#include "storerows.h"

#include <algorithm>
#include <cstring>

namespace lmapi {

// Property ids the store computes; writes to them are refused.
bool ComputedFolderId(ULONG id) {
    // writeProps consults this list only for folders; for the store object (0) even these ids are
    // written to the props table.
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

// Layout is 4 zero bytes, FUid, then the number in little-endian order, so num 5 ends in bytes 05
// 00 00 00; parseEntryId reverses this.
std::string StoreDb::entryId(uint32_t num) const {
    std::string id(4, '\0');
    id += FUid;
    for (int i = 0; i < 4; ++i)
        id.push_back(char((num >> (8 * i)) & 0xFF));
    return id;
}

bool StoreDb::parseEntryId(const void* bytes, ULONG cb, uint32_t& num) const {
    // Only the exact 24-byte form is accepted: 4 zero bytes, 16 bytes that must equal FUid, and 4
    // number bytes.
    if (!bytes || cb != 24) return false;
    auto b = static_cast<const uint8_t*>(bytes);
    if (b[0] || b[1] || b[2] || b[3] || std::memcmp(b + 4, FUid.data(), 16) != 0) return false;
    num = uint32_t(b[20]) | (uint32_t(b[21]) << 8) | (uint32_t(b[22]) << 16) | (uint32_t(b[23]) << 24);
    // Number 0 is refused, so the store object never parses as a folder or message id.
    return num != 0;
}

// Returns 0 when the row is missing or the query fails, so callers treat 0 as "no such object";
// parent is written only when a row is found.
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
    // Ordered by num so callers walk children in creation order.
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
        // Keyed by property id, so a later row with the same id replaces an earlier one.
        out[id] = PropVal{PROP_TAG(ULONG(st.col(1)), id), st.blob(2)};
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the store cannot be read");
    return S_OK;
}

// Used for folder properties, inside a transaction the caller has already begun.
bool StoreDb::insertProps(uint32_t obj, const PropMap& props) {
    // Several rows to a statement: a message has a few dozen properties, and
    // running a statement for each was a sixth of saving one.
    static constexpr const char* Inserts[] = {
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?),"
        "(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?),"
        "(?,?,?,?),(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?),"
        "(?,?,?,?),(?,?,?,?),(?,?,?,?)",
        "INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?),"
        "(?,?,?,?),(?,?,?,?),(?,?,?,?),(?,?,?,?)",
    };
    constexpr size_t MaxRows = std::size(Inserts);
    auto it = props.begin();
    size_t left = props.size();
    while (left > 0) {
        // Batches of up to MaxRows (8): 19 properties run as 8, 8 and 3, and it carries over
        // between batches.
        const size_t rows = std::min(left, MaxRows);
        // The statement text is chosen by row count, so each batch binds exactly 4 * rows
        // parameters.
        Stmt ins(prepare(Inserts[rows - 1]));
        if (!ins) return false;
        for (size_t r = 0; r < rows; ++r, ++it) {
            const int at = int(r) * 4;
            // The values outlive the statement's run, so SQLite need not copy them.
            ins.bind(at + 1, obj).bind(at + 2, it->first).bind(at + 3, PROP_TYPE(it->second.tag));
            ins.bindBlobNoCopy(at + 4, it->second.data);
        }
        if (!ins.run()) return false;
        left -= rows;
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
    // Stored values come first; the Put calls below then overwrite any stored copies of the
    // computed ids.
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
    // The parent is taken from the same lookup that confirms the object is still a folder.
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
    // The instance key is the tail from offset 20, which holds the 4 number bytes when FUid is 16
    // bytes long.
    Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
    // The root has parent 0, so its parent entry id is its own.
    Put(out, MakeBinary(PR_PARENT_ENTRYID, entryId(parent ? parent : num)));
    Put(out, MakeBinary(PR_STORE_ENTRYID, storeEntryId()));
    Put(out, MakeBinary(PR_STORE_RECORD_KEY, FUid));
    Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_FOLDER));
    Put(out, MakeLong(PR_FOLDER_TYPE, num == rootFolder() ? FOLDER_ROOT : FOLDER_GENERIC));
    // The count is narrowed to 32 bits to fit a long property.
    Put(out, MakeLong(PR_CONTENT_COUNT, int32_t(messages)));
    // Unread state is not tracked; every folder reports 0 unread.
    Put(out, MakeLong(PR_CONTENT_UNREAD, 0));
    Put(out, MakeBool(PR_SUBFOLDERS, folders > 0));
    return S_OK;
}

// writeProps drops these ids from message writes, and messageRows leaves them out of the stored
// values it copies.
bool ComputedMessageId(ULONG id) {
    switch (id) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_STORE_RECORD_KEY):
    case PROP_ID(PR_OBJECT_TYPE):
        return true;
    default:
        return false;
    }
}

void StoreDb::addMessageComputed(uint32_t num, uint32_t parent, PropMap& out,
                                 const std::vector<ULONG>* ids) const {
    // A null ids list means every computed value; otherwise a tag is added only when its id is
    // listed, found by linear search.
    auto wanted = [ids](ULONG tag) {
        return !ids || std::find(ids->begin(), ids->end(), PROP_ID(tag)) != ids->end();
    };
    const std::string eid = entryId(num);
    if (wanted(PR_ENTRYID)) Put(out, MakeBinary(PR_ENTRYID, eid));
    if (wanted(PR_RECORD_KEY)) Put(out, MakeBinary(PR_RECORD_KEY, eid));
    if (wanted(PR_INSTANCE_KEY)) Put(out, MakeBinary(PR_INSTANCE_KEY, eid.substr(20)));
    if (wanted(PR_PARENT_ENTRYID)) Put(out, MakeBinary(PR_PARENT_ENTRYID, entryId(parent)));
    if (wanted(PR_STORE_ENTRYID)) Put(out, MakeBinary(PR_STORE_ENTRYID, storeEntryId()));
    if (wanted(PR_STORE_RECORD_KEY)) Put(out, MakeBinary(PR_STORE_RECORD_KEY, FUid));
    if (wanted(PR_OBJECT_TYPE)) Put(out, MakeLong(PR_OBJECT_TYPE, MAPI_MESSAGE));
}

// Returns the object's kind, or 0 when it is missing or its blob is damaged; only messages fill
// messageOut, and other kinds return with it empty.
int StoreDb::openObject(uint32_t num, uint32_t& parent, PropMap& messageOut) {
    messageOut.clear();
    // The object and its values in one statement: each statement outside a
    // transaction is a read transaction of its own, with its file locks.
    Stmt st(prepare("SELECT kind, parent, props FROM objects WHERE num = ?"));
    if (!st) return 0;
    st.bind(1, num);
    if (st.step() != SQLITE_ROW) return 0;
    const int kind = int(st.col(0));
    parent = uint32_t(st.col(1));
    if (kind != int(ObjKind::Message)) return kind;
    if (!st.props(2, messageOut)) {
        messageOut.clear();
        // FError is set directly rather than through fail(), so the caller decides which HRESULT
        // to report.
        FError = "the values of a message are damaged";
        return 0;
    }
    addMessageComputed(num, parent, messageOut, nullptr);
    return kind;
}

HRESULT StoreDb::messageProps(uint32_t num, PropMap& out) {
    uint32_t parent = 0;
    // Any kind other than message, including 0 for damage, is reported as a deleted message.
    if (openObject(num, parent, out) != int(ObjKind::Message)) {
        out.clear();
        return fail(MAPI_E_OBJECT_DELETED, "the message no longer exists");
    }
    return S_OK;
}

HRESULT StoreDb::messageRows(uint32_t folder, const std::vector<uint32_t>& keys,
                             const std::vector<ULONG>* ids, std::vector<PropMap>& rows) {
    // Keys with no matching message keep an empty PropMap in their slot.
    rows.assign(keys.size(), PropMap());
    if (keys.empty()) return S_OK;
    // Only the stored values asked for are copied out of each message's
    // blob; the others are stepped over.
    std::vector<ULONG> stored;
    if (ids)
        for (ULONG id : *ids)
            if (!ComputedMessageId(id)) stored.push_back(id);
    Stmt st(prepare("SELECT num, props FROM objects WHERE parent = ? AND kind = 2 AND num BETWEEN ? AND ? "
                    "ORDER BY num"));
    if (!st) return fail(MAPI_E_CORRUPT_STORE, "the folder's contents cannot be read");
    st.bind(1, folder).bind(2, keys.front()).bind(3, keys.back());
    std::vector<bool> present(keys.size(), false);
    size_t at = 0;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const uint32_t num = uint32_t(st.col(0));
        // Merge step: with keys {3,7,9} and rows 3,5,7,9, row 5 advances nothing and is skipped by
        // the check below.
        while (at < keys.size() && keys[at] < num)
            ++at;
        // Every key has been passed, so the remaining rows are not needed; this break is why
        // SQLITE_ROW is accepted below.
        if (at == keys.size()) break;
        // A message created after the table read its keys is not a row of it.
        if (keys[at] != num) continue;
        present[at] = true;
        if (!st.props(1, rows[at], ids ? &stored : nullptr))
            return fail(MAPI_E_CORRUPT_STORE, "the values of a message are damaged");
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return fail(MAPI_E_CORRUPT_STORE, "the folder's contents cannot be read");
    // Computed values are added after the scan, and only to rows actually found, so missing
    // messages stay empty.
    for (size_t i = 0; i < keys.size(); ++i)
        if (present[i]) addMessageComputed(keys[i], folder, rows[i], ids);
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
        // Each row is one property of one attachment; rows are grouped into the attachment named
        // by attnum.
        out[ULONG(st.col(0))].props[id] = PropVal{PROP_TAG(ULONG(st.col(2)), id), st.blob(3)};
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the attachments cannot be read");
    return S_OK;
}

HRESULT StoreDb::writeProps(uint32_t obj, const std::vector<PropVal>& sets,
                            const std::vector<ULONG>& deleteIds) {
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    // Messages keep their values in a blob; the store (0) and folders use per-property rows below.
    if (obj != 0 && kindOf(obj) == int(ObjKind::Message)) {
        // A message's values are one blob: read, changed and written whole.
        PropMap props;
        {
            Stmt get(prepare("SELECT props FROM objects WHERE num = ?"));
            // The braces end the read statement's life before the update on the same row runs.
            if (!get || get.bind(1, obj).step() != SQLITE_ROW || !get.props(0, props)) {
                HRESULT result = fail(MAPI_E_CORRUPT_STORE, "the message cannot be read");
                rollback();
                return result;
            }
        }
        for (const auto& v : sets)
            if (!ComputedMessageId(PROP_ID(v.tag))) props[PROP_ID(v.tag)] = v;
        for (ULONG id : deleteIds)
            props.erase(id);
        const std::string blob = EncodeProps(props);
        Stmt upd(prepare("UPDATE objects SET props = ? WHERE num = ?"));
        if (!upd || !upd.bindBlobNoCopy(1, blob).bind(2, obj).run()) {
            HRESULT result = fail(MAPI_E_DISK_ERROR, "the properties cannot be written");
            rollback();
            return result;
        }
        if (!commit()) return fail(MAPI_E_DISK_ERROR, "the properties cannot be saved");
        return S_OK;
    }
    for (const auto& v : sets) {
        // For folders, computed ids are skipped here and rebuilt on read by folderProps.
        if (obj != 0 && ComputedFolderId(PROP_ID(v.tag))) continue;
        Stmt ins(prepare("INSERT OR REPLACE INTO props(obj, id, type, value) VALUES(?, ?, ?, ?)"));
        if (!ins ||
            !ins.bind(1, obj).bind(2, PROP_ID(v.tag)).bind(3, PROP_TYPE(v.tag)).bindBlob(4, v.data).run()) {
            HRESULT result = fail(MAPI_E_DISK_ERROR, "the properties cannot be written");
            rollback();
            return result;
        }
    }
    for (ULONG id : deleteIds) {
        Stmt del(prepare("DELETE FROM props WHERE obj = ? AND id = ?"));
        if (!del || !del.bind(1, obj).bind(2, id).run()) {
            HRESULT result = fail(MAPI_E_DISK_ERROR, "the properties cannot be deleted");
            rollback();
            return result;
        }
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the properties cannot be saved");
    return S_OK;
}

HRESULT StoreDb::saveMessage(uint32_t& num, uint32_t folder, const PropMap& props,
                             const AttachmentMap* attachments) {
    if (FReadOnly) return refuseWrite();
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    // The failure is read before rolling back: a statement that failed on
    // its own (a multi-row one only undoes itself) leaves the transaction to
    // us, and a successful ROLLBACK clears the cause, such as a full disk.
    auto abort = [&](HRESULT hr, const char* what) {
        HRESULT result = fail(hr, what);
        rollback();
        return result;
    };
    const std::string blob = EncodeProps(props);
    // num 0 means a new message; on success num is set from the new row id.
    if (num == 0) {
        if (kindOf(folder) != int(ObjKind::Folder))
            return abort(MAPI_E_OBJECT_DELETED, "the folder of the message no longer exists");
        Stmt ins(prepare("INSERT INTO objects(num, kind, parent, props) VALUES(" LMAPI_NEW_OBJECT_NUM
                         ", 2, ?, ?)"));
        if (!ins || !ins.bind(1, folder).bindBlobNoCopy(2, blob).run())
            return abort(MAPI_E_DISK_ERROR, "the message cannot be created");
        num = uint32_t(sqlite3_last_insert_rowid(FDb));
    } else if (kindOf(num) != int(ObjKind::Message)) {
        return abort(MAPI_E_OBJECT_DELETED, "the message has been deleted");
    } else {
        Stmt upd(prepare("UPDATE objects SET props = ? WHERE num = ?"));
        if (!upd || !upd.bindBlobNoCopy(1, blob).bind(2, num).run())
            return abort(MAPI_E_DISK_ERROR, "the message properties cannot be written");
    }
    // A null attachments pointer leaves the stored attachments untouched; a non-null map replaces
    // them all, and an empty map deletes them.
    if (attachments) {
        Stmt del(prepare("DELETE FROM attachments WHERE msg = ?"));
        if (!del || !del.bind(1, num).run())
            return abort(MAPI_E_DISK_ERROR, "the attachments cannot be written");
        for (const auto& [attnum, att] : *attachments) {
            // An attachment without properties still has to exist.
            PropMap p = att.props;
            // PR_ATTACH_NUM guarantees at least one row per attachment, since an attachment exists
            // only through its rows.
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

// A message's values are in its objects row, so its rows are that one and
// its attachments'.
bool StoreDb::deleteMessageRows(uint32_t num) {
    // Runs inside the caller's transaction; attachment rows go first, then the message's objects
    // row.
    Stmt a(prepare("DELETE FROM attachments WHERE msg = ?"));
    Stmt o(prepare("DELETE FROM objects WHERE num = ?"));
    return a && o && a.bind(1, num).run() && o.bind(1, num).run();
}

// Depth first: subfolders, then messages, then the folder's own properties, row and receive-folder
// entries, inside the caller's transaction.
bool StoreDb::deleteObjectTree(uint32_t num) {
    for (uint32_t child : children(num, ObjKind::Folder))
        if (!deleteObjectTree(child)) return false;
    for (uint32_t msg : children(num, ObjKind::Message))
        if (!deleteMessageRows(msg)) return false;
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
        // Numbers that are not messages of this folder are skipped and flagged through partial;
        // the others are still deleted and S_OK is returned.
        if (kindOf(num, &parent) != int(ObjKind::Message) || parent != folder) {
            partial = true;
            continue;
        }
        if (!deleteMessageRows(num)) {
            rollback();
            return fail(MAPI_E_DISK_ERROR, "the messages cannot be deleted");
        }
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the deletion cannot be saved");
    return S_OK;
}

HRESULT StoreDb::copyMessages(uint32_t folder, const std::vector<uint32_t>& nums, uint32_t target, bool move,
                              bool& partial) {
    if (FReadOnly) return refuseWrite();
    partial = false;
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    if (kindOf(target) != int(ObjKind::Folder)) {
        rollback();
        return fail(MAPI_E_OBJECT_DELETED, "the target folder no longer exists");
    }
    for (uint32_t num : nums) {
        uint32_t parent = 0;
        if (kindOf(num, &parent) != int(ObjKind::Message) || parent != folder) {
            partial = true;
            continue;
        }
        bool ok;
        // A move only changes the parent, so the message keeps its number and entry id; a copy
        // gets a new number and its attachment rows are duplicated under it.
        if (move) {
            Stmt upd(prepare("UPDATE objects SET parent = ? WHERE num = ?"));
            ok = upd && upd.bind(1, target).bind(2, num).run();
        } else {
            Stmt ins(prepare("INSERT INTO objects(num, kind, parent, props) SELECT " LMAPI_NEW_OBJECT_NUM
                             ", 2, ?, props "
                             "FROM objects "
                             "WHERE num = ?"));
            ok = ins && ins.bind(1, target).bind(2, num).run();
            const int64_t copy = sqlite3_last_insert_rowid(FDb);
            if (ok) {
                Stmt a(prepare("INSERT INTO attachments(msg, attnum, id, type, value) "
                               "SELECT ?, attnum, id, type, value FROM attachments WHERE msg = ?"));
                ok = a && a.bind(1, copy).bind(2, num).run();
            }
        }
        if (!ok) {
            rollback();
            return fail(MAPI_E_DISK_ERROR,
                        move ? "the messages cannot be moved" : "the messages cannot be copied");
        }
    }
    if (!commit())
        return fail(MAPI_E_DISK_ERROR, move ? "the move cannot be saved" : "the copy cannot be saved");
    return S_OK;
}

HRESULT StoreDb::touchMessage(uint32_t num, uint64_t fileTime) {
    if (FReadOnly) return refuseWrite();
    if (kindOf(num) != int(ObjKind::Message)) return fail(MAPI_E_NOT_FOUND, "no message with that entry id");
    // writeProps opens its own transaction, so the kind check above runs outside it.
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
    // Names are compared as exact UTF-16 strings among direct subfolders only, so names differing
    // only in case count as distinct.
    for (uint32_t child : children(parent, ObjKind::Folder)) {
        PropMap p;
        loadRawProps(child, p);
        if (GetUnicode(p, PR_DISPLAY_NAME_W) == name) {
            rollback();
            // The rollback ends the unused transaction; an existing folder is returned with S_OK
            // when openIfExists is set.
            if (openIfExists) {
                num = child;
                return S_OK;
            }
            return fail(MAPI_E_COLLISION, "a folder of that name exists already");
        }
    }
    // The kind written as 1 here must agree with ObjKind::Folder, as the 2 in the message
    // statements must agree with ObjKind::Message.
    Stmt ins(prepare("INSERT INTO objects(num, kind, parent) VALUES(" LMAPI_NEW_OBJECT_NUM ", 1, ?)"));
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
    // The ownership check, root check and child counts run before the transaction begins.
    if (kindOf(num, &actualParent) != int(ObjKind::Folder) || actualParent != parent)
        return fail(MAPI_E_NOT_FOUND, "the folder is not a subfolder of this folder");
    if (num == rootFolder()) return fail(MAPI_E_NO_ACCESS, "the root folder cannot be deleted");
    int64_t messages = 0, folders = 0;
    // Failed counts leave the totals at 0, so those checks do not block the deletion.
    countChildren(num, ObjKind::Message, messages);
    countChildren(num, ObjKind::Folder, folders);
    // Subfolders are reported before messages when both exist.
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
    // Once one delete fails, && skips the rest and the whole transaction is rolled back; without
    // withFolders, subfolders are left in place.
    if (withFolders)
        for (uint32_t child : children(num, ObjKind::Folder))
            ok = ok && deleteObjectTree(child);
    for (uint32_t msg : children(num, ObjKind::Message))
        ok = ok && deleteMessageRows(msg);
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
    // Walks up from the new parent to the root (parent 0): moving A into its own child B reaches A
    // and is refused, as is moving A into itself.
    for (uint32_t p = newParent; p != 0;) {
        if (p == num) return fail(MAPI_E_FOLDER_CYCLE, "a folder cannot be moved into itself");
        uint32_t up = 0;
        // When a row is missing, up stays 0 and the walk ends.
        kindOf(p, &up);
        p = up;
    }
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    Stmt upd(prepare("UPDATE objects SET parent = ? WHERE num = ?"));
    bool ok = upd && upd.bind(1, newParent).bind(2, num).run();
    // An empty newName keeps the current display name; otherwise the stored name row is replaced.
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
        // Row ids map onto named-property ids from 0x8000: row 1 gives 0x8000, row 2 gives 0x8001.
        ULONG id = ULONG(0x8000 + st.col(0) - 1);
        k.guid = st.blob(1);
        k.kind = ULONG(st.col(2));
        k.lid = LONG(st.col(3));
        std::string n = st.blob(4);
        // Names are stored as raw UTF-16 bytes; an odd trailing byte is dropped.
        k.name.assign(n.size() / 2, u'\0');
        std::memcpy(k.name.data(), n.data(), k.name.size() * 2);
        FNames[k] = id;
        FNamesById[id] = k;
    }
    if (rc != SQLITE_DONE) return fail(MAPI_E_CORRUPT_STORE, "the named-property map cannot be read");
    // Set only after a full read, so nameFromId retries the load after a failure.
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
    // Without create, unknown names are left as id 0 and the call still succeeds.
    if (!missing || !create) return S_OK;
    // A read-only store still gives ids to new names: they live in its
    // memory only and change nothing in the file.
    if (!begin()) return fail(MAPI_E_DISK_ERROR, "the store is busy or cannot be written");
    for (size_t i = 0; i < names.size(); ++i) {
        if (ids[i]) continue;
        const NamedKey& k = names[i];
        // Checked again inside the transaction, since another process may have added the name
        // after loadNames.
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
        // The limit is 0x7FFF rows, so the largest id given is 0xFFFE.
        if (row > 0xFFFE - 0x8000 + 1) {
            rollback();
            return fail(MAPI_E_TABLE_TOO_BIG, "the named-property map is full");
        }
        ids[i] = ULONG(0x8000 + row - 1);
    }
    if (!commit()) return fail(MAPI_E_DISK_ERROR, "the named properties cannot be saved");
    // The caches are updated only after a successful commit, so a rolled-back insert leaves no
    // stale id in them.
    for (size_t i = 0; i < names.size(); ++i) {
        FNames[names[i]] = ids[i];
        FNamesById[ids[i]] = names[i];
    }
    return S_OK;
}

bool StoreDb::nameFromId(ULONG id, NamedKey& key) {
    // An unknown id triggers a reload in case another process registered it; a failed reload
    // simply leaves the id unknown.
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
        // Matching ignores case; explicitClass takes the caller's spelling of the matched prefix,
        // not the stored one.
        Stmt st(prepare("SELECT folder, class FROM receive WHERE class = ? COLLATE NOCASE"));
        if (!st) return 0;
        st.bindText(1, cls);
        if (st.step() == SQLITE_ROW) {
            explicitClass = cls;
            return uint32_t(st.col(0));
        }
        if (cls.empty()) return 0;
        size_t dot = cls.rfind('.');
        // "IPM.Note.Custom" is tried as itself, then "IPM.Note", "IPM" and finally the empty
        // class, after which 0 is returned.
        cls = dot == std::string::npos ? std::string() : cls.substr(0, dot);
    }
}

} // namespace lmapi
