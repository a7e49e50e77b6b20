/*
 * Holds the contacts, or the contact groups, of one selection, chosen by deleted status and by
 * whether they are collected addresses, together with the field definitions that lay out their
 * values. The constructor picks the store SQL for groups or contacts and wires the field list's
 * disable notice so that every item drops the value at that position. Loaders clear the list and
 * mark the per-contact group names stale, and LoadGroupNames rebuilds them from a separately
 * loaded group list. Store writes the fields and then the items in one transaction. The stream
 * methods write a type byte, the fields and the items, and read them back through a temporary
 * list.
 */
#include "model/contactlist.h"
#include "model/contactgroup.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

TContactList::TContactList(TDB* db, bool Group, bool CollectedAdr, bool Deleted)
    : TORPAItemList(db, Group ? TItemType::itContGroup : TItemType::itContact) {
    // Items of a collected-address list keep CollAdr=1 when updated; the insert SQL sets it
    // directly.
    const QString coll = CollectedAdr ? QStringLiteral(",CollAdr=1") : QString();
    if (Group) {
        // Groups also store idParent as :P9, which moves idContact to :P10.
        FStoreUpdSQL =
            QStringLiteral(
                "update GroupEditView set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,idAccount=:P8,idParent=:P9%1 "
                "where idContact=:P10")
                .arg(coll);
        FStoreNewSQL =
            CollectedAdr
                ? QStringLiteral(
                      "insert into GroupEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idParent,idContact,CollAdr) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,1)")
                : QStringLiteral(
                      "insert into GroupEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idParent,idContact) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10)");
    } else {
        FStoreUpdSQL =
            QStringLiteral(
                "update ContactEditView set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,idAccount=:P8%1 "
                "where idContact=:P9")
                .arg(coll);
        FStoreNewSQL =
            CollectedAdr
                ? QStringLiteral(
                      "insert into ContactEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idContact,CollAdr) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,1)")
                : QStringLiteral(
                      "insert into ContactEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idContact) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
    }
    // For collected addresses that are not deleted this gives "Status=0 and CollAdr=1".
    FSelectStr = QStringLiteral("Status=%1 and CollAdr=%2").arg(Deleted ? 1 : 0).arg(CollectedAdr ? 1 : 0);
    FDefaultidAccount = 1;
    FFields = std::make_unique<TContactFieldList>(db, Group);
    // Values are held by position: a field leaving the enabled block takes
    // its values with it.
    FFields->OnFieldDisabled = [this](int index) {
        // Every item drops the value at the disabled field's position.
        for (int i = 0; i < Count(); ++i)
            Get(i)->removeValue(index);
    };
}

TContactList::~TContactList() {
    Clear();
}

TORPAItem* TContactList::CreateItem() {
    if (Group()) return new TContactGroup(this);
    return new TContact(this);
}

TContact* TContactList::AddNew() {
    auto* contact = static_cast<TContact*>(AddNewItem());
    // New items belong to the default account, which LoadAccount sets.
    contact->FidAccount = FDefaultidAccount;
    return contact;
}

void TContactList::LoadAll() {
    // Names from an earlier load would no longer match the items.
    FGrNamesLoaded = false;
    TORPAItemList::LoadAll();
}

void TContactList::Load(const QString& IDs) {
    Clear();
    FGrNamesLoaded = false;
    const QString text = QStringLiteral("select %1 from %2 where %3 and idContact=:P0")
                             .arg(FLoadFields, FLoadTable, FSelectStr);
    // Ids are comma-separated and trimmed, and non-numeric parts are skipped, so "12, x,7" runs
    // one query for 12 and one for 7.
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (!ok) continue;
        TQuery sql = FDB->PrepareReadSQL(text);
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
        LoadFromSQL(std::move(sql));
    }
}

void TContactList::LoadAccount(int32_t idAccount) {
    FDefaultidAccount = idAccount;
    Clear();
    FGrNamesLoaded = false;
    // The account id goes into the SQL text as a number.
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idAccount=%4")
                                     .arg(FLoadFields, FLoadTable, FSelectStr)
                                     .arg(idAccount)));
}

void TContactList::LoadGroupNames() {
    // Set even when the list or the database is missing, because the cleared names are then the
    // result.
    FGrNamesLoaded = true;
    for (int i = 0; i < Count(); ++i)
        Get(i)->FGroupNames.clear();
    if (!FDB || isEmpty()) return;
    // A separate list of all groups, destroyed on return; only the names built from it are kept.
    TContactList groups(FDB, true);
    groups.LoadAll();
    // The order of the group tree: each group followed by its children, in
    // their sort order; a group whose parent is not there counts as a root.
    QHash<int64_t, QList<TContact*>> children;
    QList<TContact*> roots;
    for (int i = 0; i < groups.Count(); ++i) {
        TContact* group = groups.Get(i);
        const int64_t parent = group->idParent();
        // A group that points to itself or to a group that was not loaded is treated as a root.
        if (parent > 0 && parent != group->idItem() && groups.FindItem(parent))
            children[parent] << group;
        else
            roots << group;
    }
    auto byIndex = [](TContact* a, TContact* b) { return a->Index() < b->Index(); };
    // Stable sorts keep the load order among groups with the same Index.
    std::stable_sort(roots.begin(), roots.end(), byIndex);
    for (auto& list : children)
        std::stable_sort(list.begin(), list.end(), byIndex);
    QList<TContact*> order;
    QSet<int64_t> visited;
    // Depth-first walk with an explicit stack; roots and children are pushed in reverse so that
    // the lowest Index is taken first. With roots A and B, and A2 and A1 as A's children, the
    // order is A, A1, A2, B.
    QList<TContact*> stack(roots.rbegin(), roots.rend());
    while (!stack.isEmpty()) {
        TContact* group = stack.takeLast();
        // Each group enters the order at most once.
        if (visited.contains(group->idItem())) continue;
        visited.insert(group->idItem());
        order << group;
        const QList<TContact*> kids = children.value(group->idItem());
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack << *it;
    }
    for (TContact* item : std::as_const(order)) {
        auto* group = static_cast<TContactGroup*>(item);
        // Contact names follow that order, so a member of A2 and B gets "A2, B".
        for (const QString& id : group->Contacts()) {
            TContact* contact = FindContact(id.toLongLong());
            // Members that are not in this list are skipped.
            if (!contact) continue;
            if (!contact->FGroupNames.isEmpty()) contact->FGroupNames += QStringLiteral(", ");
            contact->FGroupNames += group->Subject();
        }
    }
}

void TContactList::SetGroupNames(int64_t idContact, const QString& names) {
    QStringList list;
    // Splits on commas, trims and drops blanks: "Work, ,Family" becomes Work and Family.
    for (const QString& name : names.split(u','))
        if (!name.trimmed().isEmpty()) list << name.trimmed();
    SetGroupNames(idContact, list);
}

void TContactList::SetGroupNames(int64_t idContact, const QStringList& names) {
    // Only a group list changes memberships, and contact id 0 is ignored.
    if (!Group() || idContact == 0) return;
    const QString id = QString::number(idContact);
    // The names are the complete set of the contact's groups, as Outlook's
    // categories are: the contact becomes a member of every group of this
    // list whose subject is one of the names and stops being a member of
    // every other group of the list. A name that no group bears makes a new
    // group with the contact as its member.
    for (int i = 0; i < Count(); ++i) {
        auto* group = static_cast<TContactGroup*>(Get(i));
        if (names.contains(group->Subject()))
            group->AddContact(id);
        else
            group->DeleteContact(id);
    }
    for (const QString& name : names) {
        if (name.isEmpty() || IndexOfItem(name) >= 0) continue;
        auto* group = static_cast<TContactGroup*>(AddNew());
        // SetFieldByID is tried first, to set the name through the group name field.
        group->SetFieldByID(fidGroupName, name);
        if (group->Subject() != name && group->ChangeValue(group->FSubject, name)) {
            // Without an enabled name field the subject still names the group.
            group->FSubjectHTML = TextToTags(name);
        }
        group->AddContact(id);
    }
}

void TContactList::Store() {
    // An empty list stores nothing, not even its field definitions.
    if (isEmpty()) return;
    StatusText(GetText(txSavingContacts));
    TWriteTransaction transaction(*FDB);
    // Fields first, then the items, all in one transaction.
    FFields->Store();
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store();
        // Progress runs from 0 to count-1.
        StatusProgress(i, count - 1);
    }
    transaction.Commit();
}

void TContactList::StoreToStream(TMemoryStream& stream) {
    // The type byte lets LoadFromStream reject a stream of contacts read into a group list, and
    // the reverse.
    stream.WriteUInt8(static_cast<uint8_t>(FItemType));
    FFields->StoreToStream(stream);
    TORPAItemList::StoreToStream(stream);
}

void TContactList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    // A mismatched type leaves the list empty and reads nothing more.
    if (stream.ReadUInt8() != static_cast<uint8_t>(FItemType)) return;
    // Items are read into a temporary list with its own fields, so their values follow the field
    // layout of the stream.
    TContactList read(FDB, Group());
    read.FFields->LoadFromStream(stream);
    const int32_t count = stream.ReadInt32();
    // A negative count means a damaged stream.
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        read.AddNew()->LoadFromStream(stream);

    for (int i = 0; i < read.Count(); ++i) {
        TContact* source = read.Get(i);
        // Items whose id the database does not know yet are copied in full.
        const bool fullCopy = !ItemExists(FDB, source->idItem());
        AddNew()->Assign(source, fullCopy);
    }
    // A parent read with the copy is the new item at the parent's position.
    for (int i = 0; i < read.Count(); ++i) {
        TContact* source = read.Get(i);
        // Copies sit at the same positions as their sources, because the list was cleared and then
        // filled in order.
        TContact* copy = Get(i);
        // Skips items without a parent and copies that kept their source id.
        if (source->idParent() == 0 || copy->idItem() == source->idItem()) continue;
        const int parent = read.IndexOfItem(source->idParent());
        if (parent >= 0) {
            // If source 0 has parent 40, which was read at position 1 and copied as 900, then copy
            // 0's parent becomes 900.
            copy->FidParent = Get(parent)->idItem();
            copy->FParent = nullptr;
        }
    }
    if (Group()) {
        for (int i = 0; i < Count(); ++i) {
            TContact* group = Get(i);
            // A group whose parent is not in the list becomes a root.
            if (group->idParent() > 0 && !FindItem(group->idParent())) {
                group->FidParent = 0;
                group->FParent = nullptr;
            }
        }
    }
}
