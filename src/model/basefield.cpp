/*
 * Keeps field definitions in one vector: the enabled fields first, in display order, then the
 * disabled ones, with FEnabledCount marking the split. Every step that enables, disables, deletes
 * or loads a field moves entries to keep that split. Each field has two dirty flags. FModified
 * covers the definition row, written through the derived class's update and insert texts.
 * FUserDataModified covers the per-user FieldIndex, written to FUserDataTable. Derived lists
 * supply AddNewField, the SQL texts and the table names, then call Initialize to load.
 */
#include "model/basefield.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "model/itemtypes.h"

// Draws again until the value reaches 10000, so a user field never takes an id from the built-in
// range below it. Values stay below 2^31, so the cast to int32_t is always positive.
int32_t NewFieldID() {
    int64_t id;
    do
        id = RandomBelow(int64_t(1) << 31);
    while (id < 10000);
    return static_cast<int32_t>(id);
}

// ---------------------------------------------------------------------------
// TBaseField

TBaseField::TBaseField(TBaseFieldList* list) : FList(list), FidField(NewFieldID()), FLastChanged(Now()) {}

// Only the definition setters and Assign check this; setIndex and setValues do not.
bool TBaseField::Refused() {
    return LoginRights().ContactFieldsReadOnly;
}

// The index is the user's display position, so it raises the user-data flag rather than FModified
// and leaves LastChanged untouched.
void TBaseField::setIndex(int32_t value) {
    if (value == FIndex) return;
    FIndex = value;
    FUserDataModified = true;
}

void TBaseField::setValues(const QStringList& values) {
    if (values == FValues) return;
    FValues = values;
    FLastChanged = Now();
    FModified = true;
}

void TBaseField::setFieldType(uint8_t value) {
    if (Refused() || value == FType) return;
    FType = value;
    FLastChanged = Now();
    FModified = true;
}

void TBaseField::setName(const QString& value) {
    if (Refused() || value == FName) return;
    FName = value;
    FLastChanged = Now();
    FModified = true;
}

// The write order must match LoadFromStream field for field; values travel as one string joined
// with CRLF.
void TBaseField::StoreToStream(TMemoryStream& stream) {
    stream.WriteInt32(FidField);
    stream.WriteInt8(FEnabled);
    WriteStreamString(stream, FName);
    stream.WriteUInt8(FType);
    WriteStreamString(stream, FValues.join(QStringLiteral("\r\n")));
    stream.WriteBool(FModified);
    stream.WriteBool(FUserDataModified);
    stream.WriteDouble(FLastChanged);
}

void TBaseField::LoadFromStream(TMemoryStream& stream) {
    FidField = stream.ReadInt32();
    FEnabled = stream.ReadInt8();
    FName = ReadStreamString(stream);
    FType = stream.ReadUInt8();
    const QString values = ReadStreamString(stream);
    // An empty string gives an empty list, not a list holding one empty entry as split would.
    FValues = values.isEmpty() ? QStringList() : values.split(QStringLiteral("\r\n"));
    FModified = stream.ReadBool();
    FUserDataModified = stream.ReadBool();
    FLastChanged = stream.ReadDouble();
}

// Copies only name, type and values; id, enabled state and index stay this field's own.
// LastChanged and FModified change only when something differs.
void TBaseField::Assign(const TBaseField* field) {
    if (Refused()) return;
    if (FName != field->FName || FType != field->FType || FValues != field->FValues) {
        FName = field->FName;
        FType = field->FType;
        FValues = field->FValues;
        FLastChanged = Now();
        FModified = true;
    }
}

// ---------------------------------------------------------------------------
// TBaseFieldList

TBaseFieldList::TBaseFieldList(TDB* db) : FDB(db) {}

TBaseFieldList::~TBaseFieldList() = default;

// A load text already set by the derived class is kept. For example, fields "a,b", table "T" and
// select "x=1" give "select a,b from T where x=1 order by FieldIndex,DefFieldIndex".
void TBaseFieldList::Initialize() {
    if (FLoadSQL.isEmpty())
        FLoadSQL = QStringLiteral("select %1 from %2%3 order by FieldIndex,DefFieldIndex")
                       .arg(FLoadFields, FLoadTable,
                            FSelectStr.isEmpty() ? QString() : QStringLiteral(" where ") + FSelectStr);
    LoadAll();
}

void TBaseFieldList::Append(std::unique_ptr<TBaseField> field) {
    FItems.push_back(std::move(field));
}

// Also capped by Count, so a count larger than the vector cannot index past its end.
QString TBaseFieldList::GetEnabledID() const {
    QStringList ids;
    for (int i = 0; i < FEnabledCount && i < Count(); ++i)
        ids << QString::number(Get(i)->idField());
    return ids.join(u',');
}

// Searches backwards; with EnabledOnly it looks only inside the enabled block.
int TBaseFieldList::IndexOfField(int32_t id, bool EnabledOnly) const {
    const int last = EnabledOnly ? std::min(FEnabledCount, Count()) : Count();
    for (int i = last - 1; i >= 0; --i)
        if (Get(i)->idField() == id) return i;
    return -1;
}

TBaseField* TBaseFieldList::FindField(int32_t id) const {
    const int i = IndexOfField(id, false);
    return i < 0 ? nullptr : Get(i);
}

int TBaseFieldList::IndexOfFieldByName(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Name() == name) return i;
    return -1;
}

// Erases before inserting, so to is a position in the resulting order: moving 1 to 3 in [A,B,C,D]
// gives [A,C,D,B].
void TBaseFieldList::Move(int from, int to) {
    if (from == to) return;
    auto field = std::move(FItems.at(size_t(from)));
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(field));
}

// A field already enabled and inside the block stays where it is. Otherwise it goes to the first
// slot after the block, capped at the last index. With 5 fields and 2 enabled, index 4 moves to 2
// and the count becomes 3.
int TBaseFieldList::EnableField(int index) {
    TBaseField* field = Get(index);
    if (field->FEnabled > 0 && index < FEnabledCount) return index;
    field->FEnabled = 1;
    field->FLastChanged = Now();
    field->FModified = true;
    const int to = std::min(FEnabledCount, Count() - 1);
    Move(index, to);
    ++FEnabledCount;
    return to;
}

// Matches by id when one is given, else by name. On a miss it appends a new field with that id and
// an index at the end. Returns the field's position after enabling, or -1 when contact fields are
// read-only.
int TBaseFieldList::AddField(const QString& name, int32_t id) {
    if (LoginRights().ContactFieldsReadOnly) return -1;
    int index = id != 0 ? IndexOfField(id, false) : IndexOfFieldByName(name);
    if (index < 0) {
        TBaseField* field = AddNewField();
        if (id != 0) field->FidField = id;
        field->setIndex(Count() - 1);
        index = Count() - 1;
    }
    if (!name.isEmpty()) Get(index)->setName(name);
    return EnableField(index);
}

// User fields (ids over 9999) have random ids, so they are matched by name and a new copy gets its
// own id. Built-in fields are matched by id and keep it.
int TBaseFieldList::AddField(const TBaseField* source) {
    if (LoginRights().ContactFieldsReadOnly) return -1;
    int index = source->idField() > 9999 ? IndexOfFieldByName(source->Name())
                                         : IndexOfField(source->idField(), false);
    if (index < 0) {
        TBaseField* field = AddNewField();
        if (source->idField() <= 9999) field->FidField = source->idField();
        field->setIndex(Count() - 1);
        index = Count() - 1;
    }
    Get(index)->Assign(source);
    return EnableField(index);
}

// Shrinks the enabled block when the removed entry lay inside it.
void TBaseFieldList::Delete(int index) {
    if (index < FEnabledCount) --FEnabledCount;
    FItems.erase(FItems.begin() + index);
}

// An enabled field is first disabled and moved to the last enabled slot. The block then shrinks,
// leaving the field at index FEnabledCount, the first disabled slot. Only a user field with
// DeleteInDB loses its row and its entry; a built-in field stays as a disabled entry.
void TBaseFieldList::DeleteField(int32_t idField, bool DeleteInDB) {
    if (LoginRights().ContactFieldsReadOnly) return;
    int index = IndexOfField(idField, false);
    if (index < 0) return;
    TBaseField* field = Get(index);
    if (index < FEnabledCount) {
        field->FEnabled = 0;
        field->FLastChanged = Now();
        field->FModified = true;
        Move(index, FEnabledCount - 1);
        --FEnabledCount;
        index = FEnabledCount;
    }
    if (idField > 9999 && DeleteInDB) {
        FDB->ExecWriteSQL(1, QStringLiteral("delete from %1 where idField=:P0").arg(FDeleteTable), idField);
        FItems.erase(FItems.begin() + index);
    }
}

void TBaseFieldList::Clear() {
    FItems.clear();
    FEnabledCount = 0;
}

void TBaseFieldList::LoadAll() {
    LoadFromSQL(FDB->ExecReadSQL(FLoadSQL));
}

void TBaseFieldList::LoadEnabled() {
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where Enabled>0%3 order by FieldIndex,DefFieldIndex")
            .arg(FLoadFields, FLoadTable,
                 FSelectStr.isEmpty() ? QString() : QStringLiteral(" and ") + FSelectStr)));
}

// Each enabled row is moved to the end of the enabled block as it is read, so enabled fields keep
// the query's FieldIndex order. The query is released before the notes field is added.
void TBaseFieldList::LoadFromSQL(TQuery sql) {
    Clear();
    while (!sql->Eof()) {
        TBaseField* field = AddNewField();
        field->LoadFromSQL(sql.get());
        if (field->FEnabled > 0) {
            Move(Count() - 1, FEnabledCount);
            ++FEnabledCount;
        }
        sql->Next();
    }
    sql.reset();
    if (FidNoteField != 0) {
        // The notes field has no row: it is always there, last of the enabled.
        TBaseField* field = AddNewField();
        field->FidField = FidNoteField;
        field->FEnabled = 1;
        // A zero stamp and cleared flags keep the notes field out of any write; Store also skips
        // it by id.
        field->FLastChanged = 0;
        field->FModified = false;
        field->FUserDataModified = false;
        Move(Count() - 1, FEnabledCount);
        ++FEnabledCount;
    }
}

// Tries the update text first and falls back to the insert text when no row matched. All writes
// share one transaction, committed after the last field.
void TBaseFieldList::Store() {
    TWriteTransaction transaction(*FDB);
    for (const auto& field : FItems) {
        if (FidNoteField != 0 && field->FidField == FidNoteField) continue;
        if (field->FModified) {
            TQuery sql = FDB->PrepareWriteSQL(1, FUpdateSQL);
            field->SetStoreParams(sql.get());
            // Relies on SetStoreParams having executed the update, so RowsAffected reflects it.
            if (sql->RowsAffected() == 0) field->SetStoreParams(FDB->PrepareWriteSQL(1, FInsertSQL).get());
            field->FModified = false;
        }
        if (field->FUserDataModified) {
            TQuery sql = FDB->PrepareWriteSQL(
                1, QStringLiteral("update %1 set FieldIndex=:P0 where idField=:P1").arg(FUserDataTable));
            sql->Params(0).setAsInteger(field->FIndex);
            sql->Params(1).setAsInteger(field->FidField);
            sql->ExecQuery();
            if (sql->RowsAffected() == 0) {
                sql = FDB->PrepareWriteSQL(
                    1, QStringLiteral("insert into %1 (FieldIndex,idField) values(:P0,:P1)")
                           .arg(FUserDataTable));
                sql->Params(0).setAsInteger(field->FIndex);
                sql->Params(1).setAsInteger(field->FidField);
                sql->ExecQuery();
            }
            field->FUserDataModified = false;
        }
    }
    transaction.Commit();
}

// The layout is the enabled count, then the total count, then each field in list order.
void TBaseFieldList::StoreToStream(TMemoryStream& stream) {
    stream.WriteInt32(FEnabledCount);
    stream.WriteInt32(Count());
    for (const auto& field : FItems)
        field->StoreToStream(stream);
}

void TBaseFieldList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t enabled = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    // Rejects any counts that cannot form a valid split before a single field is read.
    if (count < 0 || enabled < 0 || enabled > count) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        AddNewField()->LoadFromStream(stream);
    FEnabledCount = enabled;
}
