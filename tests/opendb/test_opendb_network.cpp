/*
 * Runs TDatabase::Open against a Firebird server on the loopback address. initTestCase creates one
 * shared database and an ordinary user ORPATEST followed by the process id, with a random
 * password, entered in Users as idUser 2; cleanupTestCase drops that user only if set-up finished.
 * The tests share that database, so those that change its version or Connections rows put them
 * back. The login saved in Settings decides whether Open asks through the login dialog, which the
 * scripted UI answers.
 */
#include "appenvironment.h"
#include "database/loginrights.h"
#include "database/newdb.h"
#include "dbfixture.h"
#include "opendb/tdatabase.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "testfiles.h"

#include <QRandomGenerator>

using namespace testsupport;

// Opening a database on the Firebird server on 127.0.0.1: the login step, the
// connection limit and the administrator's services. The server is started by
// .ci/start-services when it is not running; without one the tests are
// skipped, except under CI where that is a failure.
class TestOpenDBNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FName;
    QString FPassword; // SYSDBA's
    QString FUser;     // an ordinary Firebird user made for these tests
    QString FUserPassword;
    // Set only as the last step of initTestCase, so cleanup drops the user only when it was made.
    bool FReady = false;

    // A new administrator connection on each call, closed when the returned pointer is destroyed.
    std::unique_ptr<TDB> sysdba() { return connectDB(FName, QStringLiteral("SYSDBA"), FPassword); }
    void setVersion(int version) {
        auto db = sysdba();
        exec(*db, QStringLiteral("update DBParams set DBVersion=%1").arg(version));
    }
    void saveLogin(const QString& user, const QString& password) {
        // Open reads these saved values to decide whether to show the login dialog.
        Settings().DBLogin = user;
        Settings().DBPassword = password;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void savedPasswordConnectsWithoutDialog();
    void loginDialog_data();
    void loginDialog();
    void administratorGetsServices();
    void olderVersionRefusedForUser();
    void connectionLimit_data();
    void connectionLimit();
    void missingFileOnTheServerIsNamed();
};

void TestOpenDBNetwork::initTestCase() {
    // A missing server is a failure, not a reason to skip: the test set-up
    // starts one, and a suite that quietly leaves these out proves nothing.
    const QString problem = testsupport::firebirdServer(FPassword);
    if (!problem.isEmpty()) QFAIL(qPrintable(problem));
    // The server runs as its own user and must be able to write here.
    QFile::setPermissions(FDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // The server opens the file by this path, so it has to be the same folder the test set up
    // above.
    FName = QStringLiteral("127.0.0.1:") + FDir.filePath(QStringLiteral("net.orpa"));
    // The process id keeps the user name distinct between runs that use the same server.
    FUser = QStringLiteral("ORPATEST%1").arg(getpid());
    // Base 36 gives only digits and lower-case letters, which the unparameterised CREATE USER
    // below relies on.
    FUserPassword = QString::number(QRandomGenerator::system()->generate64(), 36);
    try {
        CreateORPADatabase(FName, QStringLiteral("SYSDBA"), FPassword);
        auto db = sysdba();
        // CREATE USER takes no parameters; the name and password are our own
        // digits and letters.
        exec(*db, QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2'").arg(FUser, FUserPassword));
        // EditCategory 1 and EditContField 0 here, the reverse of the local ALICE, so
        // CategoriesReadOnly is false and ContactFieldsReadOnly true.
        exec(*db,
             QStringLiteral("insert into Users "
                            "(idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,EditCategory,"
                            "EditContField,EditNoteIcon,UserActive) values (2,'%1',2,2,2,0,1,0,0,1);"
                            "GRANT SELECT,UPDATE ON DBPARAMS TO %1;"
                            "GRANT ALL ON PARAMVIEW TO %1;"
                            "GRANT ALL ON PARAMS TO %1")
                 .arg(FUser));
    } catch (const EORPAError& e) {
        QFAIL(qPrintable(e.message()));
    }
    FReady = true;
}

void TestOpenDBNetwork::cleanupTestCase() {
    if (!FReady) return;
    try {
        auto db = sysdba();
        exec(*db, QStringLiteral("DROP USER %1").arg(FUser));
    } catch (const EORPAError& e) {
        qWarning("could not drop the test user: %s", qPrintable(e.message()));
    }
}

// A saved name and password connect at once, with no dialog shown.
void TestOpenDBNetwork::savedPasswordConnectsWithoutDialog() {
    TAppEnvironment env;
    saveLogin(FUser, FUserPassword);
    TDatabase db;
    QString name = FName;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY2(opened, qPrintable(env.shownTexts().join(u'\n')));
    QVERIFY(env.ui->Shown.isEmpty());
    QCOMPARE(LoginRights().LoginUserName, FUser);
    QCOMPARE(LoginRights().LoginPassword, FUserPassword);
    // UserID is the idUser of the matching Users row, 2 for this user.
    QCOMPARE(db.UserID(), 2);
    QVERIFY(!db.BackupServiceEnabled());
    // Neither service is enabled for an ordinary user, even on a server.
    QVERIFY(!db.SecurityServiceEnabled());
    QCOMPARE(LoginRights().UserMask, int64_t(2));
    QVERIFY(!LoginRights().CategoriesReadOnly);
    QVERIFY(LoginRights().ContactFieldsReadOnly);
    // The connect trigger recorded this connection for the ordinary user too.
    QVERIFY(db.ReadFieldAsInteger(QStringLiteral("select count(*) from Connections where UserName=USER")) >=
            1);
}

void TestOpenDBNetwork::loginDialog_data() {
    QTest::addColumn<int>("answer"); // mrCancel, or mrOK with the values below
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("opens");
    QTest::newRow("cancelled") << int(mrCancel) << true << false << false;
    QTest::newRow("confirmed") << int(mrOK) << true << false << true;
    QTest::newRow("confirmed and remembered") << int(mrOK) << true << true << true;
    QTest::newRow("wrong password") << int(mrOK) << false << false << false;
}

void TestOpenDBNetwork::loginDialog() {
    QFETCH(int, answer);
    QFETCH(bool, rightPassword);
    QFETCH(bool, remember);
    QFETCH(bool, opens);
    TAppEnvironment env;
    // The saved name is in lower case with no password, which makes Open show the login dialog.
    saveLogin(FUser.toLower(), QString());
    const QString password = rightPassword ? FUserPassword : FUserPassword + QStringLiteral("x");
    if (answer == mrOK)
        env.ui->queueLogin(FUser.toLower(), password, remember);
    else
        env.ui->queueCancel();
    TDatabase db;
    QString name = FName;
    // Starts as the opposite of the expected result, so an Open that never assigns it fails the
    // comparison.
    bool opened = !opens;
    DB_TRY(opened = db.Open(name));
    QCOMPARE(opened, opens);
    QCOMPARE(db.Connected(), opens);
    QVERIFY(!env.ui->Shown.isEmpty());
    // The first thing shown is always the login dialog with text 3303.
    QVERIFY(env.ui->Shown[0].Kind == TScriptedUI::TKind::kLogin);
    QCOMPARE(env.ui->Shown[0].Text, GetText(3303));
    if (answer == mrCancel) {
        QCOMPARE(env.ui->Shown.size(), 1);
        return;
    }
    // The name is taken in upper case, the password kept only when asked to.
    QCOMPARE(LoginRights().LoginUserName, FUser);
    QCOMPARE(Settings().DBLogin, FUser);
    QCOMPARE(LoginRights().LoginPassword, password);
    QCOMPARE(Settings().DBPassword, remember ? password : QString());
    if (!rightPassword) {
        QCOMPARE(env.ui->Shown.size(), 2);
        // A rejected password gives text 3322 after the dialog, the same text as an unknown or
        // inactive user.
        QCOMPARE(env.ui->Shown[1].Text, GetText(3322));
    } else {
        QCOMPARE(env.ui->Shown.size(), 1);
    }
}

void TestOpenDBNetwork::administratorGetsServices() {
    TAppEnvironment env;
    saveLogin(QStringLiteral("SYSDBA"), FPassword);
    TDatabase db;
    QString name = FName;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY2(opened, qPrintable(env.shownTexts().join(u'\n')));
    QVERIFY(db.BackupServiceEnabled());
    QVERIFY(db.SecurityServiceEnabled());
    QStringList users;
    // The host, user and password are passed on their own; ListSecurityUsers lists the server's
    // users, including the test user made in initTestCase.
    DB_TRY(users = ListSecurityUsers({QStringLiteral("127.0.0.1"), QStringLiteral("SYSDBA"), FPassword}));
    QVERIFY2(users.contains(FUser), qPrintable(users.join(u',')));
    QVERIFY(users.contains(QStringLiteral("SYSDBA")));
    // The check runs through the server's services manager.
    db.CloseDataBase();
    QVERIFY(db.ValidateDatabase(kValidateCheckOptions));
}

// A database at 183 is refused for an ordinary user with text 2607, as on a local file.
void TestOpenDBNetwork::olderVersionRefusedForUser() {
    TAppEnvironment env;
    DB_TRY(setVersion(183));
    saveLogin(FUser, FUserPassword);
    TDatabase db;
    QString name = FName;
    bool opened = true;
    try {
        opened = db.Open(name);
    } catch (const EORPAError& e) {
        // The version is put back before failing so later tests see the current database.
        setVersion(184);
        QFAIL(qPrintable(e.message()));
    }
    // Restored before the checks, so a failing comparison cannot leave the database at 183.
    DB_TRY(setVersion(184));
    QVERIFY(!opened);
    QVERIFY(!db.Connected());
    QCOMPARE(env.ui->Shown.size(), 1);
    QCOMPARE(env.ui->Shown[0].Text, GetText(2607));
}

// The limit is 100 processes: 99 recorded others plus this one still opens, 100 plus this one is
// refused.
void TestOpenDBNetwork::connectionLimit_data() {
    QTest::addColumn<int>("others"); // processes recorded besides this one
    QTest::addColumn<bool>("opens");
    QTest::newRow("100 in all") << 99 << true;
    QTest::newRow("101 in all") << 100 << false;
}

void TestOpenDBNetwork::connectionLimit() {
    QFETCH(int, others);
    QFETCH(bool, opens);
    TAppEnvironment env;
    {
        auto db = sysdba();
        // Leftover GHOST rows are removed first; the block then adds the requested number with ids
        // counting down from -1 and process ids counting up from 2000000.
        DB_TRY(
            exec(*db, QStringLiteral("delete from Connections where UserName='GHOST';"
                                     "SET TERM ^ ;"
                                     "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                                     "INSERT INTO CONNECTIONS (IDCONNECTION,USERNAME,REMOTEPID) "
                                     "VALUES (-1 - :I, 'GHOST', 2000000 + :I); I = I + 1; END END^"
                                     "SET TERM ; ^")
                          .arg(others)));
    }
    saveLogin(QStringLiteral("SYSDBA"), FPassword);
    TDatabase db;
    QString name = FName;
    bool opened = !opens;
    DB_TRY(opened = db.Open(name));
    {
        // Cleared before the checks so that a failed comparison does not leave GHOST rows for
        // later tests.
        auto cleanup = sysdba();
        DB_TRY(exec(*cleanup, QStringLiteral("delete from Connections where UserName='GHOST'")));
    }
    QCOMPARE(opened, opens);
    QCOMPARE(db.Connected(), opens);
    if (opens) {
        QVERIFY(env.ui->Shown.isEmpty());
        return;
    }
    QCOMPARE(env.ui->Shown.size(), 1);
    QVERIFY(env.ui->Shown[0].Kind == TScriptedUI::TKind::kMessageDialog);
    // Text 3308 gets the count including this process and the limit, e.g. 101 and 100 when others
    // is 100.
    QCOMPARE(env.ui->Shown[0].Text, FormatText(GetText(3308), {others + 1, 100}));
}

void TestOpenDBNetwork::missingFileOnTheServerIsNamed() {
    TAppEnvironment env;
    saveLogin(FUser, FUserPassword);
    const QString path = FDir.filePath(QStringLiteral("none.orpa"));
    TDatabase db;
    QString name = QStringLiteral("127.0.0.1:") + path;
    env.ui->queueAnswer(mrOK);
    QVERIFY(!db.Open(name));
    // A single message, text 3330 with that path, as for a missing local file.
    QCOMPARE(env.shownTexts(), QStringList{FormatText(GetText(3330), {path})});
    QVERIFY(!db.Connected());
}

QTEST_GUILESS_MAIN(TestOpenDBNetwork)
#include "test_opendb_network.moc"
