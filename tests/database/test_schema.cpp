/*
 * Checks the program's schema against one TTempDatabase that initTestCase creates and every later
 * slot shares, so rows written by one slot remain for the next. Qt Test runs the slots in
 * declaration order, which lets defaultRows see the untouched seed rows before perUserViews and
 * serverRules add rows of their own. prepareEveryStatement prepares each statement from
 * schema_sql.inc on the read or write path. perUserViews opens a second connection as BOB to
 * compare what each user sees through the views. serverRules drives triggers and checks through
 * plain inserts, updates and deletes.
 */
#include "database/edberror.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"

namespace {
// Filled at compile time from the included file, which must hold comma-separated string literals;
// each element becomes one data row.
const char* const AllStatements[] = {
#include "schema_sql.inc"
};

// Only a leading select, in any case, takes the read path; every other statement is prepared as a
// write.
bool isRead(const QString& sql) {
    return sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

// Despite the name, several callers select a single value such as ItemType or Category, not a
// count.
int count(TDB& db, const QString& sql) {
    return db.ReadFieldAsInteger(sql);
}
} // namespace

class TestSchema : public QObject {
    Q_OBJECT
    std::unique_ptr<TTempDatabase> FDB;

private Q_SLOTS:
    // A QFAIL in initTestCase stops the run before any test slot, so no slot uses an empty FDB.
    void initTestCase() {
        try {
            FDB = std::make_unique<TTempDatabase>();
        } catch (const EDBError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // Every statement of the program prepares against a new database.
    void prepareEveryStatement_data() {
        QTest::addColumn<QString>("sql");
        // Rows are named by the statement's first 70 bytes, so a failing statement can be found in
        // the output; the text is read as Latin-1.
        for (const char* sql : AllStatements)
            QTest::newRow(QByteArray(sql).left(70).constData()) << QString::fromLatin1(sql);
    }
    void prepareEveryStatement() {
        QFETCH(QString, sql);
        TDB& db = *FDB->db;
        try {
            // Only a successful prepare is tested; the returned TQuery is dropped at once.
            if (isRead(sql)) {
                db.PrepareReadSQL(sql);
            } else {
                // Preparing writes nothing; the guard ends the transaction.
                TWriteTransaction transaction(db);
                // No ExecQuery follows, so nothing reaches the tables that defaultRows then
                // checks.
                db.PrepareWriteSQL(1, sql);
            }
        } catch (const EDBError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    void defaultRows() {
        TDB& db = *FDB->db;
        // Counts only the seed rows: one admin with id 1 whose UserMask -1 has all bits set, no
        // contact fields from id 10000 and no categories from id 100, twenty FieldType 7 fields
        // under four parents, one to-do list, one note tree and one ParamView row with ViewMode 0.
        DB_TRY({
            QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), 184);
            QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select DBSubVersion from DBParams")), 0);
            QVERIFY(db.idDB() > 0);
            QCOMPARE(db.ReadFieldAsString(QStringLiteral("select DBVersions from DBParams /*$NoCr*/")),
                     QString());
            QCOMPARE(db.UserID(), 1);
            QCOMPARE(db.ReadFieldAsInt64(QStringLiteral("select UserMask from Users where idUser=1")),
                     int64_t(-1));
            QCOMPARE(count(db, QStringLiteral(
                                   "select count(*) from Users where idUser=1 and FullAccess=1 and "
                                   "EditCategory=1 and EditContField=1 and EditNoteIcon=1 and UserActive=1")),
                     1);
            QCOMPARE(count(db, QStringLiteral("select count(*) from Accounts where idAccount=1")), 1);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ContactFields where idField>=10000")), 0);
            QCOMPARE(
                count(db, QStringLiteral("select count(*) from ContactFields where idField in(15,60) and "
                                         "FieldType=1 and ShowAtBottom=1 and TaskCategory=(case idField when "
                                         "15 then 8 else 9 end)")),
                2);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ContactFields where FieldType=7 and "
                                              "idParent in(6,27,44,85)")),
                     20);
            QCOMPARE(count(db, QStringLiteral("select count(*) from Categories where idCategory>=100")), 0);
            QVERIFY(count(db, QStringLiteral("select count(*) from Categories")) > 0);
            QVERIFY(db.ReadFieldAsInteger(
                        QStringLiteral("select idCalendar from CalendarEditView where idAccount=1 "
                                       "and ReadOnly=1")) > 0);
            QVERIFY(count(db, QStringLiteral(
                                  "select count(*) from CalendarFullView where ReadOnly=0 and Selected=1")) >=
                    1);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ToDoListEditView")), 1);
            QCOMPARE(count(db, QStringLiteral("select count(*) from NoteTreeEditView")), 1);
            QCOMPARE(count(db, QStringLiteral("select ViewMode from ParamView")), 0);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ParamView")), 1);
            // The connect trigger records this very connection.
            QCOMPARE(count(db, QStringLiteral(
                                   "select count(*) from Connections where idConnection=current_connection")),
                     1);
        });
    }

    // Per-user views give each Firebird user its own rows only; private rows
    // stay with their editor.
    void perUserViews() {
        TDB& admin = *FDB->db;
        // Adds BOB as user 2 with user, read and write masks of 2, and grants him the six views he
        // uses. The checks below trace the split: BOB sees no SyncInfoView rows, then one after
        // his own insert, with idRecord 5 for idLocalRecord 1000. The admin still sees 3 rows and
        // reads 4294967295 for that local record, while the SyncInfo table holds all 4. Of the two
        // contacts, BOB sees only 'public'.
        DB_TRY({
            admin.ExecSQLStrings(
                1,
                QStringLiteral(
                    "insert into Users "
                    "(idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,UserActive) "
                    "values(2,'BOB',2,2,2,0,1);"
                    "GRANT ALL ON SYNCINFOVIEW TO BOB;GRANT ALL ON PARAMVIEW TO BOB;GRANT ALL ON "
                    "CONTACTEDITVIEW TO BOB;"
                    "GRANT ALL ON CALENDAREDITVIEW TO BOB;GRANT ALL ON CALENDARUSERDATAVIEW TO BOB;"
                    "GRANT ALL ON CALENDARFULLVIEW TO BOB"),
                false);
            const QString insertSync =
                QStringLiteral("insert into SyncInfoView "
                               "(SyncType,idDevice,idDatabase,idRecord,Hash,idLocalRecord,LastChanged,IDStr) "
                               "values(1,1,:P0,:P1,:P2,:P3,:P4,:P5)");
            TWriteTransaction transaction(admin);
            TQuery sql = admin.PrepareWriteSQL(1, insertSync);
            for (int i = 0; i < 3; ++i) {
                sql->Params(0).setAsInteger(77);
                // idRecord runs 4294967295, 4294967294, 4294967293, all above the 32-bit signed
                // range, hence setAsInt64.
                sql->Params(1).setAsInt64(4294967295LL - i);
                sql->Params(2).setAsInteger(0);
                sql->Params(3).setAsInt64(1000 + i);
                sql->Params(4).setAsDateTime(Now());
                sql->Params(5).setAsString(QString());
                sql->ExecQuery();
            }
            admin
                .PrepareWriteSQL(
                    1, QStringLiteral(
                           "insert into ContactEditView (Subject,ReadAccess,WriteAccess,idAccount,idContact) "
                           "values('public',-1,-1,1,1)"))
                ->ExecQuery();
            admin
                .PrepareWriteSQL(
                    1, QStringLiteral(
                           "insert into ContactEditView (Subject,ReadAccess,WriteAccess,idAccount,idContact) "
                           "values('private',0,0,1,2)"))
                ->ExecQuery();
            transaction.Commit();

            auto bob = FDB->open(QStringLiteral("BOB"));
            QCOMPARE(bob->UserID(), 2);
            QCOMPARE(count(*bob, QStringLiteral("select count(*) from SyncInfoView")), 0);
            TWriteTransaction bobTransaction(*bob);
            TQuery b = bob->PrepareWriteSQL(1, insertSync);
            b->Params(0).setAsInteger(77);
            b->Params(1).setAsInt64(5);
            b->Params(2).setAsInteger(0);
            b->Params(3).setAsInt64(1000); // the same item as the admin's first row
            b->Params(4).setAsDateTime(Now());
            b->Params(5).setAsString(QString());
            b->ExecQuery();
            bob->ExecWriteSQL(1,
                              QStringLiteral("insert into ParamView (ViewMode,ToDosViewMode) values(0,1)"));
            bobTransaction.Commit();
            QCOMPARE(count(*bob, QStringLiteral("select count(*) from SyncInfoView")), 1);
            QCOMPARE(bob->ReadFieldAsInt64(
                         QStringLiteral("select idRecord from SyncInfoView where idLocalRecord=1000")),
                     int64_t(5));
            QCOMPARE(count(*bob, QStringLiteral("select count(*) from ParamView")), 1);
            QCOMPARE(bob->ReadFieldAsString(QStringLiteral("select Subject from ContactEditView")),
                     QStringLiteral("public"));
            QCOMPARE(count(*bob, QStringLiteral("select count(*) from ContactEditView")), 1);

            QCOMPARE(count(admin, QStringLiteral("select count(*) from SyncInfoView")), 3);
            QCOMPARE(admin.ReadFieldAsInt64(
                         QStringLiteral("select idRecord from SyncInfoView where idLocalRecord=1000")),
                     int64_t(4294967295LL));
            QCOMPARE(count(admin, QStringLiteral("select count(*) from ParamView")), 1);
            QCOMPARE(count(admin, QStringLiteral("select count(*) from SyncInfo")), 4);

            // A calendar that only the administrator may write is refused to BOB.
            admin.ExecWriteSQL(
                1, QStringLiteral(
                       "insert into CalendarEditView "
                       "(idAccount,LastChanged,Name,Color,ReadOnly,ReadAccess,WriteAccess,idCalendar) "
                       "values(1,current_timestamp,'adm',0,0,-1,1,500)"));
            bool refused = false;
            try {
                // Calendar 500 was inserted with WriteAccess 1, while BOB's Users row has
                // WriteAccessMask 2; an update that merely changed no rows would raise nothing and
                // fail the check.
                bob->ExecWriteSQL(
                    1, QStringLiteral("update CalendarEditView set Name='x' where idCalendar=500"));
            } catch (const EDBError& e) {
                // Only this wording counts as the refusal; any other error is logged, so the
                // failing QVERIFY shows its cause.
                refused = e.message().contains(QLatin1String("No rights to perform operation"));
                if (!refused) qWarning() << e.message();
            }
            QVERIFY(refused);
            bob->Close();
        });
    }

    // The rules the server keeps for the program.
    void serverRules() {
        // Uses ids the earlier slots left free: category 150, tasks 10 to 12 and 20 to 22, account
        // 2. Rows 20, 21 and 22 all carry idParent 20, and after 20 is deleted exactly one
        // remains. Account 2 gets a calendar, a to-do list and a contact, and all three must be
        // gone once the account is deleted.
        TDB& db = *FDB->db;
        // Reminder 900 on task 10 must read back ItemType 3, and 901 on to-do 11 ItemType 4.
        // Status 2 for user 1 keeps 900 out of ReminderActiveView and TaskFullView, though
        // ReminderFullView still lists it. A new ShowTime deletes the per-user row, and
        // TaskFullView shows 900 again. Once category 150 is deleted, Category and TaskCategory
        // read back as 0.
        DB_TRY({
            db.ExecSQLStrings(
                1,
                QStringLiteral(
                    "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
                    "values(150,current_timestamp,'c',0,9);"
                    "insert into TaskEditView (idTask,Calendar,Title,Category,StartTime,EndTime) "
                    "values(10,285212673,'t',150,current_timestamp,current_timestamp);"
                    "insert into ToDoEditView (idToDo,idList,Title,Category) values(11,218103809,'d',150);"
                    "update ContactFields set TaskCategory=150 where idField=15;"
                    "insert into ReminderEditView (idTask,ShowTime,idReminder) "
                    "values(10,current_timestamp,900);"
                    "insert into ReminderEditView (idTask,ShowTime,idReminder) "
                    "values(11,current_timestamp,901);"
                    "insert into ReminderUserData (idReminder,idUser,Status) values(900,1,2);"
                    "insert into RepeatInfo (idTask,StartDate,RepeatType) values(10,current_date,0);"
                    "insert into Links (idLink,idItem,NonText,Link) values(1,10,0,'/tasks/1');"
                    "insert into TaskUserDataView (TaskIndex,idTask) values(3,10)"),
                false);
            QCOMPARE(count(db, QStringLiteral("select ItemType from Reminders where idReminder=900")), 3);
            QCOMPARE(count(db, QStringLiteral("select ItemType from Reminders where idReminder=901")), 4);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ReminderActiveView where idTask=10")), 0);
            QCOMPARE(count(db, QStringLiteral("select count(*) from ReminderFullView where idTask=10")), 1);
            QCOMPARE(
                count(db, QStringLiteral(
                              "select count(*) from TaskFullView where idTask=10 and idReminder is null")),
                1);
            // A new reminder time clears the per-user state.
            db.ExecWriteSQL(
                1, QStringLiteral("update ReminderEditView set ShowTime=ShowTime+1 where idReminder=900"));
            QCOMPARE(count(db, QStringLiteral("select count(*) from ReminderUserData where idReminder=900")),
                     0);
            QCOMPARE(count(db, QStringLiteral(
                                   "select count(*) from TaskFullView where idTask=10 and idReminder=900")),
                     1);
            // A deleted category is cleared wherever it was used.
            db.ExecWriteSQL(1, QStringLiteral("delete from Categories where idCategory=:P0"), 150);
            QCOMPARE(count(db, QStringLiteral("select Category from Tasks where idTask=10")), 0);
            QCOMPARE(count(db, QStringLiteral("select Category from ToDos where idToDo=11")), 0);
            QCOMPARE(count(db, QStringLiteral("select TaskCategory from ContactFields where idField=15")), 0);
            // An event needs an existing calendar.
            bool refused = false;
            try {
                // No statement here creates calendar 4242, so the server must refuse the event.
                db.ExecWriteSQL(1,
                                QStringLiteral("insert into TaskEditView (idTask,Calendar) values(12,4242)"));
            } catch (const EDBError& e) {
                // Any other error also leaves refused false and fails the check below.
                refused = e.message().contains(QLatin1String("Calendar not exists"));
            }
            QVERIFY(refused);
            // Deleting an event takes its dependent rows along.
            db.ExecWriteSQL(1, QStringLiteral("delete from TaskEditView where idTask=:P0"), 10);
            for (const char* table : {"Reminders where idTask=10", "RepeatInfo where idTask=10",
                                      "Links where idItem=10", "TaskUserData where idTask=10"})
                QCOMPARE(count(db, QStringLiteral("select count(*) from ") + QLatin1String(table)), 0);
            // A deleted master takes its deleted occurrences.
            db.ExecSQLStrings(
                1,
                QStringLiteral("insert into TaskEditView (idTask,idParent,Calendar,Repeating,Status) "
                               "values(20,20,285212673,1,1);"
                               "insert into TaskEditView (idTask,idParent,Calendar,Repeating,Status) "
                               "values(21,20,285212673,1,1);"
                               "insert into TaskEditView (idTask,idParent,Calendar,Repeating,Status) "
                               "values(22,20,285212673,2,0);"
                               "delete from TaskEditView where idTask=20"),
                false);
            QCOMPARE(count(db, QStringLiteral("select count(*) from Tasks where idParent=20")), 1);
            // Deleting an account deletes what belongs to it.
            db.ExecSQLStrings(
                1,
                QStringLiteral(
                    "insert into Accounts (idAccount,Name) values(2,'a2');"
                    "insert into CalendarEditView "
                    "(idAccount,Color,ReadOnly,ReadAccess,WriteAccess,idCalendar) values(2,0,0,-1,-1,600);"
                    "insert into ToDoListEditView (idAccount,Name,Color,ReadAccess,WriteAccess,idToDoList) "
                    "values(2,'l',0,-1,-1,601);"
                    "insert into ContactEditView (Subject,ReadAccess,WriteAccess,idAccount,idContact) "
                    "values('x',-1,-1,2,602);"
                    "delete from Accounts where idAccount=2"),
                false);
            QCOMPARE(count(db, QStringLiteral("select count(*) from Calendars where idAccount=2")) +
                         count(db, QStringLiteral("select count(*) from ToDoLists where idAccount=2")) +
                         count(db, QStringLiteral("select count(*) from Contacts where idAccount=2")),
                     0);
        });
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
