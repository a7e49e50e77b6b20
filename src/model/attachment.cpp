/*
 * Keeps an item's attachments in memory and in the attachment views of the database. A
 * TAttachmentList loads its rows by parent id, with or without the bytes, and owns the TAttachment
 * objects; each attachment reads its bytes lazily from its own row, marks itself modified on every
 * change and writes itself back by update, falling back to insert. Names are stored as one text
 * joining a content id and a file name. Lists also travel through a memory stream, and IsChanged
 * compares the list in memory with the stored rows.
 */
#include "model/attachment.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/itemtypes.h"
#include "model/orpaitemlist.h"
#include "model/packedblob.h"
#include "shell/status.h"
#include "util/datetime.h"

#include <QStringList>
#include <algorithm>

namespace {

// Stored names that start with this prefix carry a content id; it also forms the fallback name
// "cid:<id>" that IndexOfItem(Name) accepts.
const QString CidPrefix = QStringLiteral("cid:");

// The change test compares whole seconds: the column keeps less than the
// in-memory value, and another writer's change is never that close.
QString changeLine(int64_t id, TDateTime lastChanged) {
    // For example, id 5 gives "5 " followed by the time cut to seconds, so a time that differs
    // only in its fraction still matches.
    return QString::number(id) + u' ' + FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm:ss"), lastChanged);
}

} // namespace

// Either part alone is stored as it is; both give "cid|file". SplitAttachmentName undoes this only
// when the content id starts with "cid:".
QString JoinAttachmentName(const QString& cid, const QString& fileName) {
    if (cid.isEmpty()) return fileName;
    if (fileName.isEmpty()) return cid;
    return cid + u'|' + fileName;
}

void SplitAttachmentName(const QString& stored, QString& cid, QString& fileName) {
    // A name without the prefix is a plain file name, even when it holds a bar.
    if (!stored.startsWith(CidPrefix)) {
        cid.clear();
        fileName = stored;
        return;
    }
    // The first bar splits, so a bar inside the file name stays in the file name.
    const qsizetype bar = stored.indexOf(u'|');
    if (bar < 0) {
        cid = stored;
        fileName.clear();
    } else {
        cid = stored.left(bar);
        fileName = stored.mid(bar + 1);
    }
}

// ---------------------------------------------------------------------------

TAttachment::TAttachment(TAttachmentList* list)
    : FList(list), FidAttachment(NewItemID(TItemType::itAttachment)), FLastChanged(Now()) {
    // A new attachment takes its parent from the list it is made for; Store prefers the list's
    // parent again later.
    if (list) FidParent = list->idParent();
}

TAttachment::~TAttachment() = default;

TDB* TAttachment::DB() const {
    return FList ? FList->DB() : nullptr;
}

// Every setter that changes a value comes here, so the change time and the modified flag move
// together and Store writes the attachment.
void TAttachment::changed() {
    FLastChanged = Now();
    FModified = true;
}

void TAttachment::setidParent(int64_t value) {
    if (value == FidParent) return;
    FidParent = value;
    changed();
}

void TAttachment::setFileName(const QString& value) {
    if (value == FFileName) return;
    FFileName = value;
    changed();
}

void TAttachment::setCID(const QString& value) {
    if (value == FCID) return;
    FCID = value;
    changed();
}

int32_t TAttachment::Size() const {
    // Loaded bytes decide the size; otherwise it is the size read from the row or the stream.
    return FData ? static_cast<int32_t>(FData->Size()) : FSize;
}

void TAttachment::loadData() {
    // The stream is made before any query, so without a database or without a row the attachment
    // holds empty bytes and DataStream does not query again.
    FData = std::make_unique<TMemoryStream>();
    TDB* db = DB();
    if (!db) return;
    TQuery sql =
        db->PrepareReadSQL(QStringLiteral("select Data from AttachmentFullView where idAttachment=:P0"));
    sql->Params(0).setAsInt64(FidAttachment);
    sql->ExecQuery();
    if (!sql->Eof()) ReadPackedBlob(sql->Fields(0), *FData);
    sql->Close();
    // Readers start at the first byte.
    FData->setPosition(0);
}

TMemoryStream* TAttachment::DataStream() {
    if (!FData) loadData();
    return FData.get();
}

void TAttachment::setData(const QByteArray& value) {
    FData = std::make_unique<TMemoryStream>(value);
    // FSize is kept in step so that it still holds once the bytes are reset.
    FSize = static_cast<int32_t>(value.size());
    changed();
}

bool TAttachment::IsStored() {
    TDB* db = DB();
    if (!db) return false;
    TQuery sql = db->PrepareReadSQL(
        QStringLiteral("select idAttachment from AttachmentNameView where idAttachment=:P0"));
    sql->Params(0).setAsInt64(FidAttachment);
    sql->ExecQuery();
    const bool found = !sql->Eof();
    sql->Close();
    return found;
}

void TAttachment::Store() {
    // An unmodified attachment writes nothing, not even when its row is missing.
    if (!FModified) return;
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    // A list with a parent wins over the attachment's own parent id, so attachments moved to a
    // list's item follow it.
    const int64_t parent = FList && FList->idParent() != 0 ? FList->idParent() : FidParent;
    const QString stored = StoredName();
    auto setName = [&](TSQL* sql, int index) {
        // A content id alone is plain ASCII; everything else may be any text.
        if (FFileName.isEmpty() && !FCID.isEmpty())
            sql->Params(index).setAsString(stored);
        else
            sql->Params(index).setAsBytes(Utf8Cut(stored, AttachmentFileNameBytes));
    };
    // The update is tried first; zero rows affected means the row does not exist yet and the
    // insert below makes it.
    int64_t affected = 0;
    if (FData) {
        TQuery sql =
            db->PrepareWriteSQL(1, QStringLiteral("update AttachmentEditView set "
                                                  "LastChanged=:P0,FileName=:P1,Data=:P2,idParent=:P3,"
                                                  "Size=:P4 where idAttachment=:P5"));
        sql->Params(0).setAsDateTime(FLastChanged);
        setName(sql.get(), 1);
        WritePackedBlob(*FData, sql->Params(2));
        sql->Params(3).setAsInt64(parent);
        sql->Params(4).setAsInteger(Size());
        sql->Params(5).setAsInt64(FidAttachment);
        sql->ExecQuery();
        affected = sql->RowsAffected();
    } else {
        // Renaming an attachment read without its bytes must not empty the
        // stored bytes.
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("update AttachmentEditView set LastChanged=:P0,FileName=:P1,idParent=:P2,"
                              "Size=:P3 where idAttachment=:P4"));
        sql->Params(0).setAsDateTime(FLastChanged);
        setName(sql.get(), 1);
        sql->Params(2).setAsInt64(parent);
        sql->Params(3).setAsInteger(Size());
        sql->Params(4).setAsInt64(FidAttachment);
        sql->ExecQuery();
        affected = sql->RowsAffected();
    }
    // An insert of an attachment whose bytes were never loaded stores null data.
    if (affected == 0) {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("insert into AttachmentEditView (LastChanged,FileName,Data,idParent,Size,"
                              "idAttachment) values(:P0,:P1,:P2,:P3,:P4,:P5)"));
        sql->Params(0).setAsDateTime(FLastChanged);
        setName(sql.get(), 1);
        if (FData)
            WritePackedBlob(*FData, sql->Params(2));
        else
            sql->Params(2).setNull();
        sql->Params(3).setAsInt64(parent);
        sql->Params(4).setAsInteger(Size());
        sql->Params(5).setAsInt64(FidAttachment);
        sql->ExecQuery();
    }
    // Only after a successful write are the parent and the modified flag brought up to date.
    FidParent = parent;
    FModified = false;
    transaction.Commit();
}

void TAttachment::Assign(TAttachment* Attachment, bool FullCopy) {
    if (!Attachment || Attachment == this) return;
    FFileName = Attachment->FFileName;
    FCID = Attachment->FCID;
    if (Attachment->FData) {
        // Loaded bytes are copied, not shared, so either attachment can change its bytes alone.
        FData = std::make_unique<TMemoryStream>(Attachment->FData->Data());
    } else if (!FullCopy) {
        // A copy gets an id of its own, so it has no row to read the bytes
        // from later: take them now.
        Attachment->StoreDataToAttachment(this);
    } else {
        // A full copy keeps the source's id, so it can still read the bytes from that row later.
        FData.reset();
    }
    FSize = Attachment->Size();
    // For a full copy the lines below undo what changed() set, so it reports the source's change
    // time and modified state.
    changed();
    if (FullCopy) {
        FidAttachment = Attachment->FidAttachment;
        FLastChanged = Attachment->FLastChanged;
        FModified = Attachment->FModified;
    }
}

void TAttachment::LoadDataFromStream(TMemoryStream& Stream) {
    setData(Stream.Data());
}

void TAttachment::StoreDataToStream(TMemoryStream& Stream) {
    Stream.WriteBytes(DataStream()->Data());
}

void TAttachment::StoreDataToAttachment(TAttachment* Attachment) {
    if (!Attachment) return;
    // This reads the bytes through DataStream, loading them from this attachment's row when
    // needed; the target is not marked modified.
    Attachment->FData = std::make_unique<TMemoryStream>(DataStream()->Data());
    Attachment->FSize = Size();
}

// ---------------------------------------------------------------------------

TAttachmentList::TAttachmentList(TDB* DB, int64_t idParent) : FDB(DB), FidParent(idParent) {}

TAttachmentList::TAttachmentList(TORPAItem* Item) : FItem(Item) {}

TAttachmentList::~TAttachmentList() = default;

TDB* TAttachmentList::DB() const {
    return FItem ? FItem->DB() : FDB;
}

int64_t TAttachmentList::idParent() const {
    if (!FItem) return FidParent;
    // A task item with a parent keeps its attachments under the parent's id; every other item
    // under its own id.
    if (FItem->ItemType() == TItemType::itTask && FItem->idParent() != 0) return FItem->idParent();
    return FItem->idItem();
}

TAttachment* TAttachmentList::AddNew() {
    FItems.push_back(std::make_unique<TAttachment>(this));
    return FItems.back().get();
}

void TAttachmentList::Clear() {
    FItems.clear();
}

int TAttachmentList::IndexOfItem(int64_t idAttachment) const {
    // The search runs from the end, so with duplicate ids the last one is found.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idAttachment() == idAttachment) return i;
    return -1;
}

TAttachment* TAttachmentList::FindItem(int64_t idAttachment) const {
    const int i = IndexOfItem(idAttachment);
    return i < 0 ? nullptr : Get(i);
}

int TAttachmentList::IndexOfItem(const QString& Name) const {
    for (int i = Count() - 1; i >= 0; --i) {
        const TAttachment* a = Get(i);
        // A name matches the file name, the content id or the fallback "cid:<id>".
        if (a->FileName() == Name || a->CID() == Name ||
            CidPrefix + QString::number(a->idAttachment()) == Name)
            return i;
    }
    return -1;
}

int TAttachmentList::IndexOfAttachment(const QString& FileName, int32_t Size) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->FileName() == FileName && Get(i)->Size() == Size) return i;
    return -1;
}

int TAttachmentList::RealAttachmentsCount() const {
    // Attachments with a content id are referenced from the item's text; only those without one
    // count here.
    return int(std::count_if(FItems.begin(), FItems.end(), [](const auto& a) { return a->CID().isEmpty(); }));
}

void TAttachmentList::load(const QString& sqlText, int32_t MaxSize, bool withMax) {
    Clear();
    TDB* db = DB();
    if (!db) return;
    TQuery sql = db->PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(idParent());
    if (withMax) sql->Params(1).setAsInteger(MaxSize);
    sql->ExecQuery();
    // The first five columns are read by position as id, parent, change time, stored name and
    // size; a sixth column, when selected, is the data.
    const bool withData = sql->FieldCount() > 5;
    while (!sql->Eof()) {
        TAttachment* a = AddNew();
        a->FidAttachment = sql->Fields(0).asInt64();
        a->FidParent = sql->Fields(1).asInt64();
        a->FLastChanged = sql->Fields(2).asDateTime();
        SplitAttachmentName(sql->Fields(3).asUTF8String(), a->FCID, a->FFileName);
        a->FSize = sql->Fields(4).asInteger();
        if (withData) {
            a->FData = std::make_unique<TMemoryStream>();
            ReadPackedBlob(sql->Fields(5), *a->FData);
            a->FData->setPosition(0);
        }
        // Rows just read match the database, so Store skips them until a setter changes them.
        a->FModified = false;
        sql->Next();
    }
    sql->Close();
}

void TAttachmentList::Load(bool LoadData) {
    load(LoadData
             ? QStringLiteral("select %1,Data from AttachmentFullView where idParent=:P0").arg(FLoadFields)
             : QStringLiteral("select %1 from AttachmentFullView where idParent=:P0").arg(FLoadFields),
         0, false);
}

void TAttachmentList::Load(int32_t MaxSize, bool LoadData) {
    // Only attachments no larger than MaxSize bytes are loaded.
    load(LoadData ? QStringLiteral("select %1,Data from AttachmentFullView where idParent=:P0 and Size<=:P1")
                        .arg(FLoadFields)
                  : QStringLiteral("select %1 from AttachmentFullView where idParent=:P0 and Size<=:P1")
                        .arg(FLoadFields),
         MaxSize, true);
}

void TAttachmentList::Store(bool ShowStatus) {
    // An empty list opens no transaction.
    if (isEmpty()) return;
    TWriteTransaction transaction(*DB());
    if (ShowStatus) StatusNextStep();
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store();
        // Progress runs from 0 to count - 1.
        if (ShowStatus) StatusProgress(i, count - 1);
    }
    transaction.Commit();
}

void TAttachmentList::Delete(int Index) {
    // The row is deleted before the attachment is destroyed; the pointer is invalid after the
    // erase.
    TAttachment* a = Get(Index);
    if (TDB* db = DB())
        db->ExecWriteSQL(1, QStringLiteral("delete from AttachmentEditView where idAttachment=:P0"),
                         a->idAttachment());
    FItems.erase(FItems.begin() + Index);
}

void TAttachmentList::DeleteItem(int64_t idAttachment) {
    const int i = IndexOfItem(idAttachment);
    if (i >= 0) Delete(i);
}

void TAttachmentList::Assign(TAttachmentList* Attachments, bool FullCopy, bool Adding) {
    if (Attachments == this) return;
    // Without Adding the list is emptied first, also when Attachments is null.
    if (!Adding) Clear();
    if (!Attachments) return;
    for (int i = 0; i < Attachments->Count(); ++i)
        AddNew()->Assign(Attachments->Get(i), FullCopy);
}

void TAttachmentList::AssignFrom(TItemAttachments* source, bool FullCopy) {
    // A source that is not a TAttachmentList casts to null, which leaves this list empty.
    Assign(dynamic_cast<TAttachmentList*>(source), FullCopy, false);
}

// Each attachment becomes one line of id and change time; both sides are sorted and joined, so any
// added, removed or re-timed attachment makes them differ. For example, ids 5 and 7 in memory
// against a stored 5 alone count as changed; without a database, any attachment does.
bool TAttachmentList::IsChanged() {
    QStringList own;
    for (const auto& a : FItems)
        own << changeLine(a->idAttachment(), a->LastChanged());
    own.sort();
    QStringList stored;
    if (TDB* db = DB()) {
        TQuery sql = db->PrepareReadSQL(QStringLiteral(
            "select idAttachment,LastChanged from AttachmentFullView where idParent=:P0 order by 1"));
        sql->Params(0).setAsInt64(idParent());
        sql->ExecQuery();
        while (!sql->Eof()) {
            stored << changeLine(sql->Fields(0).asInt64(), sql->Fields(1).asDateTime());
            sql->Next();
        }
        sql->Close();
    }
    stored.sort();
    return own.join(u'\n') != stored.join(u'\n');
}

void TAttachmentList::LoadFromStream(TMemoryStream& Stream) {
    // The stream holds a count, then per attachment the file name, the content id, the data
    // length, the bytes and the size; negative lengths are rejected. The attachments are appended
    // to what the list holds.
    const int32_t count = Stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i) {
        const QString fileName = ReadStreamString(Stream);
        const QString cid = ReadStreamString(Stream);
        const int32_t dataSize = Stream.ReadInt32();
        if (dataSize < 0) throw EStreamError(QStringLiteral("Stream read error"));
        const QByteArray data = Stream.ReadBytes(dataSize);
        const int32_t size = Stream.ReadInt32();
        TAttachment* a = AddNew();
        a->FFileName = fileName;
        a->FCID = cid;
        // Zero bytes leave the data unloaded, while Size still reports the streamed size.
        if (dataSize > 0) a->FData = std::make_unique<TMemoryStream>(data);
        a->FSize = size;
    }
}

void TAttachmentList::StoreToStream(TMemoryStream& Stream, bool ForceData) {
    Stream.WriteInt32(Count());
    for (const auto& a : FItems) {
        WriteStreamString(Stream, a->FileName());
        WriteStreamString(Stream, a->CID());
        // Bytes not loaded are written as zero length unless ForceData loads them; the size is
        // written either way.
        const QByteArray data = (a->DataLoaded() || ForceData) ? a->DataStream()->Data() : QByteArray();
        Stream.WriteInt32(static_cast<int32_t>(data.size()));
        Stream.WriteBytes(data);
        Stream.WriteInt32(a->Size());
    }
}
