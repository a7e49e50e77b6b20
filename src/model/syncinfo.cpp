#include "model/syncinfo.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "shell/status.h"
#include "util/crypto.h"
#include "util/hex.h"

#include <algorithm>

int32_t SyncDatabaseID(const QString& idFolder) {
    if (idFolder.isEmpty()) return 0;
    const QByteArray digest = MD5OfTextUTF16(idFolder);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(digest[i])) << (8 * i);
    return static_cast<int32_t>(v);
}

int64_t SyncRecordID(const QString& idOutlRecord) {
    if (idOutlRecord.isEmpty()) return 0;
    const QByteArray bytes = HexToBytes(idOutlRecord.right(8));
    uint32_t v = 0;
    for (int i = 0; i < bytes.size() && i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return static_cast<int64_t>(v);
}

namespace {
QString recordKeyText(int64_t idRecord) {
    const uint32_t v = static_cast<uint32_t>(idRecord);
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    return BytesToHex(bytes, 4);
}
} // namespace

// ---------------------------------------------------------------------------
// TSyncInfo

TSyncInfo::TSyncInfo(TSyncInfoList* list) : FList(list) {}

void TSyncInfo::setidRecord(int64_t value) {
    if (value == FidRecord) return;
    const bool listed = FList && FSeq != 0;
    if (listed) FList->UnindexEntry(this);
    FidRecord = value;
    if (listed) FList->IndexEntry(this);
}

void TSyncInfo::setidLocalRecord(int64_t value) {
    if (value == FidLocalRecord) return;
    const bool listed = FList && FSeq != 0;
    if (listed) FList->UnindexEntry(this);
    FidLocalRecord = value;
    if (listed) FList->IndexEntry(this);
}

QString TOutlSyncInfo::OutlRecordKey() const {
    return FidOutlRecord.isEmpty() ? recordKeyText(FidRecord) : FidOutlRecord;
}

QString TOutlSyncInfo::idOutlRecord() {
    if (FidOutlRecord.isEmpty()) FidOutlRecord = recordKeyText(FidRecord);
    return FidOutlRecord;
}

void TOutlSyncInfo::setidOutlRecord(const QString& value) {
    if (value == FidOutlRecord) return;
    const bool listed = FList && FSeq != 0;
    if (listed) FList->UnindexEntry(this);
    FidOutlRecord = value;
    if (listed) FList->IndexEntry(this);
}

// ---------------------------------------------------------------------------
// TSyncInfoList

TSyncInfoList::TSyncInfoList(TDB* db, TSyncType syncType) : FDB(db), FSyncType(syncType) {}

TSyncInfoList::~TSyncInfoList() = default;

std::unique_ptr<TSyncInfo> TSyncInfoList::CreateEntry() {
    return std::make_unique<TSyncInfo>(this);
}

void TSyncInfoList::IndexEntry(TSyncInfo* entry) {
    FByLocal.emplace(TKey{entry->FidLocalRecord, entry->FSeq}, entry);
    FByRecord.emplace(TKey{entry->FidRecord, entry->FSeq}, entry);
}

void TSyncInfoList::UnindexEntry(TSyncInfo* entry) {
    FByLocal.erase(TKey{entry->FidLocalRecord, entry->FSeq});
    FByRecord.erase(TKey{entry->FidRecord, entry->FSeq});
}

TSyncInfo* TSyncInfoList::Append(std::unique_ptr<TSyncInfo> entry) {
    entry->FSeq = FNextSeq++;
    TSyncInfo* result = entry.get();
    FItems.push_back(std::move(entry));
    IndexEntry(result);
    return result;
}

int TSyncInfoList::PositionOf(const TSyncInfo* entry) const {
    // Entries are only appended or removed, so the list stays ordered by FSeq.
    auto it =
        std::lower_bound(FItems.begin(), FItems.end(), entry->FSeq,
                         [](const std::unique_ptr<TSyncInfo>& e, uint64_t seq) { return e->FSeq < seq; });
    if (it == FItems.end() || it->get() != entry) return -1;
    return int(it - FItems.begin());
}

TSyncInfo* TSyncInfoList::lastWith(const std::map<TKey, TSyncInfo*>& index, int64_t id) {
    auto it = index.lower_bound(TKey{id, UINT64_MAX});
    if (it != index.end() && it->first.first == id)
        return it->second; // only when FSeq is UINT64_MAX, never in practice
    if (it == index.begin()) return nullptr;
    --it;
    return it->first.first == id ? it->second : nullptr;
}

void TSyncInfoList::Load(int32_t idDevice, int32_t idDatabase) {
    Clear();
    FidDevice = idDevice;
    FidDatabase = idDatabase;
    TQuery sql = FDB->PrepareReadSQL(
        QStringLiteral("select idRecord,Hash,idLocalRecord,LastChanged,IDStr from SyncInfoView "
                       "where SyncType=%1 and idDevice=%2 and idDatabase=:P0")
            .arg(static_cast<int>(FSyncType))
            .arg(idDevice));
    sql->Params(0).setAsInteger(idDatabase);
    sql->ExecQuery();
    try {
        while (!sql->Eof()) {
            std::unique_ptr<TSyncInfo> entry = CreateEntry();
            entry->FidRecord = sql->Fields(0).asInt64();
            entry->FHash = sql->Fields(1).isNull() ? 0 : sql->Fields(1).asInteger();
            entry->FidLocalRecord = sql->Fields(2).asInt64();
            entry->FLastChanged = sql->Fields(3).isNull() ? 0 : sql->Fields(3).asDateTime();
            entry->FIDStr = sql->Fields(4).isNull() ? QString() : sql->Fields(4).asString();
            entry->FIsNew = false;
            entry->FChanged = false;
            Append(std::move(entry));
            sql->Next();
        }
    } catch (...) {
        sql->Close();
        throw;
    }
    sql->Close();
}

TSyncInfo* TSyncInfoList::AddNew() {
    return Append(CreateEntry());
}

int TSyncInfoList::IndexOfSyncInfo(int64_t id, bool Local) const {
    const TSyncInfo* entry = lastWith(Local ? FByLocal : FByRecord, id);
    return entry ? PositionOf(entry) : -1;
}

void TSyncInfoList::Delete(int index) {
    if (index == -1) return;
    TSyncInfo* entry = Get(index);
    TWriteTransaction transaction(*FDB);
    TQuery sql = FDB->PrepareWriteSQL(
        1, QStringLiteral("delete from SyncInfoView where SyncType=%1 and idDevice=%2 and "
                          "idDatabase=:P0 and idLocalRecord=:P1")
               .arg(static_cast<int>(FSyncType))
               .arg(FidDevice));
    sql->Params(0).setAsInteger(FidDatabase);
    sql->Params(1).setAsInt64(entry->FidLocalRecord);
    sql->ExecQuery();
    transaction.Commit();
    Remove(index);
}

void TSyncInfoList::Remove(int index) {
    TSyncInfo* entry = Get(index);
    UnindexEntry(entry);
    FItems.erase(FItems.begin() + index);
}

void TSyncInfoList::Clear() {
    for (auto& entry : FItems)
        UnindexEntry(entry.get());
    FItems.clear();
}

void TSyncInfoList::Store(bool ChangeStatus) {
    if (ChangeStatus) StatusNextStep();
    if (FItems.empty()) return;
    TWriteTransaction transaction(*FDB);
    const int count = Count();
    const int progressMax = 2 * count - 1;

    // New rows go in up to InsertBatch a statement, each row a branch of one
    // select: a run pairing thousands of items then pays the statement's own
    // costs (sending, the server's savepoint, the trigger's set-up) once for
    // many rows instead of once a row.
    constexpr int InsertBatch = 32;
    auto insertText = [this](int rows) {
        QString text = QStringLiteral("insert into SyncInfoView (SyncType,idDevice,idDatabase,idRecord,Hash,"
                                      "idLocalRecord,LastChanged,IDStr) ");
        for (int r = 0; r < rows; ++r) {
            const int p = 6 * r;
            if (r) text += QStringLiteral(" union all ");
            text += QStringLiteral(
                        "select %1,%2,cast(:P%3 as integer),cast(:P%4 as bigint),cast(:P%5 as integer),"
                        "cast(:P%6 as bigint),cast(:P%7 as timestamp),cast(:P%8 as varchar(255)) "
                        "from rdb$database")
                        .arg(static_cast<int>(FSyncType))
                        .arg(FidDevice)
                        .arg(p)
                        .arg(p + 1)
                        .arg(p + 2)
                        .arg(p + 3)
                        .arg(p + 4)
                        .arg(p + 5);
        }
        return text;
    };
    const QString fullBatchText = insertText(InsertBatch);
    std::vector<TSyncInfo*> batch;
    batch.reserve(InsertBatch);
    auto flush = [&] {
        if (batch.empty()) return;
        const int rows = int(batch.size());
        TQuery sql = FDB->PrepareWriteSQL(1, rows == InsertBatch ? fullBatchText : insertText(rows));
        const TDateTime now = Now();
        for (size_t r = 0; r < batch.size(); ++r) {
            const TSyncInfo* entry = batch[r];
            const int p = 6 * int(r);
            sql->Params(p).setAsInteger(FidDatabase);
            sql->Params(p + 1).setAsInt64(entry->FidRecord);
            sql->Params(p + 2).setAsInteger(entry->FHash);
            sql->Params(p + 3).setAsInt64(entry->FidLocalRecord);
            sql->Params(p + 4).setAsDateTime(now);
            sql->Params(p + 5).setAsString(entry->FIDStr);
        }
        sql->ExecQuery();
        for (TSyncInfo* entry : batch) {
            entry->FIsNew = false;
            entry->FChanged = false;
            entry->FLastChanged = now;
        }
        batch.clear();
    };
    for (int i = 0; i < count; ++i) {
        TSyncInfo* entry = Get(i);
        if (entry->FIsNew) {
            batch.push_back(entry);
            if (int(batch.size()) == InsertBatch) flush();
        }
        if (ChangeStatus) StatusProgress(i, progressMax);
    }
    flush();

    TQuery sql = FDB->PrepareWriteSQL(
        1, QStringLiteral("update SyncInfoView set Hash=:P0,idRecord=:P1,LastChanged=:P2,IDStr=:P3 "
                          "where SyncType=%1 and idDevice=:P4 and idDatabase=:P5 and "
                          "idLocalRecord=:P6")
               .arg(static_cast<int>(FSyncType)));
    for (int i = 0; i < count; ++i) {
        TSyncInfo* entry = Get(i);
        if (entry->FChanged) {
            const TDateTime now = Now();
            sql->Params(0).setAsInteger(entry->FHash);
            sql->Params(1).setAsInt64(entry->FidRecord);
            sql->Params(2).setAsDateTime(now);
            sql->Params(3).setAsString(entry->FIDStr);
            sql->Params(4).setAsInteger(FidDevice);
            sql->Params(5).setAsInteger(FidDatabase);
            sql->Params(6).setAsInt64(entry->FidLocalRecord);
            sql->ExecQuery();
            entry->FChanged = false;
            entry->FLastChanged = now;
        }
        if (ChangeStatus) StatusProgress(i + count, progressMax);
    }
    transaction.Commit();
}

// ---------------------------------------------------------------------------
// TOutlSyncInfoList

// The entries hold nothing that their going would use, so the indexes go
// whole with the list: taking each entry out of three of them one by one
// cost as much as loading the list.
TOutlSyncInfoList::~TOutlSyncInfoList() = default;

std::unique_ptr<TSyncInfo> TOutlSyncInfoList::CreateEntry() {
    return std::make_unique<TOutlSyncInfo>(this);
}

void TOutlSyncInfoList::IndexEntry(TSyncInfo* entry) {
    TSyncInfoList::IndexEntry(entry);
    auto* e = static_cast<TOutlSyncInfo*>(entry);
    FByOutl.emplace(std::make_pair(e->OutlRecordKey(), e->FSeq), e);
}

void TOutlSyncInfoList::UnindexEntry(TSyncInfo* entry) {
    TSyncInfoList::UnindexEntry(entry);
    auto* e = static_cast<TOutlSyncInfo*>(entry);
    FByOutl.erase(std::make_pair(e->OutlRecordKey(), e->FSeq));
}

void TOutlSyncInfoList::Load(const QString& idFolder) {
    FidFolder = idFolder;
    TSyncInfoList::Load(1, SyncDatabaseID(idFolder));
}

int TOutlSyncInfoList::Add(const QString& idOutlRecord, int64_t idLocalRecord) {
    auto entry = std::make_unique<TOutlSyncInfo>(this);
    entry->FidOutlRecord = idOutlRecord;
    entry->FidRecord = SyncRecordID(idOutlRecord);
    entry->FidLocalRecord = idLocalRecord;
    entry->FHash = 0;
    Append(std::move(entry));
    return Count() - 1;
}

int TOutlSyncInfoList::IndexOfSyncInfo(const QString& idOutlRecord) const {
    const QString key = idOutlRecord.right(8);
    auto it = FByOutl.lower_bound(std::make_pair(key, UINT64_MAX));
    if (it != FByOutl.end() && it->first.first == key) return PositionOf(it->second);
    if (it == FByOutl.begin()) return -1;
    --it;
    return it->first.first == key ? PositionOf(it->second) : -1;
}
