/*
 * Builds both sides of a reconciliation test and runs one kind through Reconcile. The fixture
 * makes the sandbox environment, English texts, a fixed clock, an ORPA database and a store file,
 * in that order, and tears them down in reverse. Small helpers turn counters and times into forms
 * a test compares. TCancelAt puts a scripted UI in place and hooks its event processing to press
 * cancel at a chosen progress point.
 */
#include "reconcilefixture.h"

#include "dbfixture.h"
#include "languagefixture.h"
#include "outlook/mapi/mapi.h"
#include "scriptedui.h"
#include "shell/status.h"
#include "shell/ui.h"
#include "sync/reconcilekind.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"

#include <QDateTime>
#include <QtTest>
#include <cmath>
#include <stdexcept>

namespace testsupport {

QList<int> writes(const TReconcileCounts& c) {
    return {c.CreatedInOutlook, c.UpdatedInOutlook, c.DeletedInOutlook,
            c.CreatedInORPA,    c.UpdatedInORPA,    c.DeletedInORPA};
}

bool sameTimes(const QList<TDateTime>& a, const QList<TDateTime>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!SameDateTimeWithin(a[i], b[i], 0.001)) return false;
    return true;
}

QString isoUTC(TDateTime local) {
    // Converted to UTC first; the pattern has no fraction, so 10:15:30.7 local prints its whole
    // seconds only, as 30, followed by Z.
    return DateTimeToQDateTime(LocalToUTC(local), Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           u'Z';
}

TSyncFixture::TSyncFixture() {
    // The environment comes first, since the database and store files are placed in its folder and
    // the English texts are installed into its sandbox.
    env = std::make_unique<TMAPITestEnv>();
    if (!loadEnglish(env->sandbox)) throw std::runtime_error("the English texts could not be loaded");
    // Now() plus one day, turned into seconds, rounded to the nearest whole second and back into
    // days; a time 12.6 seconds past a minute becomes 13 seconds past it.
    start = std::round((Now() + 1) * SecsPerDay) / SecsPerDay;
    clock = std::make_unique<orpa::clock::TFixedClock>(start);
    const QString path = env->file(QStringLiteral("sync.orpa"));
    createDatabase(path);
    db = connectDB(path);
    db->setUserID(1);
    // The open scope is made before the store is opened through the MAPI session.
    open = std::make_unique<TMAPIOpenScope>();
    pst = env->file(QStringLiteral("Sync.pst"));
    store = std::make_unique<TMsgStore>(MAPISession(), pst, true, std::nullopt, false);
}

TSyncFixture::~TSyncFixture() {
    // Released in reverse order of creation: the store before the open scope it was opened under,
    // and the environment last because its folder holds the files.
    store.reset();
    open.reset();
    db.reset();
    clock.reset();
    env.reset();
}

TMAPIPtr<IMAPIFolder> TSyncFixture::openFolder(TOutlookDefFolder kind, QString& folderID) {
    // The key is the hex text of the store's default folder entry id, the same form the pairing
    // rows use.
    folderID = BinToHexStr(store->GetDefaultFolder(kind));
    return OpenDefaultFolder(*store, kind, MAPI_BEST_ACCESS);
}

TReconcileContext TSyncFixture::context(IMAPIFolder* folder, const QString& folderID,
                                        TSyncItemsList* conflicts, int direction, bool allowDelete,
                                        bool conflictReplace) const {
    TReconcileContext c;
    c.DB = db.get();
    c.SyncDirection = TRunDirection(direction);
    c.MsgStore = store.get();
    c.Folder = folder;
    c.FolderEntryIDText = folderID;
    c.AllowDelete = allowDelete;
    c.ConflictReplace = conflictReplace;
    c.Conflicts = conflicts;
    return c;
}

TReconcileCounts TSyncFixture::runKind(TMakeKindPart Make, TOutlookDefFolder Kind, TRunOptions& Options) {
    QString key;
    TMAPIPtr<IMAPIFolder> folder = openFolder(Kind, key);
    TKindEnv kindEnv(*db, Options);
    std::unique_ptr<TReconcileKind> part = Make(kindEnv);
    TSyncItemsList conflicts;
    TReconcileCounts counts;
    // Prepare runs before Reconcile; the conflicts Reconcile records land in a local list and are
    // dropped with it.
    part->Prepare();
    Reconcile(context(folder.get(), key, &conflicts, 0, true), *part, counts);
    return counts;
}

TMAPIPtr<IMessage> TSyncFixture::onlyItem(TOutlookDefFolder Kind, TOutlookItemTypes Types, QString& idHex) {
    QString key;
    TMAPIPtr<IMAPIFolder> folder = openFolder(Kind, key);
    TOutlItemInfoList items;
    items.LoadFromFolder(store.get(), folder.get(), Types);
    if (items.Count() != 1) return {};
    const TOutlItemInfo& info = *items.Get(0);
    idHex = info.ItemIDStr();
    TMAPIPtr<IMessage> message;
    ULONG type = 0;
    // Opens the single item by its entry id with best access; a failure goes through
    // CheckMAPIError against the store.
    CheckMAPIError(store->MsgStore()->OpenEntry(info.ItemID().cb(), info.ItemID().entryID(), &IID_IMessage,
                                                MAPI_BEST_ACCESS, &type, message.putAs<IUnknown>()),
                   store->MsgStore());
    return message;
}

void TSyncFixture::touch(const QString& itemIDHex, TDateTime when) {
    // Goes through the provider's tool, not the store, passing the pst path, the item id and the
    // time as UTC whole seconds.
    env->localmapi({QStringLiteral("touch"), pst, itemIDHex, isoUTC(when)});
}

TCancelAt::TCancelAt(int Step, int Pos) : FUI(std::make_shared<TScriptedUI>()) {
    FOldUI = SetUI(FUI);
    // A status record with cancel enabled has to exist on this thread for StatusOf to find it and
    // for a cancel to be seen.
    StatusBegin(QStringLiteral("Outlook Sync"), 0, true);
    // Status calls on this thread let the UI process events; that is where
    // a user's press of Cancel would arrive.
    TScriptedUI* ui = FUI.get();
    FUI->OnProcessEvents = [ui, Step, Pos] {
        const std::optional<TStatus> s = StatusOf(CurrentThreadID());
        // Checked on every event pass, so once step and position qualify, cancel is pressed again
        // on later passes; pressProgressCancel does nothing without a progress window that offers
        // cancel.
        if (s && s->ProgressStep == Step && s->Pos >= Pos) ui->pressProgressCancel();
    };
}

TCancelAt::~TCancelAt() {
    // Ends the status record before putting the previous UI back, the reverse of construction.
    StatusEnd();
    SetUI(FOldUI);
}

bool TCancelAt::cancelled() const {
    return StatusCancelled();
}

} // namespace testsupport
