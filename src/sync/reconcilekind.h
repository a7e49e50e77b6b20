#pragma once

#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TCategoryList;
class TDB;
class TORPAItem;
class TORPAItemList;
struct TReconcileContext;
struct TRunOptions;

// What pairs an Outlook item without a row with an ORPA item without one, in
// a form the algorithm can hash and compare without knowing the kind: the
// fields of the kind's identity record packed one after the other. Texts
// compare case-sensitively. Times compare to the whole second: Outlook's
// FILETIME and the database's TIMESTAMP do not hand back the same fraction,
// and an item written by a run that was stopped before its pairing rows were
// stored must still find its partner the next time.
class TIdentityKey {
public:
    TIdentityKey& operator<<(const QString& Text);
    TIdentityKey& operator<<(TDateTime Time);

    bool operator==(const TIdentityKey&) const = default;
    friend size_t qHash(const TIdentityKey& Key, size_t Seed = 0) noexcept { return qHash(Key.FBytes, Seed); }

private:
    QByteArray FBytes;
};

// One kind's part of the reconciliation (contacts, calendar events, to-dos,
// notes). The phases, the change tests, the conflict records, the counters
// and the stopping rules exist once, in Reconcile and ApplyConflicts; a part
// gives only what differs between the kinds, and holds the kind's ORPA lists
// for the run.
class TReconcileKind {
public:
    virtual ~TReconcileKind() = default;

    // --- around the reconciliation (the run's leg for this kind) ---

    // Loads or creates the kind's ORPA lists before the run reconciles it.
    virtual void Prepare() = 0;
    // Stores the kind's ORPA lists: inside the reconciliation's transaction
    // at its end, and on their own after the conflicts were written.
    virtual void StoreLists() = 0;

    // --- phase 0 ---

    // Language text of the status line while the kind is worked on.
    virtual int StatusTextID() const = 0;
    // The Outlook item types loaded from the folder.
    virtual TOutlookItemTypes OutlookItemTypes() const = 0;
    // When LoadScope runs among the loads of phase 0.
    enum class TLoadOrder {
        ItemsRowsScope, // the folder's items, the pairing rows, then the scope
        RowsScopeItems, // the pairing rows, the scope, then the folder's items
    };
    virtual TLoadOrder LoadOrder() const { return TLoadOrder::ItemsRowsScope; }
    // Chooses and loads the ORPA items the kind synchronizes, for kinds that
    // do that inside phase 0 (one calendar, one to-do list). Nothing for
    // kinds whose lists Prepare has loaded.
    virtual void LoadScope(const TReconcileContext& Context) {}

    // --- the ORPA items ---

    // The list the pairing rows' local ids are looked up in.
    virtual TORPAItemList& Items() = 0;
    // A new item in Items(), ready to be filled from Outlook.
    virtual TORPAItem* AddNew() = 0;
    // Deletes the item to the trash inside the open write transaction.
    virtual void DeleteItem(TORPAItem& Item) = 0;

    // --- phase 3 ---

    // Whether phase 3 looks at the Outlook item; the others are passed over.
    virtual bool TakesInPhase3(const TOutlItemInfo& Item) const { return true; }

    // --- pairing by identity ---

    virtual TIdentityKey IdentityOf(TORPAItem& Item) = 0;
    // Read from the Outlook item; only asked while ORPA items wait for a partner.
    virtual TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) = 0;

    // --- conversions ---

    // Fills Item (existing or new) from the Outlook item EntryID.
    virtual void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID,
                               TORPAItem& Item) = 0;
    // Writes Item over the Outlook item EntryID, or into a new item of the
    // folder when EntryID is empty; then returns the new item's entry id as
    // hexadecimal text (empty when it cannot be learnt), otherwise empty.
    virtual QString ItemToOutlook(const TReconcileContext& Context, TORPAItem& Item,
                                  const QByteArray& EntryID) = 0;
    // The short and full texts of the Outlook item EntryID as the preview
    // shows them: those an ORPA item filled from it would have. Nothing of
    // it is stored.
    virtual void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID,
                                     QString& Title, QString& Text) = 0;
};

// What a kind's part may use of the run besides each reconciliation's context.
class TKindEnv {
public:
    TKindEnv(TDB& ADB, TRunOptions& AOptions);
    ~TKindEnv();
    TKindEnv(const TKindEnv&) = delete;
    TKindEnv& operator=(const TKindEnv&) = delete;

    TDB& DB;
    TRunOptions& Options; // the run's own copy; a part may change idCalendar or idList

    // The run's categories: loaded by the first kind that asks (events or
    // to-dos) and shared by both, so a category one kind adds is known to
    // the other.
    TCategoryList& Categories();

private:
    std::unique_ptr<TCategoryList> FCategories;
};

// The short and full texts an ORPA item filled by Fill would have, for the
// preview of a conflict. Item is a new item the caller has just added to
// List; it leaves the list again on every path, so nothing of it is stored.
void TemporaryItemTexts(TORPAItemList& List, TORPAItem* Item, const std::function<void(TORPAItem&)>& Fill,
                        QString& Title, QString& Text);

// A kind's part over one item class and the list that owns its items. The
// algorithm hands items round as TORPAItem; here they become the kind's own
// class, so a part only ever sees the items of its list.
template <class TItem, class TList> class TReconcileKindOf : public TReconcileKind {
public:
    TORPAItemList& Items() final { return List(); }
    TORPAItem* AddNew() final { return List().AddNew(); }
    void DeleteItem(TORPAItem& Item) final { DeleteItem(static_cast<TItem&>(Item)); }
    TIdentityKey IdentityOf(TORPAItem& Item) final { return IdentityOf(static_cast<TItem&>(Item)); }
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TORPAItem& Item) final {
        OutlookToItem(Context, EntryID, static_cast<TItem&>(Item));
    }
    QString ItemToOutlook(const TReconcileContext& Context, TORPAItem& Item,
                          const QByteArray& EntryID) final {
        return ItemToOutlook(Context, static_cast<TItem&>(Item), EntryID);
    }

protected:
    // The list Items() gives and AddNew adds to.
    virtual TList& List() const = 0;
    virtual void DeleteItem(TItem& Item) = 0;
    virtual TIdentityKey IdentityOf(TItem& Item) = 0;
    virtual void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TItem& Item) = 0;
    virtual QString ItemToOutlook(const TReconcileContext& Context, TItem& Item,
                                  const QByteArray& EntryID) = 0;

    // TemporaryItemTexts over a new item of List().
    void TemporaryTexts(const std::function<void(TItem&)>& Fill, QString& Title, QString& Text) {
        TList& list = List();
        TemporaryItemTexts(
            list, list.AddNew(), [&](TORPAItem& Item) { Fill(static_cast<TItem&>(Item)); }, Title, Text);
    }
};

// The id of the calendar or to-do list a run synchronizes: Setting while it
// names one that exists, otherwise what Default gives, which then becomes
// the setting. In a dry run a scope Default has to make is made inside a
// transaction that is undone: the run then finds that scope empty.
int32_t ChooseScope(TDB& DB, int& Setting, bool DryRun, const std::function<int32_t()>& Default);
