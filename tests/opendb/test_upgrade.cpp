#include "appenvironment.h"
#include "database/edberror.h"
#include "database/newdb.h"
#include "dbfixture.h"
#include "opendb/tdatabase.h"
#include "opendb/upgrade.h"
#include "shell/language.h"
#include "shell/status.h"
#include "testfiles.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace testsupport;

namespace {

// The schema of an older version, as a database of that version has it.
QString snapshot(int version) {
    QFile file(sourceDir() + QStringLiteral("/tests/data/schema-snapshots/schema%1.sql").arg(version));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll());
}

// Everything of a schema that the program or its users could tell apart:
// tables and views with their columns and types, triggers with their state
// and text, procedures, indexes with their state, and the rights of
// triggers, procedures and PUBLIC.
QStringList schemaOf(TDB& db) {
    QStringList result;
    auto collect = [&](const QString& sqlText) {
        TQuery sql = db.ExecReadSQL(sqlText);
        for (; !sql->Eof(); sql->Next()) {
            QStringList row;
            for (int i = 0; i < sql->FieldCount(); ++i)
                row << QString::fromLatin1(sql->Fields(i).asBytes()).trimmed();
            result << row.join(u'|');
        }
    };
    collect(QStringLiteral(
        "select rf.RDB$RELATION_NAME,rf.RDB$FIELD_NAME,f.RDB$FIELD_TYPE,"
        "coalesce(f.RDB$CHARACTER_LENGTH,f.RDB$FIELD_LENGTH),coalesce(rf.RDB$NULL_FLAG,0) "
        "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME=rf.RDB$FIELD_SOURCE "
        "where coalesce(rf.RDB$SYSTEM_FLAG,0)=0"));
    // The connect trigger comes from the open's own script, which keeps
    // longer texts of the remote process than the new-database script; both
    // fit the same columns.
    collect(QStringLiteral("select RDB$TRIGGER_NAME,coalesce(RDB$TRIGGER_INACTIVE,0),"
                           "iif(RDB$TRIGGER_NAME='DB_CONNECT0','',RDB$TRIGGER_SOURCE) "
                           "from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG,0)=0"));
    collect(
        QStringLiteral("select RDB$PROCEDURE_NAME from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG,0)=0"));
    collect(QStringLiteral("select RDB$INDEX_NAME,RDB$RELATION_NAME,coalesce(RDB$INDEX_INACTIVE,0) "
                           "from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG,0)=0"));
    collect(QStringLiteral("select RDB$USER,RDB$PRIVILEGE,RDB$RELATION_NAME from RDB$USER_PRIVILEGES "
                           "where RDB$USER_TYPE<>8 or RDB$USER='PUBLIC'"));
    result.sort();
    return result;
}

bool hasRelation(TDB& db, const QString& name) {
    return db.ReadFieldAsInteger(
               QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME='%1'").arg(name)) ==
           1;
}

QStringList convertCopies(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral("*.backup_convert_*")}, QDir::Files);
    names.sort();
    return names;
}

// The clock of every test here: the copy's name carries its minute.
TDateTime testNow() {
    return EncodeDateTime(2026, 3, 4, 5, 6, 7);
}
const QString kCopy = QStringLiteral("pim.backup_convert_20260304_0506.orpa.bak");

} // namespace

// The schema upgrade run by every open: what it leaves alone, the copy it
// makes first and its failures, and a real upgrade from the oldest schema.
class TestUpgrade : public QObject {
    Q_OBJECT

    // A current database at folder/pim.orpa set back to version, less what
    // the last step adds, with an ordinary user ALICE who may edit categories.
    static QString databaseAt(const QString& folder, int version) {
        const QString path = folder + QStringLiteral("/pim.orpa");
        createDatabase(path);
        auto db = connectDB(path);
        exec(*db, QStringLiteral("DROP VIEW HISTTODOVIEW;COMMIT;DROP TABLE HISTTODOS;COMMIT;"
                                 "update DBParams set DBVersion=%1,DBSubVersion=3;"
                                 "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,"
                                 "FullAccess,EditCategory,EditContField,EditNoteIcon,UserActive) "
                                 "values (2,'ALICE',2,2,2,0,1,0,0,1);"
                                 "insert into Contacts (idContact,idAccount,Subject) values (17,1,'Ada')")
                      .arg(version));
        return path;
    }

    // Version, sub-version, whether the last step's table is there, contacts.
    static QString stateOf(const QString& path) {
        auto db = connectDB(path);
        return QStringLiteral("%1/%2 %3 %4")
            .arg(db->ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")))
            .arg(db->ReadFieldAsInteger(QStringLiteral("select DBSubVersion from DBParams")))
            .arg(hasRelation(*db, QStringLiteral("HISTTODOS")) ? QStringLiteral("new")
                                                               : QStringLiteral("old"))
            .arg(db->ReadFieldAsString(QStringLiteral("select list(Subject) from Contacts")));
    }

private Q_SLOTS:
    void currentVersionIsLeftAlone();
    void administratorUpgradesAfterACopy();
    void cancelledCopyChangesNothing();
    void failedCopyAsksTheAdministrator_data();
    void failedCopyAsksTheAdministrator();
    void tooOldIsRefusedBeforeTheCopy();
    void failingStepReachesTheCaller();
    void oldestSchemaBecomesTheCurrentOne_data();
    void oldestSchemaBecomesTheCurrentOne();
};

void TestUpgrade::currentVersionIsLeftAlone() {
    TAppEnvironment env;
    orpa::clock::TFixedClock clock(testNow());
    QString path;
    DB_TRY(path = databaseAt(env.folder(), kDBVersion));
    const QString before = stateOf(path);
    QCOMPARE(before, QStringLiteral("184/3 old Ada"));
    TDatabase db;
    bool opened = false;
    DB_TRY(opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x")));
    QVERIFY(opened);
    db.Close();
    // No script ran (the last step would have brought the table back), and no copy.
    QCOMPARE(stateOf(path), before);
    QCOMPARE(convertCopies(env.folder()), QStringList());
}

void TestUpgrade::administratorUpgradesAfterACopy() {
    TAppEnvironment env;
    orpa::clock::TFixedClock clock(testNow());
    QString path;
    DB_TRY(path = databaseAt(env.folder(), 182));
    // An earlier copy of the same minute is kept; this one gets a number.
    writeFile(env.folder() + u'/' + kCopy, "earlier copy");
    const qint64 size = QFileInfo(path).size();

    // The copy reports its megabytes as it goes.
    int reportedMax = 0;
    StatusSetProgressHook([&reportedMax](int, int max) { reportedMax = std::max(reportedMax, max); });
    TDatabase db;
    bool opened = false;
    DB_TRY(opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x")));
    StatusSetProgressHook({});
    QVERIFY(opened);
    QVERIFY2(env.ui->Shown.isEmpty(), qPrintable(env.shownTexts().join(u'\n')));
    QCOMPARE(reportedMax, int((size + (1 << 20) - 1) >> 20));

    const QString numbered = QStringLiteral("pim.backup_convert_20260304_0506-1.orpa.bak");
    QCOMPARE(convertCopies(env.folder()).join(u' '), QStringList({numbered, kCopy}).join(u' '));
    QCOMPARE(readFile(env.folder() + u'/' + kCopy), QByteArray("earlier copy"));
    QCOMPARE(QFileInfo(env.folder() + u'/' + numbered).size(), size);
    // The copy is the database as it was: still at 182.
    QCOMPARE(stateOf(env.folder() + u'/' + numbered), QStringLiteral("182/3 old Ada"));

    DB_TRY(QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), kDBVersion));
    db.Close();
    QCOMPARE(stateOf(path), QStringLiteral("184/0 new Ada"));
    // The grants went to the ordinary user, with the flag he has.
    auto check = connectDB(path);
    DB_TRY(QCOMPARE(
        check->ReadFieldAsInteger(QStringLiteral(
            "select count(*) from RDB$USER_PRIVILEGES where RDB$USER='ALICE' and "
            "RDB$RELATION_NAME in ('TASKEDITVIEW','CATEGORIES','HISTTODOVIEW') and RDB$PRIVILEGE='S'")),
        3));
    DB_TRY(QCOMPARE(check->ReadFieldAsInteger(
                        QStringLiteral("select count(*) from RDB$USER_PRIVILEGES where RDB$USER='ALICE' and "
                                       "RDB$RELATION_NAME='NOTEICONS' and RDB$PRIVILEGE='I'")),
                    0));
}

void TestUpgrade::cancelledCopyChangesNothing() {
    TAppEnvironment env;
    orpa::clock::TFixedClock clock(testNow());
    QString path;
    DB_TRY(path = databaseAt(env.folder(), 182));
    const QString before = stateOf(path);
    // Cancel is pressed once the copy reports its first megabyte.
    StatusSetProgressHook([&env](int, int) { env.ui->pressProgressCancel(); });
    TDatabase db;
    bool opened = true;
    DB_TRY(opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x")));
    StatusSetProgressHook({});
    QVERIFY(!opened);
    QVERIFY(!db.Connected());
    QVERIFY2(env.ui->Shown.isEmpty(), qPrintable(env.shownTexts().join(u'\n')));
    QCOMPARE(stateOf(path), before);
    QCOMPARE(convertCopies(env.folder()), QStringList());
}

void TestUpgrade::failedCopyAsksTheAdministrator_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("state");
    QTest::newRow("no: refused, unchanged") << int(mrNo) << false << "182/3 old Ada";
    QTest::newRow("yes: upgraded without a copy") << int(mrYes) << true << "184/0 new Ada";
}

void TestUpgrade::failedCopyAsksTheAdministrator() {
    QFETCH(int, answer);
    QFETCH(bool, opens);
    QFETCH(QString, state);
    TAppEnvironment env;
    orpa::clock::TFixedClock clock(testNow());
    QString path;
    DB_TRY(path = databaseAt(env.folder(), 182));
    // The disk filled up: the copy ends short.
    SetUpgradeCopyHook([](const QString& copy) { QFile::resize(copy, 4096); });
    env.ui->queueAnswer(answer);
    TDatabase db;
    bool opened = !opens;
    DB_TRY(opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x")));
    SetUpgradeCopyHook({});
    QCOMPARE(opened, opens);
    QCOMPARE(env.ui->Shown.size(), 1);
    QVERIFY(env.ui->Shown[0].Text.startsWith(GetText(2621).section(u'(', 0, 0)));
    QCOMPARE(env.ui->Shown[0].Flags, unsigned(mbYesNo | mbIconWarning | mbDefButton2));
    db.Close();
    QCOMPARE(stateOf(path), state);
    // A part of a copy would be taken for a whole one later.
    QCOMPARE(convertCopies(env.folder()), QStringList());
}

void TestUpgrade::tooOldIsRefusedBeforeTheCopy() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = databaseAt(env.folder(), kOldestUpgradableVersion - 1));
    TDatabase db;
    try {
        db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        QFAIL("the open went through");
    } catch (const EORPAError& e) {
        QCOMPARE(e.message(), FormatText(GetText(2620), {(kOldestUpgradableVersion - 1) / 16,
                                                         (kOldestUpgradableVersion - 1) % 16}));
    }
    // The caller gets the error with the connection open, as for every upgrade error.
    QVERIFY(db.Connected());
    db.Close();
    QCOMPARE(convertCopies(env.folder()), QStringList());
    QCOMPARE(stateOf(path), QStringLiteral("%1/3 old Ada").arg(kOldestUpgradableVersion - 1));
}

void TestUpgrade::failingStepReachesTheCaller() {
    TAppEnvironment env;
    orpa::clock::TFixedClock clock(testNow());
    QString path;
    DB_TRY(path = databaseAt(env.folder(), 178));
    // A column the step from 178 widens is not there.
    DB_TRY(exec(*connectDB(path),
                QStringLiteral("DROP VIEW PARAMVIEW;COMMIT;ALTER TABLE PARAMS DROP DROPBOXREVISION")));
    TDatabase db;
    try {
        db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        QFAIL("the open went through");
    } catch (const EDBError& e) {
        QVERIFY2(e.message().contains(QLatin1String("DROPBOXREVISION")), qPrintable(e.message()));
    }
    // The caller gets it with the connection open again and no status left over.
    QVERIFY(db.Connected());
    DB_TRY(QVERIFY(db.ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")) < kDBVersion));
    QVERIFY(!StatusOf(CurrentThreadID()));
    db.Close();
    // The copy made before is there to go back to.
    QCOMPARE(convertCopies(env.folder()), QStringList({kCopy}));
}

void TestUpgrade::oldestSchemaBecomesTheCurrentOne_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("lacking");
    // The oldest schema, and the one the later steps start from.
    QTest::newRow("oldest") << kOldestUpgradableVersion << "NOTEICONS";
    QTest::newRow("176") << 176 << "HISTNOTES";
}

void TestUpgrade::oldestSchemaBecomesTheCurrentOne() {
    QFETCH(int, version);
    QFETCH(QString, lacking);
    TAppEnvironment env;
    const QString script = snapshot(version);
    QVERIFY(!script.isEmpty());
    const QString path = env.folder() + QStringLiteral("/pim.orpa");
    const QString reference = env.folder() + QStringLiteral("/new.orpa");
    DB_TRY(CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString(), script));
    DB_TRY(createDatabase(reference));
    {
        auto old = connectDB(path);
        QCOMPARE(old->ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), version);
        QVERIFY(!hasRelation(*old, lacking));
    }
    TDatabase db;
    bool opened = false;
    DB_TRY(opened = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x")));
    QVERIFY(opened);
    QVERIFY2(env.ui->Shown.isEmpty(), qPrintable(env.shownTexts().join(u'\n')));
    db.Close();
    QCOMPARE(convertCopies(env.folder()).size(), 1);

    QStringList upgraded, fresh;
    DB_TRY(upgraded = schemaOf(*connectDB(path)));
    DB_TRY(fresh = schemaOf(*connectDB(reference)));
    // Listed one by one, so a difference names what is missing or extra.
    for (const QString& item : fresh)
        QVERIFY2(upgraded.contains(item), qPrintable(QStringLiteral("missing: ") + item.left(300)));
    for (const QString& item : upgraded)
        QVERIFY2(fresh.contains(item), qPrintable(QStringLiteral("extra: ") + item.left(300)));
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
