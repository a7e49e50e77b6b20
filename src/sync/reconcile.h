#pragma once

#include <QString>

class TDB;
class TMsgStore;
class TContactList;
class TReconcileKind;
class TSyncItemsList;
class IMAPIFolder;

// Everything one reconciliation of one kind and one Outlook folder needs.
struct TReconcileContext {
    TDB* DB = nullptr;
    int SyncDirection = 0; // 0 both ways, 1 ORPA to Outlook, 2 Outlook to ORPA
    TMsgStore* MsgStore = nullptr;
    IMAPIFolder* Folder = nullptr;
    QString FolderEntryIDText; // upper-case hex; keys the folder's pairing rows
    bool AllowDelete = true;
    // Both sides changed: the newer side wins instead of a conflict record.
    bool ConflictReplace = false;
    TSyncItemsList* Conflicts = nullptr; // the run's conflict list; records are appended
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
};

// One run of the reconciliation for the kind of Kind: writes the unambiguous
// changes on both sides, stores the pairing rows and appends conflicts to
// Context.Conflicts. When the status record is cancelled it returns at the
// next check point with write transaction 1 left open and no row stored: the
// caller's next start of that transaction, or closing the connection, undoes
// the ORPA writes, while what already reached Outlook stays.
void Reconcile(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts);

// Writes the conflicts of Context.Conflicts whose items are in Kind's list in
// their chosen directions after a confirmed preview. The caller stores the
// lists.
void ApplyConflicts(const TReconcileContext& Context, TReconcileKind& Kind, TReconcileCounts& Counts);

// The same for contacts over lists the caller has loaded: Contacts and Groups
// of the account.
void ReconcileContacts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                       TReconcileCounts& Counts);
void ApplyContactConflicts(const TReconcileContext& Context, TContactList& Contacts, TContactList& Groups,
                           TReconcileCounts& Counts);
