#include "sync/outlsync.h"

#include "database/tdb.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapisession.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "outlook/outlookerrors.h"
#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "sync/reconcilekind.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"

#include <memory>
#include <span>
#include <vector>

namespace {

int AllKindBits() {
    int bits = 0;
    for (const TKindDescriptor& kind : KindRegistry())
        bits |= kind.SettingsBit;
    return bits;
}

} // namespace

bool IsStoreFilePath(const QString& OutlFileName) {
    return OutlFileName.contains(u'\\') || OutlFileName.contains(u'/');
}

namespace {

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
            // The user's message names the file.
            e.setMessage(e.textMessage());
            throw;
        }
    }
    ProfileSession.Logon(OutlProfileName);
    return std::make_unique<TMsgStore>(ProfileSession.get(), OutlFileName);
}

// One kind of the run: its default folder, open while the run lasts, the
// reconciliation context that goes with it and the kind's part, which holds
// the kind's ORPA lists.
struct TKindRun {
    TSBinary FolderID;
    TMAPIPtr<IMAPIFolder> Folder;
    TReconcileContext Context;
    std::unique_ptr<TReconcileKind> Part;
    bool Processed = false;
};

} // namespace

void SynchronizeOutlook(TDB& DB, TRunOptions& Options, const TPreviewCall& Preview, TRunSummary* Summary,
                        const TTerminatedCall& Terminated, const TRunMassDeleteCall& AskMassDelete) {
    TRunSummary localSummary;
    TRunSummary& summary = Summary ? *Summary : localSummary;
    summary.DryRun = Options.DryRun;
    // The conversions run on this thread; what they could not carry over
    // goes to the run's summary rather than to the program's diagnostics.
    TMappingLogScope mappingLog([&summary](const QString& text) { summary.Notes << text; });

    // 1. The status record the progress window polls.
    TScopedStatus status(QStringLiteral("Outlook Sync"), 0, true);
    if (Terminated && Terminated()) StatusSetCancel(CurrentThreadID());
    StatusText(GetText(txConnectingOutlook));
    // Nothing chosen: nothing to open, and no reason to fail on a store
    // that is not there.
    if ((Options.SyncItems & AllKindBits()) == 0) return;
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
        std::unique_ptr<TMsgStore> store =
            OpenRunStore(Options.OutlFileName, Options.OutlProfileName, profileSession);
        // A store that can only be read (a real Outlook PST file) stops a run
        // that may write to it here, before either side has changed.
        if (Options.SyncDirection != TRunDirection::ToORPA && store->IsReadOnly())
            throw EReadOnlyStore(FormatText(GetText(txReadOnlyPST), {Options.OutlFileName}));

        // What the kinds' parts share (the categories); it outlives them.
        TKindEnv env(DB, Options);

        // 4. The default folders of the kinds.
        const std::span<const TKindDescriptor> registry = KindRegistry();
        std::vector<TKindRun> kinds(registry.size());
        for (size_t k = 0; k < registry.size(); ++k)
            store->GetDefaultFolder(registry[k].Folder, kinds[k].FolderID);

        // 5. The run's conflicts; they name items of the kinds' lists, so
        // they are declared after them and go first.
        TSyncItemsList conflicts;

        // 6 to 9. Each kind that is chosen and has its folder in the store.
        for (int k = 0; k < int(registry.size()); ++k) {
            const TKindDescriptor& kind = registry[k];
            TKindRun& run = kinds[k];
            if ((Options.SyncItems & kind.SettingsBit) != 0 && !run.FolderID.isEmpty()) {
                StatusSection(GetText(kind.TextID));
                run.Folder = OpenFolder(*store, run.FolderID);
                run.Context.DB = &DB;
                run.Context.SyncDirection = Options.SyncDirection;
                run.Context.MsgStore = store.get();
                run.Context.Folder = run.Folder.get();
                run.Context.FolderEntryIDText = BinToHexStr(run.FolderID);
                run.Context.AllowDelete = Options.DeleteItems;
                run.Context.ConflictReplace = Options.ConflictReplace;
                // A dry run collects conflicts only to apply an answer given
                // in advance: there is nothing to ask about.
                run.Context.Conflicts =
                    Options.DryRun && !Options.DryRunConflictAnswer ? nullptr : &conflicts;
                run.Context.DryRun = Options.DryRun;
                run.Context.Changes = Options.DryRun ? &summary.Changes[k] : nullptr;
                run.Context.GuardMassDelete = !Options.AllowMassDelete;
                run.Context.MassDeleteLimit = Options.MassDeleteLimit;
                run.Context.ConfirmMassDelete = [&summary, &AskMassDelete, k](const TMassDeleteCheck& check) {
                    summary.MassDelete = check;
                    return AskMassDelete && AskMassDelete(k, check);
                };
                run.Context.MassDeleteWouldStop = [&summary, k](const TMassDeleteCheck& check) {
                    summary.MassDeleteWouldStop[k] = check;
                };
                run.Part = kind.MakePart(env);
                run.Part->Prepare();
                const TReconcileEnd end = Reconcile(run.Context, *run.Part, summary.Counts[k]);
                if (end == TReconcileEnd::MassDeleteRefused) {
                    // Kinds already finished keep their writes; this one and
                    // the later ones wait for the user's word, and so do the
                    // conflicts found so far.
                    summary.MassDeleteKind = k;
                    return;
                }
                run.Processed = summary.Processed[k] = true;
            }
            if (StatusCancelled()) {
                summary.Cancelled = true;
                return;
            }
        }

        // 10. The conflicts, as the user decides them, kind by kind; in a dry
        // run, as the answer given in advance would write them.
        if (!conflicts.isEmpty() && Options.DryRun) {
            if (Options.DryRunConflictAnswer && Options.DryRunConflictAnswer(conflicts))
                for (size_t k = 0; k < kinds.size(); ++k)
                    if (kinds[k].Processed)
                        PlanConflicts(kinds[k].Context, *kinds[k].Part, summary.Counts[k]);
        } else if (!conflicts.isEmpty() && Preview) {
            summary.PreviewShown = true;
            summary.PreviewConfirmed =
                Preview(conflicts, GetText(txConflictColumns), GetText(txConflictsExplained));
            if (summary.PreviewConfirmed) {
                for (size_t k = 0; k < kinds.size(); ++k) {
                    TKindRun& run = kinds[k];
                    if (!run.Processed) continue;
                    ApplyConflicts(run.Context, *run.Part, summary.Counts[k]);
                    run.Part->StoreLists();
                }
            }
        }
        // 11. The scope's end frees the conflicts, the kinds' lists and
        // folders and the store, and logs off the profile session.
    }
    // 12. MAPI closes with the program profile removed; the status ends last.
    mapi.close();
}
