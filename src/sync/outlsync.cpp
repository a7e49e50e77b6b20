#include "sync/outlsync.h"

#include "database/tdb.h"
#include "model/contacts.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "sync/syncitems.h"

#include <QFile>
#include <QVariant>
#include <memory>

#ifndef Q_OS_WIN
#endif

const char* TRunSummary::KindName(int kind) {
    switch (kind) {
    case kContacts: return "contacts";
    case kEvents: return "events";
    case kToDos: return "todos";
    case kNotes: return "notes";
    default: return "";
    }
}

bool IsStoreFilePath(const QString& OutlFileName) {
    return OutlFileName.contains(u'\\') || OutlFileName.contains(u'/');
}

// Calendar events, to-dos and notes are reconciled by their own kinds'
// code, which is not part of the program yet: until then a run passes over
// them, whatever the settings choose, and has no conflicts of theirs to write.
void ReconcileEvents(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}
void ReconcileToDos(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}
void ReconcileNotes(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}
void ApplyEventConflicts(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}
void ApplyToDoConflicts(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}
void ApplyNoteConflicts(const TReconcileContext& /*Context*/, TReconcileCounts& /*Counts*/) {}

namespace {

constexpr int kAllKinds = siContacts | siNotes | siEvents | siToDos;

// Ends the run's status however the run leaves.
struct TStatusScope {
    TStatusScope() { StatusBegin(QStringLiteral("Outlook Sync"), 0, true); }
    ~TStatusScope() { StatusEnd(); }
    TStatusScope(const TStatusScope&) = delete;
    TStatusScope& operator=(const TStatusScope&) = delete;
};

// MAPI open for the run. The normal end closes it with its errors; after a
// failure the close must not hide the error that ended the run.
class TMAPIRunScope {
public:
    TMAPIRunScope() { MAPIOpen(ORPAProfileName); }
    ~TMAPIRunScope() {
        if (FOpen) {
            try {
                MAPIClose(true);
            } catch (...) {
            }
        }
    }
    void close() {
        FOpen = false;
        MAPIClose(true);
    }
    TMAPIRunScope(const TMAPIRunScope&) = delete;
    TMAPIRunScope& operator=(const TMAPIRunScope&) = delete;

private:
    bool FOpen = true;
};

// A session of the user's profile whose store the run works on; logged off
// when the run ends.
class TProfileSession {
public:
    ~TProfileSession() {
        if (FSession) FSession->Logoff(0, 0, 0);
    }
    IMAPISession* get() const { return FSession.get(); }

    void Logon(const QString& ProfileName) {
        FSession = TMAPIPtr<IMAPISession>(MAPILogonProfile(ProfileName.toLocal8Bit()));
    }

private:
    TMAPIPtr<IMAPISession> FSession;
};

std::unique_ptr<TMsgStore> OpenRunStore(const QString& OutlFileName, const QString& OutlProfileName,
                                        TProfileSession& ProfileSession) {
    if (IsStoreFilePath(OutlFileName)) {
        try {
            return std::make_unique<TMsgStore>(MAPISession(), OutlFileName, false, std::nullopt, true);
        } catch (EFileNotFound& e) {
            EFileNotFound named(e.fileName());
            named.setMessage(FormatText(GetText(EFileNotFound::TextID), {e.fileName()}));
            throw named;
        }
    }
    ProfileSession.Logon(OutlProfileName);
    return std::make_unique<TMsgStore>(ProfileSession.get(), OutlFileName);
}

TMAPIPtr<IMAPIFolder> OpenFolder(TMsgStore& Store, const TSBinary& EntryID) {
    TMAPIPtr<IMAPIFolder> folder;
    ULONG type = 0;
    CheckMAPIError(Store.MsgStore()->OpenEntry(EntryID.cb(), EntryID.entryID(), &IID_IMAPIFolder,
                                               MAPI_BEST_ACCESS, &type, folder.putAs<IUnknown>()),
                   Store.MsgStore());
    return folder;
}

// One kind of the run: its default folder, open while the run lasts, and the
// reconciliation context that goes with it.
struct TKindRun {
    TSBinary FolderID;
    TMAPIPtr<IMAPIFolder> Folder;
    TReconcileContext Context;
    bool Processed = false;
};

} // namespace

void SynchronizeOutlook(TDB& DB, const QString& OutlFileName, const QString& OutlProfileName, int SyncItems,
                        int SyncDirection, bool DeleteItems, const TPreviewCall& Preview, TRunSummary* Summary,
                        const TTerminatedCall& Terminated) {
    TRunSummary localSummary;
    TRunSummary& summary = Summary ? *Summary : localSummary;

    // 1. The status record the progress window polls.
    TStatusScope status;
    if (Terminated && Terminated()) StatusSetCancel(CurrentThreadID());
    StatusText(GetText(1034));
    // Nothing chosen: nothing to open, and no reason to fail on a store
    // that is not there.
    if ((SyncItems & kAllKinds) == 0) return;
    if (StatusCancelled()) {
        summary.Cancelled = true;
        return;
    }

    // 2. MAPI with the program's own profile. Everything below is declared
    // after it, so it is released before MAPI closes (steps 11 and 12).
    TMAPIRunScope mapi;
    {
        // 3. The store.
        TProfileSession profileSession;
        std::unique_ptr<TMsgStore> store = OpenRunStore(OutlFileName, OutlProfileName, profileSession);

        // 4. The default folders of the four kinds.
        TKindRun kinds[TRunSummary::kKindCount];
        const TOutlookDefFolder folderTypes[TRunSummary::kKindCount] = {
            TOutlookDefFolder::olFolderContacts, TOutlookDefFolder::olFolderCalendar,
            TOutlookDefFolder::olFolderTasks, TOutlookDefFolder::olFolderNotes};
        const int kindBits[TRunSummary::kKindCount] = {siContacts, siEvents, siToDos, siNotes};
        for (int k = 0; k < TRunSummary::kKindCount; ++k)
            store->GetDefaultFolder(folderTypes[k], kinds[k].FolderID);

        // 5. The run's conflicts; it points into the ORPA lists, so it is
        // declared after them and goes first.
        std::unique_ptr<TContactList> contacts;
        std::unique_ptr<TContactList> groups;
        TSyncItemsList conflicts;

        auto prepare = [&](int k) -> TKindRun* {
            TKindRun& run = kinds[k];
            if ((SyncItems & kindBits[k]) == 0 || run.FolderID.isEmpty()) return nullptr;
            run.Folder = OpenFolder(*store, run.FolderID);
            run.Context.DB = &DB;
            run.Context.SyncDirection = SyncDirection;
            run.Context.MsgStore = store.get();
            run.Context.Folder = run.Folder.get();
            run.Context.FolderEntryIDText = BinToHexStr(run.FolderID);
            run.Context.AllowDelete = DeleteItems;
            run.Context.Conflicts = &conflicts;
            return &run;
        };
        auto cancelled = [&]() {
            if (!StatusCancelled()) return false;
            summary.Cancelled = true;
            return true;
        };

        // 6. Contacts.
        if (TKindRun* run = prepare(TRunSummary::kContacts)) {
            contacts = std::make_unique<TContactList>(&DB, false);
            contacts->LoadAccount(1);
            groups = std::make_unique<TContactList>(&DB, true);
            groups->LoadAccount(1);
            ReconcileContacts(run->Context, *contacts, *groups, summary.Counts[TRunSummary::kContacts]);
            run->Processed = summary.Processed[TRunSummary::kContacts] = true;
        }
        if (cancelled()) return;

        // 7 to 9. Calendar events, to-dos, notes.
        using TReconcileKind = void (*)(const TReconcileContext&, TReconcileCounts&);
        const std::pair<int, TReconcileKind> others[] = {{TRunSummary::kEvents, &ReconcileEvents},
                                                         {TRunSummary::kToDos, &ReconcileToDos},
                                                         {TRunSummary::kNotes, &ReconcileNotes}};
        for (const auto& [k, reconcile] : others) {
            if (TKindRun* run = prepare(k)) {
                reconcile(run->Context, summary.Counts[k]);
                run->Processed = summary.Processed[k] = true;
            }
            if (cancelled()) return;
        }

        // 10. The conflicts, as the user decides them.
        if (!conflicts.isEmpty() && Preview) {
            summary.PreviewShown = true;
            summary.PreviewConfirmed = Preview(conflicts, GetText(1206), GetText(1204));
            if (summary.PreviewConfirmed) {
                if (kinds[TRunSummary::kContacts].Processed) {
                    TKindRun& run = kinds[TRunSummary::kContacts];
                    ApplyContactConflicts(run.Context, *contacts, *groups, summary.Counts[TRunSummary::kContacts]);
                    contacts->Store(false);
                    groups->Store(false);
                }
                if (kinds[TRunSummary::kEvents].Processed)
                    ApplyEventConflicts(kinds[TRunSummary::kEvents].Context, summary.Counts[TRunSummary::kEvents]);
                if (kinds[TRunSummary::kToDos].Processed)
                    ApplyToDoConflicts(kinds[TRunSummary::kToDos].Context, summary.Counts[TRunSummary::kToDos]);
                if (kinds[TRunSummary::kNotes].Processed)
                    ApplyNoteConflicts(kinds[TRunSummary::kNotes].Context, summary.Counts[TRunSummary::kNotes]);
            }
        }
        // 11. The scope's end frees the conflicts, the lists, the folders and
        // the store, and logs off the profile session.
    }
    // 12. MAPI closes with the program profile removed; the status ends last.
    mapi.close();
}
