#include "appenvironment.h"
#include "database/newdb.h"
#include "dbfixture.h"
#include "model/contactvalues.h"
#include "opendb/tdatabase.h"
#include "opendb/upgrade.h"
#include "testfiles.h"

#include <QFile>

using namespace testsupport;

namespace {

// A database of the oldest schema the upgrade takes, made once: creating
// the schema is the slow part, a copy per test is quick.
QString oldestTemplate() {
    static QString path;
    if (!path.isEmpty()) return path;
    QFile file(sourceDir() +
               QStringLiteral("/tests/data/schema-snapshots/schema%1.sql").arg(kOldestUpgradableVersion));
    if (!file.open(QIODevice::ReadOnly)) throw EORPAError(QStringLiteral("the oldest snapshot is missing"));
    static QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("oldest.orpa"));
    CreateORPADatabase(made, QStringLiteral("SYSDBA"), QString(), QString::fromLatin1(file.readAll()));
    // Every copy upgrades through dozens of committed steps.
    writeAsynchronously(made);
    path = made;
    return path;
}

// A database at folder/pim.orpa: a copy of the oldest schema, or of a new
// database, set to version/subVersion after the setup script ran.
QString databaseAt(const QString& folder, bool oldest, int version, int subVersion, const QString& setup) {
    const QString path = folder + QStringLiteral("/pim.orpa");
    if (oldest) {
        QFile::remove(path);
        if (!QFile::copy(oldestTemplate(), path))
            throw EORPAError(QStringLiteral("cannot copy the template"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        createDatabase(path);
    }
    auto db = connectDB(path);
    // The database id comes with the oldest step; a later version has it.
    if (oldest && version > kOldestUpgradableVersion)
        exec(*db, QStringLiteral("alter table DBParams add ID INTEGER;COMMIT;update DBParams set ID=7"));
    if (!setup.isEmpty()) exec(*db, setup);
    exec(*db,
         QStringLiteral("update DBParams set DBVersion=%1,DBSubVersion=%2").arg(version).arg(subVersion));
    return path;
}

bool upgrade(const QString& path) {
    TDatabase db;
    const bool opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    db.Close();
    return opened;
}

// The names among indexes that the database has, in the given order.
QString indexesOf(TDB& db, const QStringList& names) {
    QStringList present;
    for (const QString& name : names)
        if (db.ReadFieldAsInteger(
                QStringLiteral("select count(*) from RDB$INDICES where RDB$INDEX_NAME='%1'").arg(name)) == 1)
            present << name;
    return present.join(u' ');
}

} // namespace

// The steps of the ladder below the versions the snapshot tests reach:
// the sub-version rules, the message columns, the administrator takeover
// and the data each old step converts.
class TestUpgradeLadder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DB_TRY(oldestTemplate()); }

    void subVersionsChooseTheSteps_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("subVersion");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // A to-do 11 and a reminder of it; reminder 2 belongs to nothing.
        const QString reminders = QStringLiteral("insert into ToDos (idToDo,Title,idList) values(11,'t',0);"
                                                 "insert into Reminders (idReminder,idTask) values(1,11);"
                                                 "insert into Reminders (idReminder,idTask) values(2,99);"
                                                 "update Reminders set ItemType=0");
        const QString reminderRows = QStringLiteral("select list(idReminder||':'||ItemType) from (select "
                                                    "idReminder,ItemType from Reminders order by 1)");
        const QString idAndCount =
            QStringLiteral("select sign(ID)||' '||(select count(*) from RDB$PROCEDURES where "
                           "RDB$PROCEDURE_NAME='CATEGORYITEMCOUNT') from DBParams");
        QTest::newRow("32/2 reminders mended") << 32 << 2 << reminders << reminderRows << "1:4";
        QTest::newRow("32/3 reminders kept, id added") << 32 << 3 << reminders << reminderRows << "1:0,2:0";
        QTest::newRow("32/5 id 0 replaced, count made")
            << 32 << 5
            << QStringLiteral("alter table DBParams add ID INTEGER;COMMIT;update DBParams set ID=0")
            << idAndCount << "1 1";
        QTest::newRow("32/6 id 0 kept, no count")
            << 32 << 6
            << QStringLiteral("alter table DBParams add ID INTEGER;COMMIT;update DBParams set ID=0")
            << idAndCount << "0 0";
        // Each sub-version of a step names the scripts of that step that ran
        // already; here each script brings one index.
        const QString steps =
            QStringLiteral("NOTES_IDX2 TODOS_IDX1 REMINDERS_IDX1 TASKS_IDX1 TASKS_IDX3 LINKS_IDX1");
        QTest::newRow("35/1") << 35 << 1 << QString() << steps
                              << "TODOS_IDX1 REMINDERS_IDX1 TASKS_IDX1 TASKS_IDX3 LINKS_IDX1";
        QTest::newRow("38/1") << 38 << 1 << QString() << steps
                              << "REMINDERS_IDX1 TASKS_IDX1 TASKS_IDX3 LINKS_IDX1";
        QTest::newRow("38/2") << 38 << 2 << QString() << steps << "TASKS_IDX1 TASKS_IDX3 LINKS_IDX1";
        QTest::newRow("40/1") << 40 << 1 << QString() << steps << "TASKS_IDX3 LINKS_IDX1";
        QTest::newRow("40/2") << 40 << 2 << QString() << steps << "LINKS_IDX1";
        QTest::newRow("50/4") << 50 << 4 << QString() << steps << "LINKS_IDX1";
        QTest::newRow("50/5") << 50 << 5 << QString() << steps << "";
    }

    void subVersionsChooseTheSteps() {
        QFETCH(int, version);
        QFETCH(int, subVersion);
        QFETCH(QString, setup);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        TAppEnvironment env;
        QString path;
        DB_TRY(path = databaseAt(env.folder(), true, version, subVersion, setup));
        bool opened = false;
        DB_TRY(opened = upgrade(path));
        QVERIFY(opened);
        auto db = connectDB(path);
        DB_TRY(
            QCOMPARE(db->ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), kDBVersion));
        QString result;
        if (check.startsWith(QLatin1String("select")))
            DB_TRY(result = db->ReadFieldAsString(check));
        else
            DB_TRY(result = indexesOf(*db, check.split(u' ')));
        QCOMPARE(result, expected);
    }

    // The thread columns of messages: at 88 columns left from an earlier
    // attempt are made anew, at 101 missing ones send the database through
    // the message step again, and at 101 with them nothing is redone.
    void messageColumnsAreRebuilt_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("idMessageStr");
        const QString noIndexes = QStringLiteral(
            "DROP VIEW MESSAGEVIEW;COMMIT;DROP INDEX MESSAGES_IDX3;DROP INDEX MESSAGES_IDX4;COMMIT;");
        QTest::newRow("88 with the columns")
            << 88
            << noIndexes + QStringLiteral("ALTER TABLE MESSAGES ADD MDNSENT SMALLINT;COMMIT;"
                                          "update Messages set idMessageStr='stale'")
            << "a1@example.org";
        QTest::newRow("101 without them")
            << 101 << noIndexes + QStringLiteral("ALTER TABLE MESSAGES DROP IDMESSAGESTR,DROP IDTHREAD")
            << "a1@example.org";
        QTest::newRow("101 with them")
            << 101 << QStringLiteral("update Messages set idMessageStr='kept'") << "kept";
    }

    void messageColumnsAreRebuilt() {
        QFETCH(int, version);
        QFETCH(QString, setup);
        QFETCH(QString, idMessageStr);
        TAppEnvironment env;
        const QString message = QStringLiteral(
            "insert into Messages (idMessage,idUser,idFolder,Created,Subject,Headers) values(5,1,3,"
            "'2020-01-02','Hi','Message-ID: <a1@example.org>\r\nFrom: Bob <BOB@Example.org>\r\n\r\n');");
        QString path;
        DB_TRY(path = databaseAt(env.folder(), false, version, 0, message + setup));
        bool opened = false;
        DB_TRY(opened = upgrade(path));
        QVERIFY(opened);
        auto db = connectDB(path);
        DB_TRY(QCOMPARE(db->ReadFieldAsString(QStringLiteral("select idMessageStr from Messages")),
                        idMessageStr));
        const bool rethreaded = idMessageStr != QLatin1String("kept");
        DB_TRY(QCOMPARE(db->ReadFieldAsString(QStringLiteral("select list(Email) from MessageEmails")),
                        rethreaded ? QStringLiteral("bob@example.org") : QString()));
        DB_TRY(QCOMPARE(db->ReadFieldAsInteger(QStringLiteral(
                            "select count(*) from RDB$RELATION_FIELDS where RDB$FIELD_NAME='MDNSENT'")),
                        0));
    }

    // Up to version 64 the administrator's login takes over the first user
    // id when an earlier administrator's row is gone; later versions refuse
    // a user who is not the administrator.
    void systemAdministratorTakesOver_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("owners");
        QTest::newRow("64 taken over") << 64 << true << "1 1 184";
        QTest::newRow("65 refused") << 65 << false << "3 3 65";
    }

    void systemAdministratorTakesOver() {
        QFETCH(int, version);
        QFETCH(bool, opens);
        QFETCH(QString, owners);
        TAppEnvironment env;
        QString path;
        DB_TRY(
            path = databaseAt(
                env.folder(), true, version, 0,
                QStringLiteral("update Users set idUser=3 where Name='SYSDBA';"
                               "insert into MailAccounts (idMailAccount,idUser,Name) values(7,3,'Home')")));
        bool opened = !opens;
        DB_TRY(opened = upgrade(path));
        QCOMPARE(opened, opens);
        auto db = connectDB(path);
        DB_TRY(QCOMPARE(
            db->ReadFieldAsString(QStringLiteral(
                "select (select idUser from Users where Name='SYSDBA')||' '||"
                "(select idUser from MailAccounts where idMailAccount=7)||' '||DBVersion from DBParams")),
            owners));
    }

    // What the old steps convert, one row each: orphans get a home (49),
    // plain texts become tagged text (50), and text in the overflow column
    // moves into the main one as far as it holds (66).
    void oldDataIsConverted() {
        TAppEnvironment env;
        const QByteArray fields =
            PackContactField(1, QStringLiteral("Ada")) + PackContactField(99, QStringLiteral("a<b"));
        QString path;
        DB_TRY(path = databaseAt(
                   env.folder(), true, kOldestUpgradableVersion, 0,
                   QStringLiteral("insert into Notes (idNote,Title,idNoteTree) values(21,'lost',999);"
                                  "insert into Notes (idNote,Title,idParent,idNoteTree) "
                                  "values(22,'child',12345,201326593);"
                                  "insert into ToDos (idToDo,Title,idList,idParent,Text,Text2) "
                                  "values(31,'x<y',0,777,'start','%1');"
                                  "insert into Contacts (idContact,idAccount,Subject,FieldsData) "
                                  "values(41,1,'Ada','%2')")
                       .arg(QString(2500, u'z'), QString::fromLatin1(fields))));
        bool opened = false;
        DB_TRY(opened = upgrade(path));
        QVERIFY(opened);
        auto db = connectDB(path);
        DB_TRY(QCOMPARE(db->ReadFieldAsString(
                            QStringLiteral("select list(idNote||':'||idParent||':'||idNoteTree) from "
                                           "(select idNote,idParent,idNoteTree from Notes order by 1)")),
                        QStringLiteral("21:0:201326593,22:0:201326593")));
        DB_TRY(
            QCOMPARE(db->ReadFieldAsString(QStringLiteral("select Title||' '||idParent||' '||"
                                                          "char_length(Text)||' '||char_length(Text2) from "
                                                          "ToDos")),
                     QStringLiteral("x&lt;y 0 2000 505")));
        QByteArray stored;
        DB_TRY(stored =
                   db->ExecReadSQL(QStringLiteral("select FieldsData from Contacts"))->Fields(0).asBytes());
        QCOMPARE(ParseContactFieldsData(stored),
                 ParseContactFieldsData(PackContactField(1, QStringLiteral("Ada")) +
                                        PackContactField(99, QStringLiteral("a&lt;b"))));
    }
};

QTEST_GUILESS_MAIN(TestUpgradeLadder)
#include "test_upgrade_ladder.moc"
