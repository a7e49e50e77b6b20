// A PST file that Outlook wrote, read through the provider: its admin tool,
// runs of the headless program to ORPA and both ways, the copy into a store
// of ours, and damaged copies of it.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/contacts.h"
#include "model/contactvalues.h"
#include "model/repeatinfo.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "processsandbox.h"
#include "testfiles.h"
#include "util/datetime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using TResult = testsupport::TProcessResult;

// Every refusal on a write to the sample must carry this text on stderr. Both localmapi's refused
// writes and orpa-sync's refused runs are checked for it.
const QString kReadOnlyText = QStringLiteral("real Outlook PST file and can only be read");

// Reads the whole file and returns its SHA-256. It returns an empty array when the file cannot be
// opened. The tests compare hashes taken before and after to prove that not one byte changed.
QByteArray Sha(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Builds the exact summary line for a kind whose run changed nothing on either side. For example,
// NoChange("events") gives "events: Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, ...".
QString NoChange(const QString& kind) {
    return kind + QStringLiteral(": Outlook 0 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, 0 "
                                 "deleted; conflicts 0 found, 0 written");
}

} // namespace

// Each slot works on its own copy of the sample inside the sandbox folder. It drives the built
// localmapi and orpa-sync programs as separate processes and checks their exit codes, stdout and
// stderr.
class TestRealPst : public QObject {
    Q_OBJECT

    testsupport::TProcessSandbox dir;
    // Path of the sample, set once in initTestCase. Tests only copy from it and never pass it to a
    // program.
    QString sample;

    // Every child process goes through the sandbox with the program path, its arguments and the
    // bytes to feed on stdin.
    TResult run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        return dir.run(program, args, input);
    }
    TResult localmapi(const QStringList& args, const QByteArray& input = {}) {
        return run(testsupport::binDir() + QStringLiteral("/localmapi"), args, input);
    }
    TResult orpaSync(const QStringList& args) {
        return run(testsupport::binDir() + QStringLiteral("/orpa-sync"), args);
    }
    // Restricts runs to contacts and events and skips conflicts rather than answering them. Only
    // the direction differs between calls.
    static QStringList syncArgs(const QString& db, const QString& pst, const QString& direction) {
        return {QStringLiteral("sync"),
                QStringLiteral("--db"),
                db,
                QStringLiteral("--pst"),
                pst,
                QStringLiteral("--kinds"),
                QStringLiteral("contacts,events"),
                QStringLiteral("--direction"),
                direction,
                QStringLiteral("--conflicts"),
                QStringLiteral("skip")};
    }

    // A copy of the sample in a folder of its own, so no test sees another's
    // files; empty when the sample is not there.
    QString copyOfSample(const QString& folder) {
        QDir().mkpath(dir.filePath(folder));
        const QString copy = dir.filePath(folder + QStringLiteral("/sample.pst"));
        // QFile::copy does not overwrite an existing file, so a folder name used twice yields an
        // empty string and the caller's QVERIFY fails.
        return QFile::copy(sample, copy) ? copy : QString();
    }
    QString newDatabase(const QString& folder) {
        const QString db = dir.filePath(folder + QStringLiteral("/sync.orpa"));
        const TResult created = orpaSync({QStringLiteral("newdb"), db});
        // Empty when newdb exits with a nonzero code, which lets callers check the result with
        // isEmpty.
        return created.exitCode == 0 ? db : QString();
    }
    QStringList folderNames(const QString& pst) {
        QStringList names;
        // Keeps field 1 and everything from field 3 on of each tab-separated line, joined by '|'.
        // For example, "a\tIPF.Contact\tb\tContacts" becomes "IPF.Contact|Contacts". A folder with
        // an empty field 1 gives "|Inbox".
        for (const QString& line : localmapi({QStringLiteral("folders"), pst}).out.split(u'\n'))
            if (!line.isEmpty()) names << line.section(u'\t', 1, 1) + u'|' + line.section(u'\t', 3);
        return names;
    }
    // The user name parameter is set before Open is called.
    static void openLocal(TDB& database, const QString& path) {
        database.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        database.Open(path);
    }

    // What the sample's contact and appointment must look like in ORPA.
    void checkArrivedInORPA(const QString& db) {
        TDB database;
        openLocal(database, db);
        TContactList contacts(&database, false);
        contacts.LoadAll();
        // The file also holds a distribution list (see the admin test), so a count of one shows
        // that only the real contact became an ORPA contact.
        QCOMPARE(contacts.Count(), 1);
        TContact* contact = contacts.Get(0);
        constexpr int32_t fidEmail = 5;
        QCOMPARE(contact->GetFieldByID(fidFirstName), QStringLiteral("contact"));
        QCOMPARE(contact->GetFieldByID(fidLastName), QStringLiteral("1"));
        QCOMPARE(contact->GetFieldByID(fidEmail), QStringLiteral("contact1@rjohnson.id.au"));

        TTaskList events(&database);
        events.LoadAll();
        // The series' first event holds the rule.
        TTask* master = nullptr;
        // Several events can share the title. The loop picks the one with a loaded repeat start
        // date whose start day is 2 Aug 2016; if more than one matched, the last one would win.
        for (int i = 0; i < events.Count(); ++i) {
            TTask* event = events.Get(i);
            if (event->Title() != QStringLiteral("Test appointment")) continue;
            // The repeat info is loaded before its StartDate and Rule are read.
            event->RepeatInfo()->Load();
            if (event->RepeatInfo()->StartDate() != 0 && DateOf(event->StartTime()) == EncodeDate(2016, 8, 2))
                master = event;
        }
        QVERIFY(master);
        const TRepeatRule& rule = master->RepeatInfo()->Rule();
        QCOMPARE(rule.RepeatType, TRepeatType::rtWeekly);
        QCOMPARE(int(rule.WeekMask), 1 << 1); // Tuesday
        QCOMPARE(rule.RepeatEndType, TRepeatEndType::retNoEnd);
        QCOMPARE(rule.StartDate, EncodeDate(2016, 8, 2));
        // The zone is Pacific time, the test's own zone too.
        int hour = 0, minute = 0, second = 0, msec = 0;
        // Only hour and minute are compared, so seconds and milliseconds in the stored time do not
        // matter.
        DecodeTime(master->StartTime(), hour, minute, second, msec);
        QCOMPARE(QTime(hour, minute), QTime(8, 0));
        database.Close();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // ORPA_TESTDATA_DIR is a string literal macro, so the path is joined at compile time. A
        // missing sample fails the whole test case with the path in the message.
        sample = QStringLiteral(ORPA_TESTDATA_DIR "/outlook2013-sample.pst");
        QVERIFY2(QFileInfo::exists(sample),
                 qPrintable(QStringLiteral("the Outlook sample PST file is not there: ") + sample));
    }

    void adminToolListsAndDumpsTheFile() {
        const QString pst = copyOfSample(QStringLiteral("admin"));
        QVERIFY(!pst.isEmpty());
        const QStringList names = folderNames(pst);
        // Folders with an empty field 1 are expected as "|Name"; the others carry their class
        // before the bar.
        for (const char* expected :
             {"|Top of Personal Folders", "|Inbox", "|Deleted Items", "IPF.Appointment|Calendar",
              "IPF.Contact|Contacts", "IPF.Task|Tasks", "IPF.StickyNote|Notes"})
            QVERIFY2(names.contains(QLatin1String(expected)), qPrintable(names.join(u'\n')));

        const TResult items = localmapi({QStringLiteral("items"), pst, QStringLiteral("Contacts")});
        QCOMPARE(items.exitCode, 0);
        QVERIFY2(items.out.contains(QStringLiteral("\tIPM.Contact\t")), qPrintable(items.out));
        QVERIFY2(items.out.contains(QStringLiteral("\tIPM.DistList\t")), qPrintable(items.out));
        QString contactId;
        // If several contacts were listed, the last IPM.Contact line's first field would be the id
        // passed to dump.
        for (const QString& line : items.out.split(u'\n'))
            if (line.contains(QStringLiteral("\tIPM.Contact\t"))) contactId = line.section(u'\t', 0, 0);
        const TResult dump = localmapi({QStringLiteral("dump"), pst, contactId});
        QCOMPARE(dump.exitCode, 0);
        // The text before the tab is the property tag and after it the value. The Unicode subject
        // property must hold the contact's name.
        QVERIFY2(dump.out.contains(QStringLiteral("0x0037001F\tcontact name 1")), qPrintable(dump.out));
        // Named properties come back under their names, with the values the
        // file keeps: the first e-mail address of the contact.
        QVERIFY2(dump.out.contains(QStringLiteral("{00062004-0000-0000-C000-000000000046}:0x8083:PT_UNICODE\t"
                                                  "contact1@rjohnson.id.au")),
                 qPrintable(dump.out));
    }

    // Every write the admin tool can make is refused with the reason, and
    // the file keeps every byte.
    void writesAreRefused() {
        const QString pst = copyOfSample(QStringLiteral("writes"));
        QVERIFY(!pst.isEmpty());
        const QByteArray before = Sha(pst);
        // The first field of the first items line, whatever class that item has. The write
        // attempts below only need an existing id.
        const QString contactId =
            localmapi({QStringLiteral("items"), pst, QStringLiteral("Contacts")}).out.section(u'\t', 0, 0);
        // Each attempt pairs arguments with stdin. A put without an id creates an item, a put with
        // an id changes one, and delete and touch act on the id.
        const struct {
            QStringList args;
            QByteArray input;
        } writes[] = {
            {{QStringLiteral("put"), pst, QStringLiteral("Contacts")}, "0x001A001F=IPM.Contact\n"},
            {{QStringLiteral("put"), pst, QStringLiteral("Contacts"), contactId}, "0x3A06001F=Other\n"},
            {{QStringLiteral("delete"), pst, contactId}, {}},
            {{QStringLiteral("touch"), pst, contactId, QStringLiteral("2020-01-01T00:00:00Z")}, {}},
        };
        for (const auto& w : writes) {
            const TResult r = localmapi(w.args, w.input);
            // Each attempt must exit with code 1. On failure the message shows the command line
            // and stderr.
            QVERIFY2(r.exitCode == 1, qPrintable(w.args.join(u' ') + u'\n' + r.err));
            QVERIFY2(r.err.contains(kReadOnlyText), qPrintable(r.err));
        }
        // One hash compared after all four attempts shows that none of them changed the file.
        QCOMPARE(Sha(pst), before);
    }

    // To ORPA brings the items; a second run writes nothing; a run that
    // would write to the file stops before writing with exit code 3.
    void runsToORPAAndRefusesTheOthers() {
        const QString pst = copyOfSample(QStringLiteral("runs"));
        QVERIFY(!pst.isEmpty());
        const QByteArray before = Sha(pst);
        const QString db = newDatabase(QStringLiteral("runs"));
        QVERIFY(!db.isEmpty());

        // Only the to-orpa direction reads the sample without writing to it, and the first run
        // must create one ORPA contact.
        const TResult first = orpaSync(syncArgs(db, pst, QStringLiteral("to-orpa")));
        QVERIFY2(first.exitCode == 0, qPrintable(first.err + first.out));
        QVERIFY2(
            first.out.contains(QStringLiteral("contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 1 "
                                              "created")),
            qPrintable(first.out));
        checkArrivedInORPA(db);

        const TResult second = orpaSync(syncArgs(db, pst, QStringLiteral("to-orpa")));
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        for (const char* kind : {"contacts", "events"})
            QVERIFY2(second.out.contains(NoChange(QLatin1String(kind))), qPrintable(second.out));

        // Both directions that would write to the file must exit with 3. With no summary line and
        // no "Synchronizing" on stderr, the run stopped before any kind began.
        for (const char* direction : {"both", "to-outlook"}) {
            const TResult refused = orpaSync(syncArgs(db, pst, QLatin1String(direction)));
            QCOMPARE(refused.exitCode, 3);
            QVERIFY2(refused.err.contains(kReadOnlyText), qPrintable(refused.err));
            QVERIFY2(refused.err.contains(pst), qPrintable(refused.err));
            QVERIFY(!refused.out.contains(QStringLiteral("contacts:")));
            QVERIFY2(!refused.err.contains(QStringLiteral("Synchronizing")), qPrintable(refused.err));
        }
        QCOMPARE(Sha(pst), before);
    }

    // The copy is a store of ours with the file's folders and items: two-way
    // runs go on from it, and an idle one writes nothing.
    void importedCopyRunsBothWays() {
        const QString pst = copyOfSample(QStringLiteral("import"));
        QVERIFY(!pst.isEmpty());
        // import-pst takes the source first and the new store second; the store sits beside the
        // sample in the same folder.
        const QString store = dir.filePath(QStringLiteral("import/copy.pst"));
        const TResult imported = localmapi({QStringLiteral("import-pst"), pst, store});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        // The copy must list the same folder names and classes as the source, in the same order.
        QCOMPARE(folderNames(store), folderNames(pst));
        // Never over an existing file.
        const TResult again = localmapi({QStringLiteral("import-pst"), pst, store});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("exists already")), qPrintable(again.err));

        const QString db = newDatabase(QStringLiteral("import"));
        QVERIFY(!db.isEmpty());
        const TResult both = orpaSync(syncArgs(db, store, QStringLiteral("both")));
        QVERIFY2(both.exitCode == 0, qPrintable(both.err + both.out));
        checkArrivedInORPA(db);
        // The copy can be written: the run may have written the pairing.
        const TResult idle = orpaSync(syncArgs(db, store, QStringLiteral("both")));
        QVERIFY2(idle.exitCode == 0, qPrintable(idle.err));
        for (const char* kind : {"contacts", "events"})
            QVERIFY2(idle.out.contains(NoChange(QLatin1String(kind))), qPrintable(idle.out));
        // The same put that the sample refuses must succeed on the copy.
        const TResult put = localmapi({QStringLiteral("put"), store, QStringLiteral("Contacts")},
                                      "0x001A001F=IPM.Contact\n0x3A06001F=Grace\n");
        QVERIFY2(put.exitCode == 0, qPrintable(put.err));
    }

    // Damaged copies of the file: a clear error or what could still be
    // read, never a crash.
    void damagedFilesGiveAClearError_data() {
        // "damage" is "how:where". truncate keeps the first N bytes, or half the file. flip
        // inverts 8 bytes from offset N, and a negative N counts from the end. mustFail demands
        // exit code 1.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("header only") << "truncate:512" << true;
        QTest::newRow("cut in half") << "truncate:half" << false;
        QTest::newRow("signature") << "flip:0" << true;
        QTest::newRow("header index root") << "flip:200" << true;
        QTest::newRow("header crc") << "flip:4" << true;
        QTest::newRow("first node page") << "flip:17408" << false;
        QTest::newRow("last page") << "flip:-100" << false;
    }
    void damagedFilesGiveAClearError() {
        QFETCH(QString, damage);
        QFETCH(bool, mustFail);
        // qHash of the spec gives each row its own folder, because copyOfSample cannot overwrite
        // an earlier row's copy.
        const QString pst = copyOfSample(QStringLiteral("damaged-") + QString::number(qHash(damage)));
        QVERIFY(!pst.isEmpty());
        QFile f(pst);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QString how = damage.section(u':', 0, 0), where = damage.section(u':', 1);
        if (how == QStringLiteral("truncate")) {
            bytes.truncate(where == QStringLiteral("half") ? bytes.size() / 2 : where.toInt());
        } else {
            // For a file of S bytes, flip:-100 starts at S-100. The loop bound on bytes.size()
            // stops flips near the end from running past the data.
            const qsizetype at = where.toInt() < 0 ? bytes.size() + where.toInt() : where.toInt();
            for (qsizetype i = at; i < at + 8 && i < bytes.size(); ++i)
                bytes[i] = char(~bytes[i]);
        }
        // The file is emptied and rewritten from offset 0, because a truncated copy is shorter
        // than the original and a plain write over it would leave the old tail in place.
        QVERIFY(f.resize(0));
        f.seek(0);
        f.write(bytes);
        f.close();

        for (const QString& command : {QStringLiteral("folders"), QStringLiteral("import-pst")}) {
            QStringList args{command, pst};
            // import-pst also needs a target, placed beside the damaged file.
            if (command == QStringLiteral("import-pst")) args << pst + QStringLiteral(".copy");
            const TResult r = localmapi(args);
            // Any exit code other than 0 or 1, such as one from a crash, fails the row.
            QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.err));
            if (mustFail) QCOMPARE(r.exitCode, 1);
            if (r.exitCode == 1) {
                QVERIFY2(r.err.contains(QStringLiteral("PST file cannot be read")) ||
                             r.err.contains(QStringLiteral("not a usable message store")) ||
                             r.err.contains(QStringLiteral("not a real Outlook PST file")),
                         qPrintable(r.err));
                // A failed read must leave no copy behind. This is checked after each command, so
                // the folders command also confirms that no earlier import left one.
                QVERIFY(!QFileInfo::exists(pst + QStringLiteral(".copy")));
            }
        }
    }
};

// Runs the slots without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRealPst)
#include "test_realpst.moc"
