#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TDB;
class TDatabase;

// The oldest schema version the upgrade can bring to the current one: the
// version of the oldest schema snapshot, from which every step of the
// ladder is tested. Older databases are refused before anything is copied
// or written.
inline constexpr int kOldestUpgradableVersion = 32;

// Brings the schema of an open database up to the version this program works
// with, or tells the caller that the database must not be used. version
// receives the stored DBParams.DBVersion. Returns whether the database may be
// used. Runs on every open, after the program version has been registered.
//
// Only the administrator upgrades, and only after a full copy of the file
// (".backup_convert_<yyyymmdd_hhnn>.orpa.bak" beside it) was made and checked;
// a failing copy is reported and the administrator decides whether to go on
// without one. A cancelled copy refuses the open without a message. An error
// of any step re-opens the connection and reaches the caller.
bool UpgradeDatabase(TDatabase& database, int& version);

// Gives a database user the rights of an ordinary PIM user: every line of
// the grant script, and the editing rights of the shared lists when the
// flags ask for them. The user name is always sent as a quoted identifier,
// so no name can change the statement. Runs in write slot 1, joining its
// transaction when one is open.
void Grant(TDB& db, const QString& userName, bool editCategory, bool editContField, bool editNoteIcon);

// The privilege lines of the grant script ("ALL ON TASKEDITVIEW", ...).
QStringList GrantScriptLines();

// An upgrade script of the program by name ("To118Script", "UpdateTrigers").
QString UpgradeScript(const QString& name);

// A user name as a quoted SQL identifier: inner double quotes are doubled.
QString QuotedIdentifier(const QString& name);

// The name of the copy made before an upgrade, for a database at path at
// local time stamp "yyyymmdd_hhnn": ".backup_convert_<stamp>.orpa.bak" in
// place of the extension, with "-1", "-2", ... before ".orpa.bak" when a copy
// of that minute is there already.
QString UpgradeCopyName(const QString& path, const QString& stamp);

// Test hook: called with the copy's name after it was written and before it
// is checked. An empty function removes it.
using TUpgradeCopyHook = std::function<void(const QString& copyName)>;
void SetUpgradeCopyHook(TUpgradeCopyHook hook);
