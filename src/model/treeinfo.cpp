/*
 * Loads, edits and stores the trees (note trees or to-do lists) that an account's items hang in. A
 * tree keeps two sets of state, each with its own modified flag: the shared row (name, color,
 * access, account) and the per-user row (selected item, index). Store writes each set with an
 * update and falls back to an insert when no row was affected, using the texts that the concrete
 * list kind sets in its constructor. A subscribed tree is recognised by a name prefix kept in the
 * database, stripped in memory and put back on store, and such a tree is read-only. The list
 * numbers new trees, loads them by id or by account, and finds or creates a default writable tree.
 */
#include "model/treeinfo.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "util/datetime.h"

#include <algorithm>

namespace {

// The Name column holds 100 bytes, the subscription prefix included.
constexpr int TreeNameBytes = 100;

QString subscriptionPrefix() {
    // Built from the Latin-1 constant on each call.
    return QString::fromLatin1(SubscriptionPrefix);
}

} // namespace

TTreeInfo::TTreeInfo(TORPAItemList* list) : TORPAItem(list) {}

TTreeInfoList* TTreeInfo::List() const {
    return static_cast<TTreeInfoList*>(FList);
}

void TTreeInfo::setidAccount(int32_t value) {
    ChangeValue(FidAccount, value);
}

void TTreeInfo::setName(const QString& value) {
    // Renames and color changes are ignored silently on network read-only trees, subscriptions
    // included.
    if (NetworkReadOnly()) return;
    ChangeValue(FSubject, value);
}

void TTreeInfo::setColor(TColor value) {
    if (NetworkReadOnly() || value == FColor) return;
    FColor = value;
    MarkChanged();
}

void TTreeInfo::setSelectedItem(int64_t value) {
    // The selection is per-user data, so it sets only FUserDataModified and Store writes only the
    // user row.
    if (value == FSelectedItem) return;
    FSelectedItem = value;
    FUserDataModified = true;
}

void TTreeInfo::LoadFromSQL(TSQL* sql) {
    // id,LastChanged,Name,Color,Selected...,...Index,idEditor,ReadAccess,WriteAccess,idAccount
    setidItem(sql->Fields(0).asInteger());
    FLastChanged = sql->Fields(1).asDateTime();
    QString name = sql->Fields(2).asUTF8String();
    // A stored name of prefix plus "Work" loads as "Work" with FSubs true. Store puts the prefix
    // back.
    FSubs = name.startsWith(subscriptionPrefix());
    if (FSubs) name.remove(0, subscriptionPrefix().size());
    FSubject = name;
    FSubjectHTML = name;
    // The HTML subject is the plain name and is marked as loaded.
    FSubjectHTMLLinksLoaded = true;
    // A null color becomes clNone.
    FColor = sql->Fields(3).isNull() ? clNone : sql->Fields(3).asInteger();
    FSelectedItem = sql->Fields(4).asInt64();
    FIndex = sql->Fields(5).asInteger();
    FidEditor = sql->Fields(6).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(7).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(8).asInt64());
    FidAccount = sql->Fields(9).asInteger();
    // A tree just read counts as stored and unmodified in both rows.
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TTreeInfo::Store() {
    // Returns at once when neither row changed.
    if (!FModified && !FUserDataModified) return;
    DoStore();
    TDB* db = DB();
    TTreeInfoList* list = List();
    // Both rows are written in one transaction, and each flag is cleared only after its own write
    // has run.
    TWriteTransaction transaction(*db);
    if (FModified) {
        // A user's own name must never make the store fail: it is cut to
        // what the column holds, leaving room for the prefix.
        const QByteArray prefix = FSubs ? QByteArray(SubscriptionPrefix) : QByteArray();
        // The prefix has 16 bytes, so a subscribed name keeps at most 84 bytes and the whole stays
        // within 100.
        const QByteArray name = prefix + Utf8Cut(FSubject, TreeNameBytes - int(prefix.size()));
        // Parameters :P0 to :P6 must match the same columns in both the update text and the insert
        // text of the list kind.
        auto write = [&](const QString& text) {
            TQuery sql = db->PrepareWriteSQL(1, text);
            sql->Params(0).setAsDateTime(FLastChanged);
            sql->Params(1).setAsBytes(name);
            sql->Params(2).setAsInteger(FColor);
            sql->Params(3).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(4).setAsInt64(static_cast<int64_t>(FWriteAccess));
            sql->Params(5).setAsInteger(FidAccount);
            sql->Params(6).setAsInteger(idTree());
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // The update runs first. Zero rows affected means there is no row yet, so the same values
        // are inserted.
        if (write(list->FStoreUpdSQL) == 0) write(list->FStoreNewSQL);
        FModified = false;
    }
    if (FUserDataModified) {
        // The per-user row follows the same update-then-insert pattern, keyed by the tree id.
        auto write = [&](const QString& text) {
            TQuery sql = db->PrepareWriteSQL(1, text);
            sql->Params(0).setAsInt64(FSelectedItem);
            sql->Params(1).setAsInteger(FIndex);
            sql->Params(2).setAsInteger(idTree());
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(list->FUserDataUpdSQL) == 0) write(list->FUserDataNewSQL);
        FUserDataModified = false;
    }
    transaction.Commit();
}

void TTreeInfo::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TTreeInfo*>(item);
    // Nothing happens when the source is not a tree, or when this tree is read-only and the copy
    // is not full.
    if (!source || (NetworkReadOnly() && !FullCopy)) return;
    if (FullCopy) {
        // A full copy is the same tree: it takes what makes it read-only too.
        ChangeValue(FSubject, source->FSubject);
        FSubjectHTML = source->FSubjectHTML;
        ChangeValue(FColor, source->FColor);
        FSubs = source->FSubs;
        FidAccount = source->FidAccount;
        FSelectedItem = source->FSelectedItem;
    } else {
        // A partial copy goes through the setters, which keep the read-only rule and the change
        // tracking.
        setName(source->FSubject);
        setColor(source->FColor);
    }
    // The base fields are copied after the tree's own fields.
    TORPAItem::Assign(item, FullCopy);
}

TTreeInfoList::TTreeInfoList(TDB* db, TItemType itemType) : TORPAItemList(db, itemType) {}

TTreeInfoList::~TTreeInfoList() {
    Clear();
}

TORPAItem* TTreeInfoList::CreateItem() {
    return new TTreeInfo(this);
}

TTreeInfo* TTreeInfoList::AddNew() {
    // Numbered after the largest number any name with the prefix ends in,
    // so a deleted tree's number is never handed out twice in a row.
    int largest = 0;
    // With prefix P, the names "P2", "P 7" and "Work" give 7, so the new tree is named "P8". A
    // name whose tail is not a number is skipped.
    for (int i = 0; i < Count(); ++i) {
        const QString& name = Get(i)->Name();
        if (!name.startsWith(FNewName)) continue;
        bool ok = false;
        const int n = name.mid(FNewName.size()).trimmed().toInt(&ok);
        if (ok) largest = std::max(largest, n);
    }
    // The index follows the last item's index, not the largest. An empty list starts at 0.
    const int32_t lastIndex = isEmpty() ? -1 : Get(Count() - 1)->Index();
    auto* tree = static_cast<TTreeInfo*>(AddNewItem());
    tree->FSubject = FNewName + QString::number(largest + 1);
    tree->FSubjectHTML = tree->FSubject;
    tree->FSubjectHTMLLinksLoaded = true;
    tree->FIndex = lastIndex + 1;
    tree->FCreated = tree->FLastChanged = EncodeDate(2001, 1, 1);
    // The new tree belongs to the list's default account.
    tree->FidAccount = FDefaultidAccount;
    tree->FColor = clNone;
    // Its place among the trees is the user's data and goes with it.
    tree->FUserDataModified = true;
    return tree;
}

void TTreeInfoList::Load(const QString& IDs) {
    Clear();
    // Only numbers reach the statement text.
    QStringList ids;
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (ok) ids << QString::number(id);
    }
    if (ids.isEmpty()) return;
    // The id column name depends on the item kind, through ItemIdColumn.
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 in(%4)")
                                     .arg(FLoadFields, FLoadTable, ItemIdColumn(FItemType), ids.join(u','))));
}

void TTreeInfoList::LoadAccount(int32_t idAccount) {
    // Remembered, so trees added later belong to this account.
    FDefaultidAccount = idAccount;
    Clear();
    // The sort order comes from the kind's FOrderBy column.
    TQuery sql = FDB->PrepareReadSQL(QStringLiteral("select %1 from %2 where idAccount=:P0 order by %3")
                                         .arg(FLoadFields, FLoadTable, FOrderBy));
    sql->Params(0).setAsInteger(idAccount);
    sql->ExecQuery();
    LoadFromSQL(std::move(sql));
}

void TTreeInfoList::Store() {
    if (isEmpty()) return;
    // One transaction covers all trees. Each tree also opens its own TWriteTransaction inside it,
    // and unchanged trees return without writing.
    TWriteTransaction transaction(*FDB);
    for (int i = 0; i < Count(); ++i)
        Get(i)->Store();
    transaction.Commit();
}

int32_t TTreeInfoList::DefaultTreeID(int32_t idAccount) {
    // Replaces the list's contents. The first tree in load order that is not ReadOnly wins: if the
    // first tree is a subscription, the second is returned. When every tree is read-only, or there
    // are none, a numbered tree is added, stored and returned.
    if (idAccount != 0)
        LoadAccount(idAccount);
    else
        LoadAll();
    for (int i = 0; i < Count(); ++i)
        if (!Get(i)->ReadOnly()) return Get(i)->idTree();
    TTreeInfo* tree = AddNew();
    // For 0 the new tree keeps FDefaultidAccount, which LoadAll does not change.
    if (idAccount != 0) tree->setidAccount(idAccount);
    Store();
    return tree->idTree();
}

TToDoListInfoList::TToDoListInfoList(TDB* db) : TTreeInfoList(db, TItemType::itToDoList) {
    // The new-name prefix is the localized to-do list text plus a space, so new names end in a
    // number. Lists are ordered by ListIndex.
    FNewName = GetText(txToDoList) + u' ';
    FOrderBy = QStringLiteral("ListIndex");
    FStoreUpdSQL = QStringLiteral(
        "update ToDoListEditView set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,"
        "idAccount=:P5 where idToDoList=:P6");
    FStoreNewSQL = QStringLiteral(
        "insert into ToDoListEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,idToDoList) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)");
    FUserDataUpdSQL =
        QStringLiteral("update ToDoListUserDataView set SelectedToDo=:P0,ListIndex=:P1 where idToDoList=:P2");
    FUserDataNewSQL = QStringLiteral(
        "insert into ToDoListUserDataView (SelectedToDo,ListIndex,idToDoList) values(:P0,:P1,:P2)");
}
