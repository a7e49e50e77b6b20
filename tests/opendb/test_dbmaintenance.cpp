/*
 * Tests TDatabase's backup, restore, compress and validation against the embedded engine, partly
 * on real files and partly through fakes. TFakeServiceDatabase overrides AttachService to hand out
 * a TFakeRun that replays scripted output lines and records the request, the login and whether
 * Stop was called; TLowDiskDatabase overrides DiskFreeBytes to report a full volume for a set
 * number of calls. createFilledDatabase builds a database with extra users and 2000 filler rows,
 * snapshot reduces its content to one string for before-and-after comparisons, and damageRecord
 * corrupts one filler record on disk. Every test function builds its own TAppEnvironment.
 */
#include "appenvironment.h"
#include "database/edberror.h"
#include "database/loginrights.h"
#include "dbfixture.h"
#include "opendb/tdatabase.h"
#include "shell/language.h"
#include "shell/status.h"
#include "testfiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <cstring>
#include <limits>

using namespace testsupport;

namespace {

// Replays fixed output instead of a services manager, and keeps what it was asked.
class TFakeRun : public IServiceRun {
public:
    // Replayed front first, one line per ReadLine call.
    QStringList Lines;
    // After the lines run out, ReadLine keeps reporting rdWait until Stop is called, so a cancel
    // can be observed while the service is still running.
    bool WaitForever = false;
    // Points at the owning TFakeServiceDatabase's Seen and must be set before Start, which writes
    // through it.
    TServiceRequest* Seen = nullptr;
    // Points at the database's flag, so the test can read it after the run object is gone.
    bool* Stopped = nullptr;
    int Waits = 0;
    // When not empty, Start throws after recording the request, so Seen still shows what was
    // asked.
    QString StartError;

    void Start(const TServiceRequest& request) override {
        *Seen = request;
        if (!StartError.isEmpty()) throw EDBError(StartError);
    }
    // With Lines {a, b} and WaitForever false, this returns rdLine with a, rdLine with b, and then
    // rdEnd from then on.
    TRead ReadLine(QString& line) override {
        if (!Lines.isEmpty()) {
            line = Lines.takeFirst();
            return TRead::rdLine;
        }
        // The count caps a wait that is never cancelled at 9999 rdWait answers before rdEnd, so
        // such a test ends.
        if (WaitForever && *Stopped == false && ++Waits < 10000) return TRead::rdWait;
        return TRead::rdEnd;
    }
    void Stop() override { *Stopped = true; }
};

// Holds the fake's settings and what it records; each AttachService copies the settings into a new
// TFakeRun.
class TFakeServiceDatabase : public TDatabase {
public:
    QStringList Lines;
    bool WaitForever = false;
    TServiceRequest Seen;
    TServiceLogin Login;
    bool Stopped = false;
    QString StartError;
    // Makes AttachService throw before any run exists, so Seen keeps its default value.
    bool AttachFails = false;

protected:
    std::unique_ptr<IServiceRun> AttachService(const TServiceLogin& login) override {
        // Recorded before the failure check, so validationVerdict can check the login even when
        // the attach fails.
        Login = login;
        if (AttachFails) throw EDBError(QStringLiteral("unavailable database"));
        auto run = std::make_unique<TFakeRun>();
        run->StartError = StartError;
        run->Lines = Lines;
        run->WaitForever = WaitForever;
        run->Seen = &Seen;
        run->Stopped = &Stopped;
        return run;
    }
};

// A volume that is full for the first ShortCalls questions.
class TLowDiskDatabase : public TDatabase {
public:
    int ShortCalls = 0;
    int Calls = 0;

protected:
    // The path is ignored. With ShortCalls = 1, call 1 reports 0 bytes and every later call
    // reports the int64 maximum.
    int64_t DiskFreeBytes(const QString&) override {
        return ++Calls <= ShortCalls ? 0 : std::numeric_limits<int64_t>::max();
    }
};

// What a restore must bring back: the users, the database's id and version,
// the filler rows and the user tables.
QString snapshot(TDB& db) {
    // Users are read in idUser order, so equal content always gives an equal string.
    QStringList parts;
    TQuery sql =
        db.ExecReadSQL(QStringLiteral("select idUser,Name,UserMask,UserActive from Users order by idUser"));
    while (!sql->Eof()) {
        parts << QStringLiteral("%1 %2 %3 %4")
                     .arg(sql->Fields(0).asInteger())
                     .arg(sql->Fields(1).asString())
                     .arg(sql->Fields(2).asInt64())
                     .arg(sql->Fields(3).asInteger());
        sql->Next();
    }
    // The user query is closed before the single-field reads below.
    sql->Close();
    parts << QString::number(db.ReadFieldAsInteger(QStringLiteral("select ID from DBParams")));
    parts << QString::number(db.ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")));
    parts << db.ReadFieldAsString(QStringLiteral("select DBVersions from DBParams"));
    // The filler ids are 0 to 1999, so an intact database gives a count of 2000 and sum(id) = 1999
    // × 2000 / 2 = 1999000.
    parts << QString::number(db.ReadFieldAsInteger(QStringLiteral("select count(*) from Filler")));
    parts << QString::number(db.ReadFieldAsInt64(QStringLiteral("select sum(id) from Filler")));
    // Counts the non-system tables, so a restore that loses a table changes the string.
    parts << QString::number(
        db.ReadFieldAsInteger(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$SYSTEM_FLAG=0")));
    return parts.join(u'|');
}

// An ORPA database with two more users and enough filler rows to take many data pages.
QString createFilledDatabase(const QString& folder) {
    // The file name pim.orpa matters: restores derive pim_restored.orpa from it, and
    // compressKeepsContent expects it to be the only file left.
    const QString path = folder + QStringLiteral("/pim.orpa");
    createDatabase(path);
    auto db = connectDB(path);
    // ALICE is an active user and CAROL an inactive one. FILLER is committed before the block that
    // fills it, and SET TERM switches the terminator to ^ so the semicolons inside EXECUTE BLOCK
    // do not end the statement early.
    exec(*db,
         QStringLiteral(
             "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,EditCategory,"
             "EditContField,EditNoteIcon,UserActive) values (2,'ALICE',2,2,2,0,0,1,0,1);"
             "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,EditCategory,"
             "EditContField,EditNoteIcon,UserActive) values (3,'CAROL',4,4,4,0,0,0,0,0);"
             "CREATE TABLE FILLER (ID INTEGER, S VARCHAR(200));"
             "COMMIT;"
             "SET TERM ^ ;"
             "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000) DO BEGIN "
             "INSERT INTO FILLER VALUES (:I, 'row ' || :I || ' ........................................'); "
             "I = I + 1; END END^"
             "SET TERM ; ^"));
    return path;
}

// Reads a little-endian 16-bit value: the bytes 0x00, 0x10 at at and at+1 give 0x1000 = 4096.
quint16 word(const QByteArray& data, qsizetype at) {
    return quint16(uchar(data[at])) | quint16(uchar(data[at + 1])) << 8;
}

// Overwrites one record on the second data page of the relation, as a bad
// sector or a torn write would.
bool damageRecord(const QString& path, int relationId) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray data = file.readAll();
    const int pageSize = word(data, 16);
    if (pageSize < 1024) return false;
    constexpr char kDataPage = 5;
    int seen = 0;
    for (qsizetype page = 0; page + pageSize <= data.size(); page += pageSize) {
        // Because of short-circuiting, seen is only incremented for data pages of the relation, so
        // the first of those is skipped.
        if (data[page] != kDataPage || word(data, page + 20) != relationId || ++seen < 2) continue;
        const int count = word(data, page + 22);
        if (count < 1) return false;
        // With count 2, index is 1: the offset is read at page+28 and the length at page+30.
        const int index = std::min(3, count - 1);
        const int offset = word(data, page + 24 + 4 * index);
        const int length = word(data, page + 26 + 4 * index);
        // Refuses an empty record, and one that would run past its page into the next.
        if (offset + length > pageSize || length == 0) return false;
        std::memset(data.data() + page + offset, 0xAB, size_t(length));
        // readAll left the position at the end; the data must be written back from the start, and
        // true means every byte was written.
        file.seek(0);
        return file.write(data) == data.size();
    }
    return false;
}

} // namespace

// Backup, restore, compress and the integrity check with its repair, through
// the embedded engine's services manager.
class TestDBMaintenance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void backupRestoresIntoRestoredCopy();
    void freeSpaceIsAskedFor_data();
    void freeSpaceIsAskedFor();
    void restoreOutput_data();
    void restoreOutput();
    void brokenBackupLeavesNothingBehind();
    void backupFailureAndCancel_data();
    void backupFailureAndCancel();
    void cancelledBackupLeavesNoFile();
    void compressKeepsContent();
    void validationVerdict_data();
    void validationVerdict();
    void integrityCheckAfterFailedBackup_data();
    void integrityCheckAfterFailedBackup();
};

// Backs up a filled database, then opens backup files. Open restores each into a new *_restored
// file beside it, adds -1, -2 when that name is taken, and returns the new path through name.
// Every restore must match the original snapshot and must show no message box.
void TestDBMaintenance::backupRestoresIntoRestoredCopy() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createFilledDatabase(env.folder()));
    const QString folder = env.folder();
    const QString backup = folder + QStringLiteral("/pim.backup_20240131_0930.orpa");
    // The original snapshot is taken in an inner scope, so the source database is closed before
    // its backup is copied and restored.
    QString original;
    {
        TDatabase db;
        QString name = path;
        bool done = false;
        DB_TRY(done = db.Open(name));
        QVERIFY(done);
        DB_TRY(done = db.RunBackup(backup, 0));
        QVERIFY(done);
        QVERIFY(!LoginRights().BackupFailed);
        DB_TRY(original = snapshot(db));
    }
    // A backup whose name ends in _optimization is restored the same way as a dated one.
    QVERIFY(QFile::copy(backup, folder + QStringLiteral("/pim.backup_optimization.orpa")));

    const struct {
        const char* source;
        const char* restored;
    } cases[] = {
        {"pim.backup_20240131_0930.orpa", "pim_restored.orpa"},
        {"pim.backup_20240131_0930.orpa", "pim_restored-1.orpa"}, // the first copy stays
        {"pim.backup_optimization.orpa", "pim_restored-2.orpa"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the first and last progress entries belong to this restore.
        env.ui->ProgressLog.clear();
        TDatabase db;
        QString name = folder + u'/' + QLatin1String(c.source);
        bool opened = false;
        DB_TRY(opened = db.Open(name));
        QVERIFY2(opened, qPrintable(env.shownTexts().join(u'\n')));
        // Open rewrites name to the restored file it opened.
        QCOMPARE(name, folder + u'/' + QLatin1String(c.restored));
        QCOMPARE(db.DatabaseName(), name);
        QString restored;
        DB_TRY(restored = snapshot(db));
        QCOMPARE(restored, original);
        QVERIFY(!env.ui->ProgressLog.isEmpty());
        QVERIFY2(env.ui->ProgressLog.front().contains(GetText(3324)),
                 qPrintable(env.ui->ProgressLog.front()));
        QCOMPARE(env.ui->ProgressLog.back(), QStringLiteral("end"));
    }
    QVERIFY(env.ui->Shown.isEmpty());
}

// The answer queued for the low-disk-space question and whether Open should end up with an open
// database.
void TestDBMaintenance::freeSpaceIsAskedFor_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("space freed, OK") << int(mrOK) << true;
    QTest::newRow("cancelled") << int(mrCancel) << false;
}

// A real backup is made first. With ShortCalls = 1, the first free-space check on the restore
// reports 0 bytes, so one OK/Cancel question naming the volume's root path is shown. OK lets the
// restore finish and open; Cancel leaves no restored file and name unchanged.
void TestDBMaintenance::freeSpaceIsAskedFor() {
    QFETCH(int, answer);
    QFETCH(bool, opens);
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createFilledDatabase(env.folder()));
    const QString backup = env.folder() + QStringLiteral("/pim.backup_20240131_0930.orpa");
    {
        TDatabase db;
        QString name = path;
        DB_TRY(db.Open(name));
        DB_TRY(QVERIFY(db.RunBackup(backup, 0)));
    }
    TLowDiskDatabase db;
    db.ShortCalls = 1;
    env.ui->queueAnswer(answer);
    QString name = backup;
    // Starts as the opposite of the expected result, so an Open that never assigns cannot pass.
    bool opened = !opens;
    DB_TRY(opened = db.Open(name));
    QCOMPARE(opened, opens);
    QCOMPARE(env.ui->Shown.size(), 1);
    QCOMPARE(env.ui->Shown[0].Text, FormatText(GetText(2618), {QStorageInfo(env.folder()).rootPath()}));
    QCOMPARE(env.ui->Shown[0].Caption, GetText(81));
    QCOMPARE(env.ui->Shown[0].Flags & mbButtonsMask, unsigned(mbOKCancel));
    const QString restored = env.folder() + QStringLiteral("/pim_restored.orpa");
    QCOMPARE(QFile::exists(restored), opens);
    QCOMPARE(name, opens ? restored : backup);
}

// Output lines the fake service replays and whether RestoreDatabase should report success. A line
// that begins with "gbak: ERROR:" fails the restore even though the service ends normally; the
// same text later inside a line does not count.
void TestDBMaintenance::restoreOutput_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("restored");
    const QString begin = QStringLiteral("gbak:opened file pim.backup_20240131_0930.orpa");
    const QString end = QStringLiteral("gbak:finishing, closing, and going home");
    QTest::newRow("clean") << QStringList{begin, end} << true;
    QTest::newRow("error line, service ends normally")
        << QStringList{begin, QStringLiteral("gbak: ERROR:unexpected end of file on backup file"), end}
        << false;
    QTest::newRow("error text not at the start")
        << QStringList{begin, QStringLiteral("gbak:note gbak: ERROR:"), end} << true;
}

// No database is opened. The fake records the login taken from LoginRights (an empty server for a
// local file) and the restore request. The request asks to replace the target and use all space,
// with 100 page buffers, 4096-byte pages and verbose output. A failed restore shows one message.
void TestDBMaintenance::restoreOutput() {
    QFETCH(QStringList, lines);
    QFETCH(bool, restored);
    TAppEnvironment env;
    LoginRights().LoginUserName = QStringLiteral("SYSDBA");
    LoginRights().LoginPassword = QStringLiteral("secret");
    TFakeServiceDatabase db;
    db.Lines = lines;
    const QString target = env.folder() + QStringLiteral("/pim_restored.orpa");
    QCOMPARE(db.RestoreDatabase(env.folder() + QStringLiteral("/pim.backup_20240131_0930.orpa"), target),
             restored);
    QCOMPARE(env.ui->Shown.size(), restored ? 0 : 1);

    // What the services manager is asked to do.
    QCOMPARE(db.Login.Server, QString());
    QCOMPARE(db.Login.UserName, QStringLiteral("SYSDBA"));
    QCOMPARE(db.Login.Password, QStringLiteral("secret"));
    QVERIFY(db.Seen.Action == TServiceAction::saRestore);
    QCOMPARE(db.Seen.DatabaseName, target);
    QCOMPARE(db.Seen.BackupFile, env.folder() + QStringLiteral("/pim.backup_20240131_0930.orpa"));
    QCOMPARE(db.Seen.Options, unsigned(roReplace | roUseAllSpace));
    QCOMPARE(db.Seen.PageBuffers, 100);
    QCOMPARE(db.Seen.PageSize, 4096);
    QVERIFY(db.Seen.Verbose);
}

// 20000 random bytes named like a backup. Opening the file tries a restore, which fails: Open
// returns false, leaves name as given and stays disconnected. It shows one message captioned with
// text 80 and leaves no junk_restored.orpa behind.
void TestDBMaintenance::brokenBackupLeavesNothingBehind() {
    TAppEnvironment env;
    QByteArray junk(20000, '\0');
    for (char& c : junk)
        c = char(QRandomGenerator::global()->bounded(256));
    const QString backup = env.folder() + QStringLiteral("/junk.backup_20240101_0000.orpa");
    testsupport::writeFile(backup, junk);
    TDatabase db;
    QString name = backup;
    bool opened = true;
    DB_TRY(opened = db.Open(name));
    QVERIFY(!opened);
    QCOMPARE(name, backup);
    QVERIFY(!db.Connected());
    QCOMPARE(env.ui->Shown.size(), 1);
    QCOMPARE(env.ui->Shown[0].Caption, GetText(80));
    QVERIFY(!QFile::exists(env.folder() + QStringLiteral("/junk_restored.orpa")));
}

// failedFlag is the expected BackupFailed value after the run; a cancelled run must not set it.
void TestDBMaintenance::backupFailureAndCancel_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("failedFlag");
    const QString line = QStringLiteral("gbak:writing data for table FILLER");
    QTest::newRow("clean") << QStringList{line} << false << true << false;
    QTest::newRow("error line") << QStringList{line, QStringLiteral("gbak: ERROR:I/O error"), line} << false
                                << false << true;
    // A cancelled backup is no failure of the database, but its file is incomplete.
    QTest::newRow("cancelled") << QStringList{line} << true << false << false;
}

// The file already holds "partial". The fake writes nothing, so the file is still there after a
// clean run, while a failed or cancelled run must remove it. BackupFailed starts as true, so the
// clean row checks that it is cleared. For the cancel row, WaitForever keeps the fake running
// until the cancel pressed on event processing makes RunBackup call Stop.
void TestDBMaintenance::backupFailureAndCancel() {
    QFETCH(QStringList, lines);
    QFETCH(bool, cancel);
    QFETCH(bool, succeeds);
    QFETCH(bool, failedFlag);
    TAppEnvironment env;
    const QString file = env.folder() + QStringLiteral("/pim.backup_20240131_0930.orpa");
    TFakeServiceDatabase db;
    db.Lines = lines;
    db.WaitForever = cancel;
    testsupport::writeFile(file, "partial");
    LoginRights().BackupFailed = true; // a new backup starts from a clean slate
    if (cancel) env.ui->OnProcessEvents = [&env] { env.ui->pressProgressCancel(); };
    StatusBegin(QString(), QStringLiteral("Backup"), true);
    const bool result = db.RunBackup(file, boIgnoreChecksums);
    StatusEnd();
    QCOMPARE(result, succeeds);
    QCOMPARE(LoginRights().BackupFailed, failedFlag);
    QCOMPARE(QFile::exists(file), succeeds);
    QCOMPARE(db.Stopped, cancel);
    QVERIFY(db.Seen.Action == TServiceAction::saBackup);
    QCOMPARE(db.Seen.Options, unsigned(boIgnoreChecksums));
    QVERIFY(db.Seen.Verbose);
}

// A real backup cancelled at the first event processing returns false, leaves no file and does not
// set BackupFailed.
void TestDBMaintenance::cancelledBackupLeavesNoFile() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createFilledDatabase(env.folder()));
    TDatabase db;
    QString name = path;
    DB_TRY(QVERIFY(db.Open(name)));
    const QString backup = env.folder() + QStringLiteral("/pim.backup_20240131_0930.orpa");
    env.ui->OnProcessEvents = [&env] { env.ui->pressProgressCancel(); };
    StatusBegin(QString(), QStringLiteral("Backup"), true);
    bool done = true;
    DB_TRY(done = db.RunBackup(backup, 0));
    StatusEnd();
    // Cleared so that the second backup below runs to the end.
    env.ui->OnProcessEvents = nullptr;
    QVERIFY(!done);
    QVERIFY(!LoginRights().BackupFailed);
    QVERIFY(!QFile::exists(backup));
    // The database is untouched and a later backup works.
    DB_TRY(QVERIFY(db.RunBackup(backup, 0)));
    QVERIFY(QFile::exists(backup));
}

// Compress must keep the content, stay connected and unlocked under the same name, and leave no
// extra file in the folder.
void TestDBMaintenance::compressKeepsContent() {
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createFilledDatabase(env.folder()));
    TDatabase db;
    QString name = path;
    bool opened = false;
    DB_TRY(opened = db.Open(name));
    QVERIFY(opened);
    QString before, after;
    DB_TRY(before = snapshot(db));
    DB_TRY(db.Compress(boIgnoreChecksums | boNoGarbageCollection));
    QVERIFY(db.Connected());
    QVERIFY(!db.Locked());
    QCOMPARE(db.DatabaseName(), path);
    DB_TRY(after = snapshot(db));
    QCOMPARE(after, before);
    QCOMPARE(QDir(env.folder()).entryList(QDir::Files), QStringList{QStringLiteral("pim.orpa")});
}

// Whether ValidateDatabase calls the database sound. Only reported findings count against it: an
// error count in the output, or a start error holding the validation summary. An unrelated service
// error, or a services manager that cannot be attached, still gives true.
void TestDBMaintenance::validationVerdict_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("startError");
    QTest::addColumn<bool>("attachFails");
    QTest::addColumn<bool>("sound");
    QTest::newRow("nothing reported") << QStringList{} << "" << false << true;
    QTest::newRow("error count in the output")
        << QStringList{QStringLiteral("Number of record level errors\t: 1")} << "" << false << false;
    QTest::newRow("findings as the service's error")
        << QStringList{} << "Summary of validation errors" << false << false;
    QTest::newRow("service error without findings")
        << QStringList{}
        << "I/O error during \"open\" operation for file \"/x\"\n-Error while trying to open file" << false
        << true;
    QTest::newRow("no services manager") << QStringList{} << "" << true << true;
}

void TestDBMaintenance::validationVerdict() {
    QFETCH(QStringList, lines);
    QFETCH(QString, startError);
    QFETCH(bool, attachFails);
    QFETCH(bool, sound);
    TAppEnvironment env;
    TFakeServiceDatabase db;
    db.setDatabaseName(QStringLiteral("127.0.0.1:/data/pim.orpa"));
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.setDBParam(QStringLiteral("Password"), QStringLiteral("secret"));
    db.Lines = lines;
    db.StartError = startError;
    db.AttachFails = attachFails;
    QCOMPARE(db.ValidateDatabase(kValidateCheckOptions), sound);
    QCOMPARE(db.Login.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(db.Login.UserName, QStringLiteral("SYSDBA"));
    QCOMPARE(db.Login.Password, QStringLiteral("secret"));
    if (!attachFails) {
        QVERIFY(db.Seen.Action == TServiceAction::saRepair);
        QCOMPARE(db.Seen.DatabaseName, QStringLiteral("/data/pim.orpa"));
        QCOMPARE(db.Seen.Options, unsigned(voCheckDB | voIgnoreChecksum | voValidateDB | voValidateFull));
    }
}

// The queued answers to the repair questions: declining keeps the database closed, a repair needs
// two Yes answers, and with no answers the repair is declined.
void TestDBMaintenance::integrityCheckAfterFailedBackup_data() {
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("sound database") << false << QList<int>{} << true;
    QTest::newRow("damaged, repair declined") << true << QList<int>{mrNo} << false;
    QTest::newRow("damaged, repaired") << true << QList<int>{mrYes, mrYes} << true;
    // Nobody answers: the safe answer declines the repair.
    QTest::newRow("damaged, no answers") << true << QList<int>{} << false;
}

// With BackupFailed set, Open runs the integrity check first, which the progress log shows with
// text 2617. BackupFailed ends as the opposite of opens. For a damaged file, the first message is
// the Yes/No question 2608, and a pim.backup_repair_*.orpa.bak file exists exactly when the first
// answer was Yes.
void TestDBMaintenance::integrityCheckAfterFailedBackup() {
    QFETCH(bool, damaged);
    QFETCH(QList<int>, answers);
    QFETCH(bool, opens);
    TAppEnvironment env;
    QString path;
    DB_TRY(path = createFilledDatabase(env.folder()));
    if (damaged) {
        int relation = 0;
        {
            // The connection lives in its own scope, so it is closed before damageRecord rewrites
            // the file.
            auto db = connectDB(path);
            DB_TRY(relation = db->ReadFieldAsInteger(QStringLiteral(
                       "select RDB$RELATION_ID from RDB$RELATIONS where RDB$RELATION_NAME='FILLER'")));
        }
        QVERIFY(damageRecord(path, relation));
    }
    for (int answer : answers)
        env.ui->queueAnswer(answer);
    LoginRights().BackupFailed = true;

    TDatabase db;
    QString name = path;
    // Starts as the opposite of the expected result, so an Open that never assigns fails the
    // compare.
    bool opened = !opens;
    DB_TRY(opened = db.Open(name));
    QCOMPARE(opened, opens);
    QCOMPARE(db.Connected(), opens);
    QVERIFY(env.ui->ProgressLog.join(u'\n').contains(GetText(2617)));
    QCOMPARE(LoginRights().BackupFailed, !opens);
    if (!damaged) {
        QVERIFY(env.ui->Shown.isEmpty());
    } else {
        QVERIFY(!env.ui->Shown.isEmpty());
        QCOMPARE(env.ui->Shown[0].Text, GetText(2608));
        QCOMPARE(env.ui->Shown[0].Caption, GetText(82));
        QCOMPARE(env.ui->Shown[0].Flags & mbButtonsMask, unsigned(mbYesNo));
        const bool repairTried = !answers.isEmpty() && answers.front() == mrYes;
        QCOMPARE(!QDir(env.folder()).entryList({QStringLiteral("pim.backup_repair_*.orpa.bak")}).isEmpty(),
                 repairTried);
    }
    if (opened) {
        int rows = 0;
        DB_TRY(rows = db.ReadFieldAsInteger(QStringLiteral("select count(*) from Filler")));
        // A repair may drop damaged records, so up to 100 of the 2000 filler rows may be missing
        // afterwards.
        QVERIFY(rows >= (damaged ? 1900 : 2000));
        QVERIFY(rows <= 2000);
        // What the repair leaves behind passes the check.
        db.CloseDataBase();
        QVERIFY(db.ValidateDatabase(kValidateCheckOptions));
    }
}

QTEST_GUILESS_MAIN(TestDBMaintenance)
#include "test_dbmaintenance.moc"
