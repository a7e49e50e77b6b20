#include "model/taskfield.h"

#include "database/tdb.h"
#include "database/tsql.h"
#include "model/contactvalues.h"

namespace {

// Choice values are kept as lines of one text column.
QStringList splitLines(const QString& text) {
    if (text.isEmpty()) return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

TTaskField::TTaskField(TTaskFieldList* list) : TBaseField(list) {}

TTaskFieldList* TTaskField::FieldList() const {
    return static_cast<TTaskFieldList*>(FList);
}

void TTaskField::LoadFromSQL(TSQL* sql) {
    FidField = sql->Fields(0).asInteger();
    FLastChanged = sql->Fields(1).isNull() ? 0 : sql->Fields(1).asDateTime();
    FName = sql->Fields(2).asUTF8String();
    FIndex = sql->Fields(3).isNull() ? 0 : sql->Fields(3).asInteger();
    FType = uint8_t(sql->Fields(4).asInteger());
    FValues = splitLines(sql->Fields(5).asUTF8String());
    FEnabled = 1;
    FModified = false;
    FUserDataModified = false;
}

void TTaskField::SetStoreParams(TSQL* sql) {
    sql->Params(0).setAsInteger(FieldList() ? int(FieldList()->ParentItemType()) : 0);
    sql->Params(1).setAsDateTime(FLastChanged);
    sql->Params(2).setAsBytes(Utf8Cut(FName, TaskFieldNameBytes));
    sql->Params(3).setAsInteger(FType);
    sql->Params(4).setAsBytes(Utf8Cut(FValues.join(QStringLiteral("\r\n")), TaskFieldValuesBytes));
    sql->Params(5).setAsInteger(FidField);
    sql->ExecQuery();
}

TTaskFieldList::TTaskFieldList(TDB* db, TItemType ParentItemType)
    : TBaseFieldList(db), FParentItemType(ParentItemType) {
    const int itemType = int(ParentItemType);
    FLoadFields = QStringLiteral("idField,LastChanged,Name,FieldIndex,FieldType,FieldValues");
    FLoadTable = QStringLiteral("TaskFieldFullView");
    // The kind filter also limits LoadEnabled to this kind's fields.
    FSelectStr = QStringLiteral("ItemType=%1").arg(itemType);
    FLoadSQL = QStringLiteral("select %1 from %2 where ItemType=%3 order by FieldIndex")
                   .arg(FLoadFields, FLoadTable)
                   .arg(itemType);
    FUpdateSQL = QStringLiteral("update TaskFields set ItemType=:P0,LastChanged=:P1,Name=:P2,FieldType=:P3,"
                                "FieldValues=:P4 where idField=:P5");
    FInsertSQL =
        QStringLiteral("insert into TaskFields (ItemType,LastChanged,Name,FieldType,FieldValues,idField) "
                       "values(:P0,:P1,:P2,:P3,:P4,:P5)");
    FUserDataTable = QStringLiteral("TaskFieldUserDataView");
    FDeleteTable = QStringLiteral("TaskFields");
    Initialize();
}

TBaseField* TTaskFieldList::AddNewField() {
    auto field = std::make_unique<TTaskField>(this);
    TBaseField* result = field.get();
    Append(std::move(field));
    return result;
}
