#pragma once

// One message store in one SQLite file (WAL). Every change that a caller
// completes (a message save, a deletion, a folder operation) is one
// transaction, so a process killed at any moment leaves the last completed
// state behind.

#include "core.h"

#include <functional>
#include <string>
#include <tuple>

struct sqlite3;
struct sqlite3_stmt;

// The number for a new objects row, as an SQL expression: one more than
// the highest number in use and than the highest deleted one that meta
// notes, so that no number is given out twice (see the schema in
// storedb.cpp). Each max is a seek to the end of its index.
#define LMAPI_NEW_OBJECT_NUM                                                                                 \
    "(max(ifnull((SELECT max(num) FROM objects), 0), ifnull((SELECT value FROM meta WHERE key = 'top'), "    \
    "0)) + 1)"

namespace lmapi {

// Folder property ids the store computes itself; writes to them are refused.
bool ComputedFolderId(ULONG id);

enum class ObjKind { Folder = 1, Message = 2 };

// Message properties the store works out from where the message is rather
// than keeping them.
bool ComputedMessageId(ULONG id);

struct NamedKey {
    std::string guid; // 16 bytes
    ULONG kind = MNID_ID;
    LONG lid = 0;
    std::u16string name;
    bool operator<(const NamedKey& o) const {
        return std::tie(guid, kind, lid, name) < std::tie(o.guid, o.kind, o.lid, o.name);
    }
};

struct Attachment {
    PropMap props;
};
using AttachmentMap = std::map<ULONG, Attachment>; // by attachment number

// The bytes our entry ids carry to recognize this provider.
extern const BYTE ProviderUid[16];

std::string StoreEntryIdForPath(const std::string& utf8Path);
std::string UnconfiguredStoreEntryId(const std::string& serviceUid);
// The path of a store entry id of ours; false for anything else.
bool PathFromStoreEntryId(const std::string& entryId, std::string& utf8Path);

class StoreDb {
public:
    ~StoreDb();

    // Creates a new store file with the default folders. Fails when the file
    // exists.
    static HRESULT create(const std::string& path, const std::string& displayName, std::string& error);
    // Opens a store file of ours, or a real Outlook PST file (read-only).
    static HRESULT open(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error);
    // A real Outlook PST file: its header starts with "!BDN".
    static bool isPstFile(const std::string& path);
    // Copies a real PST file's folders and items into a new store file.
    static HRESULT importPst(const std::string& pstPath, const std::string& storePath, std::string& error);
    // A store read from a real PST file: every write fails with
    // MAPI_E_NO_ACCESS.
    bool readOnly() const { return FReadOnly; }

    const std::string& path() const { return FPath; }
    const std::string& uid() const { return FUid; }
    std::string entryId(uint32_t num) const;
    bool parseEntryId(const void* bytes, ULONG cb, uint32_t& num) const;
    std::string storeEntryId() const { return StoreEntryIdForPath(FPath); }

    // 0 when the object does not exist.
    int kindOf(uint32_t num, uint32_t* parent = nullptr);
    uint32_t rootFolder() const { return 1; }
    std::vector<uint32_t> children(uint32_t folder, ObjKind kind);

    HRESULT storeProps(PropMap& out);
    HRESULT folderProps(uint32_t num, PropMap& out);
    HRESULT messageProps(uint32_t num, PropMap& out);
    // The kind of an object (0 when it does not exist) with its parent and,
    // for a message, its properties as messageProps gives them; one read.
    int openObject(uint32_t num, uint32_t& parent, PropMap& messageOut);
    // Rows of a folder's contents table for keys in ascending order: the
    // stored values of ids (all when ids is null) and the computed ones. A
    // message no longer in the folder gets an empty row.
    HRESULT messageRows(uint32_t folder, const std::vector<uint32_t>& keys, const std::vector<ULONG>* ids,
                        std::vector<PropMap>& rows);
    HRESULT loadAttachments(uint32_t msg, AttachmentMap& out);

    // obj 0 is the store itself.
    HRESULT writeProps(uint32_t obj, const std::vector<PropVal>& sets, const std::vector<ULONG>& deleteIds);
    HRESULT saveMessage(uint32_t& num, uint32_t folder, const PropMap& props,
                        const AttachmentMap* attachments);
    HRESULT deleteMessages(uint32_t folder, const std::vector<uint32_t>& nums, bool& partial);
    // Moves or copies the messages of folder that nums names into target, all
    // in one transaction. A moved message keeps its number, and with it its
    // entry id, since the number says nothing of where the message lives; a
    // copy is a new message with a new number, its properties and
    // attachments copied whole. Numbers that are not messages of folder are
    // passed over and reported through partial.
    HRESULT copyMessages(uint32_t folder, const std::vector<uint32_t>& nums, uint32_t target, bool move,
                         bool& partial);
    HRESULT touchMessage(uint32_t num, uint64_t fileTime);
    HRESULT createFolder(uint32_t parent, const std::u16string& name, const std::u16string& comment,
                         bool openIfExists, uint32_t& num);
    HRESULT deleteFolder(uint32_t parent, uint32_t num, bool withContents);
    HRESULT emptyFolder(uint32_t num, bool withFolders);
    HRESULT moveFolder(uint32_t num, uint32_t newParent, const std::u16string& newName);

    HRESULT idsFromNames(const std::vector<NamedKey>& names, bool create, std::vector<ULONG>& ids);
    bool nameFromId(ULONG id, NamedKey& key);
    uint32_t receiveFolder(const std::string& messageClass, std::string& explicitClass);

    const std::string& lastError() const { return FError; }

private:
    friend class PstReader;
    StoreDb() = default;
    static HRESULT openPst(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error);
    // The tables and the identity of an empty store, in an open transaction.
    bool writeSchema(const std::string& uid);
    // Moves the values of messages kept as rows of props (a file of the
    // first version, or a PST file being read) into their objects rows, in
    // an open transaction.
    bool moveMessageProps();
    // Deletes a message's rows, in an open transaction.
    bool deleteMessageRows(uint32_t num);
    // Moves the objects rows of an older file out of a table with
    // AUTOINCREMENT and keeps its sequence in meta, in an open transaction.
    bool dropSequence();
    // Brings a file of an older version up to this one, in one transaction.
    bool upgrade();
    static HRESULT readPst(const std::string& path, std::shared_ptr<StoreDb>& out, std::string& error);
    HRESULT refuseWrite();
    sqlite3_stmt* prepare(const char* sql);
    bool exec(const char* sql);
    HRESULT fail(HRESULT hr, const std::string& what);
    bool begin();
    bool commit();
    void rollback();
    HRESULT loadRawProps(uint32_t obj, PropMap& out);
    void addMessageComputed(uint32_t num, uint32_t parent, PropMap& out, const std::vector<ULONG>* ids) const;
    bool insertProps(uint32_t obj, const PropMap& props);
    bool deleteObjectTree(uint32_t num);
    HRESULT countChildren(uint32_t folder, ObjKind kind, int64_t& count);
    HRESULT loadNames();

    sqlite3* FDb = nullptr;
    std::string FPath;
    std::string FUid;
    std::string FError;
    std::map<std::string, sqlite3_stmt*> FStatements;
    std::map<NamedKey, ULONG> FNames;
    std::map<ULONG, NamedKey> FNamesById;
    bool FNamesLoaded = false;
    // The file's state was checked whole at open; on close the state it is
    // left in, after changes made only through SQLite, is remembered as
    // checked too.
    bool FCheckedAtOpen = false;
    bool FReadOnly = false;
};

} // namespace lmapi
