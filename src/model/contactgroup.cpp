/*
 * Keeps a group's members as a sorted list of contact ids in decimal. The list is read from the
 * Assignees table the first time Contacts is called, and the add, delete and set methods change it
 * in memory. Each change stamps LastChanged and raises FContactsModified. StoreContacts then
 * rewrites all of the group's Assignee rows in one transaction, and setContacts calls it at once.
 * Streams carry the members as comma text, and loading a row from SQL drops them so that they are
 * read again on demand.
 */
#include "model/contactgroup.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include "model/contactlist.h"
#include "model/sortedtext_p.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

TContactGroup::TContactGroup(TORPAItemList* list) : TContact(list) {}

void TContactGroup::setExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    FUserDataModified = true;
}

const QStringList& TContactGroup::Contacts() {
    if (!FContactsLoaded) LoadContacts();
    return FContacts;
}

void TContactGroup::LoadContacts() {
    FContacts.clear();
    FContactsLoaded = true;
    FContactsModified = false;
    TDB* db = DB();
    if (!db || !FIsStored) // a group that was never stored has no members yet
        return;
    TQuery sql = db->PrepareReadSQL(QStringLiteral("select idContact from Assignees where idTask=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    QStringList ids;
    while (!sql->Eof()) {
        ids << QString::number(sql->Fields(0).asInt64());
        sql->Next();
    }
    sql->Close();
    // Kept sorted, since HasContact binary-searches this list.
    FContacts = sortedUnique(ids);
}

void TContactGroup::membersChanged() {
    FLastChanged = Now();
    FContactsModified = true;
}

bool TContactGroup::HasContact(const QString& id) {
    const QStringList& members = Contacts();
    // The id is trimmed, so " 42" matches a stored "42".
    return std::binary_search(members.begin(), members.end(), id.trimmed());
}

void TContactGroup::AddContact(const QString& id) {
    const QString t = id.trimmed();
    // Ignored under NetworkReadOnly, for empty ids and for existing members, so a repeated add
    // neither duplicates an id nor marks a change.
    if (NetworkReadOnly() || t.isEmpty() || HasContact(t)) return;
    insertSorted(FContacts, t);
    membersChanged();
}

void TContactGroup::AddContacts(const QString& ids) {
    // Empty parts are skipped and AddContact trims the rest: "5, 7,,9" adds 5, 7 and 9.
    for (const QString& id : ids.split(u',', Qt::SkipEmptyParts))
        AddContact(id);
}

void TContactGroup::DeleteContact(const QString& id) {
    if (NetworkReadOnly() || !HasContact(id)) return;
    FContacts.removeOne(id.trimmed());
    membersChanged();
}

void TContactGroup::setContacts(const QStringList& ids) {
    if (NetworkReadOnly()) return;
    const QStringList members = sortedUnique(ids);
    // Comparing with Contacts loads the stored members first, so an unchanged set marks nothing
    // and writes nothing.
    if (members == Contacts()) return;
    FContacts = members;
    membersChanged();
    StoreContacts();
}

void TContactGroup::StoreContacts() {
    // Members that were never loaded or never changed are not written.
    if (!FContactsModified) return;
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    // All of the group's rows are deleted and the current members are inserted again.
    TQuery sql = db->PrepareWriteSQL(1, QStringLiteral("delete from Assignees where idTask=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    sql = db->PrepareWriteSQL(1, QStringLiteral("insert into Assignees (idTask,idContact) values(:P0,:P1)"));
    for (const QString& id : std::as_const(FContacts)) {
        bool ok = false;
        const int64_t member = id.toLongLong(&ok);
        // Ids that are not numbers are skipped in the database but stay in the list.
        if (!ok) continue;
        sql->Params(0).setAsInt64(FidItem);
        sql->Params(1).setAsInt64(member);
        sql->ExecQuery();
    }
    // Stamps the group row with the time of the member change, inside the same transaction.
    sql = db->PrepareWriteSQL(1,
                              QStringLiteral("update GroupEditView set LastChanged=:P0 where idContact=:P1"));
    sql->Params(0).setAsDateTime(FLastChanged);
    sql->Params(1).setAsInt64(FidItem);
    sql->ExecQuery();
    transaction.Commit();
    FContactsModified = false;
}

void TContactGroup::storeGroupData() {
    StoreContacts();
}

void TContactGroup::storeUserData() {
    TDB* db = DB();
    // Updates the user's row, and inserts one only when no row was updated.
    TQuery sql = db->PrepareWriteSQL(
        1, QStringLiteral("update GroupUserDataView set GroupIndex=:P0,Expanded=:P1 where idContact=:P2"));
    sql->Params(0).setAsInteger(FIndex);
    sql->Params(1).setAsInteger(FExpanded ? 1 : 0);
    sql->Params(2).setAsInt64(FidItem);
    sql->ExecQuery();
    if (sql->RowsAffected() == 0) {
        sql = db->PrepareWriteSQL(
            1, QStringLiteral(
                   "insert into GroupUserDataView (GroupIndex,Expanded,idContact) values(:P0,:P1,:P2)"));
        sql->Params(0).setAsInteger(FIndex);
        sql->Params(1).setAsInteger(FExpanded ? 1 : 0);
        sql->Params(2).setAsInt64(FidItem);
        sql->ExecQuery();
    }
}

void TContactGroup::LoadFromSQL(TSQL* sql) {
    TContact::LoadFromSQL(sql);
    // Columns 11 to 13 follow those read by TContact::LoadFromSQL.
    FidParent = sql->Fields(11).asInt64();
    FParent = nullptr;
    FIndex = sql->Fields(12).asInteger();
    FExpanded = sql->Fields(13).asInteger() == 1;
    FContacts.clear();
    // Members are not part of the row; the next Contacts call reads them.
    FContactsLoaded = false;
    FContactsModified = false;
    FUserDataModified = false;
}

void TContactGroup::StoreToStream(TMemoryStream& stream) {
    TContact::StoreToStream(stream);
    stream.WriteBool(FExpanded);
    // Contacts may query the database here if the members were not loaded.
    WriteStreamString(stream, ToCommaText(Contacts()));
}

void TContactGroup::LoadFromStream(TMemoryStream& stream) {
    TContact::LoadFromStream(stream);
    FExpanded = stream.ReadBool();
    // Read in the order StoreToStream wrote them, and marked loaded so that a later Contacts call
    // does not replace them from the database.
    FContacts = sortedUnique(FromCommaText(ReadStreamString(stream)));
    FContactsLoaded = true;
}

void TContactGroup::Assign(TORPAItem* item, bool FullCopy) {
    TContact::Assign(item, FullCopy);
    auto* source = dynamic_cast<TContactGroup*>(item);
    // Under NetworkReadOnly only a full copy takes the group's own data.
    if (!source || (NetworkReadOnly() && !FullCopy)) return;
    setExpanded(source->FExpanded);
    // Members are copied only by a full copy, together with their pending-change state.
    if (FullCopy) {
        FContacts = source->Contacts();
        FContactsLoaded = true;
        FContactsModified = source->FContactsModified;
    }
}
