/*
 * Exercises TDatabase::Open on a local file through the embedded engine. Each test builds its own
 * ORPA database in the TAppEnvironment folder and may alter it through a separate connectDB
 * connection scoped in braces, so that connection is gone before Open runs. It then checks the
 * return value, Connected, the global LoginRights and what the scripted UI recorded in Shown.
 * Messages are compared through their text numbers with GetText and FormatText rather than literal
 * wording.
 */
#include "appenvironment.h"
#include "database/edberror.h"
#include "database/loginrights.h"
#include "dbfixture.h"
#include "opendb/tdatabase.h"
#include "shell/language.h"
#include "testfiles.h"

#include <QDir>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

// Opening a local database through the embedded engine: login values, the
// bookkeeping the open does, and every refusal with its message.
class TestOpenDB : public QObject {
    Q_OBJECT

    // A fresh ORPA database with a second, ordinary user ALICE.
    static QString createDatabase(const QString& folder) {
        const QString path = folder + QStringLiteral("/pim.orpa");
        testsupport::createDatabase(path);
        // ALICE's row has EditCategory 0, EditContField 1 and EditNoteIcon 0, which the tests read
        // back as CategoriesReadOnly true, ContactFieldsReadOnly false and NoteIconsReadOnly true;
        // the grants cover DBParams, ParamView and Params for her.
        auto db = connectDB(path);
        exec(*db,
             QStringLiteral("insert into Users "
                            "(idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,EditCategory,"
                            "EditContField,EditNoteIcon,UserActive) values (2,'ALICE',2,2,6,0,0,1,0,1);"
                            "GRANT SELECT,UPDATE ON DBPARAMS TO ALICE;"
                            "GRANT ALL ON PARAMVIEW TO ALICE;"
                            "GRANT ALL ON PARAMS TO ALICE"));
        return path;
    }

private Q_SLOTS:
    void localOpenSetsLoginAndKeepsBooks();
    void connectionsTableIsRecreated();
    void registersProgramVersion_data();
    void registersProgramVersion();
    void versionAndUserChecks_data();
    void versionAndUserChecks();
    void missingFileIsNamed();
    void unopenableFileAsksToRetry();
    void refusalOffMainThreadRaises();
    void errorDuringChecksClosesConnection();
};

// An open given only a file name logs in as SYSDBA with the local password and, as administrator,
// gets all masks at -1, FullAccess and no read-only flags.
void TestOpenDB::localOpenSetsLoginAndKeepsBooks() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    // A stale engine log is planted in the program folder so the open can be seen to remove it.
    const QString log = QDir(env.box.folders->program).filePath(QStringLiteral("firebird.log"));
    testsupport::writeFile(log, "old engine log");

    TDatabase db;
    QString name = path;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY(opened);
    QVERIFY(db.Connected());
    // The name is passed by reference, and a plain local path comes back unchanged.
    QCOMPARE(name, path);
    QVERIFY(env.ui->Shown.isEmpty());
    QCOMPARE(LoginRights().LoginUserName, QStringLiteral("SYSDBA"));
    QCOMPARE(LoginRights().LoginPassword, TDatabase::LocalPassword());
    QVERIFY(!QFile::exists(log));
    QVERIFY(db.BackupServiceEnabled());
    QVERIFY(!db.SecurityServiceEnabled()); // only a server has one to ask
    QCOMPARE(LoginRights().UserMask, int64_t(-1));
    QCOMPARE(LoginRights().WriteAccessMask, int64_t(-1));
    QVERIFY(LoginRights().FullAccess);
    QVERIFY(!LoginRights().CategoriesReadOnly);
    QVERIFY(!LoginRights().ContactFieldsReadOnly);
    QVERIFY(!LoginRights().NoteIconsReadOnly);
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from ParamView")), 1);
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select ToDosViewMode from ParamView")), 1);
    QVERIFY(db.GetConnectionsCount() >= 1);

    // A second open adds no second ParamView row.
    db.Close();
    QVERIFY(!db.Connected());
    DB_TRY(opened = db.Open(name));
    QVERIFY(opened);
    // Still one row after reopening, so the ParamView row is added only when none exists.
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from ParamView")), 1);

    // An ordinary user gets the rights of the Users row.
    db.Close();
    DB_TRY(opened = db.Open(path, QStringLiteral("ALICE"), QStringLiteral("x")));
    QVERIFY(opened);
    QVERIFY(!db.BackupServiceEnabled()); // only the administrator asks for it
    // These values follow ALICE's Users row: UserMask 2, WriteAccessMask 6, FullAccess 0.
    QCOMPARE(LoginRights().UserMask, int64_t(2));
    QCOMPARE(LoginRights().WriteAccessMask, int64_t(6));
    QVERIFY(!LoginRights().FullAccess);
    QVERIFY(LoginRights().CategoriesReadOnly);
    QVERIFY(!LoginRights().ContactFieldsReadOnly);
    QVERIFY(LoginRights().NoteIconsReadOnly);
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from ParamView")), 1);
}

// The open must rebuild a dropped Connections table together with the triggers that fill it.
void TestOpenDB::connectionsTableIsRecreated() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    {
        auto setup = connectDB(path);
        // The triggers are dropped first, since the table cannot go while they refer to it; the
        // COMMIT ends that step before the table is dropped.
        DB_TRY(exec(*setup, QStringLiteral("DROP TRIGGER DB_CONNECT0;DROP TRIGGER DB_DISCONNECT0;COMMIT;"
                                           "DROP TABLE CONNECTIONS")));
    }
    TDatabase db;
    QString name = path;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY(opened);
    // The table is back, and every later connect and disconnect keeps it current.
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from Connections")), 0);
    int withOther = 0;
    {
        auto other = connectDB(path, QStringLiteral("ALICE"));
        withOther = other->ReadFieldAsInteger(QStringLiteral("select count(*) from Connections"));
    }
    // ALICE's connection, made after the rebuild, was recorded by the connect trigger.
    QCOMPARE(withOther, 1);
    db.Close();
    DB_TRY(opened = db.Open(name));
    // After ALICE disconnected and this side reopened, her row is gone and only the new SYSDBA
    // connection is listed.
    QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from Connections where UserName='ALICE'")),
             0);
    QCOMPARE(
        db.ReadFieldAsInteger(QStringLiteral("select count(*) from Connections where UserName='SYSDBA'")), 1);
}

// Each row gives DBVersions before the open and the value expected after it, with 11.8 as the
// program's version.
void TestOpenDB::registersProgramVersion_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // An empty field becomes just the version, with no leading separator.
    QTest::newRow("empty") << ""
                           << "11.8";
    QTest::newRow("older") << "11.7"
                           << "11.7, 11.8";
    QTest::newRow("two older") << "10.2,11.7"
                               << "10.2, 11.7, 11.8";
    // Already there: left exactly as it is, odd spacing included.
    QTest::newRow("held") << "11.8 ,11.7"
                          << "11.8 ,11.7";
    QTest::newRow("held last") << "10.2,  11.8"
                               << "10.2,  11.8";
    // 11.81 begins with 11.8 but is a different entry, so ", 11.8" is appended.
    QTest::newRow("prefix is not the version") << "11.81"
                                               << "11.81, 11.8";
}

void TestOpenDB::registersProgramVersion() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    {
        auto setup = connectDB(path);
        // execText binds the stored text to :P0, so an empty string is written as such.
        DB_TRY(execText(*setup, QStringLiteral("update DBParams set DBVersions=:P0"), stored));
    }
    TDatabase db;
    QString name = path;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY(opened);
    QCOMPARE(db.ReadFieldAsString(QStringLiteral("select DBVersions from DBParams")), expected);
}

// 184 is the database version these tests treat as current; 185 is newer and 183 older.
void TestOpenDB::versionAndUserChecks_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("active");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message"); // empty: nothing shown

    QTest::newRow("current version") << 184 << "SYSDBA" << 1 << true << "";
    QTest::newRow("current, ordinary user") << 184 << "ALICE" << 1 << true << "";
    QTest::newRow("newer refused") << 185 << "SYSDBA" << 1 << false << "193";
    QTest::newRow("newer refused for users too") << 185 << "ALICE" << 1 << false << "193";
    // An older database is refused for an ordinary user with text 2607 rather than upgraded.
    QTest::newRow("older, ordinary user") << 183 << "ALICE" << 1 << false << "2607";
    // The administrator upgrades it (past the last step's bound, only the copy is made).
    QTest::newRow("older, administrator") << 183 << "SYSDBA" << 1 << true << "";
    QTest::newRow("inactive user") << 184 << "ALICE" << 0 << false << "3322";
    // BOB has no Users row and gets the same text 3322 as an inactive ALICE.
    QTest::newRow("unknown user") << 184 << "BOB" << 1 << false << "3322";
}

void TestOpenDB::versionAndUserChecks() {
    QFETCH(int, version);
    QFETCH(QString, user);
    QFETCH(int, active);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    {
        auto setup = connectDB(path);
        // Only ALICE's UserActive changes; SYSDBA's rights come from the login, not from this
        // flag.
        DB_TRY(exec(*setup, QStringLiteral("update DBParams set DBVersion=%1;update Users set UserActive=%2 "
                                           "where Name='ALICE'")
                                .arg(version)
                                .arg(active)));
    }
    TDatabase db;
    bool opened = false;
    // Open's result and Connected must both match the expected outcome.
    DB_TRY(opened = db.Open(path, user, QStringLiteral("x")));
    QCOMPARE(opened, opens);
    QCOMPARE(db.Connected(), opens);
    if (message.isEmpty()) {
        QVERIFY2(env.ui->Shown.isEmpty(), qPrintable(env.shownTexts().join(u'\n')));
        return;
    }
    // Each refusal in this table shows exactly one message.
    QCOMPARE(env.ui->Shown.size(), 1);
    const TScriptedUI::TShown& shown = env.ui->Shown.front();
    // Text 193 is formatted with the program version, the path and the numbers 11 and 9; the last
    // check finds them in the text as " 11.9 ".
    QString expected = GetText(message.toInt());
    if (message == QLatin1String("193"))
        expected = FormatText(expected, {QStringLiteral("11.8"), path, 11, 9});
    QCOMPARE(shown.Text, expected);
    // Every refusal uses caption text 80 with an OK button and an error icon.
    QCOMPARE(shown.Caption, GetText(80));
    QCOMPARE(shown.Flags, unsigned(mbOK | mbIconError));
    if (message == QLatin1String("193")) QVERIFY(shown.Text.contains(QStringLiteral(" 11.9 ")));
}

// A path whose folder does not exist is named in text 3330, with only an OK button.
void TestOpenDB::missingFileIsNamed() {
    TAppEnvironment env;
    const QString path = env.folder() + QStringLiteral("/missing/none.orpa");
    TDatabase db;
    QString name = path;
    // Nothing to try again: one message naming the file, no question.
    env.ui->queueAnswer(mrOK);
    QVERIFY(!db.Open(name));
    QCOMPARE(env.ui->Shown.size(), 1);
    QCOMPARE(env.ui->Shown[0].Text, FormatText(GetText(3330), {path}));
    QVERIFY(env.ui->Shown[0].Text.contains(path));
    QCOMPARE(env.ui->Shown[0].Flags, unsigned(mbOK | mbIconError));
    QVERIFY(!db.Connected());
}

void TestOpenDB::unopenableFileAsksToRetry() {
    TAppEnvironment env;
    // Something of that name is there, but the engine cannot open it (here a
    // socket, which refuses even the superuser): that may pass, so the user
    // may try again.
    const QString path = env.folder() + QStringLiteral("/socket.orpa");
    // The path is converted to the file-system encoding; sun_path must hold it plus a terminating
    // zero, hence the strict comparison, and the zero-initialised address supplies that zero.
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // Binding creates the socket file; closing the descriptor leaves the file on disk for the open
    // to fail on.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    QVERIFY(bound);
    TDatabase db;
    QString name = path;
    // Cancel: nothing more is tried.
    env.ui->queueAnswer(mrCancel);
    QVERIFY(!db.Open(name));
    QCOMPARE(env.ui->Shown.size(), 1);
    QCOMPARE(env.ui->Shown[0].Text, GetText(2628));
    // Only the button bits are compared, so the icon of the question is left free.
    QCOMPARE(env.ui->Shown[0].Flags & mbButtonsMask, unsigned(mbOKCancel));
    // OK: one more try, whose failure is shown as the engine put it.
    env.ui->Shown.clear();
    env.ui->queueAnswer(mrOK);
    QVERIFY(!db.Open(name));
    // The question comes first, then the engine's own error from the second attempt.
    QCOMPARE(env.ui->Shown.size(), 2);
    QVERIFY2(env.ui->Shown[1].Text.contains(QStringLiteral("Error while trying to open file")),
             qPrintable(env.ui->Shown[1].Text));
    QVERIFY(!db.Connected());
}

// With no dialog possible off the main thread, refusing a newer database raises EOpenDatabaseError
// with text 2613 and shows nothing.
void TestOpenDB::refusalOffMainThreadRaises() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    {
        auto setup = connectDB(path);
        DB_TRY(exec(*setup, QStringLiteral("update DBParams set DBVersion=185")));
    }
    QString raised;
    bool result = true;
    // The lambda catches both classes because an exception escaping a std::thread ends the
    // program; an EORPAError of another class becomes a marked text that fails the comparison.
    std::thread worker([&] {
        TDatabase db;
        try {
            result = db.Open(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        } catch (const EOpenDatabaseError& e) {
            raised = e.message();
        } catch (const EORPAError& e) {
            raised = QStringLiteral("wrong class: ") + e.message();
        }
    });
    // Joined before raised is read, as the lambda writes it through a reference capture.
    worker.join();
    QCOMPARE(raised, GetText(2613));
    QVERIFY(env.ui->Shown.isEmpty());
}

// DAVE is active but has no grants, so the open fails part-way through its checks.
void TestOpenDB::errorDuringChecksClosesConnection() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createDatabase(env.folder()));
    {
        // An active user without the rights on DBParams that the version
        // registration needs.
        auto setup = connectDB(path);
        DB_TRY(exec(
            *setup,
            QStringLiteral(
                "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,"
                "EditCategory,EditContField,EditNoteIcon,UserActive) values (3,'DAVE',4,4,4,0,0,0,0,1)")));
    }
    TDatabase db;
    // The EDBError escapes Open, yet the connection made before it must already be closed.
    QVERIFY_THROWS_EXCEPTION(EDBError, db.Open(path, QStringLiteral("DAVE"), QStringLiteral("x")));
    QVERIFY(!db.Connected());
}

QTEST_GUILESS_MAIN(TestOpenDB)
#include "test_opendb.moc"
