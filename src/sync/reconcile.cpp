#include "sync/reconcile.h"

#include "database/twritetransaction.h"
#include "model/itemtypes.h"
#include "model/orpaitem.h"
#include "model/orpaitemlist.h"
#include "model/syncinfo.h"
#include "outlook/msgstore.h"
#include "shell/language.h"
#include "shell/status.h"
#include "sync/reconcilekind.h"
#include "sync/syncitems.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Outlook's clock and ours may disagree a little, and a write made by this
// run is stamped by Outlook shortly before the pairing row gets its time:
// an Outlook time counts as a change only beyond this tolerance.
constexpr double OutlookTolerance = 1.0 / 8640.0; // 10 seconds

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

// The ORPA side as one pass sees it: the kind's list, less the items a
// planning pass has taken out in its mind. A planning pass never changes the
// list, so the pass that writes can start from the same loaded items.
class TLocalSide {
public:
    TLocalSide(TORPAItemList& Items, bool Planning) : FItems(Items), FPlanning(Planning) {}

    int Count() const { return FItems.Count(); }
    // Null for an item a planning pass has taken out.
    TORPAItem* Get(int Index) const {
        TORPAItem* item = FItems.Get(Index);
        return FGone.contains(item->idItem()) ? nullptr : item;
    }
    TORPAItem* Find(int64_t id) const { return FGone.contains(id) ? nullptr : FItems.FindItem(id); }

    // The item leaves the list for the rest of the run, nothing else of it.
    void Forget(TORPAItem& Item) {
        if (FPlanning)
            FGone.insert(Item.idItem());
        else
            FItems.Remove(&Item);
    }

    // Deletes the item, or in a planning pass takes out what the deletion
    // would: the item with the children that go to the trash with it. The
    // children that went along are kept for TakeWentAlong.
    void Delete(TReconcileKind& Kind, TORPAItem& Item) {
        if (!FChildrenBuilt && ItemTypeHasChildren(FItems.ItemType())) {
            for (int i = 0; i < FItems.Count(); ++i) {
                TORPAItem* child = FItems.Get(i);
                if (child->idParent() != 0) FChildren[child->idParent()].append(child->idItem());
            }
        }
        FChildrenBuilt = true;
        const int64_t id = Item.idItem();
        QList<int64_t> below;
        QSet<int64_t> seen{id};
        if (!Item.ReadOnly()) collectBelow(id, below, seen);
        if (FPlanning) {
            markDeleted(Item);
        } else {
            Kind.DeleteItem(Item);
        }
        for (int64_t childID : below)
            if (!Find(childID)) FWentAlong.append(childID);
    }

    // The ids of the children that left with a deleted parent since the last call.
    QList<int64_t> TakeWentAlong() { return std::exchange(FWentAlong, {}); }

private:
    void collectBelow(int64_t id, QList<int64_t>& below, QSet<int64_t>& seen) const {
        for (int64_t childID : FChildren.value(id)) {
            // A cyclic parent chain must not loop here either.
            if (seen.contains(childID) || !Find(childID)) continue;
            seen.insert(childID);
            below.append(childID);
            collectBelow(childID, below, seen);
        }
    }
    void markDeleted(TORPAItem& Item) {
        // The list's deletion passes over read-only items and what hangs below them.
        if (Item.ReadOnly() || FGone.contains(Item.idItem())) return;
        FGone.insert(Item.idItem());
        for (int64_t childID : FChildren.value(Item.idItem()))
            if (TORPAItem* child = Find(childID)) markDeleted(*child);
    }

    TORPAItemList& FItems;
    const bool FPlanning;
    QSet<int64_t> FGone;
    QList<int64_t> FWentAlong;
    QHash<int64_t, QList<int64_t>> FChildren;
    bool FChildrenBuilt = false;
};

// The ORPA items that have no row yet, in list order. Pairing takes them
// out; lookups by identity answer what a search from the end would. Items
// are held by id and looked up in the kind's list on use: deleting a to-do
// or note takes its children out of the list with it, and an entry of such
// a child is then skipped rather than followed to a freed item.
class TNewLocal {
public:
    TNewLocal(TReconcileKind& Kind, const TLocalSide& Side) : FKind(Kind), FSide(Side) {}
    void Append(TORPAItem* Item) {
        FByIdentity[FKind.IdentityOf(*Item)].append(int(FItems.size()));
        FItems.push_back(Item->idItem());
        ++FLeft;
    }
    bool isEmpty() const { return FLeft == 0; }
    int Count() const { return int(FItems.size()); }
    // Null once the item is paired or has left the list.
    TORPAItem* Get(int Pos) const { return FItems[size_t(Pos)] ? FSide.Find(FItems[size_t(Pos)]) : nullptr; }

    TORPAItem* Take(const TIdentityKey& Key) {
        auto it = FByIdentity.find(Key);
        if (it == FByIdentity.end()) return nullptr;
        QList<int>& positions = *it;
        while (!positions.isEmpty()) {
            const int pos = positions.takeLast();
            TORPAItem* item = Get(pos);
            if (FItems[size_t(pos)] == 0) continue; // paired before
            FItems[size_t(pos)] = 0;
            --FLeft;
            if (item) return item; // otherwise it went with its parent
        }
        return nullptr;
    }

private:
    TReconcileKind& FKind;
    const TLocalSide& FSide;
    std::vector<int64_t> FItems; // 0 once taken
    QHash<TIdentityKey, QList<int>> FByIdentity;
    int FLeft = 0;
};

QByteArray EntryIDBytes(const TOutlItemInfo& Item) {
    return Item.ItemID().bytes();
}

// One pass over the loaded items of a kind. The same decisions serve the
// run that writes and the plan that only counts (a dry run, or the look
// ahead of the mass-deletion guard), so a plan tells exactly what the run
// then does.
class TReconcilePass {
public:
    TReconcilePass(const TReconcileContext& Context, TReconcileKind& Kind, TOutlItemInfoList& OutlList,
                   TOutlSyncInfoList& Rows, QHash<int, TIdentityKey>& Identities, bool Planning,
                   bool Reporting, TReconcileCounts& Counts, QList<TPlannedChange>* Changes)
        : FContext(Context), FKind(Kind), FOutlList(OutlList), FRows(Rows), FIdentities(Identities),
          FPlanning(Planning), FReporting(Reporting), FCounts(Counts), FChanges(Changes) {}

    // False when the run was cancelled at a check point.
    bool Run();
    // Stores the pairing rows of the items this pass created in Outlook,
    // after a stop has undone its ORPA writes.
    void KeepOutlookCreations();
    // Conflicts settled by the newer side that were written into ORPA.
    int ConflictsWrittenToORPA() const { return FConflictsWrittenToORPA; }

private:
    void progress(int Pos, int Count) {
        if (FReporting) StatusProgress(Pos, Count);
    }
    void nextStep() {
        if (FReporting) StatusNextStep();
    }
    // Lists a change; the subject is only worked out when a list wants it.
    void change(TPlannedChange::TSide Side, TPlannedChange::TAction Action, TORPAItem* Item,
                const TOutlItemInfo* Outl) {
        if (!FChanges) return;
        TPlannedChange c;
        c.Side = Side;
        c.Action = Action;
        if (Item) {
            c.Subject = Item->ShortText();
        } else if (Outl) {
            QString text;
            FKind.OutlookVersionTexts(FContext, EntryIDBytes(*Outl), c.Subject, text);
        }
        FChanges->append(c);
    }
    TIdentityKey identity(int Pos, const TOutlItemInfo& Outl) {
        auto it = FIdentities.find(Pos);
        if (it == FIdentities.end()) it = FIdentities.insert(Pos, FKind.ReadIdentity(FContext, Outl));
        return *it;
    }
    void deleteRow(int Index) {
        if (FPlanning)
            FRows.Remove(Index);
        else
            FRows.Delete(Index);
    }

    const TReconcileContext& FContext;
    TReconcileKind& FKind;
    TOutlItemInfoList& FOutlList;
    TOutlSyncInfoList& FRows;
    QHash<int, TIdentityKey>& FIdentities; // read once per Outlook item, kept for the next pass
    const bool FPlanning;
    const bool FReporting;
    TReconcileCounts& FCounts;
    QList<TPlannedChange>* FChanges;
    QList<QPair<QString, int64_t>> FMadeInOutlook; // entry id, ORPA id
    int FConflictsWrittenToORPA = 0;
};

bool TReconcilePass::Run() {
    using C = TPlannedChange;
    const TReconcileContext& Context = FContext;
    TReconcileKind& Kind = FKind;
    TReconcileCounts& Counts = FCounts;
    TOutlSyncInfoList& rows = FRows;
    TOutlItemsView outlItems(FOutlList);
    TLocalSide items(Kind.Items(), FPlanning);
    const TRunDirection direction = Context.SyncDirection;
    const bool allowDelete = Context.AllowDelete;
    auto deleteOutlook = [&](int Pos) {
        change(C::csOutlook, C::caDelete, nullptr, outlItems.Get(Pos));
        if (FPlanning)
            outlItems.Remove(Pos);
        else
            outlItems.Delete(Pos);
        ++Counts.DeletedInOutlook;
    };
    auto deleteORPA = [&](TORPAItem& Item) {
        change(C::csORPA, C::caDelete, &Item, nullptr);
        items.Delete(Kind, Item);
        ++Counts.DeletedInORPA;
    };

    // Every ORPA write from here to the commit, row deletions included, is
    // one transaction: a stop anywhere leaves the ORPA side as it was.
    std::optional<TWriteTransaction> transaction;
    if (!FPlanning) transaction.emplace(*Context.DB, TWriteTransaction::TMode::tmOwn);

    // Phase 1: rows whose partner is gone.
    auto settleRow = [&](int i) {
        TOutlSyncInfo* row = rows.Get(i);
        const int outlPos = outlItems.IndexOfItemInfo(row->idOutlRecord());
        TORPAItem* item = items.Find(row->idLocalRecord());
        if (outlPos < 0 && !item) {
            deleteRow(i);
        } else if (outlPos < 0) {
            if (direction == TRunDirection::ToOutlook) {
                // Written to Outlook again in phase 4.
                deleteRow(i);
            } else if (allowDelete) {
                deleteORPA(*item);
                deleteRow(i);
            } else {
                // The deletion is not carried over; the row stays in the table
                // so that later runs leave the survivor alone as well.
                items.Forget(*item);
                rows.Remove(i);
            }
        } else if (!item) {
            if (direction == TRunDirection::ToORPA) {
                // Created in ORPA again in phase 3.
                deleteRow(i);
            } else if (allowDelete) {
                deleteOutlook(outlPos);
                deleteRow(i);
            } else {
                rows.Remove(i);
                outlItems.Remove(outlPos);
            }
        }
    };
    const int rowCount = rows.Count();
    for (int i = rowCount - 1; i >= 0; --i) {
        settleRow(i);
        progress(rowCount - i, rowCount);
        if (StatusCancelled()) return false;
    }
    // A to-do or note deleted above took its children to the trash with it.
    // The rows of those children that the loop had passed while both
    // partners were there are settled now, as the next run would settle
    // them, so that a deleted parent does not leave its children's Outlook
    // items behind for a run.
    for (int64_t id : items.TakeWentAlong()) {
        const int i = rows.IndexOfSyncInfo(id, true);
        if (i >= 0) settleRow(i);
    }

    // Phase 2: ORPA items without a row.
    TNewLocal newLocal(Kind, items);
    for (int i = 0; i < items.Count(); ++i) {
        TORPAItem* item = items.Get(i);
        if (item && rows.IndexOfSyncInfo(item->idItem(), true) < 0) newLocal.Append(item);
    }
    nextStep();

    // Phase 3: the Outlook items.
    const int outlCount = outlItems.Count();
    for (int pos = outlCount - 1; pos >= 0; --pos) {
        TOutlItemInfo* outl = outlItems.Get(pos);
        if (!outl || !Kind.TakesInPhase3(*outl)) continue;
        const int rowIndex = rows.IndexOfSyncInfo(outl->ItemIDStr());
        if (rowIndex < 0) {
            TORPAItem* partner = nullptr;
            if (!newLocal.isEmpty()) partner = newLocal.Take(identity(pos, *outl));
            if (partner) {
                // The same item on both sides: paired, neither side written.
                rows.Add(outl->ItemIDStr(), partner->idItem());
            } else if (direction != TRunDirection::ToOutlook) {
                change(C::csORPA, C::caCreate, nullptr, outl);
                if (!FPlanning) {
                    TORPAItem* item = Kind.AddNew();
                    Kind.OutlookToItem(Context, EntryIDBytes(*outl), *item);
                    rows.Add(outl->ItemIDStr(), item->idItem());
                }
                ++Counts.CreatedInORPA;
            } else if (allowDelete) {
                deleteOutlook(pos);
            }
        } else {
            TOutlSyncInfo* row = rows.Get(rowIndex);
            TORPAItem* item = items.Find(row->idLocalRecord());
            // Phase 1 keeps a row only with its item; two Outlook items that
            // end in the same 4 bytes could still reach a row whose item is
            // gone, and such an Outlook item is left alone.
            if (item) {
                const TDateTime outlTime = outl->LastModificationTime();
                const bool outlChanged = outlTime - row->LastChanged() > OutlookTolerance;
                const bool orpaChanged = item->LastChanged() > row->LastChanged();
                if (outlChanged || orpaChanged) {
                    bool toOutlook;
                    bool write = true;
                    if (direction == TRunDirection::ToOutlook)
                        toOutlook = true;
                    else if (direction == TRunDirection::ToORPA)
                        toOutlook = false;
                    else if (!outlChanged || !orpaChanged)
                        toOutlook = orpaChanged;
                    else {
                        ++Counts.ConflictsFound;
                        if (Context.ConflictReplace) {
                            // The newer side wins; on equal times Outlook does.
                            toOutlook = item->LastChanged() > outlTime;
                            ++Counts.ConflictsWritten;
                            if (!toOutlook) ++FConflictsWrittenToORPA;
                        } else {
                            write = false;
                            toOutlook = false;
                            change(C::csORPA, C::caConflict, item, nullptr);
                            if (!FPlanning || Context.DryRun) {
                                auto record = std::make_unique<TSyncItems>();
                                record->Item1 = item;
                                Kind.OutlookVersionTexts(Context, EntryIDBytes(*outl), record->Title2,
                                                         record->Text2);
                                record->LastChanged2 = outlTime;
                                record->idOutlRecord = outl->ItemIDStr();
                                if (Context.Conflicts) Context.Conflicts->Add(std::move(record));
                            }
                        }
                    }
                    if (write) {
                        if (toOutlook) {
                            change(C::csOutlook, C::caUpdate, item, nullptr);
                            if (!FPlanning) Kind.ItemToOutlook(Context, *item, EntryIDBytes(*outl));
                            ++Counts.UpdatedInOutlook;
                        } else {
                            change(C::csORPA, C::caUpdate, item, nullptr);
                            if (!FPlanning) Kind.OutlookToItem(Context, EntryIDBytes(*outl), *item);
                            ++Counts.UpdatedInORPA;
                        }
                        row->setChanged(true);
                    }
                }
            }
        }
        progress(outlCount - pos, outlCount);
        if (StatusCancelled()) return false;
    }
    nextStep();

    // Phase 4: ORPA items still unpaired.
    const int newCount = newLocal.Count();
    for (int i = 0; i < newCount; ++i) {
        TORPAItem* item = newLocal.Get(i);
        if (item) {
            if (direction != TRunDirection::ToORPA) {
                change(C::csOutlook, C::caCreate, item, nullptr);
                if (!FPlanning) {
                    const QString id = Kind.ItemToOutlook(Context, *item, QByteArray());
                    // Without an id the pair is found again by its identity next time.
                    if (!id.isEmpty()) {
                        rows.Add(id, item->idItem());
                        FMadeInOutlook.append({id, item->idItem()});
                    }
                }
                ++Counts.CreatedInOutlook;
            } else if (allowDelete) {
                deleteORPA(*item);
            }
        }
        progress(i + 1, newCount);
        if (StatusCancelled()) return false;
    }
    if (FPlanning) return true;

    // Phases 5 and 6: store.
    Kind.StoreLists();
    transaction->Commit();
    // The rows commit apart from the items: they describe what both sides
    // hold now, which the items' commit has made final.
    TWriteTransaction rowsTransaction(*Context.DB, TWriteTransaction::TMode::tmOwn);
    rows.Store(true);
    rowsTransaction.Commit();
    return true;
}

// A stop undoes the pass's ORPA writes, but what it created in Outlook stays
// there. Those items' partners existed before the run, so their rows are
// stored on their own: the next run then finds the pairs by row and sees
// edits made to both sides in between, where pairing them again by identity
// would take the two as equal and leave the edits apart for good.
void TReconcilePass::KeepOutlookCreations() {
    if (FPlanning || FMadeInOutlook.isEmpty()) return;
    TOutlSyncInfoList rows(FContext.DB);
    rows.Load(FContext.FolderEntryIDText);
    TWriteTransaction transaction(*FContext.DB, TWriteTransaction::TMode::tmOwn);
    for (const auto& [entryID, idItem] : FMadeInOutlook) {
        if (rows.IndexOfSyncInfo(entryID) >= 0) continue;
        // A one-way run writes an item again whose partner is gone; the
        // undone transaction has brought back the row of that partner, and
        // the new one takes its place.
        rows.Delete(rows.IndexOfSyncInfo(idItem, true));
        rows.Add(entryID, idItem);
    }
    rows.Store(false);
    transaction.Commit();
}

// Runs the pass that writes; a stop or an error keeps the Outlook creations'
// rows as above. When storing them fails too, the error that stopped the
// run is the one reported.
bool RunWritingPass(TReconcilePass& Pass) {
    bool finished = false;
    try {
        finished = Pass.Run();
    } catch (...) {
        try {
            Pass.KeepOutlookCreations();
        } catch (...) {
        }
        throw;
    }
    if (!finished) Pass.KeepOutlookCreations();
    return finished;
}

} // namespace

const char* TPlannedChange::SideName(TSide Side) {
    return Side == csOutlook ? "Outlook" : "ORPA";
}

const char* TPlannedChange::ActionName(TAction Action) {
    switch (Action) {
    case caCreate:
        return "create";
    case caUpdate:
        return "update";
    case caDelete:
        return "delete";
    case caConflict:
        return "conflict";
    }
    return "";
}

TReconcileCounts& TReconcileCounts::operator+=(const TReconcileCounts& Other) {
    CreatedInOutlook += Other.CreatedInOutlook;
    UpdatedInOutlook += Other.UpdatedInOutlook;
    DeletedInOutlook += Other.DeletedInOutlook;
    CreatedInORPA += Other.CreatedInORPA;
    UpdatedInORPA += Other.UpdatedInORPA;
    DeletedInORPA += Other.DeletedInORPA;
    ConflictsFound += Other.ConflictsFound;
    ConflictsWritten += Other.ConflictsWritten;
    return *this;
}

bool IsMassDeletion(const TMassDeleteCheck& Check, const TMassDeleteLimit& Limit) {
    auto many = [&Limit](int deletes, int items) {
        return deletes > 0 && deletes >= Limit.Minimum &&
               qint64(deletes) * 100 > qint64(items) * Limit.Percent;
    };
    if (many(Check.DeleteInOutlook, Check.OutlookItems) || many(Check.DeleteInORPA, Check.ORPAItems))
        return true;
    if (Check.Rows > 0 && Check.OutlookItems == 0 && Check.DeleteInORPA > 0) return true;
    if (Check.Rows > 0 && Check.ORPAItems == 0 && Check.DeleteInOutlook > 0) return true;
    return false;
}

TReconcileEnd Reconcile(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts) {
    // Phase 0: load.
    StatusText(GetText(Kind.StatusTextID()));
    StatusSetSteps(6);
    TOutlItemInfoList outlList;
    auto rows = std::make_unique<TOutlSyncInfoList>(Context.DB);
    if (Kind.LoadOrder() == TReconcileKind::TLoadOrder::RowsScopeItems) {
        rows->Load(Context.FolderEntryIDText);
        Kind.LoadScope(Context);
        outlList.LoadFromFolder(Context.MsgStore, Context.Folder, Kind.OutlookItemTypes());
    } else {
        outlList.LoadFromFolder(Context.MsgStore, Context.Folder, Kind.OutlookItemTypes());
        rows->Load(Context.FolderEntryIDText);
        Kind.LoadScope(Context);
    }
    StatusNextStep();
    if (StatusCancelled()) return TReconcileEnd::Cancelled;
    QHash<int, TIdentityKey> identities;

    TMassDeleteCheck check;
    check.OutlookItems = outlList.Count();
    check.ORPAItems = Kind.Items().Count();
    check.Rows = rows->Count();
    const bool guard = Context.GuardMassDelete && Context.AllowDelete;

    if (Context.DryRun) {
        TReconcileCounts planned;
        TReconcilePass pass(Context, Kind, outlList, *rows, identities, true, true, planned, Context.Changes);
        if (!pass.Run()) return TReconcileEnd::Cancelled;
        Counts += planned;
        // The run this one stands for would take the same decision here;
        // nobody is asked, the figures are what letting it through would do.
        check.DeleteInOutlook = planned.DeletedInOutlook;
        check.DeleteInORPA = planned.DeletedInORPA;
        if (guard && IsMassDeletion(check, Context.MassDeleteLimit) && Context.MassDeleteWouldStop)
            Context.MassDeleteWouldStop(check);
        return TReconcileEnd::Finished;
    }

    if (guard) {
        TReconcileCounts planned;
        TReconcilePass plan(Context, Kind, outlList, *rows, identities, true, false, planned, nullptr);
        if (!plan.Run()) return TReconcileEnd::Cancelled;
        check.DeleteInOutlook = planned.DeletedInOutlook;
        check.DeleteInORPA = planned.DeletedInORPA;
        if (IsMassDeletion(check, Context.MassDeleteLimit) &&
            !(Context.ConfirmMassDelete && Context.ConfirmMassDelete(check)))
            return TReconcileEnd::MassDeleteRefused;
        // The plan took rows out of the loaded list; the run starts from the table's.
        rows = std::make_unique<TOutlSyncInfoList>(Context.DB);
        rows->Load(Context.FolderEntryIDText);
    }

    TReconcileCounts done;
    TReconcilePass pass(Context, Kind, outlList, *rows, identities, false, true, done, Context.Changes);
    if (RunWritingPass(pass)) {
        Counts += done;
        return TReconcileEnd::Finished;
    }
    // The stop rolled the kind's ORPA writes back; only what reached Outlook
    // stays, and only that is counted as done.
    Counts.CreatedInOutlook += done.CreatedInOutlook;
    Counts.UpdatedInOutlook += done.UpdatedInOutlook;
    Counts.DeletedInOutlook += done.DeletedInOutlook;
    Counts.ConflictsFound += done.ConflictsFound;
    Counts.ConflictsWritten += done.ConflictsWritten - pass.ConflictsWrittenToORPA();
    return TReconcileEnd::Cancelled;
}

void PlanConflicts(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts) {
    if (!Context.Conflicts) return;
    using C = TPlannedChange;
    const TORPAItemList* list = &Kind.Items();
    // The pass lists a conflict and makes its record at the same point, so
    // the kind's n-th listed conflict is its n-th record.
    int listed = 0;
    auto nextListed = [&]() -> TPlannedChange* {
        if (!Context.Changes) return nullptr;
        while (listed < Context.Changes->size() && (*Context.Changes)[listed].Action != C::caConflict)
            ++listed;
        return listed < Context.Changes->size() ? &(*Context.Changes)[listed++] : nullptr;
    };
    for (const auto& record : *Context.Conflicts) {
        if (record->Item1.List() != list) continue;
        TPlannedChange* change = nextListed();
        if (record->Direction == sdNone || !record->Item1.get()) continue;
        const bool toORPA = record->Direction == sdOutlookToORPA;
        ++(toORPA ? Counts.UpdatedInORPA : Counts.UpdatedInOutlook);
        ++Counts.ConflictsWritten;
        if (change) {
            change->Side = toORPA ? C::csORPA : C::csOutlook;
            change->Action = C::caUpdate;
        }
    }
}

void ApplyConflicts(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts) {
    if (!Context.Conflicts) return;
    const TORPAItemList* list = &Kind.Items();
    std::unique_ptr<TOutlSyncInfoList> rows;
    for (const auto& record : *Context.Conflicts) {
        // Only the items of this kind's list: a record of another list would
        // be written but never stored.
        if (record->Direction == sdNone || record->Item1.List() != list) continue;
        // An item that has left its list since is not written either.
        TORPAItem* item = record->Item1.get();
        if (!item) continue;
        if (!rows) {
            StatusText(GetText(Kind.StatusTextID()));
            rows = std::make_unique<TOutlSyncInfoList>(Context.DB);
            rows->Load(Context.FolderEntryIDText);
        }
        const int rowIndex = rows->IndexOfSyncInfo(record->idOutlRecord);
        if (rowIndex < 0) continue;
        const QByteArray entryID = HexStrToBin(record->idOutlRecord).bytes();
        if (record->Direction == sdOutlookToORPA) {
            Kind.OutlookToItem(Context, entryID, *item);
            ++Counts.UpdatedInORPA;
        } else {
            Kind.ItemToOutlook(Context, *item, entryID);
            ++Counts.UpdatedInOutlook;
        }
        ++Counts.ConflictsWritten;
        rows->Get(rowIndex)->setChanged(true);
    }
    if (rows) rows->Store(true);
}
