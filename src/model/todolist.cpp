/*
 * Holds the to-do items of a database, either only deleted ones (Status=1) or only active ones
 * (Status=0) as chosen at construction, and stores them in one write transaction. Every load
 * method builds a select from the base list's load fields and table plus that filter and passes
 * the result to LoadFromSQL, which clears the list first and completes categories last. The
 * default account, default list id and that list's read access are cached together, and changing
 * the account resets the list id to 0 so it is looked up again. Streamed-in to-dos that already
 * exist are renumbered, and their children, reminders and assignees follow them. Free functions
 * find an account's default to-do list and restore deleted to-dos.
 */
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "model/itemlinks.h"
#include "model/taskfield.h"
#include "model/todo.h"
#include "model/treeinfo.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/textids.h"

// The four store texts are built once here, for new rows (true) and for existing rows (false).
TToDoList::TToDoList(TDB* db, bool Deleted) : TBaseTaskList(db, TItemType::itToDo) {
    FStoreNewSQL = ToDoStoreSQL(true);
    FStoreUpdSQL = ToDoStoreSQL(false);
    FUserDataNewSQL = ToDoUserDataSQL(true);
    FUserDataUpdSQL = ToDoUserDataSQL(false);
    FSelectStr = Deleted ? QStringLiteral("Status=1") : QStringLiteral("Status=0");
}

TToDoList::~TToDoList() {
    Clear();
}

TORPAItem* TToDoList::CreateItem() {
    // Factory the base list uses when it adds or loads an item, so every element is a TToDo and
    // the static_cast in AddNew holds.
    return new TToDo(this);
}

TToDo* TToDoList::AddNew() {
    return static_cast<TToDo*>(AddNewItem());
}

void TToDoList::setDefaultidAccount(int32_t value) {
    // Only a real change of account drops the cached default list (0 means look it up on the next
    // DefaultidList) and resets its access to AllAccess.
    if (value == FDefaultidAccount) return;
    FDefaultidAccount = value;
    FDefaultidList = 0;
    FDefaultListAccess = AllAccess;
}

int32_t TToDoList::DefaultidList() {
    // The first call after an account change asks the database for the account's default to-do
    // list, which may create and store one (see DefaultTreeID). Without a database the value stays
    // 0.
    if (FDefaultidList == 0 && FDB) setDefaultidList(DefaultToDoListID(FDB, FDefaultidAccount));
    return FDefaultidList;
}

void TToDoList::setDefaultidList(int32_t value) {
    FDefaultidList = value;
    // Access is reset before the checks, so a 0 id, a missing database or a list without a row all
    // keep AllAccess.
    FDefaultListAccess = AllAccess;
    if (!FDB || value == 0) return;
    TQuery sql =
        FDB->PrepareReadSQL(QStringLiteral("select ReadAccess from ToDoListEditView where idToDoList=:P0"));
    sql->Params(0).setAsInteger(value);
    sql->ExecQuery();
    if (!sql->Eof()) FDefaultListAccess = static_cast<uint64_t>(sql->Fields(0).asInt64());
}

uint64_t TToDoList::ListAccess(int32_t idList) {
    // Two one-entry caches avoid a query: the default list and the list asked for last. For
    // example, ListAccess(7) twice queries once, and asking for 8 then replaces the cached 7. An
    // id of 0 never hits a cache and is queried each time.
    if (idList != 0 && idList == FDefaultidList) return FDefaultListAccess;
    if (idList != 0 && idList == FLastidList) return FLastListAccess;
    if (!FDB) return AllAccess;
    TQuery sql =
        FDB->PrepareReadSQL(QStringLiteral("select ReadAccess from ToDoListEditView where idToDoList=:P0"));
    sql->Params(0).setAsInteger(idList);
    sql->ExecQuery();
    FLastidList = idList;
    // A list that is not there leaves the to-do readable by all.
    FLastListAccess = sql->Eof() ? AllAccess : static_cast<uint64_t>(sql->Fields(0).asInt64());
    return FLastListAccess;
}

void TToDoList::LoadFromSQL(TQuery sql) {
    Clear();
    TORPAItemList::LoadFromSQL(std::move(sql));
    // Categories are completed only after every row has been read.
    completeCategories(0);
}

void TToDoList::Load(const QString& IDs) {
    Clear();
    QStringList ids;
    // Only parts that parse as integers reach the statement, rewritten by QString::number: " 12,
    // x,7" becomes "12,7".
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (ok) ids << QString::number(id);
    }
    // With no valid id the list stays empty and no "in()" statement is run.
    if (ids.isEmpty()) return;
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idToDo in(%4)")
                                     .arg(FLoadFields, FLoadTable, FSelectStr, ids.join(u','))));
}

void TToDoList::LoadList(int32_t idList) {
    // The id goes in through a second arg call, so the first call's three strings fill %1 to %3
    // and the number fills %4.
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idList=%4")
                                     .arg(FLoadFields, FLoadTable, FSelectStr)
                                     .arg(idList)));
}

void TToDoList::LoadAccount(int32_t idAccount) {
    // The account also becomes the default, which clears the cached default list. The to-dos of
    // every list the account owns are loaded.
    setDefaultidAccount(idAccount);
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idList in(select idToDoList "
                                                "from ToDoListEditView where idAccount=%4)")
                                     .arg(FLoadFields, FLoadTable, FSelectStr)
                                     .arg(idAccount)));
}

void TToDoList::LoadRepeat() {
    // Only to-dos that have a RepeatInfo row, matched through its idTask column.
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where %3 and idToDo in(select idTask from RepeatInfo)")
            .arg(FLoadFields, FLoadTable, FSelectStr)));
}

void TToDoList::LoadFloating() {
    // Unfinished floating to-dos: Completion below 100 and Floating=1.
    LoadFromSQL(
        FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and Completion<100 and Floating=1")
                             .arg(FLoadFields, FLoadTable, FSelectStr)));
}

void TToDoList::LoadFollowUpFor(int64_t idItem) {
    // The item id is bound as a 64-bit parameter. The executed query is then handed over, and
    // LoadFromSQL clears the list before reading it.
    TQuery sql = FDB->PrepareReadSQL(QStringLiteral("select %1 from %2 where %3 and FollowUpID=:P0")
                                         .arg(FLoadFields, FLoadTable, FSelectStr));
    sql->Params(0).setAsInt64(idItem);
    sql->ExecQuery();
    LoadFromSQL(std::move(sql));
}

void TToDoList::LoadAssignees() {
    for (int i = 0; i < Count(); ++i)
        Get(i)->LoadAssignees();
}

void TToDoList::ClearAssigneesLoaded() {
    // Resets each item's loaded flag, so a later LoadAssignees call starts over.
    for (int i = 0; i < Count(); ++i)
        Get(i)->FAssigneesLoaded = false;
}

void TToDoList::Store() {
    // Nothing is written for an empty list. Items are sorted by level first, and the field
    // definitions are stored before the to-dos, in the same transaction.
    if (isEmpty()) return;
    StatusText(GetText(txSavingToDos));
    SortByLevel(false);
    TWriteTransaction transaction(*FDB);
    FFields->Store();
    // Completing a repeating to-do appends its successor, stored already.
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store();
        // Progress runs from 0 to count-1: five to-dos report 0 to 4 out of 4.
        StatusProgress(i, count - 1);
    }
    transaction.Commit();
}

void TToDoList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    // A negative count is rejected before any item is added, which leaves the list empty.
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        AddNew()->LoadFromStream(stream);
    // To-dos that exist already arrive as copies with new ids; their
    // children and reminders follow them.
    for (int i = 0; i < Count(); ++i) {
        TToDo* todo = Get(i);
        // Without a database nothing is renumbered.
        if (!FDB || !ItemExists(FDB, todo->idItem())) continue;
        const int64_t oldId = todo->idItem();
        todo->setidItem(NewItemID(TItemType::itToDo));
        // Children are found by the old id across the whole list, and their parent pointer is
        // cleared so it is resolved again from FidParent.
        for (int j = 0; j < Count(); ++j) {
            TToDo* child = Get(j);
            if (child != todo && child->FidParent == oldId) {
                child->FidParent = todo->idItem();
                child->FParent = nullptr;
            }
        }
        // The copy's reminders are its own rows, not the original's.
        TReminderList* reminders = todo->Reminders();
        for (int r = 0; r < reminders->Count(); ++r)
            reminders->Get(r)->setidReminder(NewReminderID());
        reminders->setModified(true);
        todo->FAssignessChanged = !todo->FAssignees.isEmpty();
    }
    // A second pass after all renumbering drops any parent that is not among the streamed items. A
    // child whose parent was not streamed becomes a top-level to-do.
    for (int i = 0; i < Count(); ++i) {
        TToDo* todo = Get(i);
        if (todo->FidParent > 0 && !FindItem(todo->FidParent)) {
            todo->FidParent = 0;
            todo->FParent = nullptr;
        }
    }
}

int32_t DefaultToDoListID(TDB* db, int32_t idAccount) {
    // Loads every tree of the account (of all accounts for 0) into a temporary list, and may
    // create and store a new list when none is writable.
    TToDoListInfoList lists(db);
    return lists.DefaultTreeID(idAccount);
}

void RestoreToDos(TDB* db, const QString& IDs, int32_t idList) {
    // An empty or blank id text does nothing. An idList of 0 means the first writable list of any
    // account.
    if (IDs.trimmed().isEmpty()) return;
    if (idList == 0) idList = DefaultToDoListID(db, 0);
    TWriteTransaction transaction(*db);
    // The two id statements are run through ExecSQLBatch with IDs. The last two updates then act
    // on every active to-do, not only the restored ones, so they must follow the status change:
    // to-dos whose list no longer exists move to idList, and parents that are not active are
    // dropped.
    db->ExecSQLBatch(1, QStringLiteral("update ToDoEditView set Status=0 where idToDo=:P0"), IDs);
    db->ExecSQLBatch(
        1, QStringLiteral("update ToDoEditView set Completion=0 where idToDo=:P0 and Completion=100"), IDs);
    db->ExecWriteSQL(
        1, QStringLiteral("update ToDoEditView set idList=%1 where Status=0 and idList not in(select "
                          "idToDoList from ToDoListEditView)")
               .arg(idList));
    db->ExecWriteSQL(
        1, QStringLiteral("update ToDoEditView set idParent=0 where idParent<>0 and Status=0 and idParent "
                          "not in(select idToDo from ToDoEditView where Status=0)"));
    transaction.Commit();
}
