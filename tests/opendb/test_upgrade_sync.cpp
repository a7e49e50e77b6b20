#include "database/newdb.h"
#include "database/tdb.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "opendb/upgrade.h"
#include "processsandbox.h"
#include "testfiles.h"
#include "util/datetime.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace testsupport;

namespace {

// Every kind the sync program reports, in its output's naming; the third run checks a zero line
// for each.
const char* const kKinds[] = {"contacts", "events", "todos", "notes"};

using TResult = testsupport::TProcessResult;

// Sets the user name before Open is called, so each local session in the test connects the same
// way.
void openLocal(TDB& db, const QString& path) {
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(path);
}

} // namespace

// A database of the oldest schema the upgrade takes, upgraded by the
// headless program's own open and then synchronized both ways, every kind.
class TestUpgradeSync : public QObject {
    Q_OBJECT
    TProcessSandbox dir;

    // Runs a program from the build's binary directory inside the sandbox; the result carries exit
    // code, stdout and stderr.
    TResult run(const QString& program, const QStringList& args) {
        return dir.run(binDir() + u'/' + program, args);
    }

private Q_SLOTS:
    void oldestSchemaIsUpgradedAndSynchronized() {
        // Both files live in the sandbox directory, so the backup pattern checked later is
        // searched there.
        const QString db = dir.filePath(QStringLiteral("old.orpa"));
        const QString pst = dir.filePath(QStringLiteral("run.pst"));
        // The snapshot is picked by kOldestUpgradableVersion, so the test always starts at the
        // lowest version the upgrade takes.
        QFile snapshot(
            sourceDir() +
            QStringLiteral("/tests/data/schema-snapshots/schema%1.sql").arg(kOldestUpgradableVersion));
        QVERIFY(snapshot.open(QIODevice::ReadOnly));
        // The PST must exist before the first sync; a failing store creation stops the test with
        // the tool's stderr.
        const TResult store = run(QStringLiteral("localmapi"), {QStringLiteral("new-store"), pst});
        QVERIFY2(store.exitCode == 0, qPrintable(store.err));
        try {
            // Creates the database from the snapshot's SQL, with an empty password.
            CreateORPADatabase(db, QStringLiteral("SYSDBA"), QString(),
                               QString::fromLatin1(snapshot.readAll()));
            // A contact from before the upgrade crosses it.
            TDB database;
            openLocal(database, db);
            TContactList contacts(&database, false);
            // New contacts are stored under account 1.
            contacts.setDefaultidAccount(1);
            TContact* contact = contacts.AddNew();
            contact->SetFieldByID(fidFirstName, QStringLiteral("Ada"));
            contact->SetFieldByID(fidLastName, QStringLiteral("Lovelace"));
            contacts.Store();
            // Closed before the external program opens the same file.
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }

        const QStringList args = {QStringLiteral("sync"), QStringLiteral("--db"), db, QStringLiteral("--pst"),
                                  pst};
        // This run does the upgrade itself; only the contact exists yet, so exactly one Outlook
        // item is created.
        const TResult first = run(QStringLiteral("orpa-sync"), args);
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("contacts: Outlook 1 created")), qPrintable(first.out));
        // Exactly one backup named after the database's base name "old" shows the upgrade ran
        // once.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("old.backup_convert_*.orpa.bak")}).size(), 1);

        // The other kinds need what the upgrade brought (the per-user rows of
        // events are filled in by a trigger the old schema lacks).
        try {
            TDB database;
            openLocal(database, db);
            // The test expects the upgraded schema to report version 184.
            QCOMPARE(database.ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), 184);
            TTaskList events(&database);
            // Events go to the default calendar of account 1.
            events.setDefaultidCalendar(DefaultCalendarID(&database, 1));
            TTask* event = events.AddNew();
            event->setTitle(QStringLiteral("Dentist"));
            // Dates count in days: Today() + 1 plus the time of day gives tomorrow from 9:00 to
            // 10:00.
            event->setStartTime(Today() + 1 + EncodeTime(9, 0, 0));
            event->setEndTime(Today() + 1 + EncodeTime(10, 0, 0));
            events.Store();
            TToDoList todos(&database);
            todos.setDefaultidList(DefaultToDoListID(&database, 1));
            TToDo* todo = todos.AddNew();
            todo->setTitle(QStringLiteral("Renew passport"));
            // Due one week from today.
            todo->setDueDate(Today() + 7);
            todos.Store();
            TNoteList notes(&database);
            TNote* note = notes.AddNew();
            note->setTitle(QStringLiteral("Recipes"));
            // A note is stored with one tab holding its text.
            note->Tabs()->AddNew()->setText(QStringLiteral("Pancakes"));
            notes.Store();
            // Closed again so the second sync sees all three new items.
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }

        // The contact is already synchronized, so only the three new kinds are checked for one
        // Outlook creation each.
        const TResult second = run(QStringLiteral("orpa-sync"), args);
        QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
        for (const char* kind : {"events", "todos", "notes"})
            QVERIFY2(second.out.contains(QLatin1String(kind) + QStringLiteral(": Outlook 1 created")),
                     qPrintable(second.out));
        // Both sides agree now: a further run changes nothing of any kind.
        const TResult third = run(QStringLiteral("orpa-sync"), args);
        QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
        // Checks all four kinds, each with zero counts in both directions.
        for (const char* kind : kKinds)
            QVERIFY2(third.out.contains(
                         QLatin1String(kind) +
                         QStringLiteral(": Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, "
                                        "0 updated, 0 deleted")),
                     qPrintable(third.out));
    }
};

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestUpgradeSync)
#include "test_upgrade_sync.moc"
