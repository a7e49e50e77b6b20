// What keeps a headless run from losing data: the dry run that writes
// nothing and predicts the run, and the stop before a kind deletes many
// items. Real processes on real database and store files.

#include "database/newdb.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsqlfield.h"
#include "dbfixture.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/todo.h"
#include "processsandbox.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

using TResult = testsupport::TProcessResult;

const char* const kKinds[] = {"contacts", "events", "todos", "notes"};

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

void openLocal(TDB& database, const QString& path) {
    database.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    database.Open(path);
}

// Every row of every table that holds items, their settings or pairing rows,
// as text, table by table. Left out: what opening a database writes for
// itself (its connections, its parameters).
QStringList databaseRows(const QString& path) {
    TDB database;
    openLocal(database, path);
    QStringList tables;
    {
        TQuery list = database.ExecReadSQL(QStringLiteral(
            "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
            "AND RDB$VIEW_BLR IS NULL ORDER BY 1"));
        for (; !list->Eof(); list->Next())
            tables << list->Fields(0).asString();
    }
    QStringList rows;
    for (const QString& table : tables) {
        if (table == QLatin1String("CONNECTIONS") || table == QLatin1String("DBPARAMS")) continue;
        TQuery q = database.ExecReadSQL(QStringLiteral("SELECT * FROM %1").arg(table));
        QStringList tableRows;
        for (; !q->Eof(); q->Next()) {
            QStringList values;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const TSQLField f = q->Fields(i);
                if (f.isNull())
                    values << QStringLiteral("null");
                else if (f.sqlType() == 510 /* timestamp */)
                    values << QString::number(double(f.asDateTime()), 'g', 17);
                else if (f.sqlType() == 480 || f.sqlType() == 482 /* double, float */)
                    values << QString::number(f.asDouble(), 'g', 17);
                else if (f.sqlType() == 500 || f.sqlType() == 496 || f.sqlType() == 580 /* integers */)
                    values << QString::number(f.asInt64());
                else
                    values << QString::fromLatin1(f.asBytes().toHex());
            }
            tableRows << table + u':' + values.join(u'|');
        }
        // Row order is the engine's; the rows are what counts.
        tableRows.sort();
        rows << tableRows;
    }
    database.Close();
    return rows;
}

// The figures of the summary, one line per kind.
QStringList summaryLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split(u'\n'))
        for (const char* kind : kKinds)
            if (line.startsWith(QLatin1String(kind) + QStringLiteral(": Outlook "))) lines << line;
    return lines;
}

// The figure "N WHAT" of a kind's line for one side ("Outlook" or "ORPA").
int figure(const QString& line, const QString& side, const QString& what) {
    const QRegularExpression re(side + QStringLiteral(" (\\d+) created, (\\d+) updated, (\\d+) deleted"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch()) return -1;
    const int column = what == QLatin1String("create") ? 1 : what == QLatin1String("update") ? 2 : 3;
    return m.captured(column).toInt();
}

} // namespace

class TestSyncSafetyCli : public QObject {
    Q_OBJECT

    testsupport::TProcessSandbox dir;

    TResult run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        return dir.run(program, args, input);
    }
    TResult orpaSync(const QStringList& args) {
        return run(testsupport::binDir() + QStringLiteral("/orpa-sync"), args);
    }
    TResult localmapi(const QStringList& args, const QByteArray& input = {}) {
        return run(testsupport::binDir() + QStringLiteral("/localmapi"), args, input);
    }

    QStringList outlookIDs(const QString& pst, const QString& folder) {
        QStringList ids;
        for (const QString& line : localmapi({QStringLiteral("items"), pst, folder}).out.split(u'\n'))
            if (!line.isEmpty()) ids << line.section(u'\t', 0, 0);
        return ids;
    }
    void putContacts(const QString& pst, int count, const QString& lastName) {
        QByteArray input;
        for (int i = 0; i < count; ++i) {
            const QByteArray props = "0x001A001F=IPM.Contact\n0x3A06001F=Person" + QByteArray::number(i) +
                                     "\n0x3A11001F=" + lastName.toUtf8() + "\n";
            QCOMPARE(localmapi({QStringLiteral("put"), pst, QStringLiteral("Contacts")}, props).exitCode, 0);
        }
    }
    // A new database with count contacts "PersonN lastName", and an empty store.
    void makePair(const QString& name, int contacts, const QString& lastName, QString& db, QString& pst) {
        QDir().mkpath(dir.filePath(name));
        db = dir.filePath(name + QStringLiteral("/run.orpa"));
        pst = dir.filePath(name + QStringLiteral("/run.pst"));
        QCOMPARE(localmapi({QStringLiteral("new-store"), pst}).exitCode, 0);
        try {
            CreateORPADatabase(db, QStringLiteral("SYSDBA"), QString());
            TDB database;
            openLocal(database, db);
            TContactList list(&database, false);
            list.setDefaultidAccount(1);
            for (int i = 0; i < contacts; ++i) {
                TContact* c = list.AddNew();
                c->SetFieldByID(fidFirstName, QStringLiteral("Person%1").arg(i));
                c->SetFieldByID(fidLastName, lastName);
            }
            list.Store();
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }
    // The entry id of the store folder's item with that subject; empty if none.
    QString outlookIDOf(const QString& pst, const QString& folder, const QString& subject) {
        for (const QString& id : outlookIDs(pst, folder)) {
            const TResult r = localmapi({QStringLiteral("dump"), pst, id});
            if (r.out.split(u'\n').contains(QStringLiteral("0x0037001F\t") + subject)) return id;
        }
        return {};
    }
    int outlookCount(const QString& pst, const QString& folder) {
        return int(outlookIDs(pst, folder).size());
    }
    int liveContacts(const QString& db) {
        TDB database;
        openLocal(database, db);
        const int n = database.ReadFieldAsInteger(
            QStringLiteral("SELECT COUNT(*) FROM CONTACTS WHERE DELETED IS NULL"));
        database.Close();
        return n;
    }
    static QStringList args(const QString& db, const QString& pst, const QStringList& more) {
        return QStringList{QStringLiteral("sync"),
                           QStringLiteral("--db"),
                           db,
                           QStringLiteral("--pst"),
                           pst,
                           QStringLiteral("--conflicts"),
                           QStringLiteral("skip"),
                           QStringLiteral("-q")} +
               more;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The demo's samples before their first run, and again after changes
    // on both sides: the dry run prints the figures the run then reports,
    // one listed item per counted change, and leaves the store file and
    // every item, pairing row and setting as they were.
    void dryRunPredictsTheRunAndWritesNothing() {
        const QString folder = dir.filePath(QStringLiteral("dry"));
        const TResult demo = orpaSync({QStringLiteral("demo"), QStringLiteral("--no-sync"), folder});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        const QString db = folder + QStringLiteral("/demo.orpa");
        const QString pst = folder + QStringLiteral("/demo-outlook.pst");
        const QStringList all =
            args(db, pst, {QStringLiteral("--kinds"), QStringLiteral("contacts,events,todos,notes")});

        for (int round = 0; round < 2; ++round) {
            const QByteArray storeBefore = fileHash(pst);
            QStringList rowsBefore;
            DB_TRY(rowsBefore = databaseRows(db));
            const TResult dry =
                orpaSync(all + QStringList{QStringLiteral("--dry-run"), QStringLiteral("--verbose")});
            QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
            QVERIFY(dry.err.contains(QStringLiteral("dry run")));
            QCOMPARE(fileHash(pst), storeBefore);
            QStringList rowsAfter;
            DB_TRY(rowsAfter = databaseRows(db));
            QCOMPARE(rowsAfter, rowsBefore);

            // One tab-separated line per counted change.
            const QStringList figures = summaryLines(dry.out);
            QCOMPARE(figures.size(), 4);
            QStringList listed = dry.out.split(u'\n').filter(QStringLiteral("\t"));
            for (const QString& line : figures) {
                const QString kind = line.section(u':', 0, 0);
                for (const char* side : {"Outlook", "ORPA"})
                    for (const char* action : {"create", "update", "delete"}) {
                        const QString prefix = QStringLiteral("%1\t%2\t%3\t")
                                                   .arg(kind, QLatin1String(side), QLatin1String(action));
                        const int count =
                            int(std::count_if(listed.begin(), listed.end(),
                                              [&](const QString& l) { return l.startsWith(prefix); }));
                        QCOMPARE(count, figure(line, QLatin1String(side), QLatin1String(action)));
                    }
            }

            const TResult real = orpaSync(all);
            QVERIFY2(real.exitCode == 0, qPrintable(real.err));
            QCOMPARE(summaryLines(real.out), figures);
            if (round == 1) break;

            // Changes on both sides for the second round: an Outlook contact
            // deleted, one added, and an ORPA contact deleted to the trash.
            const QStringList contacts = outlookIDs(pst, QStringLiteral("Contacts"));
            QVERIFY(contacts.size() >= 2);
            QCOMPARE(localmapi({QStringLiteral("delete"), pst, contacts.first()}).exitCode, 0);
            putContacts(pst, 1, QStringLiteral("Newcomer"));
            try {
                TDB database;
                openLocal(database, db);
                TContactList list(&database, false);
                list.LoadAccount(1);
                QVERIFY(list.Count() >= 2);
                list.DeleteItem(list.Get(list.Count() - 1), true);
                database.Close();
            } catch (const EORPAError& e) {
                QFAIL(qPrintable(e.message()));
            }
        }
    }

    // A contact changed on both sides after a run, Outlook's change the
    // later one: the dry run with the answer given in advance counts and
    // lists what that answer writes, and the run then reports the same
    // figures; with "ask" (not asked in a dry run) and "skip" nothing is
    // written and the conflict is counted as found.
    void dryRunPredictsConflictAnswers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("writtenTo"); // side of the update, or empty
        QTest::newRow("newer") << QStringLiteral("newer") << QStringLiteral("ORPA");
        QTest::newRow("orpa") << QStringLiteral("orpa") << QStringLiteral("Outlook");
        QTest::newRow("outlook") << QStringLiteral("outlook") << QStringLiteral("ORPA");
        QTest::newRow("skip") << QStringLiteral("skip") << QString();
        QTest::newRow("ask") << QStringLiteral("ask") << QString();
    }
    void dryRunPredictsConflictAnswers() {
        QFETCH(QString, answer);
        QFETCH(QString, writtenTo);
        QString db, pst;
        makePair(QStringLiteral("answer-") + answer, 1, QStringLiteral("Both"), db, pst);
        const QStringList first = args(db, pst, {QStringLiteral("--kinds"), QStringLiteral("contacts")});
        QCOMPARE(orpaSync(first).exitCode, 0);

        try {
            TDB database;
            openLocal(database, db);
            TContactList list(&database, false);
            list.LoadAccount(1);
            list.Get(0)->SetFieldByID(fidLastName, QStringLiteral("InORPA"));
            list.Store();
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        const QStringList ids = outlookIDs(pst, QStringLiteral("Contacts"));
        QCOMPARE(ids.size(), 1);
        const QString entryID = ids.first();
        QCOMPARE(localmapi({QStringLiteral("put"), pst, QStringLiteral("Contacts"), entryID},
                           "0x3A11001F=InOutlook\n")
                     .exitCode,
                 0);
        const QString later =
            QDateTime::currentDateTimeUtc().addSecs(3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        const TResult touched = localmapi({QStringLiteral("touch"), pst, entryID, later});
        QVERIFY2(touched.exitCode == 0, qPrintable(later + u' ' + touched.err));

        const QStringList withAnswer = QStringList{QStringLiteral("sync"),
                                                   QStringLiteral("--db"),
                                                   db,
                                                   QStringLiteral("--pst"),
                                                   pst,
                                                   QStringLiteral("--kinds"),
                                                   QStringLiteral("contacts"),
                                                   QStringLiteral("--conflicts"),
                                                   answer,
                                                   QStringLiteral("-q")};
        const QByteArray storeBefore = fileHash(pst);
        const TResult dry =
            orpaSync(withAnswer + QStringList{QStringLiteral("--dry-run"), QStringLiteral("--verbose")});
        QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
        QCOMPARE(fileHash(pst), storeBefore);
        const QStringList figures = summaryLines(dry.out);
        QCOMPARE(figures.size(), 1);
        const QStringList listed = dry.out.split(u'\n').filter(QStringLiteral("\t"));
        if (writtenTo.isEmpty()) {
            QCOMPARE(figure(figures[0], QStringLiteral("ORPA"), QStringLiteral("update")), 0);
            QCOMPARE(figure(figures[0], QStringLiteral("Outlook"), QStringLiteral("update")), 0);
            QCOMPARE(listed.size(), 1);
            QVERIFY2(listed[0].startsWith(QStringLiteral("contacts\tORPA\tconflict\t")),
                     qPrintable(listed[0]));
        } else {
            QCOMPARE(figure(figures[0], writtenTo, QStringLiteral("update")), 1);
            QCOMPARE(listed,
                     QStringList{QStringLiteral("contacts\t%1\tupdate\tPerson0 InORPA").arg(writtenTo)});
        }

        // "ask" has nobody to answer here: the run then skips as well.
        const TResult real = orpaSync(withAnswer);
        QVERIFY2(real.exitCode == 0, qPrintable(real.err));
        QCOMPARE(summaryLines(real.out), figures);
    }

    // A kind that would delete many items stops before it writes, with exit
    // code 4 and the option that lets it through; few deletions pass.
    void manyDeletionsStopTheRun() {
        QString db, pst;

        // A folder emptied after 200 contacts were paired.
        makePair(QStringLiteral("emptied"), 200, QStringLiteral("Paired"), db, pst);
        const QStringList contactsOnly{QStringLiteral("--kinds"), QStringLiteral("contacts")};
        QCOMPARE(orpaSync(args(db, pst, contactsOnly)).exitCode, 0);
        for (const QString& id : outlookIDs(pst, QStringLiteral("Contacts")))
            QCOMPARE(localmapi({QStringLiteral("delete"), pst, id}).exitCode, 0);
        {
            const QByteArray storeBefore = fileHash(pst);
            QStringList rowsBefore;
            DB_TRY(rowsBefore = databaseRows(db));
            const TResult stopped = orpaSync(args(db, pst, contactsOnly));
            QCOMPARE(stopped.exitCode, 4);
            QVERIFY2(stopped.err.contains(QStringLiteral("--allow-mass-delete")), qPrintable(stopped.err));
            QVERIFY2(stopped.err.contains(QStringLiteral("delete 0 of 0 items in Outlook and 200 of 200")),
                     qPrintable(stopped.err));
            QCOMPARE(fileHash(pst), storeBefore);
            QStringList rowsAfter;
            DB_TRY(rowsAfter = databaseRows(db));
            QCOMPARE(rowsAfter, rowsBefore);
            const TResult allowed =
                orpaSync(args(db, pst, contactsOnly + QStringList{QStringLiteral("--allow-mass-delete")}));
            QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.err));
            QVERIFY2(allowed.out.contains(QStringLiteral("ORPA 0 created, 0 updated, 200 deleted")),
                     qPrintable(allowed.out));
            DB_TRY(QCOMPARE(liveContacts(db), 0));
        }

        // A one-way run into a store never synchronized with this database.
        makePair(QStringLiteral("stranger"), 3, QStringLiteral("Mine"), db, pst);
        putContacts(pst, 20, QStringLiteral("Theirs"));
        const QStringList toOutlook{QStringLiteral("--kinds"), QStringLiteral("contacts"),
                                    QStringLiteral("--direction"), QStringLiteral("to-outlook")};
        {
            const QByteArray storeBefore = fileHash(pst);
            const TResult stopped = orpaSync(args(db, pst, toOutlook));
            QCOMPARE(stopped.exitCode, 4);
            QVERIFY2(stopped.err.contains(QStringLiteral("delete 20 of 20 items in Outlook")),
                     qPrintable(stopped.err));
            QCOMPARE(fileHash(pst), storeBefore);
            const TResult allowed =
                orpaSync(args(db, pst, toOutlook + QStringList{QStringLiteral("--allow-mass-delete")}));
            QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.err));
            QCOMPARE(outlookIDs(pst, QStringLiteral("Contacts")).size(), 3);
        }

        // 5 of 100 deleted in Outlook: carried over without a word.
        makePair(QStringLiteral("few"), 100, QStringLiteral("Many"), db, pst);
        QCOMPARE(orpaSync(args(db, pst, contactsOnly)).exitCode, 0);
        const QStringList ids = outlookIDs(pst, QStringLiteral("Contacts"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(localmapi({QStringLiteral("delete"), pst, ids[i]}).exitCode, 0);
        const TResult few = orpaSync(args(db, pst, contactsOnly));
        QVERIFY2(few.exitCode == 0, qPrintable(few.err));
        DB_TRY(QCOMPARE(liveContacts(db), 95));
    }

    // The dry run takes the guard's decision for each kind as the run would
    // and ends as it would (exit code 4), naming every kind it would stop
    // and the option that lets it through; with that option it predicts
    // the run that deletes.
    void dryRunStopsWhereTheRunWould() {
        const QString folder = dir.filePath(QStringLiteral("dry-guard"));
        const TResult demo = orpaSync({QStringLiteral("demo"), QStringLiteral("--no-sync"), folder});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        const QString db = folder + QStringLiteral("/demo.orpa");
        const QString pst = folder + QStringLiteral("/demo-outlook.pst");
        const QStringList all =
            args(db, pst, {QStringLiteral("--kinds"), QStringLiteral("contacts,events,todos,notes")});
        const TResult first = orpaSync(all);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        for (const char* f : {"Tasks", "Notes"})
            for (const QString& id : outlookIDs(pst, QLatin1String(f)))
                QCOMPARE(localmapi({QStringLiteral("delete"), pst, id}).exitCode, 0);

        const QByteArray storeBefore = fileHash(pst);
        QStringList rowsBefore;
        DB_TRY(rowsBefore = databaseRows(db));
        const TResult dry = orpaSync(all + QStringList{QStringLiteral("--dry-run")});
        QVERIFY2(dry.exitCode == 4, qPrintable(dry.out + dry.err));
        for (const char* kind : {"todos", "notes"})
            QVERIFY2(dry.err.contains(QStringLiteral("the run would stop before %1: it would delete 0 of 0 "
                                                     "items in Outlook")
                                          .arg(QLatin1String(kind))),
                     qPrintable(dry.err));
        QCOMPARE(dry.err.count(QStringLiteral("--allow-mass-delete")), 2);
        QVERIFY2(!dry.err.contains(QStringLiteral("before contacts")) &&
                     !dry.err.contains(QStringLiteral("before events")),
                 qPrintable(dry.err));
        QCOMPARE(fileHash(pst), storeBefore);
        QStringList rowsAfter;
        DB_TRY(rowsAfter = databaseRows(db));
        QCOMPARE(rowsAfter, rowsBefore);

        const TResult real = orpaSync(all);
        QCOMPARE(real.exitCode, 4);
        QVERIFY2(real.err.contains(QStringLiteral("stopped before todos")), qPrintable(real.err));

        const QStringList allowed = all + QStringList{QStringLiteral("--allow-mass-delete")};
        const TResult dryAllowed = orpaSync(allowed + QStringList{QStringLiteral("--dry-run")});
        QVERIFY2(dryAllowed.exitCode == 0, qPrintable(dryAllowed.err));
        QVERIFY2(!dryAllowed.err.contains(QStringLiteral("would stop")), qPrintable(dryAllowed.err));
        const TResult realAllowed = orpaSync(allowed);
        QVERIFY2(realAllowed.exitCode == 0, qPrintable(realAllowed.err));
        QCOMPARE(summaryLines(realAllowed.out), summaryLines(dryAllowed.out));
        QCOMPARE(summaryLines(dry.out), summaryLines(dryAllowed.out));
    }

    // A parent to-do or note deleted in Outlook goes to the ORPA trash with
    // its child; the child's Outlook item goes in the same run and is
    // counted, and the dry run lists it.
    void deletedParentTakesItsChildsPartner() {
        QString db, pst;
        makePair(QStringLiteral("tree"), 0, QString(), db, pst);
        try {
            TDB database;
            openLocal(database, db);
            TToDoList todos(&database);
            todos.setDefaultidList(DefaultToDoListID(&database, 1));
            TToDo* parent = todos.AddNew();
            parent->setTitle(QStringLiteral("Move house"));
            todos.Store();
            TToDo* child = todos.AddNew();
            child->setTitle(QStringLiteral("Order boxes"));
            child->setidParent(parent->idItem());
            todos.Store();
            TNoteList notes(&database);
            notes.setDefaultidAccount(1);
            TNote* top = notes.AddNew();
            top->setTitle(QStringLiteral("Garden"));
            notes.Store();
            TNote* below = notes.AddNew();
            below->setTitle(QStringLiteral("Seeds"));
            below->setidParent(top->idItem());
            notes.Store();
            database.Close();
        } catch (const EORPAError& e) {
            QFAIL(qPrintable(e.message()));
        }
        const QStringList kinds = args(db, pst, {QStringLiteral("--kinds"), QStringLiteral("todos,notes")});
        const TResult first = orpaSync(kinds);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(outlookCount(pst, QStringLiteral("Tasks")), 2);
        QCOMPARE(outlookCount(pst, QStringLiteral("Notes")), 2);
        const QString task = outlookIDOf(pst, QStringLiteral("Tasks"), QStringLiteral("Move house"));
        const QString note = outlookIDOf(pst, QStringLiteral("Notes"), QStringLiteral("Garden"));
        QVERIFY(!task.isEmpty() && !note.isEmpty());
        QCOMPARE(localmapi({QStringLiteral("delete"), pst, task}).exitCode, 0);
        QCOMPARE(localmapi({QStringLiteral("delete"), pst, note}).exitCode, 0);

        const TResult dry = orpaSync(kinds + QStringList{QStringLiteral("--dry-run"), QStringLiteral("-v")});
        QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
        QStringList listed = dry.out.split(u'\n').filter(QStringLiteral("\t"));
        listed.sort();
        QCOMPARE(listed, (QStringList{QStringLiteral("notes\tORPA\tdelete\tGarden"),
                                      QStringLiteral("notes\tOutlook\tdelete\tSeeds"),
                                      QStringLiteral("todos\tORPA\tdelete\tMove house"),
                                      QStringLiteral("todos\tOutlook\tdelete\tOrder boxes")}));

        const TResult real = orpaSync(kinds);
        QVERIFY2(real.exitCode == 0, qPrintable(real.err));
        const QStringList figures = summaryLines(real.out);
        QCOMPARE(figures, summaryLines(dry.out));
        QCOMPARE(figures.size(), 2);
        for (const QString& line : figures) {
            QCOMPARE(figure(line, QStringLiteral("Outlook"), QStringLiteral("delete")), 1);
            QCOMPARE(figure(line, QStringLiteral("ORPA"), QStringLiteral("delete")), 1);
        }
        QCOMPARE(outlookCount(pst, QStringLiteral("Tasks")), 0);
        QCOMPARE(outlookCount(pst, QStringLiteral("Notes")), 0);
    }

    // A run cancelled while a kind writes: the items that kind made in ORPA
    // were rolled back and are counted neither in the summary nor in the
    // run log; what reached Outlook is.
    void cancelledRunCountsWhatStayed() {
        QString db, pst;
        // Three contacts only in Outlook (phase 3 makes them in ORPA, items
        // 1 to 3), three only in ORPA (phase 4 writes them to Outlook, items
        // 4 to 6); the run is cancelled after item 5.
        makePair(QStringLiteral("cancelled"), 3, QStringLiteral("InORPA"), db, pst);
        putContacts(pst, 3, QStringLiteral("InOutlook"));
        QProcessEnvironment env = dir.environment();
        env.insert(QStringLiteral("ORPA_SYNC_CANCEL_AFTER"), QStringLiteral("5"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(testsupport::binDir() + QStringLiteral("/orpa-sync"),
                args(db, pst, {QStringLiteral("--kinds"), QStringLiteral("contacts")}));
        QVERIFY(p.waitForFinished(240000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == 2, qPrintable(out + err));
        const QString done =
            QStringLiteral("contacts: Outlook 2 created, 0 updated, 0 deleted; ORPA 0 created, 0 updated, "
                           "0 deleted");
        QVERIFY2(out.contains(done), qPrintable(out));
        DB_TRY(QCOMPARE(liveContacts(db), 3));
        QCOMPARE(outlookCount(pst, QStringLiteral("Contacts")), 5);
        QFile log(dir.filePath(QStringLiteral("config/ORPA-Outlook Sync/runs.log")));
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().contains(done + QStringLiteral("; conflicts 0 found, 0 written; cancelled")),
                 qPrintable(lines.last()));
    }

    // The kinds before the stopped one keep their writes; the stopped one
    // and those after it are not touched. A folder emptied while its pairing
    // rows remain stops its kind even when it held a single item.
    void theRunStopsAtTheKind() {
        QString db, pst;
        makePair(QStringLiteral("order"), 1, QStringLiteral("Solo"), db, pst);
        // A note on each side, paired by the first run with the contact.
        const QStringList kinds{QStringLiteral("--kinds"), QStringLiteral("contacts,notes")};
        QCOMPARE(localmapi({QStringLiteral("put"), pst, QStringLiteral("Notes")},
                           "0x001A001F=IPM.StickyNote\n0x1000001F=Shopping\n")
                     .exitCode,
                 0);
        const TResult first = orpaSync(args(db, pst, kinds));
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        for (const QString& id : outlookIDs(pst, QStringLiteral("Notes")))
            QCOMPARE(localmapi({QStringLiteral("delete"), pst, id}).exitCode, 0);
        putContacts(pst, 1, QStringLiteral("Later"));

        const TResult stopped = orpaSync(args(db, pst, kinds));
        QCOMPARE(stopped.exitCode, 4);
        QVERIFY2(
            stopped.out.contains(QStringLiteral("contacts: Outlook 0 created, 0 updated, 0 deleted; ORPA 1 "
                                                "created")),
            qPrintable(stopped.out));
        QVERIFY2(!stopped.out.contains(QStringLiteral("notes:")), qPrintable(stopped.out));
        QVERIFY2(stopped.err.contains(QStringLiteral("before notes")), qPrintable(stopped.err));
        DB_TRY(QCOMPARE(liveContacts(db), 2));
    }
};

QTEST_GUILESS_MAIN(TestSyncSafetyCli)
#include "test_sync_safety_cli.moc"
