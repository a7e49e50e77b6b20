#pragma once

#include "shell/rundirection.h"

#include <QList>
#include <QString>
#include <functional>

class TDB;
class TMsgStore;
class TContactList;
class TReconcileKind;
class TSyncItemsList;
class IMAPIFolder;

// One change of a reconciliation, as a dry run lists it.
struct TPlannedChange {
    enum TSide : int { csOutlook, csORPA };
    enum TAction : int { caCreate, caUpdate, caDelete, caConflict };
    TSide Side = csOutlook;
    TAction Action = caCreate;
    QString Subject;

    static const char* SideName(TSide Side);
    static const char* ActionName(TAction Action);
};

// What a kind is about to delete, measured against what each side holds,
// before the first write.
struct TMassDeleteCheck {
    int OutlookItems = 0; // the kind's items in the folder
    int ORPAItems = 0;    // the ORPA items in the kind's scope
    int Rows = 0;         // pairing rows of the folder
    int DeleteInOutlook = 0;
    int DeleteInORPA = 0;
};

// When deletions count as many: more than Percent of one side's items and
// at least Minimum of them.
struct TMassDeleteLimit {
    int Percent = 50;
    int Minimum = 10;
};

// Whether the planned deletions look like a mistake rather than the user's
// own: too many of one side, or anything at all carried over from a side
// that is empty although pairing rows exist for it (a wiped folder, a store
// or scope that is not the one synchronized before).
bool IsMassDeletion(const TMassDeleteCheck& Check, const TMassDeleteLimit& Limit);

// Asked when a kind's deletions are many; true lets them through.
using TMassDeleteCall = std::function<bool(const TMassDeleteCheck& Check)>;

// Everything one reconciliation of one kind and one Outlook folder needs.
struct TReconcileContext {
    TDB* DB = nullptr;
    TRunDirection SyncDirection = TRunDirection::BothWays;
    TMsgStore* MsgStore = nullptr;
    IMAPIFolder* Folder = nullptr;
    QString FolderEntryIDText; // upper-case hex; keys the folder's pairing rows
    bool AllowDelete = true;
    // Both sides changed: the newer side wins instead of a conflict record.
    bool ConflictReplace = false;
    TSyncItemsList* Conflicts = nullptr; // the run's conflict list; records are appended

    // Nothing is written on either side and no pairing row: the same
    // decisions are only counted, and listed in Changes when it is set.
    // Conflict records are made only when Conflicts is set, for
    // PlanConflicts.
    bool DryRun = false;
    QList<TPlannedChange>* Changes = nullptr;

    // A run that may delete is planned first; deletions over MassDeleteLimit
    // are put to ConfirmMassDelete (none: refused), and a refusal ends the
    // kind before anything is written.
    bool GuardMassDelete = false;
    TMassDeleteLimit MassDeleteLimit;
    TMassDeleteCall ConfirmMassDelete;
    // A dry run asks nobody: deletions the guard would put to
    // ConfirmMassDelete are handed here, and the dry run goes on.
    std::function<void(const TMassDeleteCheck& Check)> MassDeleteWouldStop;
};

// How a reconciliation ended.
enum class TReconcileEnd {
    Finished,
    Cancelled,         // stopped at a check point (see Reconcile)
    MassDeleteRefused, // stopped before its first write
};

// Figures of one reconciliation, for the headless program's summary. A
// conflict settled by the newer side or by the user's choice counts as
// written and also as an update of the side it was written to.
struct TReconcileCounts {
    int CreatedInOutlook = 0;
    int UpdatedInOutlook = 0;
    int DeletedInOutlook = 0;
    int CreatedInORPA = 0;
    int UpdatedInORPA = 0;
    int DeletedInORPA = 0;
    int ConflictsFound = 0;
    int ConflictsWritten = 0;

    TReconcileCounts& operator+=(const TReconcileCounts& Other);
};

// One run of the reconciliation for the kind of Kind: writes the unambiguous
// changes on both sides, stores the pairing rows and appends conflicts to
// Context.Conflicts. When the status record is cancelled it returns at the
// next check point with its ORPA writes undone, while what already reached
// Outlook stays; the items it created there keep their pairing rows, and
// Counts gets only the Outlook side's figures.
TReconcileEnd Reconcile(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts);

// Writes the conflicts of Context.Conflicts whose items are in Kind's list in
// their chosen directions after a confirmed preview. The caller stores the
// lists.
void ApplyConflicts(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts);
// What ApplyConflicts would write, for a dry run whose conflicts were
// answered in advance: counted as written, and listed as updates of the side
// they go to in place of the conflicts the dry run listed.
void PlanConflicts(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts);

// The same for contacts over lists the caller has loaded: Contacts and Groups
// of the account.
TReconcileEnd ReconcileContacts(const TReconcileContext& Context, TContactList& Contacts,
                                TContactList& Groups, TReconcileCounts& Counts);
void ApplyContactConflicts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                           TReconcileCounts& Counts);
