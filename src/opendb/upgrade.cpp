/*
 * Brings an opened database's schema up to kDBVersion, the version this program works with.
 * UpgradeDatabase reads DBVersion and DBSubVersion, may move a SYSDBA login onto user 1, and
 * refuses a schema that is newer, too old, or older but opened by a user other than 1. It then
 * copies a local database file beside itself and runs the ladder: SQL scripts read from the
 * program's resources, mixed with data conversions done in C++. A schema at 182 or below also gets
 * the final step, which grants rights to the other users. When any step throws, the connection is
 * closed and reopened before the error goes on to the caller.
 */
#include "opendb/upgrade.h"

#include "database/edberror.h"
#include "database/loginrights.h"
#include "database/rethread.h"
#include "database/twritetransaction.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/contactvalues.h"
#include "model/itemtypes.h"
#include "model/note.h"
#include "model/todo.h"
#include "opendb/tdatabase.h"
#include "platform/platform.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "shell/ui.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Function-local statics are created on first use, and that creation is thread-safe, so the hook
// and its lock exist before any caller touches them.
std::mutex& hookLock() {
    static std::mutex lock;
    return lock;
}

// The hook installed by SetUpgradeCopyHook; it is read and written only under hookLock().
TUpgradeCopyHook& copyHook() {
    static TUpgradeCopyHook hook;
    return hook;
}

// Every upgrade script and the grant list are read through this function. A missing resource
// raises EORPAError rather than running an empty script.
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

// One upgrade of one connection. Run reads the version into FVersion and FSubVersion, and the
// ladder steps use those two values to decide what to run.
class TUpgrade {
public:
    TUpgrade(TDatabase& db) : FDB(db) {}
    bool Run(int& version);

private:
    // Must run before the administrator check in Run, because it sets the connection's user id to
    // 1.
    void TakeOverAdministrator();
    // Step 5: false when the open is to be refused (cancelled, or no copy and
    // the administrator declined to go on).
    bool BackUp();
    // Copies source to target in 1 MiB chunks with progress and cancel. A partial target is left
    // behind for BackUp to delete.
    TCopyResult CopyFile(const QString& source, const QString& target, QString& failure);
    // The steps run from the oldest schema to the newest.
    void RunLadder();
    // Runs after the ladder, only for a schema at 182 or below.
    void FinalStep();
    // Runs a named resource script. With skipErrors true, a failing statement does not stop the
    // upgrade.
    void Script(const QString& name, bool skipErrors) {
        FDB.ExecSQLStrings(1, UpgradeScript(name), skipErrors);
    }
    void Exec(const QString& sqlText, bool skipErrors) { FDB.ExecSQLStrings(1, sqlText, skipErrors); }
    // Statements that stop at the first one that fails, whose error is then
    // passed over: what ran before it stays.
    void ExecIgnoringErrors(const QString& sqlText);
    // Whether a read statement runs at all on this schema.
    bool Succeeds(const QString& sqlText);

    // The steps of the ladder from the oldest schema on, by the highest
    // version each one runs for.
    void Upto32();
    void Upto39();
    void Upto48();
    void Upto49();
    void Upto50();
    void Upto64();
    void Upto66();
    void Upto69();
    void Upto88();
    void Upto101();
    void Upto117();
    void Upto160();
    void RehomeOrphans();
    void ConvertToTaggedText();
    void MoveOverflowText(const QString& table, const QString& idColumn, const QString& mainColumn,
                          const QString& overflowColumn, int size);

    TDatabase& FDB;
    // The schema version found at the start, encoded as major x 16 + minor. Only the
    // message-thread check changes it, from 101 to 88.
    int FVersion = 0;
    // Read from DBParams and only consulted by the older steps. Steps that end a sub-version
    // series set it back so that later steps run in full.
    int FSubVersion = 0;
};

// Returns false when the open must be refused. Returns true when the schema is current, either
// already or after the upgrade. The version parameter receives the version found before any step
// ran.
bool TUpgrade::Run(int& version) {
    {
        // With no DBParams row, FVersion stays 0, which is older than any step threshold.
        TQuery sql = FDB.ExecReadSQL(QStringLiteral("select DBVersion,DBSubVersion from DBParams"));
        // The sub-version only steers steps of versions older than the
        // ladder starts from.
        if (!sql->Eof()) {
            FVersion = sql->Fields(0).asInteger();
            FSubVersion = sql->Fields(1).asInteger();
        }
    }
    version = FVersion;
    const bool sysdba =
        FDB.DBParam(QStringLiteral("User_Name")).compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0;
    // Only a SYSDBA login on a schema at 64 or below that is not already user 1 takes over the
    // administrator's id.
    const bool takeOver = FVersion <= 64 && sysdba && FDB.UserID() != 1;
    // A schema older than the ladder knows is refused before anything is
    // written, the administrator's takeover included.
    if (FVersion < kOldestUpgradableVersion && (takeOver || FDB.UserID() == 1))
        throw EORPAError(FormatText(GetText(txTooOldToUpgrade), {FVersion / 16, FVersion % 16}));
    if (takeOver) TakeOverAdministrator();
    const bool administrator = FDB.UserID() == 1;
    // A newer schema is refused for everyone. An older schema is refused for anyone but user 1,
    // and nothing has been written at this point.
    if (FVersion > kDBVersion || (FVersion < kDBVersion && !administrator)) return false;
    if (FVersion == kDBVersion) return true;

    // BackUp closes and reopens the connection. A false return means cancelled, or declined
    // without a copy.
    if (!BackUp()) return false;
    try {
        RunLadder();
        if (FVersion <= 182) FinalStep();
    } catch (...) {
        // The caller gets the error with the connection usable again, whatever
        // state the failing step left it in.
        try {
            FDB.CloseDataBase();
        } catch (const EDBError&) {
            // The connection is dropped either way; the step's error is the one to report.
        }
        // Reopening is not guarded. If it fails, its error replaces the step's error.
        FDB.OpenDataBase();
        throw;
    }
    return true;
}

// Moves the logged-in user's Users row and the rows of the listed mail and reminder tables onto id
// 1.
void TUpgrade::TakeOverAdministrator() {
    // Taken before the update because the Users row stops carrying this id once the first
    // statement runs.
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
    // Later steps and the administrator check in Run read the id from the connection, so it has to
    // follow the rows.
    FDB.setUserID(1);
}

TCopyResult TUpgrade::CopyFile(const QString& source, const QString& target, QString& failure) {
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        failure = in.errorString();
        return TCopyResult::crFailed;
    }
    // NewOnly makes the open fail if the target already exists. UpgradeCopyName picks a name that
    // is free.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        failure = out.errorString();
        return TCopyResult::crFailed;
    }
    const qint64 total = in.size();
    // The total is rounded up to whole MiB. Example: 1,572,864 bytes gives (1,572,864 + 1,048,575)
    // >> 20 = 2.
    const int totalMB = static_cast<int>((total + (1 << 20) - 1) >> 20);
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    qint64 copied = 0;
    for (;;) {
        // An empty read means end of file or a read error. The error is checked once the loop
        // ends.
        buffer = in.read(kChunk);
        if (buffer.isEmpty()) break;
        if (out.write(buffer) != buffer.size()) {
            failure = out.errorString();
            return TCopyResult::crFailed;
        }
        copied += buffer.size();
        // Progress counts whole MiB copied, so it reaches totalMB only on the last chunk when the
        // size is not a multiple of 1 MiB.
        StatusProgress(static_cast<int>(copied >> 20), totalMB);
        // Cancel is checked after each chunk, so at most one more chunk is written after the user
        // asks.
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
    // The hook is copied under the lock and called outside it, so a hook may call
    // SetUpgradeCopyHook without blocking on the same mutex.
    TUpgradeCopyHook hook;
    {
        std::lock_guard<std::mutex> guard(hookLock());
        hook = copyHook();
    }
    if (hook) hook(target);
    // The size is read after the hook has run, so a hook that changes the target makes the copy
    // count as failed.
    const qint64 written = QFileInfo(target).size();
    if (!QFileInfo::exists(target) || written != total) {
        failure = QStringLiteral("%1 of %2 bytes").arg(written).arg(total);
        return TCopyResult::crFailed;
    }
    return TCopyResult::crDone;
}

// The file is copied while this program's connection is closed. The connection is reopened on
// every path that leaves this block, a thrown exception included.
bool TUpgrade::BackUp() {
    const QString name = FDB.DatabaseName();
    TCopyResult result = TCopyResult::crFailed;
    QString failure;
    QString copy;
    {
        TScopedStatus status(QString(), GetText(txBackingUpForUpgrade), 1, true);
        StatusNextStep();
        FDB.CloseDataBase();
        // Only a database name without a server part is a local path that can be copied. For a
        // server name, the server part is what the warning shows.
        if (!TDB::ServerPart(name).isEmpty()) {
            // The file lies on the server, out of this program's reach.
            failure = TDB::ServerPart(name);
        } else {
            const QString path = TDB::PathPart(name);
            const QString stamp = DateTimeToQDateTime(Now()).toString(QStringLiteral("yyyyMMdd_HHmm"));
            // The stamp is the current local time down to the minute. UpgradeCopyName adds a
            // counter when that name is taken.
            copy = UpgradeCopyName(path, stamp);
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
    // A cancelled copy refuses the open without asking. A failed copy asks whether to go on, and
    // No is the default button.
    if (result == TCopyResult::crDone) return true;
    if (result == TCopyResult::crCancelled) return false;
    return ShowMessageBox(FormatText(GetText(txUpgradeWithoutCopy), {failure}), GetText(txWarning),
                          mbYesNo | mbIconWarning | mbDefButton2) == mrYes;
}

// Any database error counts as "does not run". Other exceptions pass through.
bool TUpgrade::Succeeds(const QString& sqlText) {
    try {
        FDB.ExecReadSQL(sqlText);
        return true;
    } catch (const EDBError&) {
        return false;
    }
}

// Exec stops at the first failing statement, so statements after it in sqlText are skipped
// silently.
void TUpgrade::ExecIgnoringErrors(const QString& sqlText) {
    try {
        Exec(sqlText, false);
    } catch (const EDBError&) {
        // What the statements bring is partly there already; the rest of
        // the ladder does not depend on it.
    }
}

// FVersion stays as read, so a database at version v runs every step whose bound is at least v, in
// this order. Example: a schema at 150 runs Upto160, then To112Script, then the block for 178.
void TUpgrade::RunLadder() {
    if (FVersion <= 32) Upto32();
    if (FVersion <= 34) {
        ExecIgnoringErrors(UpgradeScript(QStringLiteral("To25_0Script")));
        ExecIgnoringErrors(UpgradeScript(QStringLiteral("To25_1Script")));
        Script(QStringLiteral("To25_2Script"), false);
        // Clears the sub-version so the next block also runs To251Script.
        FSubVersion = 0;
    }
    if (FVersion <= 37) {
        if (FSubVersion < 1) Script(QStringLiteral("To251Script"), false);
        Script(QStringLiteral("To27Script"), false);
        FSubVersion = 0;
    }
    if (FVersion <= 39) Upto39();
    if (FVersion <= 48) Upto48();
    if (FVersion <= 49) Upto49();
    if (FVersion <= 50) Upto50();
    if (FVersion <= 53) {
        ExecIgnoringErrors(QStringLiteral("DROP VIEW CONTACTFIELDEDITVIEW"));
        Script(QStringLiteral("To37Script"), false);
    }
    if (FVersion <= 55) Script(QStringLiteral("To40Script"), true);
    if (FVersion <= 64) Upto64();
    if (FVersion <= 66) Upto66();
    if (FVersion <= 69) Upto69();
    if (FVersion <= 80) Script(QStringLiteral("To55Script"), true);
    if (FVersion <= 85) Script(QStringLiteral("To58Script"), true);
    // The thread columns of messages: a database at 88 that has them from an
    // earlier attempt gets them anew, and one at 101 that lacks them goes
    // through the message step again.
    if (Succeeds(QStringLiteral("select idMessageStr from Messages"))) {
        // The view is created first, with errors skipped, and then the three columns are dropped
        // so that Upto88 adds them again.
        if (FVersion == 88)
            Exec(QStringLiteral("CREATE VIEW MESSAGEVIEW AS select idMessage from Messages;COMMIT;"
                                "ALTER TABLE MESSAGES DROP IDMESSAGESTR,DROP IDTHREAD,DROP MDNSENT"),
                 true);
    } else if (FVersion == 101) {
        // Moving back to 88 makes both Upto88 and Upto101 run for this database.
        FVersion = 88;
    }
    if (FVersion <= 88) Upto88();
    if (FVersion <= 101) Upto101();
    if (FVersion <= 114) Script(QStringLiteral("To75Script"), true);
    if (FVersion <= 117) Upto117();
    if (FVersion <= 128) Script(QStringLiteral("To85Script"), false);
    if (FVersion <= 133) Script(QStringLiteral("To90Script"), true);
    if (FVersion <= 144) Script(QStringLiteral("To100Script"), true);
    if (FVersion <= 160) Upto160();
    if (FVersion <= 176) Script(QStringLiteral("To112Script"), true);
    if (FVersion <= 178) {
        Script(QStringLiteral("To116Script"), true);
        Exec(QString::fromLatin1(ConnectionsScriptText()), true);
        // The primary keys are rebuilt only when GetConnectionsCount reports at most one
        // connection. Otherwise they stay as they are.
        if (FDB.GetConnectionsCount() <= 1) {
            Exec(QStringLiteral("ALTER TABLE PARAMS2 DROP CONSTRAINT PK_PARAMS2;COMMIT;"
                                "ALTER TABLE PARAMS2 ADD CONSTRAINT PK_PARAMS2 PRIMARY KEY (IDUSER,NAME)"),
                 true);
            Exec(QStringLiteral(
                     "ALTER TABLE FIELDS DROP CONSTRAINT PK_FIELDS;COMMIT;"
                     "ALTER TABLE FIELDS ADD CONSTRAINT PK_FIELDS PRIMARY KEY (IDFIELD,IDUSER,IDTABLE)"),
                 true);
        }
        // Recurrences whose EndDate lies before 1911 are deleted.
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

// A database id: any positive 32-bit number.
int newDatabaseID() {
    // The + 1 keeps zero out of the result, and Upto32 takes a zero ID as not assigned.
    return static_cast<int>(RandomBelow(INT32_MAX - 1)) + 1;
}

// Decodes the whole buffer and reports whether any sequence was invalid. An empty buffer counts as
// UTF-8.
bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Where a text of bytes may be cut into two columns: never inside a
// multi-byte character, so each part reads back on its own.
qsizetype cutAt(const QByteArray& text, qsizetype size) {
    // A size at or beyond the text's length keeps the whole text in the first part.
    if (size >= text.size()) return text.size();
    qsizetype cut = size;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) at the cut. Example: "ab" followed by
    // the two bytes of "é", cut at 3, lands on the continuation byte and moves to 2, so "é" goes
    // whole into the second part.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// The sub-version tests let a database that ran part of this series skip those parts.
void TUpgrade::Upto32() {
    if (FSubVersion <= 2)
        Exec(QStringLiteral("update Reminders set ItemType=4 where idTask in(select idToDo from ToDos);"
                            "delete from Reminders where ItemType=0 and idTask not in(select idContact from "
                            "Contacts)"),
             false);
    // Adds the ID column and gives this database a random ID.
    if (FSubVersion <= 3)
        Exec(QStringLiteral("alter table DBParams add ID INTEGER;COMMIT;update DBParams set ID=%1")
                 .arg(newDatabaseID()),
             false);
    if (FSubVersion <= 5) {
        // A database that has the column but an ID of zero gets a new random ID.
        if (FDB.ReadFieldAsInteger(QStringLiteral("select ID from DBParams")) == 0)
            Exec(QStringLiteral("update DBParams set ID=%1").arg(newDatabaseID()), false);
        if (!Succeeds(QStringLiteral("select ItemCount from CategoryItemCount(0)")))
            Script(QStringLiteral("AddCatItCount"), false);
    }
    // Only DBParams rows with a DBVersion are kept.
    Exec(QStringLiteral("delete from DBParams where DBVersion is null"), false);
    Script(QStringLiteral("To22Script"), false);
}

void TUpgrade::Upto39() {
    // A sub-version of 0 runs both scripts, and a sub-version of 1 runs only To272Script.
    if (FSubVersion < 1) Script(QStringLiteral("To271Script"), false);
    if (FSubVersion <= 1) Script(QStringLiteral("To272Script"), false);
    // Without the category count the schema is older than this script
    // expects, and a failure there must not be passed over.
    Script(QStringLiteral("To30Script"),
           Succeeds(QStringLiteral("select ItemCount from CategoryItemCount(0)")));
    // To-dos were one list so far; they all go to the first list, which
    // belongs to the local account like every list.
    TWriteTransaction transaction(FDB);
    // The new list's id comes from NewItemID. The insert and the update that follows share one
    // transaction, so the to-dos never point at a list that is not yet there.
    const auto idList = static_cast<int32_t>(NewItemID(TItemType::itToDoList));
    {
        TQuery sql =
            FDB.PrepareWriteSQL(1, QStringLiteral("insert into ToDoLists (idToDoList,idAccount,LastChanged,"
                                                  "Name,Color) values(%1,1,current_time,:P0,536870911)")
                                       .arg(idList));
        // The name is passed as a UTF-8 parameter, unlike the values built into the statement
        // text.
        sql->Params(0).setAsUTF8String(GetText(txToDoList) + QStringLiteral(" 1"));
        sql->ExecQuery();
    }
    {
        TQuery sql = FDB.PrepareWriteSQL(1, QStringLiteral("update ToDos set idList=:P0"));
        sql->Params(0).setAsInteger(idList);
        sql->ExecQuery();
    }
    transaction.Commit();
    // Later steps see sub-version 0 and run their sub-version parts in full.
    FSubVersion = 0;
}

void TUpgrade::Upto48() {
    if (FSubVersion < 1) {
        // The Fix30 script runs only when no row of Fields with idUser below zero for idTable 7 is
        // visible.
        if (FDB.ReadFieldAsInteger(QStringLiteral("select count(idField) from Fields where idUser<0 and "
                                                  "idTable=7 and Visible>0")) == 0)
            Script(QStringLiteral("Fix30"), false);
        Script(QStringLiteral("To301Script"), false);
    }
    if (FSubVersion <= 1) Script(QStringLiteral("To302Script"), false);
    Script(QStringLiteral("To31Script"), false);
    TWriteTransaction transaction(FDB);
    // One prepared statement is reused for icon ids 0 to 72, which is 73 rows in one transaction.
    TQuery sql = FDB.PrepareWriteSQL(
        1, QStringLiteral("insert into NoteIcons (idNoteIcon,LastChanged) values(:P0,'1.1.1')"));
    for (int icon = 0; icon <= 72; ++icon) {
        sql->Params(0).setAsInteger(icon);
        sql->ExecQuery();
    }
    transaction.Commit();
}

void TUpgrade::Upto49() {
    Script(QStringLiteral("To32Script"), true);
    // Every active user gets a bit of his own, which is what the access
    // masks of items are made of from now on.
    std::vector<int> users;
    {
        // The query has no order, so which user gets which bit follows the order the rows come
        // back in.
        TQuery sql = FDB.ExecReadSQL(QStringLiteral("select idUser from Users where UserActive>0 /*$NoCr*/"));
        for (; !sql->Eof(); sql->Next())
            users.push_back(sql->Fields(0).asInteger());
    }
    // The first user gets mask 1, the second 2, the third 4, and so on. Users past the 32nd get no
    // bit, because a mask holds only 32.
    for (size_t bit = 0; bit < users.size() && bit < 32; ++bit) {
        const int mask = static_cast<int>(1u << bit);
        Exec(QStringLiteral(
                 "update Users set UserMask=%1,ReadAccessMask=%1,WriteAccessMask=%1 where idUser=%2")
                 .arg(mask)
                 .arg(users[bit]),
             false);
    }
    Exec(QStringLiteral("update Users set EditNoteIcon=1,FullAccess=1 where idUser=1"), false);
    RehomeOrphans();
    // A sub-version of 5 makes Upto50 pass over To325Script for a database that has just run this
    // step.
    FSubVersion = 5;
}

// Live rows (Status 0) are moved under the default tree and list. Any row whose parent id is
// missing goes back to the top level (0).
void TUpgrade::RehomeOrphans() {
    // Live notes and to-dos whose tree or list is gone would be shown
    // nowhere; those whose parent is gone would hang below nothing.
    const int32_t tree = DefaultNoteTreeID(&FDB, 1);
    const int32_t list = DefaultToDoListID(&FDB, 1);
    Exec(QStringLiteral(
             "update Notes set idNoteTree=%1 where Status=0 and (idNoteTree is null or idNoteTree not "
             "in(select idNoteTree from NoteTrees));"
             "update ToDos set idList=%2 where Status=0 and (idList is null or idList not in(select "
             "idToDoList from ToDoLists));"
             "update Notes set idParent=0 where idParent<>0 and idParent not in(select idNote from "
             "Notes);"
             "update ToDos set idParent=0 where idParent<>0 and idParent not in(select idToDo from "
             "ToDos)")
             .arg(tree)
             .arg(list),
         false);
}

void TUpgrade::Upto50() {
    if (FSubVersion <= 4) Script(QStringLiteral("To325Script"), false);
    // Users with no masks get zero masks.
    Exec(QStringLiteral("update Users set ReadAccessMask=0,WriteAccessMask=0 where ReadAccessMask is null"),
         false);
    ConvertToTaggedText();
    Script(QStringLiteral("To352Script"), true);
}

void TUpgrade::ConvertToTaggedText() {
    // Both passes share one transaction. The rows of each table are read in full, and the read
    // closed, before any of them is written.
    TWriteTransaction transaction(FDB);
    const std::pair<const char*, const char*> itemTables[] = {{"Tasks", "idTask"}, {"ToDos", "idToDo"}};
    for (const auto& [table, idColumn] : itemTables) {
        struct TRow {
            int64_t id;
            QString title, text;
            bool titleNull, textNull;
        };
        std::vector<TRow> rows;
        {
            TQuery sql = FDB.ExecReadSQL(QStringLiteral("select Title,Text,%1 from %2")
                                             .arg(QLatin1String(idColumn), QLatin1String(table)));
            for (; !sql->Eof(); sql->Next())
                rows.push_back({sql->Fields(2).asInt64(), sql->Fields(0).asUTF8String(),
                                sql->Fields(1).asUTF8String(), sql->Fields(0).isNull(),
                                sql->Fields(1).isNull()});
        }
        TQuery update = FDB.PrepareWriteSQL(1, QStringLiteral("update %1 set Title=:P0,Text=:P1 where %2=:P2")
                                                   .arg(QLatin1String(table), QLatin1String(idColumn)));
        for (const TRow& row : rows) {
            const QString title = TextToTags(row.title);
            const QString text = TextToTags(row.text);
            // A row whose title and text are unchanged by TextToTags is not written.
            if (title == row.title && text == row.text) continue;
            // A NULL column stays NULL instead of becoming an empty text.
            if (row.titleNull)
                update->Params(0).setNull();
            else
                update->Params(0).setAsUTF8String(title);
            if (row.textNull)
                update->Params(1).setNull();
            else
                update->Params(1).setAsUTF8String(text);
            update->Params(2).setAsInt64(row.id);
            update->ExecQuery();
        }
    }
    // The notes field of contacts and groups, inside their packed field data.
    constexpr int32_t kNotesField = 99;
    for (const char* table : {"Contacts", "Groups"}) {
        std::vector<std::pair<int64_t, QByteArray>> changed;
        {
            TQuery sql = FDB.ExecReadSQL(
                QStringLiteral("select idContact,FieldsData,FieldsData2 from %1").arg(QLatin1String(table)));
            for (; !sql->Eof(); sql->Next()) {
                // The packed data of a contact may run on into FieldsData2, so both columns are
                // parsed as one.
                const QByteArray data = sql->Fields(1).asBytes() + sql->Fields(2).asBytes();
                QByteArray packed;
                bool differs = false;
                for (const TPackedField& field : ParseContactFieldsData(data)) {
                    QString value = QString::fromUtf8(field.Value);
                    if (field.idField == kNotesField) {
                        const QString tagged = TextToTags(value);
                        differs = differs || tagged != value;
                        value = tagged;
                    }
                    // Every field is packed again, but only rows in which the notes field changed
                    // are written back.
                    packed += PackContactField(field.idField, value);
                }
                if (differs) changed.emplace_back(sql->Fields(0).asInt64(), packed);
            }
        }
        TQuery update = FDB.PrepareWriteSQL(
            1, QStringLiteral("update %1 set FieldsData=:P0,FieldsData2=:P1 where idContact=:P2")
                   .arg(QLatin1String(table)));
        for (const auto& [id, packed] : changed) {
            // The first FieldsDataSize bytes go to FieldsData, and any rest goes to FieldsData2,
            // which becomes NULL when nothing is left. This cut counts bytes only.
            const qsizetype cut = std::min<qsizetype>(packed.size(), FieldsDataSize);
            update->Params(0).setAsBytes(packed.left(cut));
            if (packed.size() > cut)
                update->Params(1).setAsBytes(packed.mid(cut));
            else
                update->Params(1).setNull();
            update->Params(2).setAsInt64(id);
            update->ExecQuery();
        }
    }
    transaction.Commit();
}

void TUpgrade::Upto64() {
    Script(QStringLiteral("To42Script"), true);
    // Older versions left a date of a message empty when its header lacked
    // it; a message takes the dates it has for the ones it lacks, so lists
    // sorted by any of them keep it in place.
    struct TRow {
        int64_t id;
        TDateTime dates[3];
        bool present[3];
    };
    std::vector<TRow> rows;
    {
        TQuery sql = FDB.ExecReadSQL(QStringLiteral("select idMessage,Created,Sent,Received from Messages"));
        for (; !sql->Eof(); sql->Next()) {
            // The dates start empty, and each one is filled from its column when that column has a
            // value.
            TRow row{sql->Fields(0).asInt64(), {}, {}};
            for (int i = 0; i < 3; ++i) {
                row.present[i] = !sql->Fields(i + 1).isNull();
                row.dates[i] = row.present[i] ? sql->Fields(i + 1).asDateTime() : 0;
            }
            // Only messages that lack at least one of the three dates are rewritten.
            if (!(row.present[0] && row.present[1] && row.present[2])) rows.push_back(row);
        }
    }
    TWriteTransaction transaction(FDB);
    TQuery update = FDB.PrepareWriteSQL(
        1, QStringLiteral("update Messages set Created=:P0,Sent=:P1,Received=:P2 where idMessage=:P3"));
    for (const TRow& row : rows) {
        // The first date present, in the order Created, Sent, Received, fills in the missing ones.
        // Example: with only Sent set, Created and Received both take Sent. A message with no
        // dates keeps all three NULL.
        int known = -1;
        for (int i = 0; i < 3 && known < 0; ++i)
            if (row.present[i]) known = i;
        for (int i = 0; i < 3; ++i) {
            if (row.present[i])
                update->Params(i).setAsDateTime(row.dates[i]);
            else if (known >= 0)
                update->Params(i).setAsDateTime(row.dates[known]);
            else
                update->Params(i).setNull();
        }
        update->Params(3).setAsInt64(row.id);
        update->ExecQuery();
    }
    transaction.Commit();
}

// Runs inside the caller's transaction and does not commit. Size is the byte capacity of
// mainColumn.
void TUpgrade::MoveOverflowText(const QString& table, const QString& idColumn, const QString& mainColumn,
                                const QString& overflowColumn, int size) {
    std::vector<std::tuple<int64_t, QByteArray, QByteArray>> moved;
    {
        TQuery sql = FDB.ExecReadSQL(QStringLiteral("select %1,%2,%3 from %4 where %3 is not null")
                                         .arg(idColumn, mainColumn, overflowColumn, table));
        for (; !sql->Eof(); sql->Next()) {
            const QByteArray main = sql->Fields(1).asBytes();
            const QByteArray overflow = sql->Fields(2).asBytes();
            // Rows with nothing in the overflow column, or with a main column that is already
            // full, are left alone.
            if (overflow.isEmpty() || main.size() >= size) continue;
            const QByteArray whole = main + overflow;
            // Example: a main part of 1000 bytes, an overflow of 3000 and a size of 2000 give a
            // whole of 4000. The cut sits at 2000 or a little before it, so main grows to about
            // 2000 and about 2000 bytes stay in overflow.
            const qsizetype cut = cutAt(whole, size);
            // When the cut would not grow the main column, the row is not touched.
            if (cut <= main.size()) continue;
            moved.emplace_back(sql->Fields(0).asInt64(), whole.left(cut), whole.mid(cut));
        }
    }
    TQuery update = FDB.PrepareWriteSQL(1, QStringLiteral("update %1 set %2=:P0,%3=:P1 where %4=:P2")
                                               .arg(table, mainColumn, overflowColumn, idColumn));
    for (const auto& [id, main, overflow] : moved) {
        update->Params(0).setAsBytes(main);
        // When all of the text fits into the main column, the overflow column becomes NULL.
        if (overflow.isEmpty())
            update->Params(1).setNull();
        else
            update->Params(1).setAsBytes(overflow);
        update->Params(2).setAsInt64(id);
        update->ExecQuery();
    }
}

void TUpgrade::Upto66() {
    // Reminders of nothing cannot be checked for their owner; they go with
    // the check off.
    Exec(QStringLiteral("ALTER TRIGGER REMINDERS_BD0 INACTIVE;COMMIT;delete from Reminders where idTask=0 or "
                        "ItemType is null;ALTER TRIGGER REMINDERS_BD0 ACTIVE"),
         false);
    // The trigger ATTACHMENTS_BU0 stays off through the text moves and the rewriting of file
    // names, and is switched on again once they are done.
    Exec(UpgradeScript(QStringLiteral("To45Script")) +
             QStringLiteral("\nALTER TRIGGER ATTACHMENTS_BU0 INACTIVE;"),
         true);
    TWriteTransaction transaction(FDB);
    // Texts used to fill the overflow column early; the main column now
    // holds as much as it can, so searches and lists see the text. The
    // columns of events and to-dos hold 2000 characters.
    MoveOverflowText(QStringLiteral("Contacts"), QStringLiteral("idContact"), QStringLiteral("FieldsData"),
                     QStringLiteral("FieldsData2"), 3000);
    MoveOverflowText(QStringLiteral("Groups"), QStringLiteral("idContact"), QStringLiteral("FieldsData"),
                     QStringLiteral("FieldsData2"), 3000);
    MoveOverflowText(QStringLiteral("NoteTabs"), QStringLiteral("idNoteTab"), QStringLiteral("Text"),
                     QStringLiteral("Text2"), 4000);
    MoveOverflowText(QStringLiteral("PassEntries"), QStringLiteral("idPassEntry"), QStringLiteral("Text"),
                     QStringLiteral("Text2"), 2000);
    MoveOverflowText(QStringLiteral("Tasks"), QStringLiteral("idTask"), QStringLiteral("Text"),
                     QStringLiteral("Text2"), 2000);
    MoveOverflowText(QStringLiteral("ToDos"), QStringLiteral("idToDo"), QStringLiteral("Text"),
                     QStringLiteral("Text2"), 2000);
    // Attachment names were stored in the system code page before; they
    // are UTF-8 now.
    {
        std::vector<std::pair<int64_t, QByteArray>> names;
        {
            TQuery sql = FDB.ExecReadSQL(QStringLiteral("select idAttachment,FileName from Attachments"));
            for (; !sql->Eof(); sql->Next()) {
                const QByteArray name = sql->Fields(1).asBytes();
                // Names that are already valid UTF-8 are kept. Every other name is read as system
                // code page text and stored as UTF-8.
                if (!isUtf8(name))
                    names.emplace_back(sql->Fields(0).asInt64(), platform::FromAnsi(name).toUtf8());
            }
        }
        TQuery update = FDB.PrepareWriteSQL(
            1, QStringLiteral("update Attachments set FileName=:P0 where idAttachment=:P1"));
        for (const auto& [id, name] : names) {
            update->Params(0).setAsBytes(name);
            update->Params(1).setAsInt64(id);
            update->ExecQuery();
        }
    }
    FDB.ExecWriteSQL(1, QStringLiteral("ALTER TRIGGER ATTACHMENTS_BU0 ACTIVE"));
    // A message belongs to the account of its folder.
    FDB.ExecWriteSQL(
        1, QStringLiteral("update Messages set idMailAccount=(select F.idMailAccount from MailFolders F "
                          "where F.idFolder=Messages.idFolder) where exists(select 1 from MailFolders F "
                          "where F.idFolder=Messages.idFolder and F.idMailAccount is distinct from "
                          "Messages.idMailAccount)"));
    transaction.Commit();
}

void TUpgrade::Upto69() {
    Script(QStringLiteral("To50Script"), true);
    // Accounts that send through the same server with the same login share
    // one server row.
    using TKey = std::tuple<int, QByteArray, int, int, QByteArray>;
    // Rows are read in idServer order, so the row kept for each key is the one with the lowest id.
    // Example: servers 3 and 7 with the same key move every account from 7 to 3, and row 7 is
    // deleted.
    std::map<TKey, int> kept;
    std::vector<std::pair<int, int>> merges;
    {
        TQuery sql = FDB.ExecReadSQL(QStringLiteral(
            "select idServer,idUser,Server,Port,SSL,Login from MailSMTPServers order by idServer"));
        for (; !sql->Eof(); sql->Next()) {
            const TKey key{sql->Fields(1).asInteger(), sql->Fields(2).asBytes(), sql->Fields(3).asInteger(),
                           sql->Fields(4).asInteger(), sql->Fields(5).asBytes()};
            const int id = sql->Fields(0).asInteger();
            const auto [at, added] = kept.emplace(key, id);
            if (!added) merges.emplace_back(at->second, id);
        }
    }
    for (const auto& [keep, merged] : merges)
        Exec(QStringLiteral("update MailAccounts set idOutServer=%1 where idOutServer=%2;"
                            "delete from MailSMTPServers where idServer=%2")
                 .arg(keep)
                 .arg(merged),
             false);
}

void TUpgrade::Upto88() {
    // Identities and servers belong to the user of their account.
    ExecIgnoringErrors(
        QStringLiteral("update MailIdentities set idUser=(select A.idUser from MailAccounts A where "
                       "A.idMailAccount=MailIdentities.idMailAccount) where idMailAccount in(select "
                       "idMailAccount from MailAccounts);"
                       "update MailSMTPServers set idUser=(select min(A.idUser) from MailAccounts A where "
                       "A.idOutServer=MailSMTPServers.idServer) where idServer in(select idOutServer from "
                       "MailAccounts)"));
    Script(QStringLiteral("To65Script"), true);
    RethreadMessages(FDB);
    // When the IDStr column cannot be read, the column IDSTRD is renamed to IDSTR, with the view
    // dropped before the rename and created again after it.
    if (!Succeeds(QStringLiteral("select IDStr from SyncInfo")))
        Exec(QStringLiteral(
                 "DROP VIEW SYNCINFOVIEW;COMMIT;ALTER TABLE SYNCINFO ALTER IDSTRD TO IDSTR;COMMIT;"
                 "CREATE VIEW SYNCINFOVIEW AS select * from SyncInfo where (select idUser from Users "
                 "where Name=USER)=idUser"),
             false);
}

void TUpgrade::Upto101() {
    // The insert runs when field 95 is missing or when idTable 5 has no fields at all. Because
    // errors are skipped, an insert that hits an existing row fails and leaves that row as it is.
    if (FDB.ExecReadSQL(QStringLiteral("select idField from Fields where idField=95"))->Eof() ||
        FDB.ExecReadSQL(QStringLiteral("select idField from Fields where idTable=5"))->Eof())
        // The default columns of the message list (subject, sender, date);
        // a row that is there already stays as it is.
        Exec(QStringLiteral("insert into Fields (idField,idUser,idTable,Visible,FieldIndex,Width) "
                            "values(95,-1,5,1,0,250);"
                            "insert into Fields (idField,idUser,idTable,Visible,FieldIndex,Width) "
                            "values(96,-1,5,1,1,150);"
                            "insert into Fields (idField,idUser,idTable,Visible,FieldIndex,Width) "
                            "values(97,-1,5,1,2,120)"),
             true);
    Script(QStringLiteral("To72Script"), true);
}

void TUpgrade::Upto117() {
    Script(QStringLiteral("To80Script"), false);
    // The fields of the address blocks take consecutive default positions,
    // block after block, from the first one they had.
    std::vector<std::pair<int, int>> fields;
    // Starts at the largest int so that the first row read brings it down to the lowest index.
    int next = INT32_MAX;
    {
        TQuery sql = FDB.ExecReadSQL(QStringLiteral(
            "select idField,DefFieldIndex from ContactFields where FieldType=7 order by idParent,idField"));
        for (; !sql->Eof(); sql->Next()) {
            fields.emplace_back(sql->Fields(0).asInteger(), sql->Fields(1).asInteger());
            next = std::min(next, fields.back().second);
        }
    }
    TWriteTransaction transaction(FDB);
    TQuery update = FDB.PrepareWriteSQL(
        1, QStringLiteral("update ContactFields set DefFieldIndex=:P0 where idField=:P1"));
    // Example: stored indexes 5, 9 and 6 give a lowest of 5, so the fields get 5, 6 and 7. The
    // first row is not written, since it already holds 5. With no such fields the loop does
    // nothing.
    for (const auto& [idField, index] : fields) {
        if (index != next) {
            update->Params(0).setAsInteger(next);
            update->Params(1).setAsInteger(idField);
            update->ExecQuery();
        }
        ++next;
    }
    transaction.Commit();
}

void TUpgrade::Upto160() {
    Script(QStringLiteral("To110Script"), true);
    // Events were one calendar so far; they all go to the first calendar.
    const auto idCalendar = static_cast<int32_t>(NewItemID(TItemType::itCalendar));
    {
        TWriteTransaction transaction(FDB);
        // The calendar, its user data row and the move of every task all happen in the same
        // transaction as the naming that follows.
        FDB.ExecSQLStrings(
            1,
            QStringLiteral("insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,"
                           "LastChanged,Color) values(%1,1,-1,-1,'1.1.1',%2);"
                           "insert into CalendarUserData (idCalendar,Selected,CalendarIndex) "
                           "values(%1,1,0);update Tasks set Calendar=%1")
                .arg(idCalendar)
                .arg(NoColor),
            false);
        TQuery sql =
            FDB.PrepareWriteSQL(1, QStringLiteral("update Calendars set Name=:P0 where idCalendar=:P1"));
        // The name goes in as a UTF-8 parameter, set after the row has been inserted.
        sql->Params(0).setAsUTF8String(GetText(txCalendar) + QStringLiteral(" 1"));
        sql->Params(1).setAsInteger(idCalendar);
        sql->ExecQuery();
        transaction.Commit();
    }
    // When the view shows any task with a contact, tasks with a contact are moved to the calendar
    // from BirthdaysCalendarID.
    if (!FDB.ExecReadSQL(QStringLiteral("select idTask from TaskEditView where idContact>0"))->Eof())
        Exec(QStringLiteral("update Tasks set Calendar=%1 where idContact>0").arg(BirthdaysCalendarID(&FDB)),
             false);
}

void TUpgrade::FinalStep() {
    Script(QStringLiteral("To118Script"), true);
    struct TUser {
        QString name;
        bool category, contField, noteIcon;
    };
    std::vector<TUser> users;
    {
        // User 1 is left out, and so are inactive users. A flag counts only when its column holds
        // exactly 1.
        TQuery sql =
            FDB.ExecReadSQL(QStringLiteral("select Name,EditCategory,EditContField,EditNoteIcon from "
                                           "Users where idUser<>1 and UserActive>0 /*$NoCr*/"));
        for (; !sql->Eof(); sql->Next())
            users.push_back({sql->Fields(0).asString().trimmed(), sql->Fields(1).asInteger() == 1,
                             sql->Fields(2).asInteger() == 1, sql->Fields(3).asInteger() == 1});
    }
    // Each grant runs in a transaction of its own inside Grant.
    for (const TUser& user : users)
        Grant(FDB, user.name, user.category, user.contField, user.noteIcon);
    // Live notes and tasks whose tree or calendar is missing are given Status 1.
    Exec(QStringLiteral(
             "update Notes set Status=1 where Status=0 and idNoteTree not in(select idNoteTree from "
             "NoteTrees)"),
         false);
    Exec(QStringLiteral("update Tasks set Status=1 where Status=0 and Calendar not in(select idCalendar from "
                        "Calendars)"),
         false);
    Script(QStringLiteral("UpdateTrigers"), false);
}

} // namespace

// Example: the name To27Script is read from ":/database/upgrade/To27Script.sql".
QString UpgradeScript(const QString& name) {
    return readResource(QStringLiteral(":/database/upgrade/%1.sql").arg(name));
}

// Blank lines are dropped and the remaining lines are trimmed. Each line is later used as the
// object part of a GRANT statement.
QStringList GrantScriptLines() {
    QStringList lines;
    for (const QString& line :
         readResource(QStringLiteral(":/database/upgrade/GrantScript.txt")).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines << trimmed;
    }
    return lines;
}

// Example: a"b becomes "a""b", with the inner quote doubled and the whole name enclosed in quotes.
QString QuotedIdentifier(const QString& name) {
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// Example: /data/mine.fdb with stamp S gives /data/mine.backup_convert_S.orpa.bak, and then -1, -2
// and so on before .orpa.bak while that name exists.
QString UpgradeCopyName(const QString& path, const QString& stamp) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    qsizetype dot = path.lastIndexOf(u'.');
    // A dot that comes before the last separator belongs to a folder name. In that case, and when
    // there is no dot at all, the whole path becomes the stem.
    if (dot <= slash) dot = path.size();
    const QString stem = path.left(dot) + QStringLiteral(".backup_convert_") + stamp;
    const QString tail = QStringLiteral(".orpa.bak");
    QString candidate = stem + tail;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = stem + u'-' + QString::number(n) + tail;
    return candidate;
}

void SetUpgradeCopyHook(TUpgradeCopyHook hook) {
    std::lock_guard<std::mutex> guard(hookLock());
    copyHook() = std::move(hook);
}

void Grant(TDB& db, const QString& userName, bool editCategory, bool editContField, bool editNoteIcon) {
    const QString user = QuotedIdentifier(userName);
    TWriteTransaction transaction(db);
    // Each line is granted on its own, and a line whose grant fails is skipped. The three ALL
    // grants below are not guarded, so their errors reach the caller and the commit does not run.
    for (const QString& line : GrantScriptLines()) {
        try {
            db.ExecWriteSQL(1, QStringLiteral("GRANT %1 TO ").arg(line) + user);
        } catch (const EDBError&) {
            // An object this database does not have yet is granted by the
            // upgrade that brings it.
        }
    }
    if (editCategory) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON CATEGORIES TO ") + user);
    if (editContField) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON CONTACTFIELDS TO ") + user);
    if (editNoteIcon) db.ExecWriteSQL(1, QStringLiteral("GRANT ALL ON NOTEICONS TO ") + user);
    transaction.Commit();
}

bool UpgradeDatabase(TDatabase& database, int& version) {
    // Returns what Run returns, so false means the open is refused. Errors from the upgrade steps
    // reach the caller with the connection already reopened.
    TUpgrade upgrade(database);
    return upgrade.Run(version);
}
