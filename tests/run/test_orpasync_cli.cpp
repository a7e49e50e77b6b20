// The headless program as scripts use it: real processes, a throw-away home,
// settings and provider profile folder, real database and store files.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/contacts.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

namespace {

struct TResult {
    int exitCode = -1;
    QString out;
    QString err;
};

const QString kNoChange = QStringLiteral(
    "contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 deleted; conflicts 0 found, 0 written");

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
        contacts.Store(false);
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

    QTemporaryDir dir;

    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        e.insert(QStringLiteral("LOCALMAPI_PROFILE_DIR"), dir.filePath(QStringLiteral("profiles")));
        e.remove(QStringLiteral("ORPA_DB_PASSWORD"));
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return e;
    }

    TResult run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!input.isEmpty()) p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(240000)) p.kill();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    TResult orpaSync(const QStringList& args) { return run(testsupport::binDir() + QStringLiteral("/orpa-sync"), args); }
    TResult localmapi(const QStringList& args, const QByteArray& input = {}) {
        return run(testsupport::binDir() + QStringLiteral("/localmapi"), args, input);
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
    void initTestCase() {
        QVERIFY(dir.isValid());
        for (const char* sub : {"home", "config", "data", "profiles"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(sub)));
    }

    void demoRunsTwiceAndTheSecondChangesNothing() {
        const TResult first = orpaSync({QStringLiteral("demo")});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QString folder = dir.filePath(QStringLiteral("data/ORPA-Outlook Sync/demo"));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/demo.orpa")));
        QVERIFY(first.out.contains(QRegularExpression(
            QStringLiteral("contacts: Outlook [1-9]\\d* created, .*; ORPA [1-9]\\d* created"))));
        QVERIFY(!first.out.contains(kNoChange));

        const TResult second = orpaSync({QStringLiteral("demo")});
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY2(second.out.contains(kNoChange), qPrintable(second.out));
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

        const QStringList base = {QStringLiteral("sync"),      QStringLiteral("--db"),    db,
                                  QStringLiteral("--pst"),     pst,                       QStringLiteral("--kinds"),
                                  QStringLiteral("contacts"),  QStringLiteral("--conflicts"), QStringLiteral("skip")};
        const TResult first = orpaSync(base);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QVERIFY2(first.out.contains(QStringLiteral(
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

        const TResult noDatabase = orpaSync({QStringLiteral("sync"), QStringLiteral("--db"),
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

    // Ctrl+C in the middle of a first run: the run stops at its next check
    // point, says what it did so far and exits with 2.
    void interruptEndsWithTwoAndTheSummary() {
        const QString db = dir.filePath(QStringLiteral("interrupt/interrupt.orpa"));
        const QString pst = dir.filePath(QStringLiteral("interrupt/interrupt.pst"));
        QDir().mkpath(dir.filePath(QStringLiteral("interrupt")));
        const TResult store = localmapi({QStringLiteral("new-store"), pst});
        QVERIFY2(store.exitCode == 0, qPrintable(store.err));
        // Enough contacts to be written to Outlook that the run lasts seconds.
        const QString problem = createDatabaseWithContacts(db, 600, QStringLiteral("Interrupted"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"),
                {QStringLiteral("sync"), QStringLiteral("--db"), db, QStringLiteral("--pst"), pst,
                 QStringLiteral("--kinds"), QStringLiteral("contacts"), QStringLiteral("--conflicts"),
                 QStringLiteral("skip")});
        QVERIFY(p.waitForStarted(30000));
        // The progress lines on stderr tell when the contacts are being worked on.
        QByteArray progress;
        QElapsedTimer waited;
        waited.start();
        while (progress.count('\n') < 2 && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            p.waitForReadyRead(200);
            progress += p.readAllStandardError();
        }
        QTest::qWait(300);
        if (p.state() != QProcess::Running) {
            p.waitForFinished(10000);
            QSKIP("the run ended before it could be interrupted");
        }
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(progress + p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("^contacts: Outlook \\d+ created"),
                                                 QRegularExpression::MultilineOption)),
                 qPrintable(out + err));
        QVERIFY2(err.contains(QStringLiteral("cancelled")), qPrintable(err));
    }

    void wrongOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown direction") << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--direction", "up"};
        QTest::newRow("unknown kind") << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--kinds", "mail"};
        QTest::newRow("unknown conflict choice")
            << QStringList{"sync", "--db", "x.orpa", "--pst", "/x.pst", "--conflicts", "maybe"};
        QTest::newRow("password on the command line")
            << QStringList{"sync", "--db", "host:/x.orpa", "--user", "u", "--password", "secret", "--pst", "/x.pst"};
        QTest::newRow("store without profile") << QStringList{"sync", "--db", "x.orpa", "--store", "Mailbox"};
        QTest::newRow("server without user") << QStringList{"sync", "--db", "host:/x.orpa", "--pst", "/x.pst"};
    }
    void wrongOptionsAreRefused() {
        QFETCH(QStringList, args);
        const TResult r = orpaSync(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(QStringLiteral("orpa-sync sync:")));
        QVERIFY(!r.err.contains(QStringLiteral("secret")));
    }

    // Failures that used to come out as something else: each names what is
    // wrong, and the program exits with 3.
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
        const QStringList base = {QStringLiteral("sync"),      QStringLiteral("--db"),        db,
                                  QStringLiteral("--pst"),     pst,                           QStringLiteral("--kinds"),
                                  QStringLiteral("contacts"),  QStringLiteral("--conflicts"), QStringLiteral("skip")};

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
            const qsizetype reason = err.indexOf(QStringLiteral("the disk is full, the store file cannot grow: ") + pst);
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
                   ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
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

        if (readOnly.exitCode == kNoPrivateMounts || diskFull.exitCode == kNoPrivateMounts)
            QSKIP("this system allows no private mounts (CAP_SYS_ADMIN or user namespaces)");
        QCOMPARE(readOnly.exitCode, 3);
        const qsizetype readOnlyReason =
            readOnly.err.indexOf(QStringLiteral("the folder of the store file is read-only: ") + storeFolder);
        QVERIFY2(readOnlyReason >= 0, qPrintable(readOnly.err));
        QVERIFY2(readOnly.err.indexOf(QStringLiteral("Mapi Error: 80070005.")) > readOnlyReason,
                 qPrintable(readOnly.err));
        QCOMPARE(diskFull.exitCode, 3);
        const qsizetype fullReason =
            diskFull.err.indexOf(QStringLiteral("the disk is full, the store file cannot grow: ") + withFull[4]);
        QVERIFY2(fullReason >= 0, qPrintable(diskFull.err));
        QVERIFY2(diskFull.err.indexOf(QStringLiteral("Mapi Error: 8004010D.")) > fullReason,
                 qPrintable(diskFull.err));
        for (const TResult* r : {&readOnly, &diskFull})
            QVERIFY2(!r->err.contains(QStringLiteral("not a usable message store")), qPrintable(r->err));
    }
};

QTEST_GUILESS_MAIN(TestOrpaSyncCli)
#include "test_orpasync_cli.moc"
