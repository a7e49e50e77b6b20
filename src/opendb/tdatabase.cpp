/*
 * Opens, checks, backs up, repairs and compacts the program's Firebird database on top of the TDB
 * connection class. Open first restores the file when its name marks a backup, then chooses the
 * login: SYSDBA with the local password for a local file, or stored or asked-for credentials for a
 * server. It then connects and runs the open checks: connection bookkeeping and limits, service
 * availability, the user's active flag, version registration, schema upgrade and rights. Refusals
 * are shown to the user on the main thread and thrown as EOpenDatabaseError on any other thread.
 * Validation runs on a worker thread while the main thread keeps the UI alive. Compress backs up
 * and restores into a new file and swaps it in, keeping the old file until the swap succeeds.
 */
#include "opendb/tdatabase.h"

#include "database/edberror.h"
#include "database/loginrights.h"
#include "database/twritetransaction.h"
#include "opendb/upgrade.h"
#include "platform/platform.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "shell/ui.h"
#include "util/datetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <ibase.h>
#include <limits>

namespace {

const QString kSysdba = QStringLiteral("SYSDBA");

// Keeps the table of open connections current: every connect records its
// process, every disconnect removes its row, and rows of attachments that
// died without a disconnect are cleared by the next connect of that user.
// The triggers get their own rights on the table, because ordinary users may
// only read it and a connect trigger runs for them too.
const char* const kConnectionsScript =
    "CREATE TABLE CONNECTIONS (IDCONNECTION INTEGER,USERNAME VARCHAR(31),CONNECTTIME TIMESTAMP,"
    "REMOTEADDR VARCHAR(255),REMOTEPID INTEGER,REMOTEPROCESS VARCHAR(255));\n"
    "COMMIT;\n"
    "SET TERM ^ ;\n"
    "CREATE OR ALTER TRIGGER DB_CONNECT0 ACTIVE ON CONNECT POSITION 0 AS\n"
    "DECLARE VARIABLE PID INTEGER;\n"
    "BEGIN\n"
    "  PID = (SELECT COALESCE(MON$REMOTE_PID, MON$SERVER_PID) FROM MON$ATTACHMENTS\n"
    "    WHERE MON$ATTACHMENT_ID=CURRENT_CONNECTION);\n"
    "  DELETE FROM CONNECTIONS WHERE USERNAME=CURRENT_USER AND REMOTEPID IS DISTINCT FROM :PID\n"
    "    AND IDCONNECTION NOT IN (SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS);\n"
    "  INSERT INTO CONNECTIONS (IDCONNECTION,USERNAME,CONNECTTIME,REMOTEADDR,REMOTEPID,REMOTEPROCESS)\n"
    "    SELECT CURRENT_CONNECTION, CURRENT_USER, CURRENT_TIMESTAMP, LEFT(MON$REMOTE_ADDRESS, 255), :PID,\n"
    "      RIGHT(MON$REMOTE_PROCESS, 255)\n"
    "    FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID=CURRENT_CONNECTION;\n"
    // A failing bookkeeping row must never keep a user out of the database.
    "  WHEN ANY DO\n"
    "  BEGIN\n"
    "  END\n"
    "END^\n"
    "CREATE OR ALTER TRIGGER DB_DISCONNECT0 ACTIVE ON DISCONNECT POSITION 0 AS\n"
    "BEGIN\n"
    "  DELETE FROM CONNECTIONS WHERE IDCONNECTION=CURRENT_CONNECTION;\n"
    "  WHEN ANY DO\n"
    "  BEGIN\n"
    "  END\n"
    "END^\n"
    "SET TERM ; ^\n"
    "GRANT ALL ON CONNECTIONS TO TRIGGER DB_CONNECT0;\n"
    "GRANT ALL ON CONNECTIONS TO TRIGGER DB_DISCONNECT0;\n"
    "GRANT SELECT ON CONNECTIONS TO PUBLIC;\n"
    "delete from Connections where RemotePID is null";

QString& localPassword() {
    // Process-wide and shared by every TDatabase: a fixed default until setLocalPassword replaces
    // it. LoginStep uses it as the SYSDBA password for local files.
    static QString password = QStringLiteral("x");
    return password;
}

bool isSysdba(const QString& userName) {
    return userName.compare(kSysdba, Qt::CaseInsensitive) == 0;
}

// "pim_restored.orpa", then "pim_restored-1.orpa", "pim_restored-2.orpa", ...
QString uniqueFileName(const QString& name) {
    if (!QFile::exists(name)) return name;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    qsizetype dot = name.lastIndexOf(u'.');
    // A dot before the last separator belongs to a folder, so the number goes at the end: "a.b/c"
    // gives "a.b/c-1".
    if (dot <= slash) dot = name.size();
    // Counts up from 1, with no upper limit, until a free name is found.
    for (int n = 1;; ++n) {
        QString candidate = name.left(dot) + u'-' + QString::number(n) + name.mid(dot);
        if (!QFile::exists(candidate)) return candidate;
    }
}

// The folder (with its separator) and the file name without extension of a
// path as the server sees it.
void splitPath(const QString& path, QString& folder, QString& baseName) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // With no separator the slash position is -1, which gives an empty folder. A leading dot is
    // not taken as an extension, so ".orpa" keeps ".orpa" as its base name.
    folder = path.left(slash + 1);
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    baseName = dot > 0 ? name.left(dot) : name;
}

QString timeStamp() {
    // Year, month, day, underscore, hours and minutes. Two calls in the same minute give the same
    // text.
    return DateTimeToQDateTime(Now()).toString(QStringLiteral("yyyyMMdd_HHmm"));
}

} // namespace

const char* ConnectionsScriptText() {
    return kConnectionsScript;
}

// ------------------------------------------------------------ TValidateThread

TValidateThread::TValidateThread(TDatabase* database) : FDatabase(database) {}

void TValidateThread::run() {
    bool sound = true;
    try {
        sound = FDatabase->ValidateDatabase(kValidateCheckOptions);
    } catch (...) {
        sound = true; // a check that cannot run finds nothing
    }
    // An exception from the check counts as a sound database, as the inner comment says.
    FDatabase->FValidateResult = sound;
    // Last: the main thread reads the result as soon as this is clear.
    FDatabase->FValidateThreadRun = false;
}

// ------------------------------------------------------------------ errors

bool IsDatabaseInUseError(const EDBError& error) {
    // These engine status codes mean that another attachment holds locks, which is reported as the
    // database being in use.
    switch (error.gdsCode()) {
    case isc_lock_conflict:
    case isc_deadlock:
    case isc_lock_timeout:
    case isc_update_conflict:
        return true;
    default:
        break;
    }
    // The embedded engine keeps the file to itself: another process's engine
    // that has it open makes the attach fail with an I/O error whose second
    // line says so.
    return error.message().contains(QLatin1String("Database already opened with engine instance"),
                                    Qt::CaseInsensitive);
}

bool IsMissingFileError(const EDBError& error) {
    const QString& message = error.message();
    // Both the open-file phrase and one of the two not-found phrases must appear. An open failure
    // for any other reason does not count.
    return message.contains(QLatin1String("Error while trying to open file")) &&
           (message.contains(QLatin1String("No such file or directory"), Qt::CaseInsensitive) ||
            message.contains(QLatin1String("cannot find the file"), Qt::CaseInsensitive));
}

// ------------------------------------------------------------------ TDatabase

TDatabase::TDatabase() = default;

TDatabase::~TDatabase() {
    // Closing can throw, and a destructor must not let the exception escape.
    try {
        Close();
    } catch (...) {
    }
}

QString TDatabase::LocalPassword() {
    return localPassword();
}

void TDatabase::setLocalPassword(const QString& password) {
    localPassword() = password;
}

std::unique_ptr<IServiceRun> TDatabase::AttachService(const TServiceLogin& login) {
    return AttachFBService(login);
}

int64_t TDatabase::DiskFreeBytes(const QString& path) {
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return std::numeric_limits<int64_t>::max(); // cannot tell: do not hold the user up
    return storage.bytesAvailable();
}

void TDatabase::OpenDataBase() {
    Connect();
}

void TDatabase::Reconnect() {
    OpenDataBase();
}

void TDatabase::Close() {
    // The service flags drop first, so they are never left set after a close, even a failing one.
    FBackupServiceEnabled = false;
    FSecurityServiceEnabled = false;
    try {
        TDB::Close();
    } catch (const EDBError&) {
        // The server refused a clean goodbye; the connection is gone anyway.
        DropConnection();
        setDatabaseName(QString());
    }
}

TServiceLogin TDatabase::ConnectionLogin(bool withServer) const {
    TServiceLogin login;
    // withServer adds the server part of the database name. The current connection's user and
    // password are reused for the service call.
    if (withServer) login.Server = ServerPart(DatabaseName());
    login.UserName = DBParam(QStringLiteral("User_Name"));
    login.Password = DBParam(QStringLiteral("Password"));
    return login;
}

bool TDatabase::Refuse(const QString& text) {
    // On the main thread it always returns false, so callers can write "return Refuse(...)". On
    // any other thread it throws instead, since no message box can be shown there.
    if (!IsMainThread()) throw EOpenDatabaseError(text);
    ShowMessageBox(text, GetText(txError), mbOK | mbIconError);
    return false;
}

bool TDatabase::EnsureFreeSpace(const QString& path, int64_t bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    // Loops until enough space is free or the user cancels. Each OK checks again, so the user can
    // free space and retry. When the space cannot be read, the maximum is reported and the check
    // passes.
    while (DiskFreeBytes(folder) < bytes) {
        const QString drive = QStorageInfo(folder).rootPath();
        if (ShowMessageBox(FormatText(GetText(txNoSpaceToRestore), {drive}), GetText(txWarning),
                           mbOKCancel | mbIconWarning) != mrOK)
            return false;
    }
    return true;
}

// ------------------------------------------------------------------- opening

bool TDatabase::Open(QString& fileName) {
    // Either marker, matched case-insensitively, makes the name a backup. The restored file takes
    // the text before the marker: "x/db.backup_optimization.orpa" restores to
    // "x/db_restored.orpa".
    qsizetype marker = fileName.indexOf(QLatin1String(".backup_20"), 0, Qt::CaseInsensitive);
    if (marker < 0) marker = fileName.indexOf(QLatin1String(".backup_optimization"), 0, Qt::CaseInsensitive);
    if (marker >= 0) {
        // A backup this program wrote: restore it into a new file beside it
        // and open that one.
        QString restored = fileName.left(marker) + QStringLiteral("_restored.orpa");
        // Only a local target is sized and given a unique name here. A server path gets neither.
        const bool local = ServerPart(NormalizeDatabaseName(restored)).isEmpty();
        if (local) {
            // At least the backup's size must be free.
            if (!EnsureFreeSpace(restored, QFileInfo(fileName).size())) return false;
            restored = uniqueFileName(restored);
        }
        bool restoredOK = false;
        bool tried = false;
        {
            TScopedStatus status(QString(), GetText(txRestoringDatabase), true);
            // A refused login leaves tried false, so no file is deleted.
            if (LoginStep(restored)) {
                tried = true;
                restoredOK = RestoreDatabase(fileName, restored);
            }
        }
        if (!restoredOK) {
            // A half-written copy would only be picked up by mistake later.
            if (tried && local) QFile::remove(restored);
            return false;
        }
        // The caller's name is replaced, so it ends up naming the file that was actually opened.
        fileName = restored;
    }
    if (!LoginStep(fileName)) return false;
    return Open(fileName, LoginRights().LoginUserName, LoginRights().LoginPassword);
}

bool TDatabase::LoginStep(const QString& name) {
    TLoginRights& rights = LoginRights();
    TSettings& settings = Settings();
    // A server name uses the stored credentials, and the dialog appears only when no password is
    // stored. The user name is upper-cased and stored, and the password is kept only when the user
    // asks for that.
    if (!ServerPart(NormalizeDatabaseName(name)).isEmpty()) {
        rights.LoginUserName = settings.DBLogin;
        rights.LoginPassword = settings.DBPassword;
        if (rights.LoginPassword.isEmpty()) {
            QString login = settings.DBLogin;
            QString password;
            bool remember = false;
            if (!ShowLoginDialog(QString::fromLatin1(kProgramName), GetText(txDatabaseLogin), login, password,
                                 remember))
                return false;
            rights.LoginUserName = login.toUpper();
            settings.DBLogin = rights.LoginUserName;
            settings.DBPassword = remember ? password : QString();
            rights.LoginPassword = password;
        }
    } else {
        // A local file always opens as SYSDBA with the process-wide local password.
        rights.LoginUserName = kSysdba;
        rights.LoginPassword = LocalPassword();
    }
    return true;
}

// Returns true only when the retry after a generic open-file error connects. Every other path
// refuses. A missing file is tested first, because its message also contains the generic open-file
// phrase.
bool TDatabase::HandleConnectError(const EDBError& error, const QString& fileName) {
    // The failed attempt is closed before anything is shown or retried.
    Close();
    const QString& message = error.message();
    const QString name = NormalizeDatabaseName(fileName);
    const bool local = ServerPart(name).isEmpty();
    // Trying again cannot bring a missing file back. A local file is looked
    // for here; for a server's file only the server can tell.
    if (local ? !QFileInfo::exists(name) : IsMissingFileError(error))
        return Refuse(FormatText(GetText(txDatabaseMissing), {PathPart(name)}));
    if (IsDatabaseInUseError(error)) return Refuse(GetText(txDatabaseInUse));
    if (message.contains(QLatin1String("Error while trying to open file"))) {
        if (!IsMainThread()) throw EOpenDatabaseError(message);
        if (ShowMessageBox(GetText(txCannotOpenDatabaseFile), GetText(txError), mbOKCancel | mbIconError) !=
            mrOK)
            return false;
        try {
            // One retry, after the user confirms with OK.
            TDB::Open(fileName);
            return true;
        } catch (const EDBError& again) {
            Close();
            return Refuse(again.message());
        }
    }
    if (message.startsWith(QLatin1String("lock manager error"))) return Refuse(GetText(txDatabaseLocked));
    if (message.startsWith(QLatin1String("Your user name and password are not defined.")))
        return Refuse(GetText(txAccessDenied));
    return Refuse(message);
}

bool TDatabase::Open(const QString& fileName, const QString& userName, const QString& userPassword) {
    // The credentials go into the connection parameters before TDB::Open reads them, and the
    // service flags are reset for the new connection.
    setDBParam(QStringLiteral("User_Name"), userName);
    setDBParam(QStringLiteral("Password"), userPassword);
    FBackupServiceEnabled = false;
    FSecurityServiceEnabled = false;
    try {
        TDB::Open(fileName);
    } catch (const EDBError& e) {
        // A true result means the retry connected, so the checks run on that connection.
        if (!HandleConnectError(e, fileName)) return false;
    }
    // A step that fails with an error leaves the connection closed, like
    // every refusal; only the schema upgrade hands its errors on with the
    // connection open again.
    bool upgrading = false;
    try {
        return RunOpenChecks(fileName, userName, upgrading);
    } catch (...) {
        if (!upgrading) Close();
        throw;
    }
}

bool TDatabase::RunOpenChecks(const QString& fileName, const QString& userName, bool& upgrading) {
    // The engine log in the program folder is deleted on every open.
    QFile::remove(QDir(platform::folders().programFolder()).filePath(QStringLiteral("firebird.log")));

    const bool administratorLogin = isSysdba(userName);
    // Only a SYSDBA login runs the bookkeeping check and script.
    if (administratorLogin) UpdateConnectionsTable();

    const bool network = !ServerPart(DatabaseName()).isEmpty();
    if (network) {
        // For a server database the distinct client processes are counted. Above kMaxConnections
        // the connection is closed and the user is told, even though it opened.
        const int count = GetConnectionsCount();
        if (count > kMaxConnections) {
            const QString text = FormatText(GetText(txTooManyConnections), {count, kMaxConnections});
            Close();
            if (!IsMainThread()) throw EOpenDatabaseError(text);
            ShowMessageDialog(text);
            return false;
        }
    }

    if (administratorLogin) {
        // Only asked whether the services manager answers: validation and
        // repair need it.
        try {
            TServiceLogin login = ConnectionLogin(false);
            // The attached service is dropped at once. Only success sets FBackupServiceEnabled,
            // which Compress also requires.
            AttachService(login);
            FBackupServiceEnabled = true;
        } catch (const EORPAError&) {
        }
    }

    if (IsMainThread()) {
        TLoginRights& rights = LoginRights();
        // On the main thread, a backup failure recorded by RunBackup leads to a check when the
        // services answer, and a failed or declined repair ends the open. In every other
        // main-thread case the flag is simply cleared.
        if (FBackupServiceEnabled && rights.BackupFailed && !CheckError()) {
            Close();
            return false;
        }
        rights.BackupFailed = false;
    }

    // A user whose UserActive is not 1 is refused, after the connection is closed.
    if (ReadFieldAsInteger(QStringLiteral("select UserActive from Users where Name=USER")) != 1) {
        Close();
        return Refuse(GetText(txAccessDenied));
    }

    // The schema check may have to write anything.
    LoginRights().WriteAccessMask = -1;
    // Adds this program's version to DBParams once.
    RegisterProgramVersion();

    int version = 0;
    upgrading = true;
    // version receives the database's schema version. A false result means this program cannot use
    // the database.
    const bool usable = UpgradeDatabase(*this, version);
    upgrading = false;
    if (!usable) {
        const bool administrator = UserID() == 1;
        Close();
        // A non-administrator (user id other than 1) with an older schema is told to ask the
        // administrator. A newer schema gets its own message, with the version split by 16: 35 is
        // shown as 2 and 3. Every other unusable case returns false with no message from here.
        if (!administrator && version < kDBVersion) return Refuse(GetText(txUpgradeByAdministrator));
        if (version > kDBVersion) {
            if (!IsMainThread()) throw EOpenDatabaseError(GetText(txCreatedByNewerVersion));
            ShowMessageBox(
                FormatText(GetText(txNewerDatabaseFormat),
                           {QString::fromLatin1(kProgramVersionText), fileName, version / 16, version % 16}),
                GetText(txError), mbOK | mbIconError);
        }
        return false;
    }

    // The rights replace the write-all mask set before the upgrade.
    LoadRights();

    // User id 1 on a server also lists the security users, to learn whether the security service
    // answers.
    if (UserID() == 1 && network) {
        try {
            ListSecurityUsers(ConnectionLogin(true));
            FSecurityServiceEnabled = true;
        } catch (const EORPAError&) {
        }
    }

    TQuery view = ExecReadSQL(QStringLiteral("select ViewMode from ParamView"));
    const bool hasRow = !view->Eof();
    view->Close();
    // A missing ParamView row is added with default view modes.
    if (!hasRow)
        ExecWriteSQL(1, QStringLiteral("insert into ParamView (ViewMode,ToDosViewMode) values(0,1)"));
    return true;
}

void TDatabase::UpdateConnectionsTable() {
    // Any row without a RemotePID, or a missing table (counted as 2), makes the script run. The
    // script's last statement deletes such rows, so the next SYSDBA open finds 0 and skips it.
    int count = 0;
    try {
        count = ReadFieldAsInteger(
            QStringLiteral("select count(idConnection) from Connections where RemotePID is null"));
    } catch (const EDBError&) {
        count = 2; // no table yet
    }
    if (count >= 1) ExecSQLStrings(1, QString::fromLatin1(kConnectionsScript), true);
}

int TDatabase::GetConnectionsCount() {
    try {
        // Distinct client processes are counted, so several attachments from one process count
        // once. Without the table, the attachment user names are counted instead.
        return ReadFieldAsInteger(QStringLiteral("select count(distinct RemotePID) from Connections"));
    } catch (const EDBError&) {
        return static_cast<int>(AttachmentUserNames(Attachment()).size());
    }
}

void TDatabase::RegisterProgramVersion() {
    // DBVersions is a comma list with blank pieces dropped: " A,,B " gives A and B. The program's
    // version is appended once and the list is rewritten joined by ", ".
    const QString stored = ReadFieldAsString(QStringLiteral("select DBVersions from DBParams /*$NoCr*/"));
    QStringList versions;
    for (const QString& piece : stored.split(u','))
        if (!piece.trimmed().isEmpty()) versions << piece.trimmed();
    const QString ours = QString::fromLatin1(kProgramVersionText);
    if (versions.contains(ours)) return;
    versions << ours;
    TWriteTransaction transaction(*this);
    TQuery sql = PrepareWriteSQL(1, QStringLiteral("update DBParams set DBVersions=:P0 /*$NoCr*/"));
    sql->Params(0).setAsString(versions.join(QStringLiteral(", ")));
    sql->ExecQuery();
    transaction.Commit();
}

void TDatabase::LoadRights() {
    TLoginRights& rights = LoginRights();
    TQuery sql = ExecReadSQL(
        QStringLiteral("select UserMask,WriteAccessMask,FullAccess,EditCategory,EditContField,EditNoteIcon "
                       "from Users where Name=USER"));
    // With no Users row, the rights keep their earlier values, including the write mask of -1 set
    // before the upgrade.
    if (!sql->Eof()) {
        rights.UserMask = sql->Fields(0).asInt64();
        rights.WriteAccessMask = sql->Fields(1).asInt64();
        rights.FullAccess = sql->Fields(2).asInteger() == 1;
        rights.CategoriesReadOnly = sql->Fields(3).asInteger() != 1;
        rights.ContactFieldsReadOnly = sql->Fields(4).asInteger() != 1;
        rights.NoteIconsReadOnly = sql->Fields(5).asInteger() != 1;
    }
    sql->Close();
}

// ------------------------------------------------------------------ checking

bool TDatabase::RunService(IServiceRun& service, const TServiceRequest& request, bool watchCancel,
                           const std::function<bool(const QString&)>& onLine) {
    // Returns false only when the user cancels through the status. Reaching the end, or onLine
    // returning false, stops with true. A read that is neither an end nor a line just loops again,
    // and UI events are processed only on the main thread.
    const bool mainThread = IsMainThread();
    service.Start(request);
    QString line;
    for (;;) {
        const IServiceRun::TRead read = service.ReadLine(line);
        if (read == IServiceRun::TRead::rdEnd) return true;
        if (read == IServiceRun::TRead::rdLine && !onLine(line)) {
            service.Stop();
            return true;
        }
        if (mainThread) UI().processEvents();
        if (watchCancel && StatusCancelled()) {
            service.Stop();
            return false;
        }
    }
}

bool TDatabase::ValidateDatabase(TValidateOptions options) {
    std::unique_ptr<IServiceRun> service;
    try {
        service = AttachService(ConnectionLogin(true));
    } catch (const EORPAError&) {
        // This is the same result RunOpenChecks and CheckError treat as a sound database.
        return true; // nobody to ask: nothing found
    }
    TServiceRequest request;
    request.Action = TServiceAction::saRepair;
    request.DatabaseName = PathPart(DatabaseName());
    request.Options = options;
    // The engine reports what the check found ("Summary of validation
    // errors", "Number of record level errors : 1") as the service's error,
    // at the start or at a later question and sometimes split between them,
    // so errors belong to the output and the reading goes on after them.
    QStringList output;
    try {
        service->Start(request);
    } catch (const EORPAError& e) {
        output << e.message();
    }
    const bool mainThread = IsMainThread();
    int errors = 0;
    for (;;) {
        QString line;
        IServiceRun::TRead read = IServiceRun::TRead::rdEnd;
        try {
            read = service->ReadLine(line);
        } catch (const EORPAError& e) {
            output << e.message();
            // Three read errors end the loop, so a service that keeps failing cannot hold it
            // forever.
            if (++errors >= 3) break;
            continue;
        }
        if (read == IServiceRun::TRead::rdEnd) break;
        if (read == IServiceRun::TRead::rdLine) output << line;
        if (mainThread) UI().processEvents();
    }
    const QString text = output.join(u'\n');
    // Any ": " or "validation errors" in the collected text counts as a fault. "Number of record
    // level errors : 1" fails on the colon.
    return !text.contains(QLatin1String(": ")) && !text.contains(QLatin1String("validation errors"));
}

bool TDatabase::ValidateInThread() {
    // Both flags are set before the thread starts, so the loop cannot see a stale false. The main
    // thread polls every 10 ms and processes UI events, then waits for the thread before reading
    // the result.
    FValidateResult = true;
    FValidateThreadRun = true;
    TValidateThread thread(this);
    thread.start(QThread::LowPriority);
    while (FValidateThreadRun) {
        UI().processEvents();
        QThread::msleep(10);
    }
    thread.wait();
    return FValidateResult;
}

bool TDatabase::CheckError() {
    // The connection stays closed for the whole check and is reopened on every return. A sound
    // database gives true. Otherwise the user is asked, and declining gives false.
    CloseDataBase();
    bool sound = true;
    {
        TScopedStatus status(QString(), GetText(txCheckingDatabase), false);
        sound = ValidateInThread();
    }
    if (sound) {
        Reconnect();
        return true;
    }
    if (ShowMessageBox(GetText(txRepairNow), GetText(txConfirmation), mbYesNo | mbIconQuestion) != mrYes) {
        Reconnect();
        return false;
    }
    if (ServerPart(DatabaseName()).isEmpty()) {
        const QString path = PathPart(DatabaseName());
        QString folder, baseName;
        splitPath(path, folder, baseName);
        // The copy lies beside the database as "<base>.backup_repair_<stamp>.orpa.bak".
        const QString copy =
            folder + baseName + QStringLiteral(".backup_repair_") + timeStamp() + QStringLiteral(".orpa.bak");
        // Two repairs in the same minute share a name, so the older copy is removed first.
        // QFile::copy does not overwrite an existing file.
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
    // The mending result is ignored, and only the check that follows decides.
    ValidateDatabase(voIgnoreChecksum | voMendDB);
    if (ValidateDatabase(kValidateCheckOptions)) {
        Reconnect();
        return true;
    }
    {
        TScopedStatus status(QString(), QStringLiteral("Check"), true);
        // Compress does nothing unless the backup service answered during the open checks.
        Compress(boIgnoreChecksums | boNoGarbageCollection);
    }
    // Compress reconnects when it ends, so the connection is closed again for the last check.
    CloseDataBase();
    sound = ValidateDatabase(kValidateCheckOptions);
    if (!sound)
        sound = ShowMessageBox(GetText(txRepairIncomplete), GetText(txConfirmation),
                               mbYesNo | mbIconQuestion) == mrYes;
    Reconnect();
    return sound;
}

// --------------------------------------------------------------- maintenance

bool TDatabase::RunBackup(const QString& fileName, TBackupOptions options) {
    TLoginRights& rights = LoginRights();
    // BackupFailed is reset here, then set by any gbak error line or by a service exception.
    // RunOpenChecks reads it on a later open.
    rights.BackupFailed = false;
    bool completed = false;
    try {
        std::unique_ptr<IServiceRun> service = AttachService(ConnectionLogin(true));
        TServiceRequest request;
        request.Action = TServiceAction::saBackup;
        request.DatabaseName = PathPart(DatabaseName());
        request.BackupFile = fileName;
        request.Options = options;
        request.Verbose = true;
        completed = RunService(*service, request, true, [&rights](const QString& line) {
            if (IsGbakErrorLine(line)) rights.BackupFailed = true;
            return true;
        });
    } catch (const EORPAError&) {
        rights.BackupFailed = true;
    }
    // Succeeds only when the run ended without a cancel and without any error line.
    const bool ok = completed && !rights.BackupFailed;
    // A backup file for a network database lies on the server, out of reach.
    if (!ok && ServerPart(DatabaseName()).isEmpty()) QFile::remove(fileName);
    return ok;
}

bool TDatabase::RestoreDatabase(const QString& backupFile, const QString& databaseName) {
    const QString target = NormalizeDatabaseName(databaseName);
    const TLoginRights& rights = LoginRights();
    TServiceLogin login;
    // The login is the one LoginStep set in LoginRights, with the server taken from the target
    // name. A backup path on a server loses its server part.
    login.Server = ServerPart(target);
    login.UserName = rights.LoginUserName;
    login.Password = rights.LoginPassword;
    TServiceRequest request;
    request.Action = TServiceAction::saRestore;
    request.DatabaseName = PathPart(target);
    request.BackupFile = ServerPart(backupFile).isEmpty() ? backupFile : PathPart(backupFile);
    request.Options = roReplace | roUseAllSpace;
    request.PageBuffers = 100;
    request.PageSize = 4096;
    request.Verbose = true;
    QString failure;
    try {
        std::unique_ptr<IServiceRun> service = AttachService(login);
        const bool completed = RunService(*service, request, true, [&failure](const QString& line) {
            if (!IsGbakErrorLine(line)) return true;
            failure = line;
            return false;
        });
        // The first gbak error line stops the service with completed still true, so it is shown
        // below.
        if (!completed) return false; // cancelled by the user: nothing to report
    } catch (const EORPAError& e) {
        // An exception with an empty message is reported by its class name.
        failure = e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message();
    }
    if (failure.isEmpty()) return true;
    ShowMessageBox(failure, GetText(txError), mbOK | mbIconError);
    return false;
}

void TDatabase::Compress(TBackupOptions options) {
    // Without the backup service nothing happens. The steps are: space check, close, backup beside
    // the database, restore into "<base>_restored.orpa", swap, reconnect. Every failed step
    // reconnects to the unchanged database.
    if (!FBackupServiceEnabled) return;
    const QString server = ServerPart(DatabaseName());
    const QString path = PathPart(DatabaseName());
    QString folder, baseName;
    splitPath(path, folder, baseName);
    const QString backupName = folder + baseName + QStringLiteral(".backup_optimization.orpa");
    const QString restoredPath = folder + baseName + QStringLiteral("_restored.orpa");
    const bool local = server.isEmpty();
    // The backup lies beside the database, so one volume takes both copies.
    if (local && !EnsureFreeSpace(path, 2 * QFileInfo(path).size())) return;

    CloseDataBase();
    if (!RunBackup(backupName, options)) {
        Reconnect();
        return;
    }
    // A server restore target is written as "server:path".
    if (!RestoreDatabase(backupName, local ? restoredPath : server + u':' + restoredPath)) {
        // Only a local backup is removed here, and the half-restored file is left alone.
        if (local) QFile::remove(backupName);
        Reconnect();
        return;
    }

    FLocked = true;
    bool replaced = true;
    // On a server the restored file simply becomes the database name, and the old file stays.
    if (!local) {
        setDatabaseName(server + u':' + restoredPath);
    } else {
        // Moved aside rather than deleted, so that a failing rename leaves the
        // database where it was.
        const QString aside = path + QStringLiteral(".old");
        QFile::remove(aside);
        replaced = QFile::rename(path, aside);
        if (replaced) {
            replaced = QFile::rename(restoredPath, path);
            if (replaced)
                QFile::remove(aside);
            else
                QFile::rename(aside, path);
        }
    }
    FLocked = false;
    // After a local swap, the backup and any leftover restored file are removed. After a failed
    // swap both stay.
    if (replaced && local) {
        QFile::remove(backupName);
        QFile::remove(restoredPath);
    }
    // Reconnects under the current name: the swapped file for a local database, the restored one
    // on a server.
    Reconnect();
}
