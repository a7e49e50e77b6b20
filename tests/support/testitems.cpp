/*
 * Gives the test item kinds their database work: TTestNote reads one NoteEditView row by column
 * position and writes itself back with an insert or an update inside a write transaction.
 * TTestNoteList loads notes from a comma-separated id list and stores every note inside one outer
 * transaction, and TTestItemList adds items in memory with a short text and a derived full text.
 */
#include "testitems.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"

void TTestNote::LoadFromSQL(TSQL* sql) {
    // Columns are read by position, so their order must match FLoadFields in TTestNoteList:
    // idNote, idParent, Title, ReadAccess, WriteAccess, idEditor, Created, LastChanged, Tags.
    setidItem(sql->Fields(0).asInt64());
    FidParent = sql->Fields(1).asInt64();
    FSubject = sql->Fields(2).asUTF8String();
    FReadAccess = static_cast<uint64_t>(sql->Fields(3).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(4).asInt64());
    FidEditor = sql->Fields(5).asInteger();
    FCreated = sql->Fields(6).asDateTime();
    FLastChanged = sql->Fields(7).asDateTime();
    FTags = sql->Fields(8).asUTF8String();
    // A freshly loaded note counts as stored and unmodified, so Store does nothing until a setter
    // changes a value.
    FSubjectHTML = FSubject;
    FModified = false;
    FIsStored = true;
}

void TTestNote::Store() {
    if (!FModified) return;
    // isNew is taken before DoStore runs, so the choice between insert and update goes by the
    // state the note had when Store was called.
    const bool isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    TQuery sql = db->PrepareWriteSQL(
        1, isNew ? QStringLiteral(
                       "insert into NoteEditView (idParent,Title,ReadAccess,WriteAccess,idEditor,Created,"
                       "LastChanged,Tags,idNoteTree,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)")
                 : QStringLiteral(
                       "update NoteEditView set idParent=:P0,Title=:P1,ReadAccess=:P2,WriteAccess=:P3,"
                       "idEditor=:P4,Created=:P5,LastChanged=:P6,Tags=:P7,idNoteTree=:P8 where idNote=:P9"));
    sql->Params(0).setAsInt64(FidParent);
    sql->Params(1).setAsUTF8String(FSubject);
    sql->Params(2).setAsInt64(static_cast<int64_t>(FReadAccess));
    sql->Params(3).setAsInt64(static_cast<int64_t>(FWriteAccess));
    sql->Params(4).setAsInteger(FidEditor);
    sql->Params(5).setAsDateTime(FCreated);
    sql->Params(6).setAsDateTime(FLastChanged);
    sql->Params(7).setAsUTF8String(FTags);
    // idNoteTree is always written as 1; idNote is the key in both statements, the new row's id in
    // the insert and the row to change in the update.
    sql->Params(8).setAsInteger(1);
    sql->Params(9).setAsInt64(FidItem);
    sql->ExecQuery();
    StoreLinks(isNew);
    transaction.Commit();
    FModified = false;
}

void TTestNoteList::Load(const QString& IDs) {
    Clear();
    // Empty parts are skipped, so "5,,7," loads notes 5 and 7, each by its own query handed to
    // LoadFromSQL.
    for (const QString& id : IDs.split(u',', Qt::SkipEmptyParts)) {
        TQuery sql = DB()->PrepareReadSQL(
            QStringLiteral("select %1 from %2 where idNote=:P0").arg(FLoadFields, FLoadTable));
        sql->Params(0).setAsInt64(id.toLongLong());
        sql->ExecQuery();
        LoadFromSQL(std::move(sql));
    }
}

void TTestNoteList::Store() {
    // Each note's Store opens its own TWriteTransaction inside this one.
    TWriteTransaction transaction(*DB());
    for (int i = 0; i < Count(); ++i)
        Get(i)->Store();
    transaction.Commit();
}

TTestItem* TTestItemList::add(const QString& shortText, TDateTime changed, const QString& full) {
    auto* item = static_cast<TTestItem*>(AddNewItem());
    item->setShort(shortText);
    // An empty full text is derived from the short text: "Smith" gives "Smith (ORPA)".
    item->Full = full.isEmpty() ? shortText + QStringLiteral(" (ORPA)") : full;
    item->setLastChanged(changed);
    return item;
}
