/*
 * Exercises TDB on a temporary database from the fixture: parsing of database names, single-value
 * reads, the read and write statement pools, transaction slots and the TWriteTransaction guard,
 * the script and batch runners, text and blob round trips, error reporting, and closing and
 * reopening. initTestCase creates table T1 with rows ID 1 to 9 once, and every later slot shares
 * it. Tests that mark rows in N or S either reset them or use IDs and values that later checks do
 * not count. QtTest runs the slots in the order they are declared.
 */
#include "database/edberror.h"
#include "database/edblogicerror.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"

#include <QFile>
#include <algorithm>
#include <optional>

// Behaviour of the connection, pools, transactions and script runner, on the
// embedded engine.
class TestTDB : public QObject {
    Q_OBJECT
    std::unique_ptr<TTempDatabase> FDB;

    // Valid only after initTestCase has created FDB.
    TDB& db() { return *FDB->db; }
    // Reads the first column of the first row; as oneValueReadsWithoutRow shows, that gives 0 when
    // the query finds no row.
    int count(const QString& sql) { return db().ReadFieldAsInteger(sql); }

private Q_SLOTS:
    void initTestCase() {
        try {
            FDB = std::make_unique<TTempDatabase>();
            // The script's own COMMIT ends the transaction after the CREATE TABLE before the
            // inserts run. Passing false makes a failing statement raise EDBError, as
            // noShowErrorSkipsFailingStatement shows, so a broken set-up reaches the QFAIL below.
            db().ExecSQLStrings(
                1,
                QStringLiteral(
                    "CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(100), B BLOB SUB_TYPE 0, "
                    "X BLOB SUB_TYPE 1, D TIMESTAMP, N BIGINT);COMMIT;"
                    "insert into T1 (ID) values(1);insert into T1 (ID) values(2);insert into T1 (ID) "
                    "values(3);"
                    "insert into T1 (ID) values(4);insert into T1 (ID) values(5);insert into T1 (ID) "
                    "values(6);"
                    "insert into T1 (ID) values(7);insert into T1 (ID) values(8);insert into T1 (ID) "
                    "values(9)"),
                false);
        } catch (const EDBError& e) {
            // A failure in initTestCase stops the whole class, so no test runs against a
            // half-built table.
            QFAIL(qPrintable(e.message()));
        }
    }

    // Each row gives an input name, its normalized form, and the server and path that the
    // normalized form splits into. The UNC row shows the rewrite: the first component becomes the
    // server and the second becomes a drive letter with a colon, so \\host\d\data\pim.orpa turns
    // into host:d:\data\pim.orpa. A lone drive letter such as C: is not taken as a server even
    // though a colon follows it.
    void nameForms_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::newRow("unc") << "\\\\host\\d\\data\\pim.orpa"
                             << "host:d:\\data\\pim.orpa"
                             << "host"
                             << "d:\\data\\pim.orpa";
        QTest::newRow("server drive") << "host:c:\\db\\pim.orpa"
                                      << "host:c:\\db\\pim.orpa"
                                      << "host"
                                      << "c:\\db\\pim.orpa";
        QTest::newRow("drive") << "C:\\x\\pim.orpa"
                               << "C:\\x\\pim.orpa"
                               << ""
                               << "C:\\x\\pim.orpa";
        QTest::newRow("posix") << "/data/pim.orpa"
                               << "/data/pim.orpa"
                               << ""
                               << "/data/pim.orpa";
        QTest::newRow("server posix") << "127.0.0.1:/var/db/pim.orpa"
                                      << "127.0.0.1:/var/db/pim.orpa"
                                      << "127.0.0.1"
                                      << "/var/db/pim.orpa";
    }
    void nameForms() {
        QFETCH(QString, name);
        QFETCH(QString, normalized);
        QFETCH(QString, server);
        QFETCH(QString, path);
        // ServerPart and PathPart are fed the normalized name, not the raw one, so the UNC row
        // splits at host:.
        QCOMPARE(TDB::NormalizeDatabaseName(name), normalized);
        QCOMPARE(TDB::ServerPart(normalized), server);
        QCOMPARE(TDB::PathPart(normalized), path);
    }
    // A relative name is resolved against the process's current directory, not kept as given.
    void relativeNameBecomesAbsolute() {
        QCOMPARE(TDB::NormalizeDatabaseName(QStringLiteral("x/pim.orpa")),
                 QDir::current().absoluteFilePath(QStringLiteral("x/pim.orpa")));
    }

    // When no row matches, the plain integer reads give 0, the parameterised ones give -1, a
    // string read gives a null QString and a date read gives 0.0. The final read with ID 7 shows
    // that the parameter really binds to :P0.
    void oneValueReadsWithoutRow() {
        DB_TRY({
            const QString none = QStringLiteral("select ID from T1 where ID=-5");
            const QString byParam = QStringLiteral("select ID from T1 where ID=:P0");
            QCOMPARE(db().ReadFieldAsInteger(none), 0);
            QCOMPARE(db().ReadFieldAsInteger(byParam, -5), -1);
            QCOMPARE(db().ReadFieldAsInt64(none), int64_t(0));
            QCOMPARE(db().ReadFieldAsInt64(byParam, -5), int64_t(-1));
            QCOMPARE(db().ReadFieldAsString(QStringLiteral("select S from T1 where ID=-5")), QString());
            QCOMPARE(db().ReadFieldAsString(QStringLiteral("select S from T1 where ID=:P0"), -5), QString());
            QCOMPARE(db().ReadFieldAsDateTime(QStringLiteral("select D from T1 where ID=-5")), 0.0);
            QCOMPARE(db().ReadFieldAsInteger(byParam, 7), 7);
        });
    }

    // More nested read loops than the read pool has statements: every loop
    // keeps its own cursor and reads to its end.
    void nestedReadsOutnumberingPool() {
        // Nine cursors are open at once against a pool that starts with eight. After sorting,
        // adjacent_find shows that all nine TSQL pointers differ, so the pool grew rather than
        // handing a live cursor to a second query. Loop i (counting from 0) starts at ID i+1; for
        // example, loop 8 should see only [9].
        DB_TRY({
            constexpr int Loops = 9; // the read pool starts with 8
            std::vector<TQuery> open;
            std::vector<TSQL*> statements;
            for (int i = 1; i <= Loops; ++i) {
                // Keeping each TQuery in open holds its statement for the whole test, so none can
                // go back to the pool.
                open.push_back(
                    db().ExecReadSQL(QStringLiteral("select ID from T1 where ID>=%1 order by ID").arg(i)));
                QVERIFY(open.back()->Open());
                // Raw pointers are kept only to compare identities; the TQuery objects in open
                // keep the statements alive.
                statements.push_back(open.back().get());
            }
            std::sort(statements.begin(), statements.end());
            QVERIFY(std::adjacent_find(statements.begin(), statements.end()) == statements.end());
            // Round by round, the way nested loops interleave their fetches.
            std::vector<QList<int>> seen(Loops);
            for (bool more = true; more;) {
                // more stays true while any cursor advanced in a round, so the loop ends after the
                // first round in which every cursor is at Eof.
                more = false;
                for (int i = 0; i < Loops; ++i) {
                    if (open[i]->Eof()) continue;
                    seen[i] << open[i]->Fields(0).asInteger();
                    open[i]->Next();
                    more = true;
                }
            }
            for (int i = 0; i < Loops; ++i) {
                // For i=2 the expected list is 3 to 9, because the query used ID>=3.
                QList<int> expected;
                for (int id = i + 1; id <= 9; ++id)
                    expected << id;
                QCOMPARE(seen[i], expected);
            }
        });
    }

    // Held write statements keep their own texts however many there are;
    // an identical text goes to a statement nobody holds.
    void heldWriteStatementsKeepTheirTexts() {
        // Nine write statements on slot 1 are held at once, past the pool's starting size of
        // eight. same has exactly held[0]'s text, but held[0] is still held, so it must get a
        // different statement. same is released before the loop. Each held statement must then
        // still carry its own text and update exactly its row. The closing ExecWriteSQL runs after
        // the guard has committed, and it commits the reset on its own.
        DB_TRY({
            constexpr int Held = 9; // the write pool of slot 1 starts with 8
            TWriteTransaction transaction(db());
            std::vector<TQuery> held;
            for (int i = 1; i <= Held; ++i)
                held.push_back(
                    db().PrepareWriteSQL(1, QStringLiteral("update T1 set S='held %1' where ID=:P0").arg(i)));
            TQuery same = db().PrepareWriteSQL(1, QStringLiteral("update T1 set S='held 1' where ID=:P0"));
            QVERIFY(same.get() != held[0].get());
            same.reset();
            for (int i = 0; i < Held; ++i) {
                QCOMPARE(held[i]->SQLText(),
                         QStringLiteral("update T1 set S='held %1' where ID=:P0").arg(i + 1));
                // IDs 1 to 9 all exist, so binding i+1 makes each update hit exactly one row.
                held[i]->Params(0).setAsInteger(i + 1);
                held[i]->ExecQuery();
                QCOMPARE(held[i]->RowsAffected(), int64_t(1));
            }
            held.clear();
            transaction.Commit();
            for (int i = 1; i <= Held; ++i)
                QCOMPARE(db().ReadFieldAsString(QStringLiteral("select S from T1 where ID=:P0"), i),
                         QStringLiteral("held %1").arg(i));
            db().ExecWriteSQL(1, QStringLiteral("update T1 set S=null where S starting with 'held'"));
        });
    }

    // The same text reuses its prepared statement once nobody holds it; a
    // closed one is found again.
    void identicalTextsShareStatement() {
        // Each TQuery returned by PrepareReadSQL is a temporary that dies at the end of its
        // statement. The first statement is therefore free again when b is prepared, and b gets
        // the same object. c differs from the text only in the case of t1, and it gets a separate
        // statement.
        DB_TRY({
            const QString text = QStringLiteral("select count(*) from T1 where ID>:P0");
            TSQL* a = db().PrepareReadSQL(text).get();
            TSQL* b = db().PrepareReadSQL(text).get();
            QCOMPARE(a, b);
            TSQL* c = db().PrepareReadSQL(QStringLiteral("select count(*) from t1 where ID>:P0")).get();
            QVERIFY(c != a); // the exact text is the key, case included
        });
    }

    // A start on an open slot is a programming error; it must not throw the
    // open transaction's work away.
    void startOnOpenSlotRefusedAndWorkKept() {
        // The second StartTransaction on slot 1 must raise EDBLogicError and leave the slot in its
        // transaction. The update to N=42 then survives the commit, so exactly one row matches.
        // The reset at the end runs with no transaction open and commits by itself.
        DB_TRY({
            db().StartTransaction(1);
            db().ExecWriteSQL(1, QStringLiteral("update T1 set N=42 where ID=1"));
            bool refused = false;
            try {
                db().StartTransaction(1);
            } catch (const EDBLogicError&) {
                refused = true;
            }
            QVERIFY(refused);
            QVERIFY(db().InTransaction(1));
            db().CommitTransaction(1);
            QCOMPARE(count(QStringLiteral("select count(*) from T1 where N=42")), 1);
            db().ExecWriteSQL(1, QStringLiteral("update T1 set N=null where ID=1"));
        });
    }

    // The write guard: an owning guard commits only when told and rolls back
    // on every other way out; a joining guard leaves the outer transaction to
    // its owner, whatever happens inside.
    void writeGuard_data() {
        // outer means an outer guard already owns slot 1. commit means the inner guard's Commit is
        // called. fail means an EDBError is thrown after that. The two counts are what a second
        // connection sees after the inner guard is gone and after the outer one has committed. In
        // "exception after commit", Commit ran before the throw, so the row is visible. In "joined
        // exception", the inner guard does not own the slot and rolls nothing back, so the outer
        // commit still shows the row.
        QTest::addColumn<bool>("outer");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("seenAfterGuard");
        QTest::addColumn<int>("seenAfterOuter");
        QTest::newRow("commit") << false << true << false << 1 << 1;
        QTest::newRow("exception") << false << false << true << 0 << 0;
        QTest::newRow("exception after commit") << false << true << true << 1 << 1;
        QTest::newRow("left without commit") << false << false << false << 0 << 0;
        QTest::newRow("joined commit") << true << true << false << 0 << 1;
        QTest::newRow("joined exception") << true << false << true << 0 << 1;
    }
    // Data rows share T1, so each run first clears N=555 left by the row before. other is a
    // separate connection, so it sees only committed work.
    void writeGuard() {
        QFETCH(bool, outer);
        QFETCH(bool, commit);
        QFETCH(bool, fail);
        QFETCH(int, seenAfterGuard);
        QFETCH(int, seenAfterOuter);
        const QString marked = QStringLiteral("select count(*) from T1 where N=555");
        DB_TRY({
            db().ExecWriteSQL(1, QStringLiteral("update T1 set N=null where N=555"));
            auto other = FDB->open(QStringLiteral("SYSDBA"));
            std::optional<TWriteTransaction> outerGuard;
            if (outer) outerGuard.emplace(db());
            bool raised = false;
            try {
                TWriteTransaction guard(db());
                // A guard created while slot 1 is already in a transaction joins it instead of
                // owning it.
                QCOMPARE(guard.Owns(), !outer);
                db().ExecWriteSQL(1, QStringLiteral("update T1 set N=555 where ID=6"));
                if (commit) guard.Commit();
                if (fail) throw EDBError(QStringLiteral("stop"));
            } catch (const EDBError&) {
                raised = true;
            }
            QCOMPARE(raised, fail);
            QCOMPARE(db().InTransaction(1), outer);
            QCOMPARE(other->ReadFieldAsInteger(marked), seenAfterGuard);
            if (outerGuard) {
                // The outer guard commits first and is then destroyed; reset runs its destructor
                // here, before the checks below.
                outerGuard->Commit();
                outerGuard.reset();
            }
            QVERIFY(!db().InTransaction(1));
            QCOMPARE(other->ReadFieldAsInteger(marked), seenAfterOuter);
            QCOMPARE(count(marked), seenAfterOuter);
        });
    }

    // With no transaction open, ExecWriteSQL starts, runs and commits on its own. That fires
    // OnCommitTransaction once and makes IDs 1 to 3 visible to another connection. Inside an
    // explicit StartTransaction, it leaves the transaction open, and the rollback brings back N=7.
    // The handler is cleared at the end because the lambda captures the local commits by
    // reference.
    void execWriteCommitsOrLeavesOpen() {
        DB_TRY({
            int commits = 0;
            db().OnCommitTransaction = [&](TDB*) { ++commits; };
            TQuery sql = db().ExecWriteSQL(1, QStringLiteral("update T1 set N=:P0 where ID<=3"), 7);
            QCOMPARE(sql->RowsAffected(), int64_t(3));
            QVERIFY(!db().InTransaction(1));
            QCOMPARE(commits, 1);
            auto other = FDB->open(QStringLiteral("SYSDBA"));
            QCOMPARE(other->ReadFieldAsInteger(QStringLiteral("select count(*) from T1 where N=7")), 3);

            db().StartTransaction(1);
            db().ExecWriteSQL(1, QStringLiteral("update T1 set N=:P0 where ID<=3"), 8);
            QVERIFY(db().InTransaction(1));
            // Read-committed readers do not see the open work.
            QCOMPARE(other->ReadFieldAsInteger(QStringLiteral("select count(*) from T1 where N=8")), 0);
            db().RollbackTransaction(1);
            QCOMPARE(count(QStringLiteral("select count(*) from T1 where N=7")), 3);
            db().OnCommitTransaction = nullptr;
        });
    }

    // Unlike ExecWriteSQL, preparing and executing on slot 2 without StartTransaction raises
    // EDBError. The slot is also left without a transaction afterwards.
    void writeSlotNeedsStart() {
        bool raised = false;
        try {
            db().PrepareWriteSQL(2, QStringLiteral("update T1 set N=1 where ID=1"))->ExecQuery();
        } catch (const EDBError&) {
            raised = true;
        }
        QVERIFY(raised);
        QVERIFY(!db().InTransaction(2));
    }

    void scriptWithCommitAndTerminator() {
        // After SET TERM ^, a statement ends at ^, so the semicolon inside the trigger body stays
        // part of one statement. The GRANT has no final terminator and still runs. The script has
        // five lines but returns 4, so not every line counts as a statement. The trigger then
        // fills V, and inserting ID 5 reads back as trig:5.
        DB_TRY({
            const QString script = QStringLiteral(
                "CREATE TABLE S1 (ID INTEGER, V VARCHAR(10));\n"
                "COMMIT;\n"
                "SET TERM ^;\n"
                "CREATE TRIGGER S1_BI FOR S1 ACTIVE BEFORE INSERT AS BEGIN NEW.V = 'trig:' || NEW.ID; END^\n"
                "GRANT SELECT ON S1 TO PUBLIC^");
            TWriteTransaction transaction(db());
            QCOMPARE(db().ExecSQLStrings(1, script, false), 4);
            // The transaction began anew after the COMMIT and is still open.
            QVERIFY(db().InTransaction(1));
            transaction.Commit();
            db().ExecWriteSQL(1, QStringLiteral("insert into S1 (ID) values(5)"));
            QCOMPARE(db().ReadFieldAsString(QStringLiteral("select V from S1")), QStringLiteral("trig:5"));
        });
    }

    void twoTerminatorsStopScript() {
        // The empty statement between the two semicolons ends the script. Only the first update
        // runs, so N of ID 9 is 1, not 2.
        DB_TRY({
            const int ran = db().ExecSQLStrings(
                1, QStringLiteral("update T1 set N=1 where ID=9;;update T1 set N=2 where ID=9"), false);
            QCOMPARE(ran, 1);
            QCOMPARE(count(QStringLiteral("select N from T1 where ID=9")), 1);
        });
    }

    void noShowErrorSkipsFailingStatement() {
        // With true, the failing CREATE TABLE T1 (the table already exists) is skipped. The two
        // updates around it run, the count is 2, and S of ID 8 becomes 'after'.
        DB_TRY({
            const QString script = QStringLiteral("update T1 set N=11 where ID=8;CREATE TABLE T1 (ID "
                                                  "INTEGER);update T1 set S='after' where ID=8");
            QCOMPARE(db().ExecSQLStrings(1, script, true), 2);
            QCOMPARE(db().ReadFieldAsString(QStringLiteral("select S from T1 where ID=8")),
                     QStringLiteral("after"));
        });
        // With false, the insert into the missing table raises EDBError, and its message names
        // that table, whatever its case.
        bool raised = false;
        try {
            db().ExecSQLStrings(1, QStringLiteral("update T1 set N=12 where ID=8;insert into Nope values(1)"),
                                false);
        } catch (const EDBError& e) {
            raised = e.message().contains(QLatin1String("NOPE"), Qt::CaseInsensitive);
        }
        QVERIFY(raised);
        // Nothing of the failed script was committed.
        QCOMPARE(count(QStringLiteral("select N from T1 where ID=8")), 11);
    }

    void batchRunsOncePerValue() {
        // The third argument is a comma-separated list of values. The statement runs once for each
        // value, bound to :P0, with quotes removed, so "6" acts as 6. IDs 4, 5 and 6 each get 1000
        // added; coalesce turns a null N into 1000. A quoted value keeps its space, so "a b" is
        // one value.
        DB_TRY({
            db().ExecSQLBatch(1, QStringLiteral("update T1 set N=coalesce(N,0)+1000 where ID=:P0"),
                              QStringLiteral("4,5,\"6\""));
            QCOMPARE(count(QStringLiteral("select count(*) from T1 where N>=1000")), 3);
            db().ExecSQLBatch(1, QStringLiteral("update T1 set S=:P0 where ID=4"), QStringLiteral("\"a b\""));
            QCOMPARE(db().ReadFieldAsString(QStringLiteral("select S from T1 where ID=4")),
                     QStringLiteral("a b"));
        });
    }

    // Text columns have no character set: the bytes go in and come out as
    // they are; the UTF-8 and code-page forms differ only in how we encode.
    void textAndBlobsRoundTrip() {
        // Row 2 gets UTF-8 text in S, a 300000-byte blob whose pattern includes zero bytes, a
        // 120000-character text blob, and a timestamp with milliseconds. octet_length(S) equals
        // the UTF-8 byte count, showing the bytes were stored as given. Row 3 gets code-page text,
        // a null B that reads as isNull with empty bytes, raw bytes 00 01 FF in X, and a negative
        // date value. Only one row has ID 3, so Next reaches Eof.
        DB_TRY({
            const QString text = QStringLiteral("Grüße €  – \u0442\u0435\u0441\u0442 ☃");
            QByteArray big(300000, '\0');
            for (int i = 0; i < big.size(); ++i)
                big[i] = char((qint64(i) * 7919) % 256);
            QString bigText;
            for (int i = 0; i < 40000; ++i)
                bigText += QChar(u'a' + i % 26) + QStringLiteral("ä\u0442");
            TWriteTransaction transaction(db());
            TQuery w =
                db().PrepareWriteSQL(1, QStringLiteral("update T1 set S=:P0,B=:P1,X=:P2,D=:P3 where ID=:P4"));
            w->Params(0).setAsUTF8String(text);
            w->Params(1).setAsBlob(big);
            w->Params(2).setAsUTF8String(bigText);
            w->Params(3).setAsDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 58, 123));
            w->Params(4).setAsInteger(2);
            w->ExecQuery();
            QCOMPARE(w->RowsAffected(), int64_t(1));
            w->Params(0).setAsString(QStringLiteral("Grüße €"));
            w->Params(1).setNull();
            w->Params(2).setAsBytes(QByteArray("\x00\x01\xff", 3));
            w->Params(3).setAsDateTime(-1.25);
            w->Params(4).setAsInteger(3);
            w->ExecQuery();
            transaction.Commit();

            TQuery r = db().ExecReadSQL(QStringLiteral("select S,B,X,D,octet_length(S) from T1 where ID=2"));
            QVERIFY(!r->Eof());
            QCOMPARE(r->Fields(0).asUTF8String(), text);
            QCOMPARE(r->Fields(4).asInteger(), int(text.toUtf8().size()));
            QCOMPARE(r->Fields(1).asBytes(), big);
            QCOMPARE(r->Fields(2).asUTF8String(), bigText);
            QCOMPARE(r->Fields(3).asDateTime(), EncodeDateTime(2024, 2, 29, 23, 59, 58, 123));
            r->Close();
            r = db().ExecReadSQL(QStringLiteral("select S,B,X,D,octet_length(S) from T1 where ID=3"));
            QCOMPARE(r->Fields(0).asString(), QStringLiteral("Grüße €"));
            QCOMPARE(r->Fields(4).asInteger(), 7); // one byte a character in Windows-1252
            QVERIFY(r->Fields(1).isNull());
            QCOMPARE(r->Fields(1).asBytes(), QByteArray());
            QCOMPARE(r->Fields(2).asBytes(), QByteArray("\x00\x01\xff", 3));
            QCOMPARE(r->Fields(3).asDateTime(), -1.25);
            r->Next();
            QVERIFY(r->Eof());
            r->Close();
        });
    }

    // A query naming an unknown column fails with a message that names the column and a nonzero
    // gdsCode.
    void errorsCarryServerMessage() {
        bool raised = false;
        try {
            db().ExecReadSQL(QStringLiteral("select nothing from T1"));
        } catch (const EDBError& e) {
            raised = e.message().contains(QLatin1String("NOTHING"), Qt::CaseInsensitive) && e.gdsCode() != 0;
        }
        QVERIFY(raised);
        // A fresh TDB with only a user name set. Opening a file that does not exist must raise an
        // error with a message and leave it unconnected.
        TDB other;
        other.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        raised = false;
        try {
            other.Open(FDB->dir.filePath(QStringLiteral("missing.orpa")));
        } catch (const EDBError& e) {
            raised = !e.message().isEmpty();
        }
        QVERIFY(raised);
        QVERIFY(!other.Connected());
    }

    // Statements survive a Close/Open cycle and prepare again.
    void reopenKeepsPools() {
        // Close clears the connection and the database name. After Open, the same text gets back
        // the same TSQL object, prepared again, and it counts the nine rows. idDB is the same
        // before and after the reopen. The before query was a temporary, so its statement is free
        // for reuse.
        DB_TRY({
            TSQL* before = db().PrepareReadSQL(QStringLiteral("select count(*) from T1")).get();
            const int idDB = db().idDB();
            db().Close();
            QVERIFY(!db().Connected());
            QVERIFY(db().DatabaseName().isEmpty());
            db().Open(FDB->path);
            TQuery after = db().ExecReadSQL(QStringLiteral("select count(*) from T1"));
            QCOMPARE(after.get(), before);
            QCOMPARE(after->Fields(0).asInteger(), 9);
            after->Close();
            QCOMPARE(db().idDB(), idDB);
        });
    }

    void dropViewScriptDiscardsPools() {
        // The count of V1 was first prepared against the view with nine rows. After the script
        // drops and recreates V1, the same text counts 2 (IDs 1 and 2), so the statement prepared
        // against the old view is not run against the new one.
        DB_TRY({
            db().ExecSQLStrings(1, QStringLiteral("CREATE VIEW V1 AS select ID from T1"), false);
            QCOMPARE(count(QStringLiteral("select count(*) from V1")), 9);
            db().ExecSQLStrings(
                1, QStringLiteral("DROP VIEW V1;COMMIT;CREATE VIEW V1 AS select ID from T1 where ID<3"),
                false);
            QCOMPARE(count(QStringLiteral("select count(*) from V1")), 2);
        });
    }

    void closeAfterFileRemoved() {
        // The database file is deleted while the connection is open. Close must still leave the
        // connection closed, and DB_TRY reports any EDBError raised along the way.
        DB_TRY({
            TTempDatabase temp;
            QVERIFY(QFile::remove(temp.path));
            temp.db->Close();
            QVERIFY(!temp.db->Connected());
        });
    }
};

// Runs the slots in declaration order without creating a GUI application.
QTEST_GUILESS_MAIN(TestTDB)
#include "test_tdb.moc"
