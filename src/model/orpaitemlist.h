#pragma once

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "model/orpaitem.h"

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
    TORPAItem* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TORPAItem* operator[](int index) const { return Get(index); }
    int Add(std::unique_ptr<TORPAItem> item);
    int Add(TORPAItem* item); // takes ownership
    void Insert(int index, TORPAItem* item);
    virtual void Delete(int index); // removes and frees
    std::unique_ptr<TORPAItem> Extract(int index);
    int Remove(TORPAItem* item); // removes and frees; the index it had, or -1
    // Removes and frees every item whose index is marked, in one pass (a
    // Delete per item would move the rest of the list each time).
    int DeleteMarked(const std::vector<bool>& marked);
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
    // Reads the executed statement to its end, one item per row; the
    // statement goes back to its pool when done.
    virtual void LoadFromSQL(TQuery sql);
    void LoadAttachments(bool LoadData);
    void ClearAttNamesLoaded();

    virtual void DeleteItem(int64_t idItem, bool ToTrash, TSQL* SQL = nullptr);
    virtual void DeleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL = nullptr);
    virtual void DeleteItems(const QString& IDs, bool ToTrash);
    virtual void SortByLevel(bool Desc);
    virtual void StoreToStream(TMemoryStream& stream);

protected:
    virtual TORPAItem* CreateItem() = 0;
    virtual void Notify(TORPAItem* item, TListNotification action);
    // Column list of LoadHistory; kinds put literals where history rows lack a column.
    virtual QString HistoryFields() const { return FLoadFields; }
    bool SoftDeletes(bool ToTrash) const;
    TQuery PrepareDeleteSQL(bool soft);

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
    void deleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL);

    std::vector<std::unique_ptr<TORPAItem>> FItems;
    uint64_t FRemoveGeneration = 0;    // bumped on every removal; validates cached parents
    std::vector<TORPAItem*> FDeleting; // items whose deletion is under way (cycle guard)
};
