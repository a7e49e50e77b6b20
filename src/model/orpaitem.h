#pragma once

#include "model/itemtypes.h"
#include "model/memorystream.h"
#include "util/datetime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TDB;
class TSQL;
class TORPAItem;
class TORPAItemList;
class TLinkList;

// What an item needs of its attachment list. The attachment classes derive
// from this and install a factory (SetItemAttachmentsFactory); until one is
// installed items have no attachment list and write an empty one to streams.
class TItemAttachments {
public:
    virtual ~TItemAttachments() = default;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    virtual void Load(bool LoadData) = 0;
    virtual void Store(bool InTransaction) = 0;
    virtual void AssignFrom(TItemAttachments* source, bool FullCopy) = 0;
    // The whole stream form, including its leading 32-bit count.
    virtual void StoreToStream(TMemoryStream& stream) = 0;
    virtual void LoadFromStream(TMemoryStream& stream) = 0;
};
using TItemAttachmentsFactory = std::function<std::unique_ptr<TItemAttachments>(TORPAItem* item)>;
void SetItemAttachmentsFactory(TItemAttachmentsFactory factory);

// One entry of GetReferencesItemsID: an item id (decimal text) and how it is
// related: 0 a text of that item links here, 2 a non-text link of it does,
// 1 this item links to it.
struct TItemReference {
    QString ID;
    int Value = 0;
    bool operator==(const TItemReference&) const = default;
};
using TItemReferences = QList<TItemReference>;

using TORPAItemEvent = std::function<void(TORPAItem* item)>;
using TNotifyEvent = std::function<void()>;

constexpr uint64_t AllAccess = ~uint64_t(0);

// The base of every ORPA record object. The owning list gives the connection
// and the kind; kinds add their columns, their load and their store.
class TORPAItem {
    friend class TORPAItemList;

public:
    explicit TORPAItem(TORPAItemList* list);
    virtual ~TORPAItem();
    TORPAItem(const TORPAItem&) = delete;
    TORPAItem& operator=(const TORPAItem&) = delete;

    TORPAItemList* List() const { return FList; }
    TDB* DB() const;
    TItemType ItemType() const;

    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }
    bool UserDataModified() const { return FUserDataModified; }
    void setUserDataModified(bool value) { FUserDataModified = value; }

    int64_t idItem() const { return FidItem; }
    virtual void setidItem(int64_t value);
    virtual int64_t idParent() const { return FidParent; }
    virtual void setidParent(int64_t value);
    int32_t idEditor() const { return FidEditor; }
    void setidEditor(int32_t value) { FidEditor = value; }

    uint64_t ReadAccess() const { return FReadAccess; }
    uint64_t WriteAccess() const { return FWriteAccess; }
    uint64_t Access() const { return FReadAccess; }
    void setAccess(uint64_t mask);
    TItemStatus Status() const;
    virtual void setStatus(TItemStatus value);
    virtual bool StatusReadOnly() const { return FWriteAccess == 0; }
    virtual void setStatusReadOnly(bool value);
    virtual bool NetworkReadOnly() const;
    virtual bool ReadOnly() const { return NetworkReadOnly(); }

    TDateTime Created() const { return FCreated; }
    void setCreated(TDateTime value) { ChangeValue(FCreated, value); }
    TDateTime LastChanged() const { return FLastChanged; }
    void setLastChanged(TDateTime value);

    const QString& Subject() const { return FSubject; }
    // The title as tagged text with its link ids turned back into links.
    QString SubjectHTML();

    int32_t Tag() const { return FTag; }
    void setTag(int32_t value) { FTag = value; }
    int32_t Index() const { return FIndex; }
    void setIndex(int32_t value);
    bool History() const { return FHistory; }
    void setHistory(bool value) { FHistory = value; }

    TORPAItem* Parent();
    bool HasParent(int64_t id);
    bool HasReadOnlyChild();
    int Level();
    virtual QString Path();
    virtual QString ShortText() { return FSubject; }
    virtual QString FullText() = 0;
    QString Link();
    virtual bool CanExport() const { return true; }

    QString Tags() const;
    QString TagsHTML() const { return Tags(); }
    void setTags(const QString& value);
    void AddTag(const QString& tagName);

    bool IsStored();
    void setIsStored(bool value) { FIsStored = value; }

    QString AttachmentNames();
    void UpdateAttachmentNames();
    bool AttNamesLoaded() const { return FAttNamesLoaded; }
    void ClearAttNamesLoaded() { FAttNamesLoaded = false; }
    // Created on first use; null while no attachment classes are installed.
    TItemAttachments* Attachments();
    bool HasAttachmentList() const { return FAttachments != nullptr; }

    // Created empty on first use; GetLink loads the text links when needed.
    TLinkList* Links();
    TLinkList* NonTextLinks();
    bool HasLinks() const { return FLinks != nullptr; }
    bool HasNonTextLinks() const { return FNonTextLinks != nullptr; }
    int64_t AddLink(const QString& link);
    QString GetLink(int64_t idLink);
    void StoreLinks(bool New);
    // Item links inside a tagged text become link ids before storing, and
    // link ids become links again for showing.
    QString LinksToIDs(const QString& tagged);
    QString IDsToLinks(const QString& tagged);

    // LastChanged := now and Modified, without announcing the change first
    // (used by the small lists that hang off an item).
    void SetChangedNow();

    virtual void LoadFromSQL(TSQL* sql) = 0;
    virtual void Store(bool InTransaction) = 0;
    virtual void DoBeforeChange();
    virtual void DoStore();
    virtual void DoCancel();
    virtual void DoDelete();
    virtual void LoadFromStream(TMemoryStream& stream);
    virtual void StoreToStream(TMemoryStream& stream);
    virtual void StoreLinkToStream(TMemoryStream& stream);
    virtual void GetReferencesItemsID(TItemReferences& IDs, bool BackTextOnly);
    virtual void Assign(TORPAItem* item, bool FullCopy);

protected:
    // The modification rule for a column value: compare, announce, assign,
    // LastChanged := now, Modified. Returns whether it changed.
    template <typename T, typename V>
    bool ChangeValue(T& field, const V& value) {
        if (field == value)
            return false;
        DoBeforeChange();
        field = value;
        FLastChanged = Now();
        FModified = true;
        return true;
    }
    // The same for a kind's setter that has assigned by itself.
    void MarkChanged() {
        FLastChanged = Now();
        FModified = true;
    }
    int32_t CurrentUserID() const;

    int64_t FidItem = 0;
    int32_t FidEditor = 0;
    uint64_t FReadAccess = AllAccess;
    uint64_t FWriteAccess = AllAccess;
    int32_t FTag = 0;
    std::unique_ptr<TLinkList> FLinks;
    std::unique_ptr<TLinkList> FNonTextLinks;
    bool FAttNamesLoaded = false;
    bool FHistory = false;
    TORPAItemList* FList;
    bool FModified = true;
    bool FUserDataModified = false;
    int64_t FidParent = 0;
    TORPAItem* FParent = nullptr;
    TDateTime FCreated = 0;
    TDateTime FLastChanged = 0;
    QString FSubject;
    QString FSubjectHTML;
    bool FSubjectHTMLLinksLoaded = false;
    int32_t FIndex = 0;
    std::unique_ptr<TItemAttachments> FAttachments;
    QString FAttachmentNames;
    QString FTags;
    bool FIsStored = false;

private:
    uint64_t FParentGeneration = 0; // the list's removal count when FParent was cached
    bool FListed = false;           // held by FList now (created items join it later)
};

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// An owning list of items of one kind with their common loading, finding and
// deleting. Kinds give CreateItem, Load and the store texts.
class TORPAItemList {
    friend class TORPAItem;

public:
    TORPAItemList(TDB* db, TItemType itemType);
    virtual ~TORPAItemList();
    TORPAItemList(const TORPAItemList&) = delete;
    TORPAItemList& operator=(const TORPAItemList&) = delete;

    TItemType ItemType() const { return FItemType; }
    TDB* DB() const { return FDB; }
    bool LoadPrivate() const { return FLoadPrivate; }
    void setLoadPrivate(bool value) { FLoadPrivate = value; }
    const QString& SelectStr() const { return FSelectStr; }
    void setSelectStr(const QString& value) { FSelectStr = value; }
    const QString& OrderBy() const { return FOrderBy; }
    void setOrderBy(const QString& value) { FOrderBy = value; }
    const QString& LoadFields() const { return FLoadFields; }
    const QString& LoadTable() const { return FLoadTable; }

    const TORPAItemEvent& OnBeforeChange() const { return FOnBeforeChange; }
    void setOnBeforeChange(TORPAItemEvent e) { FOnBeforeChange = std::move(e); }
    const TORPAItemEvent& OnStore() const { return FOnStore; }
    void setOnStore(TORPAItemEvent e) { FOnStore = std::move(e); }
    const TORPAItemEvent& OnDelete() const { return FOnDelete; }
    void setOnDelete(TORPAItemEvent e) { FOnDelete = std::move(e); }
    const TORPAItemEvent& OnCancel() const { return FOnCancel; }
    void setOnCancel(TORPAItemEvent e) { FOnCancel = std::move(e); }
    const TNotifyEvent& OnClear() const { return FOnClear; }
    void setOnClear(TNotifyEvent e) { FOnClear = std::move(e); }

    // The owning list itself.
    int Count() const { return int(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    TORPAItem* Get(int index) const { return FItems.at(size_t(index)); }
    TORPAItem* operator[](int index) const { return Get(index); }
    int Add(TORPAItem* item); // takes ownership
    void Insert(int index, TORPAItem* item);
    virtual void Delete(int index); // removes and frees
    std::unique_ptr<TORPAItem> Extract(int index);
    int Remove(TORPAItem* item); // removes and frees; the index it had, or -1
    int IndexOf(const TORPAItem* item) const;
    void Move(int from, int to);
    void Exchange(int a, int b);
    virtual void Clear();

    // A new item of the list's kind appended.
    TORPAItem* AddNewItem();

    QString GetID() const;
    int IndexOfItem(int64_t id) const;
    int IndexOfItem(const QString& subject) const;
    TORPAItem* FindItem(int64_t id);
    TORPAItem* FindItem(const QString& subject);
    // Whether FindItem has built its id index (for tests and diagnostics).
    bool IDIndexBuilt() const { return FIDs != nullptr; }

    virtual QString FullText();
    virtual void LoadAll();
    virtual void Load(const QString& IDs) = 0;
    virtual void LoadHistory(int64_t idHistory);
    // Reads the executed statement to its end, one item per row, then closes it.
    virtual void LoadFromSQL(TSQL* sql);
    void LoadAttachments(bool LoadData);
    void ClearAttNamesLoaded();

    virtual void DeleteItem(int64_t idItem, bool ToTrash, bool InTransaction, TSQL* SQL = nullptr);
    virtual void DeleteItem(TORPAItem* item, bool ToTrash, bool InTransaction, TSQL* SQL = nullptr);
    virtual void DeleteItems(const QString& IDs, bool ToTrash, bool InTransaction);
    virtual void SortByLevel(bool Desc);
    virtual void StoreToStream(TMemoryStream& stream);

protected:
    virtual TORPAItem* CreateItem() = 0;
    virtual void Notify(TORPAItem* item, TListNotification action);
    // Column list of LoadHistory; kinds put literals where history rows lack a column.
    virtual QString HistoryFields() const { return FLoadFields; }
    bool SoftDeletes(bool ToTrash) const;
    TSQL* PrepareDeleteSQL(bool soft);

    TItemType FItemType;
    std::unique_ptr<std::unordered_multimap<int64_t, TORPAItem*>> FIDs;
    TORPAItemEvent FOnBeforeChange;
    TORPAItemEvent FOnStore;
    TORPAItemEvent FOnDelete;
    TORPAItemEvent FOnCancel;
    TNotifyEvent FOnClear;
    TDB* FDB;
    QString FLoadTable;
    QString FStoreUpdSQL;
    QString FStoreNewSQL;
    QString FLoadFields;
    QString FSelectStr;
    QString FOrderBy;
    QString FUserDataUpdSQL;
    QString FUserDataNewSQL;
    bool FLoadPrivate = true;

private:
    void indexAdd(TORPAItem* item);
    void indexRemove(TORPAItem* item);
    void deleteItem(TORPAItem* item, bool ToTrash, bool InTransaction, TSQL* SQL);

    std::vector<TORPAItem*> FItems;
    uint64_t FRemoveGeneration = 0;    // bumped on every removal; validates cached parents
    std::vector<TORPAItem*> FDeleting; // items whose deletion is under way (cycle guard)
};

// Item links: "orpa://<database>/<kind word>/<id>", note tabs
// ".../notes/<note>/<tab>", anchors the tab link + "/<anchor>".
QString MakeItemLink(TDB* db, TItemType itemType, int64_t idItem, int64_t idParent);
bool IsItemLink(const QString& text);
QString LinkDatabasePart(const QString& link);
bool IsLinkToThisDB(const QString& link, TDB* db);
int64_t LinkItemID(const QString& link);
bool IsFilePath(const QString& text);
// A link stored relative to the open database ("/notes/...") made absolute.
QString ExpandItemLink(const QString& link, TDB* db);

bool ItemExists(TDB* db, int64_t id);
void TouchItem(TDB* db, int64_t id, bool InTransaction);
int ItemImageIndex(TDB* db, int64_t id);

// The tags text as stored: names separated by "," without blanks, quotes or semicolons.
QString NormalizeTags(const QString& value);
