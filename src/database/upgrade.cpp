/*
 * Upgrades the schema of an open database in place. Run reads the stored version and may first
 * move the SYSDBA connection to user id 1. It then refuses versions it cannot or may not handle,
 * copies the database file next to itself, and applies the version-gated ladder steps and a final
 * step. Every step goes through ExecSQLStrings on slot 1, using inline SQL or scripts read from
 * the program's resources. A step that throws makes Run close and reopen the connection before the
 * error passes on.
 */
#include "database/upgrade.h"

#include "database/loginrights.h"
#include "database/tdatabase.h"
#include "platform/platform.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/ui.h"
#include "util/datetime.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {

// Guards the copy hook, which SetUpgradeCopyHook may replace while CopyFile is reading it.
std::mutex& hookLock() {
    static std::mutex lock;
    return lock;
}

// The hook and its lock are function-local statics, built on first use whatever the order of
// static initialization.
TUpgradeCopyHook& copyHook() {
    static TUpgradeCopyHook hook;
    return hook;
}

// Reads the whole resource at once; a path that cannot be opened raises EORPAError naming that
// path.
QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EORPAError(QStringLiteral("The upgrade script %1 is missing from the program").arg(path));
    // Scripts are kept as 8-bit text in the system code page.
    return platform::FromAnsi(file.readAll());
}

// Statements of the step from 178: the before-insert trigger of TaskUserData
// fills in the connected user, as every other per-user table does.
const char* const kTaskUserDataTrigger =
    "SET TERM ^;\n"
    "CREATE OR ALTER TRIGGER TASKUSERDATA_BI0 FOR TASKUSERDATA ACTIVE BEFORE INSERT POSITION 0 AS\n"
    "BEGIN\n"
    "  IF (NEW.IDUSER IS NULL) THEN NEW.IDUSER = (SELECT IDUSER FROM USERS WHERE NAME=USER);\n"
    "END^\n"
    "SET TERM ;^";

// Outcome of the copy made before an upgrade.
enum class TCopyResult { crDone, crFailed, crCancelled };

// Carries the version read by Run through every step. FVersion is set only in Run, so each step
// tests the version the database had before the upgrade began, not the version an earlier step
// produced.
class TUpgrade {
public:
    TUpgrade(TDatabase& db) : FDB(db) {}
    bool Run(int& version);

private:
    void TakeOverAdministrator();
    // Step 5: false when the open is to be refused (cancelled, or no copy and
    // the administrator declined to go on).
    bool BackUp();
    TCopyResult CopyFile(const QString& source, const QString& target, QString& failure);
    void RunLadder();
    void FinalStep();
    // skipErrors is passed straight to ExecSQLStrings: the ladder sets it for resource scripts and
    // constraint rebuilds, and clears it for single statements.
    void Script(const QString& name, bool skipErrors) {
        FDB.ExecSQLStrings(1, UpgradeScript(name), false, skipErrors);
    }
    void Exec(const QString& sqlText, bool skipErrors) { FDB.ExecSQLStrings(1, sqlText, false, skipErrors); }

    TDatabase& FDB;
    int FVersion = 0;
};

// Returns false when the database must not be used. version receives the stored value even then.
bool TUpgrade::Run(int& version) {
    {
        // With no row in DBParams, FVersion stays 0.
        TQuery sql = FDB.ExecReadSQL(QStringLiteral("select DBVersion,DBSubVersion from DBParams"));
        // The sub-version only steers steps of versions older than the
        // ladder starts from.
        if (!sql->Eof()) FVersion = sql->Fields(0).asInteger();
    }
    version = FVersion;
    const bool sysdba =
        FDB.DBParam(QStringLiteral("User_Name")).compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0;
    // The takeover applies only to a SYSDBA login on a schema of 64 or below whose user is not
    // already id 1.
    const bool takeOver = FVersion <= 64 && sysdba && FDB.UserID() != 1;
    // A schema older than the ladder knows is refused before anything is
    // written, the administrator's takeover included.
    if (FVersion < kOldestUpgradableVersion && (takeOver || FDB.UserID() == 1))
        throw EORPAError(FormatText(GetText(2620), {FVersion / 16, FVersion % 16}));
    // Once the takeover has run, UserID is 1, so the administrator test below lets that SYSDBA
    // connection go on to upgrade.
    if (takeOver) TakeOverAdministrator();
    const bool administrator = FDB.UserID() == 1;
    // A newer schema is refused for everyone; an older one may only be upgraded by user 1, and any
    // other user gets false.
    if (FVersion > kDBVersion || (FVersion < kDBVersion && !administrator)) return false;
    if (FVersion == kDBVersion) return true;

    // Nothing beyond the takeover has been written yet, so a refusal here leaves the schema as it
    // was.
    if (!BackUp()) return false;
    try {
        RunLadder();
        // The version is split for message 2620 as FVersion / 16 and FVersion % 16, so 178 gives
        // 11 and 2.
        if (FVersion <= 182) FinalStep();
    } catch (...) {
        // The caller gets the error with the connection usable again, whatever
        // state the failing step left it in.
        try {
            // Closing and reopening gives the caller a fresh attachment, whatever transaction or
            // state the failing step left open.
            FDB.CloseDataBase();
        } catch (const EDBError&) {
            // The connection is dropped either way; the step's error is the one to report.
        }
        FDB.OpenDataBase();
        throw;
    }
    return true;
}

// Renumbers the connected user (matched by Name=USER) to id 1 and moves the rows of the mail and
// reminder tables from the old id. For example, with oldId 7, every idUser=7 row in those tables
// becomes 1. The connection then records the new id.
void TUpgrade::TakeOverAdministrator() {
    const int oldId = FDB.UserID();
    const QString script = QStringLiteral("update Users set idUser=1 where Name=USER;"
                                          "update MailAccounts set idUser=1 where idUser=%1;"
                                          "update MailFolders set idUser=1 where idUser=%1;"
                                          "update Messages set idUser=1 where idUser=%1;"
                                          "update MailRules set idUser=1 where idUser=%1;"
                                          "update MailRuleConditions set idUser=1 where idUser=%1;"
                                          "update MailRuleActions set idUser=1 where idUser=%1;"
                                          "update ReminderUserData set idUser=1 where idUser=%1")
                               .arg(oldId);
    Exec(script, false);
    FDB.setUserID(1);
}

// Copies in 1 MiB chunks and reports progress in whole megabytes. Returns crCancelled or crFailed
// with failure set, or crDone only after the size check.
TCopyResult TUpgrade::CopyFile(const QString& source, const QString& target, QString& failure) {
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        failure = in.errorString();
        return TCopyResult::crFailed;
    }
    // NewOnly makes the open fail if the target exists, so an existing file is never overwritten;
    // UpgradeCopyName picks a free name.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = out.errorString();
        return TCopyResult::crFailed;
    }
    const qint64 total = in.size();
    // Rounds up: 3,145,729 bytes gives (3,145,729 + 1,048,575) >> 20 = 4.
    const int totalMB = static_cast<int>((total + (1 << 20) - 1) >> 20);
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    qint64 copied = 0;
    for (;;) {
        buffer = in.read(kChunk);
        if (buffer.isEmpty()) break;
        if (out.write(buffer) != buffer.size()) {
            failure = out.errorString();
            return TCopyResult::crFailed;
        }
        copied += buffer.size();
        StatusProgress(static_cast<int>(copied >> 20), totalMB);
        // Cancel is checked after each chunk. BackUp removes the partial copy.
        if (StatusCancelled()) return TCopyResult::crCancelled;
    }
    if (in.error() != QFileDevice::NoError) {
        failure = in.errorString();
        return TCopyResult::crFailed;
    }
    // A copy only counts when every byte reached the disk.
    if (!out.flush()) {
        failure = out.errorString();
        return TCopyResult::crFailed;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        failure = out.errorString();
        return TCopyResult::crFailed;
    }
    // The hook is copied under the lock and called outside it, so the lock is not held while the
    // hook runs.
    TUpgradeCopyHook hook;
    {
        std::lock_guard<std::mutex> guard(hookLock());
        hook = copyHook();
    }
    if (hook) hook(target);
    // The copy's size on disk, taken after the hook, must equal the source size read before
    // copying.
    const qint64 written = QFileInfo(target).size();
    if (!QFileInfo::exists(target) || written != total) {
        failure = QStringLiteral("%1 of %2 bytes").arg(written).arg(total);
        return TCopyResult::crFailed;
    }
    return TCopyResult::crDone;
}

// The database is closed while its file is copied and is reopened before any prompt. A finished
// copy returns true and a cancel returns false; otherwise the user decides.
bool TUpgrade::BackUp() {
    const QString name = FDB.DatabaseName();
    TCopyResult result = TCopyResult::crFailed;
    QString failure;
    QString copy;
    {
        TScopedStatus status(QString(), GetText(2601), 1, true);
        StatusNextStep();
        FDB.CloseDataBase();
        // A file on a server cannot be copied locally; the server part becomes the failure text
        // shown in message 2621.
        if (!TDB::ServerPart(name).isEmpty()) {
            // The file lies on the server, out of this program's reach.
            failure = TDB::ServerPart(name);
        } else {
            const QString path = TDB::PathPart(name);
            // The stamp has minute resolution; two upgrades in the same minute get distinct names
            // from UpgradeCopyName's numbering.
            const QString stamp = DateTimeToQDateTime(Now()).toString(QStringLiteral("yyyyMMdd_HHmm"));
            copy = UpgradeCopyName(path, stamp);
            // On an exception, the partial copy is removed and the database reopened before
            // rethrowing, so the caller never gets a closed connection.
            try {
                result = CopyFile(path, copy, failure);
            } catch (...) {
                QFile::remove(copy);
                FDB.OpenDataBase();
                throw;
            }
            // Only a whole copy is worth keeping; a part would be taken for one.
            if (result != TCopyResult::crDone) QFile::remove(copy);
        }
        FDB.OpenDataBase();
    }
    if (result == TCopyResult::crDone) return true;
    if (result == TCopyResult::crCancelled) return false;
    // mbDefButton2 makes No the default, so going on without a copy takes an explicit Yes.
    return ShowMessageBox(FormatText(GetText(2621), {failure}), GetText(81),
                          mbYesNo | mbIconWarning | mbDefButton2) == mrYes;
}

// The thresholds compare the pre-upgrade version: 176 runs both blocks, 177 and 178 run only the
// second, and 179 to 182 run neither and go straight to FinalStep.
void TUpgrade::RunLadder() {
    if (FVersion <= 176) Script(QStringLiteral("To112Script"), true);
    if (FVersion <= 178) {
        Script(QStringLiteral("To116Script"), true);
        Exec(QString::fromLatin1(ConnectionsScriptText()), true);
        // The two primary keys are rebuilt only when at most one connection is reported. The
        // COMMIT inside each text separates the drop from the add.
        if (FDB.GetConnectionsCount() <= 1) {
            Exec(QStringLiteral("ALTER TABLE PARAMS2 DROP CONSTRAINT PK_PARAMS2;COMMIT;"
                                "ALTER TABLE PARAMS2 ADD CONSTRAINT PK_PARAMS2 PRIMARY KEY (IDUSER,NAME)"),
                 true);
            Exec(QStringLiteral(
                     "ALTER TABLE FIELDS DROP CONSTRAINT PK_FIELDS;COMMIT;"
                     "ALTER TABLE FIELDS ADD CONSTRAINT PK_FIELDS PRIMARY KEY (IDFIELD,IDUSER,IDTABLE)"),
                 true);
        }
        Exec(QStringLiteral("delete from RepeatInfo where EndDate<'1.1.1911'"), false);
        Exec(QStringLiteral("GRANT SELECT,DELETE ON TODOLISTS TO TRIGGER ACCOUNTS_AD0"), false);
        Exec(QStringLiteral("ALTER TABLE PARAMS ALTER DROPBOXREVISION TYPE VARCHAR(40)"), false);
        Exec(QString::fromLatin1(kTaskUserDataTrigger), false);
        Exec(
            QStringLiteral("update NoteTabs set Status=1 where Status=0 and idNote not in(select idNote from "
                           "Notes where Status=0)"),
            false);
    }
}

// After To118Script, each active user other than id 1 is granted again with the edit rights stored
// in Users. The users are read into memory first, so the query is closed before any grant runs.
void TUpgrade::FinalStep() {
    Script(QStringLiteral("To118Script"), true);
    struct TUser {
        QString name;
        bool category, contField, noteIcon;
    };
    std::vector<TUser> users;
    {
        TQuery sql =
            FDB.ExecReadSQL(QStringLiteral("select Name,EditCategory,EditContField,EditNoteIcon from "
                                           "Users where idUser<>1 and UserActive>0 /*$NoCr*/"));
        for (; !sql->Eof(); sql->Next())
            users.push_back({sql->Fields(0).asString().trimmed(), sql->Fields(1).asInteger() == 1,
                             sql->Fields(2).asInteger() == 1, sql->Fields(3).asInteger() == 1});
    }
    for (const TUser& user : users)
        Grant(FDB, user.name, user.category, user.contField, user.noteIcon, false);
    Exec(QStringLiteral(
             "update Notes set Status=1 where Status=0 and idNoteTree not in(select idNoteTree from "
             "NoteTrees)"),
         false);
    Exec(QStringLiteral("update Tasks set Status=1 where Status=0 and Calendar not in(select idCalendar from "
                        "Calendars)"),
         false);
    // The trigger script runs last and with errors not skipped.
    Script(QStringLiteral("UpdateTrigers"), false);
}

} // namespace

// For example, To112Script is read from :/database/upgrade/To112Script.sql.
QString UpgradeScript(const QString& name) {
    return readResource(QStringLiteral(":/database/upgrade/%1.sql").arg(name));
}

// Each line is trimmed and blank lines are dropped, so every entry is one GRANT clause.
QStringList GrantScriptLines() {
    QStringList lines;
    for (const QString& line :
         readResource(QStringLiteral(":/database/upgrade/GrantScript.txt")).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    return lines;
}

// Doubles embedded quotes and wraps the result in quotes, keeping case: a"b becomes "a""b".
QString QuotedIdentifier(const QString& name) {
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// With stamp S, /d/base.fdb gives /d/base.backup_convert_S.orpa.bak; if that exists, -1, -2 and so
// on go before .orpa.bak. A dot that comes before the last slash is not an extension, so /d.x/base
// keeps the whole path as the stem.
QString UpgradeCopyName(const QString& path, const QString& stamp) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash) dot = path.size();
    const QString stem = path.left(dot) + QStringLiteral(".backup_convert_") + stamp;
    const QString tail = QStringLiteral(".orpa.bak");
    QString candidate = stem + tail;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = stem + u'-' + QString::number(n) + tail;
    return candidate;
}

// An empty hook turns the call in CopyFile off, since CopyFile tests it before calling.
void SetUpgradeCopyHook(TUpgradeCopyHook hook) {
    std::lock_guard<std::mutex> guard(hookLock());
    copyHook() = std::move(hook);
}

// Runs "GRANT <line> TO <quoted user>" for each script line, skipping lines whose object is
// missing. The three optional edit grants are not caught, and the transaction is committed only
// after all of them.
void Grant(TDB& db, const QString& userName, bool editCategory, bool editContField, bool editNoteIcon,
           bool inTransaction) {
    const QString user = QuotedIdentifier(userName);
    TWriteTransaction transaction(db, inTransaction);
    for (const QString& line : GrantScriptLines()) {
        try {
            db.ExecWriteSQL(1, QStringLiteral("GRANT %1 TO ").arg(line) + user, true);
        } catch (const EDBError&) {
            // An object this database does not have yet is granted by the
            // upgrade that brings it.
        }
    }
    if (editCategory) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON CATEGORIES TO ") + user, true);
    if (editContField) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON CONTACTFIELDS TO ") + user, true);
    if (editNoteIcon) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON NOTEICONS TO ") + user, true);
    transaction.Commit();
}

// Each call builds a fresh TUpgrade, so no version carries over between databases.
bool UpgradeDatabase(TDatabase& database, int& version) {
    TUpgrade upgrade(database);
    return upgrade.Run(version);
}
