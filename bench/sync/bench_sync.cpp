// Two-way contact runs through the whole engine, in process: a throw-away
// ORPA database (embedded Firebird) and a store file through the provider
// library beside this program. For each size it times
//   - a first run: every contact new on the ORPA side, created in Outlook;
//   - a run with nothing changed;
//   - a run with 10 % changed in ORPA and another 10 % changed in Outlook;
// and prints items per second, and how the no-change run compares with only
// loading both sides (the ORPA contact list and the folder's item list),
// which is the least any run must do.
//
// Usage: bench_sync [COUNT ...]   (default: 1000 10000)

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/contacts.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "shell/settings.h"
#include "sync/outlsync.h"
#include "sync/syncitems.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

void openLocal(TDB& db, const QString& path) {
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(path);
}

// The store and its contacts folder, opened on the program's own profile.
struct TOpenFolder {
    std::unique_ptr<TMsgStore> Store;
    TMAPIPtr<IMAPIFolder> Folder;
    explicit TOpenFolder(const QString& pst) {
        Store = std::make_unique<TMsgStore>(MAPISession(), pst, true, std::nullopt, false);
        TSBinary id = Store->GetDefaultFolder(TOutlookDefFolder::olFolderContacts);
        ULONG type = 0;
        CheckMAPIError(Store->MsgStore()->OpenEntry(id.cb(), id.entryID(), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                                                    &type, Folder.putAs<IUnknown>()),
                       Store->MsgStore());
    }
};

struct TMAPIScope {
    TMAPIScope() { MAPIOpen(ORPAProfileName); }
    ~TMAPIScope() {
        try {
            MAPIClose(true);
        } catch (...) {
        }
    }
};

double syncRun(TDB& db, const QString& pst, TRunSummary& summary) {
    QElapsedTimer t;
    t.start();
    TRunOptions options;
    options.OutlFileName = pst;
    options.SyncItems = siContacts;
    options.SyncDirection = 0;
    options.DeleteItems = true;
    SynchronizeOutlook(
        db, options, [](TSyncItemsList&, const QString&, const QString&) { return false; }, &summary);
    return double(t.nsecsElapsed()) / 1e9;
}

QString counts(const TRunSummary& s) {
    const TReconcileCounts& c = s.Counts[TRunSummary::kContacts];
    return QStringLiteral("Outlook %1/%2/%3, ORPA %4/%5/%6 (created/updated/deleted), conflicts %7")
        .arg(c.CreatedInOutlook)
        .arg(c.UpdatedInOutlook)
        .arg(c.DeletedInOutlook)
        .arg(c.CreatedInORPA)
        .arg(c.UpdatedInORPA)
        .arg(c.DeletedInORPA)
        .arg(c.ConflictsFound);
}

void report(const char* what, int items, double seconds, const TRunSummary& s) {
    std::printf("  %-28s %8.2f s %10.0f items/s   %s\n", what, seconds, items / seconds,
                qPrintable(counts(s)));
    std::fflush(stdout);
}

void bench(int count) {
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.orpa"));
    const QString pst = dir.filePath(QStringLiteral("bench.pst"));
    std::printf("%d contacts\n", count);

    CreateORPADatabase(dbPath, QStringLiteral("SYSDBA"), QString());
    TDB db;
    openLocal(db, dbPath);
    {
        TContactList contacts(&db, false);
        contacts.setDefaultidAccount(1);
        for (int i = 0; i < count; ++i) {
            TContact* c = contacts.AddNew();
            c->SetFieldByID(fidFirstName, QStringLiteral("First%1").arg(i));
            c->SetFieldByID(fidLastName, QStringLiteral("Last%1").arg(i % 97));
            c->SetFieldByID(fidCompany, QStringLiteral("Company %1").arg(i % 31));
            c->SetFieldByID(3, QStringLiteral("+49 30 %1").arg(100000 + i));
            c->SetFieldByID(5, QStringLiteral("first%1@example.org").arg(i));
        }
        contacts.Store(false);
        TMAPIScope mapi;
        TOpenFolder created(pst); // an empty store file
    }

    TRunSummary first;
    const double firstTime = syncRun(db, pst, first);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    report("first run (all new)", count, firstTime, first);

    TRunSummary same;
    const double sameTime = syncRun(db, pst, same);
    report("no-change run", count, sameTime, same);

    // Only loading both sides, as the run does.
    double loadORPA = 0, loadOutlook = 0;
    {
        QElapsedTimer t;
        t.start();
        TContactList contacts(&db, false);
        contacts.LoadAccount(1);
        TContactList groups(&db, true);
        groups.LoadAccount(1);
        loadORPA = double(t.nsecsElapsed()) / 1e9;
        TMAPIScope mapi;
        TOpenFolder open(pst);
        t.restart();
        TOutlItemInfoList items;
        items.LoadFromFolder(open.Store.get(), open.Folder.get(), {TOutlookItemType::itContact});
        loadOutlook = double(t.nsecsElapsed()) / 1e9;
    }
    const double load = loadORPA + loadOutlook;
    std::printf("  %-28s %8.2f s (ORPA list %.2f s, folder items %.2f s)\n", "loading both sides", load,
                loadORPA, loadOutlook);
    std::printf("  %-28s %8.2f\n", "no-change run / loading", sameTime / load);

    // An Outlook change counts only beyond 10 seconds after the pairing row's time.
    const qint64 wait = 11000 - sinceFirst.elapsed();
    if (wait > 0) QThread::msleep(static_cast<unsigned long>(wait));
    const int changed = count / 10;
    {
        TContactList contacts(&db, false);
        contacts.LoadAccount(1);
        for (int i = 0; i < contacts.Count(); i += 10)
            contacts.Get(i)->SetFieldByID(3, QStringLiteral("+49 40 %1").arg(i));
        contacts.Store(false);

        TMAPIScope mapi;
        TOpenFolder open(pst);
        TOutlItemInfoList items;
        items.LoadFromFolder(open.Store.get(), open.Folder.get(), {TOutlookItemType::itContact});
        for (int i = 5; i < items.Count(); i += 10) {
            const TOutlItemInfo& item = *items.Get(i);
            TMAPIPtr<IMessage> message;
            ULONG type = 0;
            CheckMAPIError(open.Store->MsgStore()->OpenEntry(item.ItemID().cb(), item.ItemID().entryID(),
                                                             &IID_IMessage, MAPI_MODIFY, &type,
                                                             message.putAs<IUnknown>()),
                           open.Store->MsgStore());
            TMAPIProps props(message.get());
            props.SetProp(PR_BUSINESS_TELEPHONE_NUMBER_W, QStringLiteral("+49 89 %1").arg(i));
            props.Save();
        }
    }
    TRunSummary tenth;
    const double tenthTime = syncRun(db, pst, tenth);
    report("10 % changed on each side", count, tenthTime, tenth);
    std::printf("  %-28s %8.0f changed items/s\n", "", 2.0 * changed / tenthTime);
    db.Close();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir profiles;
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(profiles.path()));
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {1000, 10000};
    try {
        for (int count : sizes)
            if (count > 0) bench(count);
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        FinalizeMAPI();
        return 1;
    }
    FinalizeMAPI();
    return 0;
}
