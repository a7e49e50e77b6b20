// The headless program as scripts use it: real processes, a throw-away home,
// settings and provider profile folder, real database and store files.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "processsandbox.h"
#include "testfiles.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// The kinds as the summary and --kinds name them, with the store folder of each.
const char* const kKinds[] = {"contacts", "events", "todos", "notes"};
const char* const kKindFolders[] = {"Contacts", "Calendar", "Tasks", "Notes"};

// The summary line of a kind that changed nothing.
QString noChange(const QString& kind) {
    return kind + QStringLiteral(": Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 "
                                 "deleted; conflicts 0 found, 0 written");
}
const QString kNoChange = noChange(QStringLiteral("contacts"));

// A new database with count contacts "PersonN lastName"; the program's
// message when that failed, else nothing.
QString createDatabaseWithContacts(const QString& path, int count, const QString& lastName) {
    try {
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB database;
        database.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        database.Open(path);
        TContactList contacts(&database, false);
        contacts.setDefaultidAccount(1);
        for (int i = 0; i < count; ++i) {
            TContact* c = contacts.AddNew();
            c->SetFieldByID(fidFirstName, QStringLiteral("Person%1").arg(i));
            c->SetFieldByID(fidLastName, lastName);
        }
        contacts.Store();
        database.Close();
    } catch (const EORPAError& e) {
        return e.message();
    }
    return {};
}

void openLocalDB(TDB& database, const QString& path) {
    database.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    database.Open(path);
}

// A new database with one item of every kind: a contact, an event tomorrow,
// a to-do due in a week and a note with one tab. The program's message when
// that failed, else nothing.
QString createDatabaseWithEveryKind(const QString& path) {
    try {
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB database;
        openLocalDB(database, path);
        TContactList contacts(&database, false);
        contacts.setDefaultidAccount(1);
        TContact* contact = contacts.AddNew();
        contact->SetFieldByID(fidFirstName, QStringLiteral("Ada"));
        contact->SetFieldByID(fidLastName, QStringLiteral("Lovelace"));
        contacts.Store();

        TTaskList events(&database);
        events.setDefaultidCalendar(DefaultCalendarID(&database, 1));
        TTask* event = events.AddNew();
        event->setTitle(QStringLiteral("Dentist"));
        event->setStartTime(Today() + 1 + EncodeTime(9, 0, 0));
        event->setEndTime(Today() + 1 + EncodeTime(10, 0, 0));
        events.Store();

        TToDoList todos(&database);
        todos.setDefaultidList(DefaultToDoListID(&database, 1));
        TToDo* todo = todos.AddNew();
        todo->setTitle(QStringLiteral("Renew passport"));
        todo->setDueDate(Today() + 7);
        todos.Store();

        TNoteList notes(&database);
        TNote* note = notes.AddNew();
        note->setTitle(QStringLiteral("Recipes"));
        note->Tabs()->AddNew()->setText(QStringLiteral("Pancakes"));
        notes.Store();
        database.Close();
    } catch (const EORPAError& e) {
        return e.message();
    }
    return {};
}

// The copy buffer of a child's setup: the child may run on a small stack of
// its own before it starts the program.
char gCopyBuffer[4096];

} // namespace

class TestOrpaSyncCli : public QObject {
    Q_OBJECT

    testsupport::TProcessSandbox dir;

    QProcessEnvironment environment() const { return dir.environment(); }

    TResult run(const QString& program, const QStringList& args, const QByteArray& input = {},
                const QString& folder = {}) {
        QProcess p;
        p.setProcessEnvironment(environment());
        if (!folder.isEmpty()) p.setWorkingDirectory(folder);
        p.start(program, args);
        if (!input.isEmpty()) p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(240000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    TResult orpaSync(const QStringList& args) {
        return run(testsupport::binDir() + QStringLiteral("/orpa-sync"), args);
    }
    TResult orpaSyncIn(const QString& folder, const QStringList& args) {
        return run(testsupport::binDir() + QStringLiteral("/orpa-sync"), args, {}, folder);
    }
    TResult localmapi(const QStringList& args, const QByteArray& input = {}) {
        return run(testsupport::binDir() + QStringLiteral("/localmapi"), args, input);
    }

    // The signal tests' fixture, made once: an ORPA database with kSignalContacts
    // contacts and an empty store, so that a first two-way run writes one
    // Outlook contact per item. Each test works on copies.
    static constexpr int kSignalContacts = 60;
    QString templateDb, templatePst;

    void makeSignalTemplate() {
        if (!templateDb.isEmpty()) return;
        QDir().mkpath(dir.filePath(QStringLiteral("template")));
        const QString db = dir.filePath(QStringLiteral("template/run.orpa"));
        const QString pst = dir.filePath(QStringLiteral("template/run.pst"));
        const TResult store = localmapi({QStringLiteral("new-store"), pst});
        QVERIFY2(store.exitCode == 0, qPrintable(store.err));
        const QString problem =
            createDatabaseWithContacts(db, kSignalContacts, QStringLiteral("Interrupted"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        templateDb = db;
        templatePst = pst;
    }

    // Copies of the fixture in a folder of their own; returns {db, pst}.
    QStringList signalFixture(const QString& name) {
        makeSignalTemplate();
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        const QString db = folder + QStringLiteral("/run.orpa");
        const QString pst = folder + QStringLiteral("/run.pst");
        if (!QFile::copy(templateDb, db) || !QFile::copy(templatePst, pst)) return {};
        return {db, pst};
    }

    static QStringList syncArgs(const QStringList& fixture) {
        return {QStringLiteral("sync"),     QStringLiteral("--db"),
                fixture.value(0),           QStringLiteral("--pst"),
                fixture.value(1),           QStringLiteral("--kinds"),
                QStringLiteral("contacts"), QStringLiteral("--conflicts"),
                QStringLiteral("skip")};
    }

    static void openLocal(TDB& database, const QString& path) {
        database.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        database.Open(path);
    }

    // Contacts and pairing rows on the ORPA side.
    QPair<int, int> orpaCounts(const QString& db) {
        TDB database;
        openLocal(database, db);
        const int contacts = database.ReadFieldAsInteger(
            QStringLiteral("SELECT COUNT(*) FROM CONTACTS WHERE DELETED IS NULL"));
        const int rows = database.ReadFieldAsInteger(QStringLiteral("SELECT COUNT(*) FROM SYNCINFO"));
        database.Close();
        return {contacts, rows};
    }

    // The entry ids of a store folder's items; nullopt when they cannot be listed.
    std::optional<QStringList> outlookItems(const QString& pst, const QString& folder) {
        const TResult r = localmapi({QStringLiteral("items"), pst, folder});
        if (r.exitCode != 0) return std::nullopt;
        QStringList ids;
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
            ids << line.section(u'\t', 0, 0);
        return ids;
    }
    // The subjects of a store folder's items, in folder order.
    QStringList outlookSubjects(const QString& pst, const QString& folder) {
        QStringList subjects;
        for (const QString& id : outlookItems(pst, folder).value_or(QStringList())) {
            const TResult r = localmapi({QStringLiteral("dump"), pst, id});
            for (const QString& line : r.out.split(u'\n'))
                if (line.startsWith(QStringLiteral("0x0037001F\t"))) subjects << line.section(u'\t', 1);
        }
        return subjects;
    }
    int outlookCount(const QString& pst, const QString& folder = QStringLiteral("Contacts")) {
        const std::optional<QStringList> ids = outlookItems(pst, folder);
        return ids ? int(ids->size()) : -1;
    }

    // A database with one item of every kind and an empty store, made once;
    // each test works on copies in a folder of its own. Returns {db, pst}.
    QString everyKindDb, everyKindPst;
    QStringList everyKindFixture(const QString& name) {
        if (everyKindDb.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral("every-kind")));
            const QString db = dir.filePath(QStringLiteral("every-kind/run.orpa"));
            const QString pst = dir.filePath(QStringLiteral("every-kind/run.pst"));
            if (localmapi({QStringLiteral("new-store"), pst}).exitCode != 0) return {};
            const QString problem = createDatabaseWithEveryKind(db);
            if (!problem.isEmpty()) return {problem};
            everyKindDb = db;
            everyKindPst = pst;
        }
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        const QString db = folder + QStringLiteral("/run.orpa");
        const QString pst = folder + QStringLiteral("/run.pst");
        if (!QFile::copy(everyKindDb, db) || !QFile::copy(everyKindPst, pst)) return {};
        return {db, pst};
    }

    // Reads the process's stderr until a line containing text has come;
    // everything read so far is added to seen. Fails (never skips) when the
    // process ends first.
    static bool waitForLine(QProcess& p, const QString& text, QString& seen) {
        while (!seen.contains(text)) {
            if (p.state() != QProcess::Running) return false;
            p.waitForReadyRead(1000);
            seen += QString::fromUtf8(p.readAllStandardError());
        }
        return true;
    }

    void startSync(QProcess& p, const QStringList& fixture, const char* aid, int item) {
        QProcessEnvironment e = environment();
        e.insert(QString::fromLatin1(aid), QString::number(item));
        p.setProcessEnvironment(e);
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"), syncArgs(fixture));
    }

    // After a stopped run, one more run finishes the work, and a further one
    // writes nothing: every contact once on each side.
    void checkConverges(const QStringList& fixture) {
        const TResult finish = orpaSync(syncArgs(fixture));
        QVERIFY2(finish.exitCode == 0, qPrintable(finish.out + finish.err));
        const TResult further = orpaSync(syncArgs(fixture));
        QVERIFY2(further.exitCode == 0, qPrintable(further.err));
        QVERIFY2(further.out.contains(kNoChange), qPrintable(further.out));
        try {
            QCOMPARE(orpaCounts(fixture[0]), qMakePair(kSignalContacts, kSignalContacts));
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(outlookCount(fixture[1]), kSignalContacts);
    }

    // The exit code of a child that could not set up its own mounts.
    static constexpr int kNoPrivateMounts = 77;

    // The headless program in a mount namespace of its own: setup runs in
    // the child before the program starts and may mount what the case needs
    // without anyone else seeing it. Only system calls there: the child of a
    // threaded process must not allocate.
    TResult orpaSyncIsolated(const QStringList& args, std::function<bool()> setup) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setChildProcessModifier([&setup] {
            // Others than the superuser may mount in a user namespace of their own.
            const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
            if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                !setup())
                ::_exit(kNoPrivateMounts);
        });
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"), args);
        if (!p.waitForFinished(240000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void demoRunsTwiceAndTheSecondChangesNothing() {
        const TResult first = orpaSync({QStringLiteral("demo")});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QString folder = dir.filePath(QStringLiteral("data/ORPA-Outlook Sync/demo"));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/demo.orpa")));
        // Every kind has samples on each side alone, and every sample crosses
        // whole (a mapping that cannot carry one says so in a note).
        for (const char* kind : kKinds)
            QVERIFY2(first.out.contains(QRegularExpression(
                         QStringLiteral("%1: Outlook [1-9]\\d* created, .*; ORPA [1-9]\\d* created")
                             .arg(QLatin1String(kind)))),
                     qPrintable(first.out));
        QVERIFY2(!first.out.contains(QStringLiteral("note: ")), qPrintable(first.out));
        // The samples made equal on both sides were paired, not doubled.
        const QString store = folder + QStringLiteral("/demo-outlook.pst");
        for (const char* storeFolder : {"Calendar", "Tasks", "Notes"}) {
            const QStringList subjects = outlookSubjects(store, QLatin1String(storeFolder));
            QVERIFY2(subjects.size() > 1, storeFolder);
            QVERIFY2(QSet<QString>(subjects.begin(), subjects.end()).size() == subjects.size(),
                     qPrintable(subjects.join(u'|')));
        }

        const TResult second = orpaSync({QStringLiteral("demo")});
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        for (const char* kind : kKinds)
            QVERIFY2(second.out.contains(noChange(QLatin1String(kind))), qPrintable(second.out));
        QVERIFY(second.out.contains(QStringLiteral("Nothing changed")));

        // A folder of the caller's choice works the same way.
        const QString own = dir.filePath(QStringLiteral("own demo"));
        const TResult elsewhere = orpaSync({QStringLiteral("demo"), own});
        QVERIFY2(elsewhere.exitCode == 0, qPrintable(elsewhere.err));
        QVERIFY(QFileInfo::exists(own + QStringLiteral("/demo.orpa")));
    }

    void syncPrintsTheSummaryAndExitCodes() {
        const QString db = dir.filePath(QStringLiteral("sync/sync.orpa"));
        const QString pst = dir.filePath(QStringLiteral("sync/sync.pst"));
        QDir().mkpath(dir.filePath(QStringLiteral("sync")));
        const TResult created = orpaSync({QStringLiteral("newdb"), db});
        QVERIFY2(created.exitCode == 0, qPrintable(created.err));
        QCOMPARE(localmapi({QStringLiteral("new-store"), pst}).exitCode, 0);
        const QString folder = QStringLiteral("Contacts");
        for (const char* name : {"Ada", "Grace"}) {
            const QByteArray props = "0x001A001F=IPM.Contact\n0x3A06001F=" + QByteArray(name) +
                                     "\n0x3A11001F=Sample\n0x3A16001F=Engines Ltd\n";
            QCOMPARE(localmapi({QStringLiteral("put"), pst, folder}, props).exitCode, 0);
        }

        const QStringList base = syncArgs({db, pst});
        const TResult first = orpaSync(base);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QVERIFY2(
            first.out.contains(QStringLiteral(
                "contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 2 created, 0 updated, 0 deleted; "
                "conflicts 0 found, 0 written")),
            qPrintable(first.out));
        const TResult again = orpaSync(base);
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.out.contains(kNoChange), qPrintable(again.out));

        // Failures: a missing store file names the file; the run did nothing.
        const QString missing = dir.filePath(QStringLiteral("sync/missing.pst"));
        QStringList withMissing = base;
        withMissing[4] = missing;
        const TResult failed = orpaSync(withMissing);
        QCOMPARE(failed.exitCode, 3);
        QVERIFY2(failed.err.contains(QStringLiteral("\"%1\"").arg(missing)), qPrintable(failed.err));
        QVERIFY(!failed.out.contains(QStringLiteral("contacts:")));
        QVERIFY(!QFileInfo::exists(missing));

        const TResult noDatabase =
            orpaSync({QStringLiteral("sync"), QStringLiteral("--db"),
                      dir.filePath(QStringLiteral("sync/none.orpa")), QStringLiteral("--pst"), pst});
        QCOMPARE(noDatabase.exitCode, 3);
        QVERIFY(!noDatabase.err.isEmpty());
    }

    void syncHelpPrintsTheSyncUsage() {
        for (const char* option : {"--help", "-h"}) {
            const TResult r = orpaSync({QStringLiteral("sync"), QString::fromLatin1(option)});
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.startsWith(QStringLiteral("usage: orpa-sync sync")), qPrintable(r.out));
            QVERIFY(r.out.contains(QStringLiteral("--direction")));
            QVERIFY(r.err.isEmpty());
        }
    }

    // The test aid stops the run after a known item, the way Ctrl+C does:
    // the items written to Outlook so far stay with their pairing rows, the
    // rest of the kind's ORPA writes is rolled back, the summary says what
    // was done.
    void cancelAfterItemsRollsBackAndSaysSo() {
        const QStringList fixture = signalFixture(QStringLiteral("cancel-after"));
        QCOMPARE(fixture.size(), 2);
        QProcess p;
        startSync(p, fixture, "ORPA_SYNC_CANCEL_AFTER", 20);
        QVERIFY(p.waitForFinished(240000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        QVERIFY2(
            out.contains(QStringLiteral(
                "contacts: Outlook 20 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 deleted")),
            qPrintable(out));
        QVERIFY2(err.contains(QStringLiteral("orpa-sync sync: cancelled")), qPrintable(err));
        try {
            QCOMPARE(orpaCounts(fixture[0]), qMakePair(kSignalContacts, 20));
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(outlookCount(fixture[1]), 20);
        checkConverges(fixture);
    }

    // A real signal while the run is writing (held at an item until it
    // comes): the run is cancelled, not shut down under its feet; Ctrl+C and
    // SIGTERM alike.
    void signalCancelsTheRun_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("item");
        QTest::newRow("SIGINT while writing") << int(SIGINT) << 10;
        QTest::newRow("SIGTERM at the first item") << int(SIGTERM) << 1;
    }
    void signalCancelsTheRun() {
        QFETCH(int, signal);
        QFETCH(int, item);
        const QStringList fixture = signalFixture(QStringLiteral("signal-%1").arg(signal));
        QCOMPARE(fixture.size(), 2);
        QProcess p;
        startSync(p, fixture, "ORPA_SYNC_PAUSE_AT", item);
        QVERIFY(p.waitForStarted(30000));
        QString err;
        QVERIFY2(waitForLine(p, QStringLiteral("orpa-sync: writing; waiting at item %1").arg(item), err),
                 qPrintable(err));
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("contacts: Outlook %1 created").arg(item)),
                 qPrintable(out + err));
        QVERIFY2(err.contains(QStringLiteral("orpa-sync sync: cancelled")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("shutdown"), Qt::CaseInsensitive), qPrintable(err));
        checkConverges(fixture);
    }

    // A stop that does not come back (held for good at an item): the second
    // Ctrl+C ends the process at once with 130, and the database is free
    // for the next run.
    void secondInterruptEndsAtOnce() {
        const QStringList fixture = signalFixture(QStringLiteral("second-interrupt"));
        QCOMPARE(fixture.size(), 2);
        QProcess p;
        startSync(p, fixture, "ORPA_SYNC_HANG_AT", 5);
        QVERIFY(p.waitForStarted(30000));
        QString err;
        QVERIFY2(waitForLine(p, QStringLiteral("stuck at item 5"), err), qPrintable(err));
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY2(waitForLine(p, QStringLiteral("orpa-sync: stopping"), err), qPrintable(err));
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        checkConverges(fixture);
    }

    // --kinds names the kinds of the run, in any order; without it the
    // setting chooses (all kinds by default). Only the chosen kinds reach
    // the store and the summary.
    void kindsChooseWhatIsSynchronized_data() {
        QTest::addColumn<QString>("kinds"); // empty: no --kinds
        QTest::addColumn<QStringList>("synchronized");
        const QStringList all = {"contacts", "events", "todos", "notes"};
        QTest::newRow("one kind") << "todos" << QStringList{"todos"};
        QTest::newRow("two, out of order, with a blank") << "notes, events" << QStringList{"events", "notes"};
        QTest::newRow("every kind") << "notes,todos,events,contacts" << all;
        QTest::newRow("the setting") << "" << all;
    }
    void kindsChooseWhatIsSynchronized() {
        QFETCH(QString, kinds);
        QFETCH(QStringList, synchronized);
        const QStringList fixture = everyKindFixture(QStringLiteral("kinds-") + QTest::currentDataTag());
        QVERIFY2(fixture.size() == 2, qPrintable(fixture.join(u' ')));
        QStringList args = {QStringLiteral("sync"), QStringLiteral("--db"), fixture[0],
                            QStringLiteral("--pst"), fixture[1]};
        if (!kinds.isEmpty()) args << QStringLiteral("--kinds") << kinds;
        const TResult r = orpaSync(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        for (int k = 0; k < 4; ++k) {
            const QString kind = QLatin1String(kKinds[k]);
            const bool chosen = synchronized.contains(kind);
            const QString line =
                kind + QStringLiteral(": Outlook 1 created, 0 updated, 0 deleted; ORPA 0 created");
            QVERIFY2(r.out.contains(line) == chosen, qPrintable(kind + u'\n' + r.out));
            QVERIFY2(r.out.contains(kind + u':') == chosen, qPrintable(kind + u'\n' + r.out));
            QCOMPARE(outlookCount(fixture[1], QLatin1String(kKindFolders[k])), chosen ? 1 : 0);
        }
    }

    // Items changed on both sides are shown with both full texts, whatever
    // their kind, and without a terminal to answer nothing is written.
    void conflictsOfEveryKindShowBothTexts() {
        const QStringList fixture = everyKindFixture(QStringLiteral("conflicts"));
        QVERIFY2(fixture.size() == 2, qPrintable(fixture.join(u' ')));
        const QStringList args = {QStringLiteral("sync"),
                                  QStringLiteral("--db"),
                                  fixture[0],
                                  QStringLiteral("--pst"),
                                  fixture[1],
                                  QStringLiteral("--kinds"),
                                  QStringLiteral("events,todos,notes")};
        const TResult first =
            orpaSync(args + QStringList{QStringLiteral("--conflicts"), QStringLiteral("skip")});
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));

        // ORPA's changes are a day ahead of the pairing, Outlook's an hour more.
        try {
            orpa::clock::TFixedClock clock(Now() + 1);
            TDB database;
            openLocalDB(database, fixture[0]);
            TTaskList events(&database);
            events.LoadCalendar(DefaultCalendarID(&database, 1));
            QCOMPARE(events.Count(), 1);
            events.Get(0)->setText(QStringLiteral("Bring the X-ray pictures"));
            events.Store();
            TToDoList todos(&database);
            todos.LoadList(DefaultToDoListID(&database, 1));
            QCOMPARE(todos.Count(), 1);
            todos.Get(0)->setText(QStringLiteral("Two photos, not older than six months"));
            todos.Store();
            TNoteList notes(&database);
            notes.LoadAccount(1);
            notes.LoadTabs(false);
            QCOMPARE(notes.Count(), 1);
            notes.Get(0)->Tabs()->Get(0)->setText(QStringLiteral("Pancakes with blueberries"));
            notes.Store();
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        const QString later = QDateTime::currentDateTimeUtc().addDays(1).addSecs(3600).toString(
            QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        const QList<QPair<QString, QByteArray>> outlookChanges = {
            {QStringLiteral("Calendar"), "0x1000001F=Bring the insurance card\n"},
            {QStringLiteral("Tasks"), "0x1000001F=Ask for the express service\n"},
            {QStringLiteral("Notes"), "0x1000001F=Waffles instead\n"}};
        for (const auto& [folder, props] : outlookChanges) {
            const QStringList ids = outlookItems(fixture[1], folder).value_or(QStringList());
            QCOMPARE(ids.size(), 1);
            const TResult put = localmapi({QStringLiteral("put"), fixture[1], folder, ids[0]}, props);
            QVERIFY2(put.exitCode == 0, qPrintable(put.err));
            const TResult touch = localmapi({QStringLiteral("touch"), fixture[1], ids[0], later});
            QVERIFY2(touch.exitCode == 0, qPrintable(touch.err));
        }

        const TResult asked = orpaSync(args);
        QVERIFY2(asked.exitCode == 0, qPrintable(asked.out + asked.err));
        for (const char* kind : {"events", "todos", "notes"})
            QVERIFY2(asked.out.contains(
                         QStringLiteral("%1: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, "
                                        "0 updated, 0 deleted; conflicts 1 found, 0 written")
                             .arg(QLatin1String(kind))),
                     qPrintable(asked.out));
        // Conflicts come kind by kind: the event, the to-do, the note.
        const QStringList texts[] = {
            {"Dentist", "Bring the X-ray pictures", "Bring the insurance card"},
            {"Renew passport", "Two photos, not older than six months", "Ask for the express service"},
            {"Recipes", "Pancakes with blueberries", "Waffles instead"}};
        const QString err = asked.err;
        for (int i = 0; i < 3; ++i) {
            const qsizetype orpa = err.indexOf(QStringLiteral("Conflict %1, ORPA:\n").arg(i + 1));
            const qsizetype outlook = err.indexOf(QStringLiteral("Conflict %1, Outlook:\n").arg(i + 1));
            qsizetype end = err.indexOf(QStringLiteral("Conflict %1, ORPA:\n").arg(i + 2));
            if (end < 0) end = err.indexOf(QStringLiteral("No terminal to ask"));
            QVERIFY2(orpa >= 0 && outlook > orpa && end > outlook, qPrintable(err));
            const QString orpaText = err.mid(orpa, outlook - orpa);
            const QString outlookText = err.mid(outlook, end - outlook);
            QVERIFY2(orpaText.contains(texts[i][0]) && orpaText.contains(texts[i][1]), qPrintable(orpaText));
            QVERIFY2(!orpaText.contains(texts[i][2]), qPrintable(orpaText));
            QVERIFY2(outlookText.contains(texts[i][2]) && !outlookText.contains(texts[i][1]),
                     qPrintable(outlookText));
        }
    }

    // Every command's usage paths: help and version exit 0 on standard
    // output; anything the program cannot take as a command line exits 1
    // with the reason on standard error, before anything is opened.
    void usageExitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // start of stdout (0) or part of stderr (1)
        const QString db = QStringLiteral("usage/x.orpa");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: orpa-sync COMMAND";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage: orpa-sync COMMAND";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "orpa-sync ";
        QTest::newRow("sync help") << QStringList{"sync", "--help"} << 0 << "usage: orpa-sync sync";
        QTest::newRow("newdb help") << QStringList{"newdb", "--help"} << 0 << "usage: orpa-sync newdb";
        QTest::newRow("demo help") << QStringList{"demo", "-h"} << 0 << "usage: orpa-sync demo";
        QTest::newRow("nothing") << QStringList{} << 1 << "usage: orpa-sync COMMAND";
        QTest::newRow("unknown command") << QStringList{"synk"} << 1 << "unknown command \"synk\"";
        QTest::newRow("unknown option for a command") << QStringList{"--sync"} << 1 << "unknown command";
        QTest::newRow("version with more") << QStringList{"--version", "x"} << 1 << "takes no arguments";
        QTest::newRow("newdb without a file") << QStringList{"newdb"} << 1 << "no database file";
        QTest::newRow("newdb with two files")
            << QStringList{"newdb", db, "y.orpa"} << 1 << "one database file";
        QTest::newRow("newdb --user without a name")
            << QStringList{"newdb", db, "--user"} << 1 << "--user needs";
        QTest::newRow("newdb unknown option") << QStringList{"newdb", db, "--force"} << 1 << "unknown option";
        QTest::newRow("demo with two folders")
            << QStringList{"demo", "usage/a", "usage/b"} << 1 << "too many";
        QTest::newRow("demo unknown option") << QStringList{"demo", "--fast"} << 1 << "unknown option";
        QTest::newRow("sync empty kinds") << QStringList{"sync", "--db", db, "--pst", "/x.pst", "--kinds", ""}
                                          << 1 << "--kinds needs at least one";
        QTest::newRow("sync unknown kind")
            << QStringList{"sync", "--db", db, "--pst", "/x.pst", "--kinds", "contacts,mail"} << 1
            << "unknown kind \"mail\" (the kinds are contacts, events, todos, notes)";
        QTest::newRow("sync kinds without a kind")
            << QStringList{"sync", "--db", db, "--pst", "/x.pst", "--kinds", ","} << 1
            << "--kinds needs at least one";
        QTest::newRow("sync option without its value")
            << QStringList{"sync", "--pst", "/x.pst", "--db"} << 1 << "--db needs a value";
        QTest::newRow("sync unknown option")
            << QStringList{"sync", "--db", db, "--fast"} << 1 << "unknown option";
        QTest::newRow("sync file and profile store")
            << QStringList{"sync", "--db", db, "--pst", "/x.pst", "--profile", "P", "--store", "S"} << 1
            << "--pst excludes";
        QTest::newRow("sync profile without store")
            << QStringList{"sync", "--db", db, "--profile", "P"} << 1 << "go together";
        QTest::newRow("sync store name with a slash")
            << QStringList{"sync", "--db", db, "--profile", "P", "--store", "a/b"} << 1 << "must not contain";
        QTest::newRow("sync without a database")
            << QStringList{"sync", "--pst", "/x.pst"} << 1 << "no database given";
        QTest::newRow("sync without a store") << QStringList{"sync", "--db", db} << 1 << "no store given";
        QTest::newRow("sync server without a password")
            << QStringList{"sync", "--db", "host:/x.orpa", "--user", "u", "--pst", "/x.pst"} << 1
            << "no password";
    }
    void usageExitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // Relative names land in a folder of their own, which must stay empty.
        QDir().mkpath(dir.filePath(QStringLiteral("usage")));
        const TResult r = orpaSyncIn(dir.path(), args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + u'\n' + r.out + r.err));
        if (exitCode == 0) {
            QVERIFY2(r.out.startsWith(said), qPrintable(r.out));
            QVERIFY(r.err.isEmpty());
        } else {
            QVERIFY2(r.err.contains(said), qPrintable(r.err));
        }
        QVERIFY(QDir(dir.filePath(QStringLiteral("usage"))).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("--fast"))));
    }

    // What a one-way run does is said where a script's author reads: both
    // help screens name the copy, the deletions and the way to avoid them,
    // and the test aids.
    void helpExplainsOneWayRunsAndSignals() {
        for (const QStringList& args : {QStringList{QStringLiteral("--help")},
                                        QStringList{QStringLiteral("sync"), QStringLiteral("--help")}}) {
            const TResult r = orpaSync(args);
            QCOMPARE(r.exitCode, 0);
            const QString text = r.out.simplified();
            for (const char* phrase :
                 {"makes the target a copy of the source for the chosen kinds",
                  "items the source does not have are DELETED", "unless --no-delete is given",
                  "Nothing is asked first", "exit code is 2",
                  "A second Ctrl+C ends the program at once (exit code 130)", "ORPA_SYNC_CANCEL_AFTER=N",
                  "ORPA_SYNC_PAUSE_AT=N", "ORPA_SYNC_HANG_AT=N"})
                QVERIFY2(text.contains(QString::fromUtf8(phrase)), phrase);
        }
    }

    void wrongOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown direction")
            << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--direction", "up"};
        QTest::newRow("unknown kind")
            << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--kinds", "mail"};
        QTest::newRow("unknown conflict choice")
            << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--conflicts", "maybe"};
        QTest::newRow("password on the command line") << QStringList{
            "sync", "--db", "host:/x.orpa", "--user", "u", "--password", "secret", "--pst", "/x.pst"};
        QTest::newRow("store without profile") << QStringList{"sync", "--db", "x.orpa", "--store", "Mailbox"};
        QTest::newRow("server without user")
            << QStringList{"sync", "--db", "host:/x.orpa", "--pst", "/x.pst"};
    }
    void wrongOptionsAreRefused() {
        QFETCH(QStringList, args);
        const TResult r = orpaSync(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QStringLiteral("orpa-sync sync:")));
        QVERIFY(!r.err.contains(QStringLiteral("secret")));
    }

    // Failures that are easily reported as something else: each names what
    // is wrong, and the program exits with 3.
    void failuresSayWhatIsWrong() {
        const QString folder = dir.filePath(QStringLiteral("failures"));
        const QString db = folder + QStringLiteral("/failures.orpa");
        const QString storeFolder = folder + QStringLiteral("/store");
        const QString pst = storeFolder + QStringLiteral("/failures.pst");
        QDir().mkpath(storeFolder);
        QCOMPARE(localmapi({QStringLiteral("new-store"), pst}).exitCode, 0);
        // More contacts than the store has free room for within its pages.
        const QString problem = createDatabaseWithContacts(db, 40, QStringLiteral("Without Room"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QStringList base = syncArgs({db, pst});

        // A database file that is not there: no offer to try again.
        const QString missing = folder + QStringLiteral("/missing.orpa");
        QStringList withMissing = base;
        withMissing[2] = missing;
        const TResult noFile = orpaSync(withMissing);
        QCOMPARE(noFile.exitCode, 3);
        QVERIFY2(noFile.err.contains(QStringLiteral("The database file \"%1\" does not exist.").arg(missing)),
                 qPrintable(noFile.err));
        QVERIFY2(!noFile.err.contains(QStringLiteral("try again")), qPrintable(noFile.err));

        // Another process has the database open (this one, through the
        // embedded engine, as another run would): the run stops at once.
        {
            TDB holder;
            holder.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
            try {
                holder.Open(db);
            } catch (const EORPAError& e) {
                QFAIL(qPrintable(e.message()));
            }
            const TResult busy = orpaSync(base);
            QCOMPARE(busy.exitCode, 3);
            QVERIFY2(busy.err.contains(QStringLiteral("Another synchronization is using the database")),
                     qPrintable(busy.err));
            QVERIFY2(!busy.err.contains(QStringLiteral("I/O error")), qPrintable(busy.err));
        }

        // A store file that cannot grow: the reason and the file come first,
        // the code after them.
        {
            QProcess p;
            QProcessEnvironment e = environment();
            e.insert(QStringLiteral("LOCALMAPI_MAX_PAGES"), QStringLiteral("1"));
            p.setProcessEnvironment(e);
            p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"), base);
            QVERIFY(p.waitForFinished(240000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QCOMPARE(p.exitCode(), 3);
            const qsizetype reason =
                err.indexOf(QStringLiteral("the disk is full, the store file cannot grow: ") + pst);
            QVERIFY2(reason >= 0, qPrintable(err));
            QVERIFY2(err.indexOf(QStringLiteral("Mapi Error: 8004010D.")) > reason, qPrintable(err));
        }

        // A store folder that refuses writes. The superuser writes whatever
        // the permission bits say, so the folder is made read-only the way a
        // read-only disk is: a read-only mount, seen by the run's process
        // alone.
        const QByteArray target = QFile::encodeName(storeFolder);
        const TResult readOnly = orpaSyncIsolated(base, [target] {
            return ::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                   ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
                       0;
        });

        // A disk that is full before the run starts: the store cannot even
        // make its journal files. A small memory disk filled to the brim.
        const QString fullFolder = folder + QStringLiteral("/full");
        QDir().mkpath(fullFolder);
        const QByteArray full = QFile::encodeName(fullFolder);
        const QByteArray source = QFile::encodeName(pst);
        const QByteArray copy = QFile::encodeName(fullFolder + QStringLiteral("/failures.pst"));
        const QByteArray filler = QFile::encodeName(fullFolder + QStringLiteral("/filler"));
        QStringList withFull = base;
        withFull[4] = fullFolder + QStringLiteral("/failures.pst");
        const TResult diskFull = orpaSyncIsolated(withFull, [full, source, copy, filler] {
            if (::mount("tmpfs", full.constData(), "tmpfs", 0, "size=256k") != 0) return false;
            char* buffer = gCopyBuffer;
            const int in = ::open(source.constData(), O_RDONLY);
            const int out = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (in < 0 || out < 0) return false;
            for (ssize_t n; (n = ::read(in, buffer, sizeof gCopyBuffer)) > 0;)
                if (::write(out, buffer, size_t(n)) != n) return false;
            ::close(in);
            ::close(out);
            std::memset(buffer, 0, sizeof gCopyBuffer);
            const int fill = ::open(filler.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            while (fill >= 0 && ::write(fill, buffer, sizeof gCopyBuffer) > 0) {
            }
            return fill >= 0;
        });

        // The suite runs as root (as CI does), where a private mount is always
        // possible: a refusal is a broken set-up, never a reason to pass.
        QVERIFY2(readOnly.exitCode != kNoPrivateMounts && diskFull.exitCode != kNoPrivateMounts,
                 "no private mount could be made (needs CAP_SYS_ADMIN or user namespaces)");
        QCOMPARE(readOnly.exitCode, 3);
        const qsizetype readOnlyReason =
            readOnly.err.indexOf(QStringLiteral("the folder of the store file is read-only: ") + storeFolder);
        QVERIFY2(readOnlyReason >= 0, qPrintable(readOnly.err));
        QVERIFY2(readOnly.err.indexOf(QStringLiteral("Mapi Error: 80070005.")) > readOnlyReason,
                 qPrintable(readOnly.err));
        QCOMPARE(diskFull.exitCode, 3);
        const qsizetype fullReason = diskFull.err.indexOf(
            QStringLiteral("the disk is full, the store file cannot grow: ") + withFull[4]);
        QVERIFY2(fullReason >= 0, qPrintable(diskFull.err));
        QVERIFY2(diskFull.err.indexOf(QStringLiteral("Mapi Error: 8004010D.")) > fullReason,
                 qPrintable(diskFull.err));
        for (const TResult* r : {&readOnly, &diskFull})
            QVERIFY2(!r->err.contains(QStringLiteral("not a usable message store")), qPrintable(r->err));
    }
};

QTEST_GUILESS_MAIN(TestOrpaSyncCli)
#include "test_orpasync_cli.moc"
