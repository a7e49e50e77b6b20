#pragma once

#include "util/datetime.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TDB;
class TSyncInfoList;

// Channels of the ORPA product that keep pairing rows; this program's is stOutlook.
enum class TSyncType : int { stNone = 0, stOutlook = 1 };

// The Outlook folder's number in the pairing rows: MD5 over the entry id text
// as UTF-16LE, first 4 bytes little-endian signed. An empty id gives 0.
int32_t SyncDatabaseID(const QString& idFolder);
// The Outlook item's number: its entry id's last 4 bytes, little-endian unsigned.
int64_t SyncRecordID(const QString& idOutlRecord);

// One pairing row in memory.
class TSyncInfo {
    friend class TSyncInfoList;

public:
    explicit TSyncInfo(TSyncInfoList* list);
    virtual ~TSyncInfo() = default;
    TSyncInfo(const TSyncInfo&) = delete;
    TSyncInfo& operator=(const TSyncInfo&) = delete;

    TSyncInfoList* List() const { return FList; }
    bool IsNew() const { return FIsNew; }
    bool Changed() const { return FChanged; }
    void setChanged(bool value) { FChanged = value; }
    int32_t Hash() const { return FHash; }
    void setHash(int32_t value) { FHash = value; }
    TDateTime LastChanged() const { return FLastChanged; }
    const QString& IDStr() const { return FIDStr; }
    void setIDStr(const QString& value) { FIDStr = value; }
    int64_t idRecord() const { return FidRecord; }
    void setidRecord(int64_t value);
    int64_t idLocalRecord() const { return FidLocalRecord; }
    void setidLocalRecord(int64_t value);

protected:
    bool FIsNew = true;
    bool FChanged = false;
    int32_t FHash = 0;
    TDateTime FLastChanged = 0;
    QString FIDStr;
    void* FPLocalRecord = nullptr; // kept for other channels; unused here
    void* FPRecord = nullptr;
    TSyncInfoList* FList;
    int64_t FidRecord = 0;
    int64_t FidLocalRecord = 0;
    uint64_t FSeq = 0; // order of addition; the list is ordered by it
};

// A pairing row made from an Outlook item.
class TOutlSyncInfo : public TSyncInfo {
    friend class TOutlSyncInfoList;

public:
    using TSyncInfo::TSyncInfo;
    // The full entry id for a row made in this run; for a loaded row the 8
    // hex digits of idRecord's 4 bytes in memory order (the entry id's last 8).
    QString idOutlRecord();
    void setidOutlRecord(const QString& value);
    // The text lookups compare with, without filling the cached text.
    QString OutlRecordKey() const;

private:
    QString FidOutlRecord;
};

// The pairing rows of one channel, device and folder. Lookups go through
// indexes kept in step with the entries, so a reconciliation of many items
// stays fast, and answer what a search from the last entry down would.
class TSyncInfoList {
    friend class TSyncInfo;
    friend class TOutlSyncInfo;

public:
    TSyncInfoList(TDB* db, TSyncType syncType);
    virtual ~TSyncInfoList();
    TSyncInfoList(const TSyncInfoList&) = delete;
    TSyncInfoList& operator=(const TSyncInfoList&) = delete;

    TDB* DB() const { return FDB; }
    TSyncType SyncType() const { return FSyncType; }
    int32_t idDevice() const { return FidDevice; }
    int32_t idDatabase() const { return FidDatabase; }

    int Count() const { return int(FItems.size()); }
    TSyncInfo* Get(int index) const { return FItems.at(size_t(index)).get(); }

    void Load(int32_t idDevice, int32_t idDatabase);
    TSyncInfo* AddNew();
    int IndexOfSyncInfo(int64_t id, bool Local) const;
    // Deletes the row in the table and the entry. -1: nothing.
    void Delete(int index);
    // Forgets the entry; its row stays in the table.
    void Remove(int index);
    void Clear();
    void Store(bool ChangeStatus);

protected:
    virtual std::unique_ptr<TSyncInfo> CreateEntry();
    virtual void IndexEntry(TSyncInfo* entry);
    virtual void UnindexEntry(TSyncInfo* entry);
    TSyncInfo* Append(std::unique_ptr<TSyncInfo> entry);
    int PositionOf(const TSyncInfo* entry) const;

    TDB* FDB;
    TSyncType FSyncType;
    int32_t FidDevice = 0;
    int32_t FidDatabase = 0;

private:
    using TKey = std::pair<int64_t, uint64_t>;
    static TSyncInfo* lastWith(const std::map<TKey, TSyncInfo*>& index, int64_t id);
    std::vector<std::unique_ptr<TSyncInfo>> FItems;
    uint64_t FNextSeq = 1;
    std::map<TKey, TSyncInfo*> FByLocal;
    std::map<TKey, TSyncInfo*> FByRecord;
};

class TOutlSyncInfoList : public TSyncInfoList {
    friend class TOutlSyncInfo;

public:
    explicit TOutlSyncInfoList(TDB* db) : TSyncInfoList(db, TSyncType::stOutlook) {}
    ~TOutlSyncInfoList() override;

    const QString& idFolder() const { return FidFolder; }
    TOutlSyncInfo* Get(int index) const { return static_cast<TOutlSyncInfo*>(TSyncInfoList::Get(index)); }
    void Load(const QString& idFolder);
    using TSyncInfoList::Load;
    TOutlSyncInfo* AddNew() { return static_cast<TOutlSyncInfo*>(TSyncInfoList::AddNew()); }
    int Add(const QString& idOutlRecord, int64_t idLocalRecord);
    using TSyncInfoList::IndexOfSyncInfo;
    int IndexOfSyncInfo(const QString& idOutlRecord) const;

protected:
    std::unique_ptr<TSyncInfo> CreateEntry() override;
    void IndexEntry(TSyncInfo* entry) override;
    void UnindexEntry(TSyncInfo* entry) override;

private:
    QString FidFolder;
    std::map<std::pair<QString, uint64_t>, TOutlSyncInfo*> FByOutl;
};
