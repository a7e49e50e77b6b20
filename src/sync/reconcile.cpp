#include "sync/reconcile.h"

#include "database/tdb.h"
#include "model/contacts.h"
#include "model/syncinfo.h"
#include "outlook/contactmap.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "sync/syncitems.h"

#include <QHash>
#include <QList>
#include <memory>
#include <vector>

namespace {

// Outlook's clock and ours may disagree a little, and a write made by this
// run is stamped by Outlook shortly before the pairing row gets its time:
// an Outlook time counts as a change only beyond this tolerance.
constexpr double OutlookTolerance = 1.0 / 8640.0; // 10 seconds

constexpr int ContactsStatusText = 1030;

// The last 8 hexadecimal digits of an entry id: the item's number in its
// store, which is all the pairing rows keep of it.
QString EntryIDSuffix(const QString& EntryIDText) {
    return EntryIDText.right(8);
}

// Tiny Fenwick tree: how many entries before a position were really removed
// from the underlying list, to turn a stable position into a current index.
class TRemovedCounter {
public:
    explicit TRemovedCounter(int Count) : FTree(size_t(Count) + 1, 0) {}
    void Add(int Pos) {
        for (size_t i = size_t(Pos) + 1; i < FTree.size(); i += i & (~i + 1))
            ++FTree[i];
    }
    // Removed entries at positions < Pos.
    int Before(int Pos) const {
        int sum = 0;
        for (size_t i = size_t(Pos); i > 0; i -= i & (~i + 1))
            sum += FTree[i];
        return sum;
    }

private:
    std::vector<int> FTree;
};

// The folder's items as the reconciliation sees them. Positions are those
// of the loaded list and stay stable while items drop out, so lookups by
// entry-id suffix are hash lookups that answer what a search from the end
// of the shrinking list would.
class TOutlItemsView {
public:
    explicit TOutlItemsView(TOutlItemInfoList& List) : FList(List), FRemoved(List.Count()) {
        const int count = List.Count();
        FItems.reserve(size_t(count));
        FBySuffix.reserve(count);
        for (int i = 0; i < count; ++i) {
            FItems.push_back(List.Get(i));
            FBySuffix[EntryIDSuffix(List.Get(i)->ItemIDStr())].append(i);
        }
    }

    int Count() const { return int(FItems.size()); }
    // Null once the item has dropped out.
    TOutlItemInfo* Get(int Pos) const { return FItems[size_t(Pos)]; }

    // The last remaining item whose entry id ends in the same 8 digits; -1 if none.
    int IndexOfItemInfo(const QString& EntryIDText) {
        auto it = FBySuffix.find(EntryIDSuffix(EntryIDText));
        if (it == FBySuffix.end()) return -1;
        QList<int>& positions = *it;
        while (!positions.isEmpty() && !FItems[size_t(positions.last())])
            positions.removeLast();
        return positions.isEmpty() ? -1 : positions.last();
    }

    // Forgets the item; it stays in the folder.
    void Remove(int Pos) { FItems[size_t(Pos)] = nullptr; }

    // Deletes the Outlook message through the list and forgets it.
    void Delete(int Pos) {
        FList.Delete(Pos - FRemoved.Before(Pos));
        FRemoved.Add(Pos);
        FItems[size_t(Pos)] = nullptr;
    }

private:
    TOutlItemInfoList& FList;
    std::vector<TOutlItemInfo*> FItems;
    QHash<QString, QList<int>> FBySuffix;
    TRemovedCounter FRemoved;
};

// What pairs an Outlook contact without a row with an ORPA contact without
// one: the same first name, last name and company, compared exactly.
struct TContactCompareInfo {
    QString FirstName;
    QString LastName;
    QString Company;
    bool operator==(const TContactCompareInfo&) const = default;
};

size_t qHash(const TContactCompareInfo& Info, size_t Seed = 0) {
    return qHashMulti(Seed, Info.FirstName, Info.LastName, Info.Company);
}

TContactCompareInfo CompareInfoOf(TContact* Contact) {
    return {Contact->GetFieldByID(fidFirstName), Contact->GetFieldByID(fidLastName),
            Contact->GetFieldByID(fidCompany)};
}

TContactCompareInfo ReadCompareInfo(TMsgStore& MsgStore, const TOutlItemInfo& Item) {
    TMAPIPtr<IMessage> message;
    ULONG type = 0;
    CheckMAPIError(MsgStore.MsgStore()->OpenEntry(Item.ItemID().cb(), Item.ItemID().entryID(), &IID_IMessage,
                                                  0, &type, message.putAs<IUnknown>()),
                   MsgStore.MsgStore());
    SizedSPropTagArray<3> tags;
    tags.aulPropTag[0] = PR_GIVEN_NAME_W;
    tags.aulPropTag[1] = PR_SURNAME_W;
    tags.aulPropTag[2] = PR_COMPANY_NAME_W;
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
    TContactCompareInfo info;
    if (count == 3) {
        info.FirstName = PropToStr(values.get()[0]);
        info.LastName = PropToStr(values.get()[1]);
        info.Company = PropToStr(values.get()[2]);
    }
    return info;
}

// The ORPA contacts that have no row yet, in list order. Pairing takes them
// out; lookups by identity answer what a search from the end would.
class TNewLocal {
public:
    void Append(TContact* Contact) {
        FByIdentity[CompareInfoOf(Contact)].append(int(FItems.size()));
        FItems.push_back(Contact);
        ++FLeft;
    }
    bool isEmpty() const { return FLeft == 0; }
    int Count() const { return int(FItems.size()); }
    TContact* Get(int Pos) const { return FItems[size_t(Pos)]; }

    TContact* Take(const TContactCompareInfo& Info) {
        auto it = FByIdentity.find(Info);
        if (it == FByIdentity.end()) return nullptr;
        QList<int>& positions = *it;
        while (!positions.isEmpty() && !FItems[size_t(positions.last())])
            positions.removeLast();
        if (positions.isEmpty()) return nullptr;
        const int pos = positions.takeLast();
        TContact* contact = FItems[size_t(pos)];
        FItems[size_t(pos)] = nullptr;
        --FLeft;
        return contact;
    }

private:
    std::vector<TContact*> FItems;
    QHash<TContactCompareInfo, QList<int>> FByIdentity;
    int FLeft = 0;
};

QByteArray EntryIDBytes(const TOutlItemInfo& Item) {
    return Item.ItemID().bytes();
}

// The texts the preview shows for the Outlook version: those of a contact
// filled from the item. The contact is made in the contacts list (so it has
// the list's fields) and taken out again before anything is stored; the
// groups its categories name go to a throw-away list, so no real group
// gains a member that never exists.
void OutlookVersionTexts(const TReconcileContext& Context, TContactList& Contacts, const TOutlItemInfo& Item,
                         TSyncItems& Record) {
    TContactList scratchGroups(Context.DB, true);
    TContact* temporary = Contacts.AddNew();
    const int index = Contacts.Count() - 1;
    try {
        OutlookToContact(*Context.MsgStore, Context.Folder, EntryIDBytes(Item), *temporary, scratchGroups);
        Record.Title2 = temporary->ShortText();
        Record.Text2 = temporary->FullText();
    } catch (...) {
        Contacts.Delete(index);
        throw;
    }
    Contacts.Delete(index);
}

void WriteToOutlook(const TReconcileContext& Context, TContact& Contact, const TOutlItemInfo& Item,
                    TReconcileCounts& Counts) {
    ContactToOutlook(Contact, *Context.MsgStore, Context.Folder, EntryIDBytes(Item));
    ++Counts.UpdatedInOutlook;
}

void WriteToORPA(const TReconcileContext& Context, TContact& Contact, TContactList& Groups,
                 const TOutlItemInfo& Item, TReconcileCounts& Counts) {
    OutlookToContact(*Context.MsgStore, Context.Folder, EntryIDBytes(Item), Contact, Groups);
    ++Counts.UpdatedInORPA;
}

} // namespace

void ReconcileContacts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                       TReconcileCounts& Counts) {
    // Phase 0: load.
    StatusText(GetText(ContactsStatusText));
    StatusSetSteps(6);
    TOutlItemInfoList outlList;
    outlList.LoadFromFolder(Context.MsgStore, Context.Folder, {TOutlookItemType::itContact});
    TOutlSyncInfoList rows(Context.DB);
    rows.Load(Context.FolderEntryIDText);
    StatusNextStep();
    if (StatusCancelled()) return;
    TOutlItemsView outlItems(outlList);
    const int direction = Context.SyncDirection;
    const bool allowDelete = Context.AllowDelete;

    // Every ORPA write from here to the commit, row deletions included, is
    // one transaction: a stop anywhere leaves the ORPA side as it was.
    TWriteTransaction transaction(*Context.DB);

    // Phase 1: rows whose partner is gone.
    const int rowCount = rows.Count();
    for (int i = rowCount - 1; i >= 0; --i) {
        TOutlSyncInfo* row = rows.Get(i);
        const int outlPos = outlItems.IndexOfItemInfo(row->idOutlRecord());
        TORPAItem* contact = Contacts.FindItem(row->idLocalRecord());
        if (outlPos < 0 && !contact) {
            rows.Delete(i, true);
        } else if (outlPos < 0) {
            if (direction == 1) {
                // Written to Outlook again in phase 4.
                rows.Delete(i, true);
            } else if (allowDelete) {
                Contacts.DeleteItem(contact, true, true);
                ++Counts.DeletedInORPA;
                rows.Delete(i, true);
            } else {
                // The deletion is not carried over; the row stays in the table
                // so that later runs leave the survivor alone as well.
                Contacts.Remove(contact);
                rows.Remove(i);
            }
        } else if (!contact) {
            if (direction == 2) {
                // Created in ORPA again in phase 3.
                rows.Delete(i, true);
            } else if (allowDelete) {
                outlItems.Delete(outlPos);
                ++Counts.DeletedInOutlook;
                rows.Delete(i, true);
            } else {
                rows.Remove(i);
                outlItems.Remove(outlPos);
            }
        }
        StatusProgress(rowCount - i, rowCount);
        if (StatusCancelled()) return;
    }

    // Phase 2: ORPA contacts without a row.
    TNewLocal newLocal;
    for (int i = 0; i < Contacts.Count(); ++i) {
        TContact* contact = Contacts.Get(i);
        if (rows.IndexOfSyncInfo(contact->idItem(), true) < 0) newLocal.Append(contact);
    }
    StatusNextStep();

    // Phase 3: the Outlook items.
    const bool conflictReplace = Settings().ConflictReplace;
    const int outlCount = outlItems.Count();
    for (int pos = outlCount - 1; pos >= 0; --pos) {
        TOutlItemInfo* item = outlItems.Get(pos);
        if (!item || item->ItemType() != TOutlookItemType::itContact) continue;
        const int rowIndex = rows.IndexOfSyncInfo(item->ItemIDStr());
        if (rowIndex < 0) {
            TContact* partner = nullptr;
            if (!newLocal.isEmpty()) partner = newLocal.Take(ReadCompareInfo(*Context.MsgStore, *item));
            if (partner) {
                // The same contact on both sides: paired, neither side written.
                rows.Add(item->ItemIDStr(), partner->idItem());
            } else if (direction != 1) {
                TContact* contact = Contacts.AddNew();
                OutlookToContact(*Context.MsgStore, Context.Folder, EntryIDBytes(*item), *contact, Groups);
                ++Counts.CreatedInORPA;
                rows.Add(item->ItemIDStr(), contact->idItem());
            } else if (allowDelete) {
                outlItems.Delete(pos);
                ++Counts.DeletedInOutlook;
            }
        } else {
            TOutlSyncInfo* row = rows.Get(rowIndex);
            auto* contact = static_cast<TContact*>(Contacts.FindItem(row->idLocalRecord()));
            // Phase 1 keeps a row only with its contact; two Outlook items that
            // end in the same 4 bytes could still reach a row whose contact is
            // gone, and such an item is left alone.
            if (contact) {
                const TDateTime outlTime = item->LastModificationTime();
                const bool outlChanged = outlTime - row->LastChanged() > OutlookTolerance;
                const bool orpaChanged = contact->LastChanged() > row->LastChanged();
                if (outlChanged || orpaChanged) {
                    bool toOutlook;
                    bool write = true;
                    if (direction == 1)
                        toOutlook = true;
                    else if (direction == 2)
                        toOutlook = false;
                    else if (!outlChanged || !orpaChanged)
                        toOutlook = orpaChanged;
                    else {
                        ++Counts.ConflictsFound;
                        if (conflictReplace) {
                            // The newer side wins; on equal times Outlook does.
                            toOutlook = contact->LastChanged() > outlTime;
                            ++Counts.ConflictsWritten;
                        } else {
                            write = false;
                            toOutlook = false;
                            auto record = std::make_unique<TSyncItems>();
                            record->Item1 = contact;
                            record->Item2 = nullptr;
                            OutlookVersionTexts(Context, Contacts, *item, *record);
                            record->LastChanged2 = outlTime;
                            record->idOutlRecord = item->ItemIDStr();
                            if (Context.Conflicts) Context.Conflicts->Add(std::move(record));
                        }
                    }
                    if (write) {
                        if (toOutlook)
                            WriteToOutlook(Context, *contact, *item, Counts);
                        else
                            WriteToORPA(Context, *contact, Groups, *item, Counts);
                        row->setChanged(true);
                    }
                }
            }
        }
        StatusProgress(outlCount - pos, outlCount);
        if (StatusCancelled()) return;
    }
    StatusNextStep();

    // Phase 4: ORPA contacts still unpaired.
    const int newCount = newLocal.Count();
    for (int i = 0; i < newCount; ++i) {
        TContact* contact = newLocal.Get(i);
        if (contact) {
            if (direction != 2) {
                ContactToOutlook(*contact, *Context.MsgStore, Context.Folder, QByteArray());
                ++Counts.CreatedInOutlook;
                // Without an id the pair is found again by its identity next time.
                const QString id = GetLastIDStr(Context.Folder);
                if (!id.isEmpty()) rows.Add(id, contact->idItem());
            } else if (allowDelete) {
                Contacts.DeleteItem(contact, true, true);
                ++Counts.DeletedInORPA;
            }
        }
        StatusProgress(i + 1, newCount);
        if (StatusCancelled()) return;
    }

    // Phases 5 and 6: store.
    Contacts.Store(true);
    Groups.Store(true);
    transaction.Commit();
    rows.Store(true, false);
}

void ApplyContactConflicts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                           TReconcileCounts& Counts) {
    if (!Context.Conflicts) return;
    std::unique_ptr<TOutlSyncInfoList> rows;
    for (const auto& record : *Context.Conflicts) {
        if (!record->Item1 || record->Item1->ItemType() != TItemType::itContact ||
            record->Direction == sdNone)
            continue;
        auto* contact = static_cast<TContact*>(record->Item1);
        // Only the contacts of the lists handed in: a record of another list
        // would be written but never stored.
        if (contact->List() != &Contacts) continue;
        if (!rows) {
            StatusText(GetText(ContactsStatusText));
            rows = std::make_unique<TOutlSyncInfoList>(Context.DB);
            rows->Load(Context.FolderEntryIDText);
        }
        const int rowIndex = rows->IndexOfSyncInfo(record->idOutlRecord);
        if (rowIndex < 0) continue;
        const QByteArray entryID = HexStrToBin(record->idOutlRecord).bytes();
        if (record->Direction == sdOutlookToORPA) {
            OutlookToContact(*Context.MsgStore, Context.Folder, entryID, *contact, Groups);
            ++Counts.UpdatedInORPA;
        } else {
            ContactToOutlook(*contact, *Context.MsgStore, Context.Folder, entryID);
            ++Counts.UpdatedInOutlook;
        }
        ++Counts.ConflictsWritten;
        rows->Get(rowIndex)->setChanged(true);
    }
    if (rows) rows->Store(true, false);
}
