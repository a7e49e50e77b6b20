#pragma once

#include "database/edberror.h"
#include "database/fbservices.h"
#include "database/tdb.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The program version registered in DBParams.DBVersions, and the schema
// version (major x 16 + minor) this program works with.
inline constexpr const char* kProgramVersionText = "11.8";
inline constexpr int kDBVersion = 184;
// A network database refuses more processes than this.
inline constexpr int kMaxConnections = 100;

// A refusal of the open raised instead of shown, off the main thread.
ORPA_DECLARE_EXCEPTION(EOpenDatabaseError, EORPAError)

// Whether a database failure means that another process is using the
// database: another engine holds the local file, or a write ran into another
// connection's locks. Such failures are reported with language text 3331.
bool IsDatabaseInUseError(const EDBError& error);
// Whether the server said that the database file does not exist.
bool IsMissingFileError(const EDBError& error);

class TDatabase;

// The script that (re)creates the table of open connections with its connect
// and disconnect triggers; the schema upgrade brings older databases to it.
const char* ConnectionsScriptText();

// Runs the integrity check of a closed database while the main thread keeps
// its message loop going.
class TValidateThread : public QThread {
public:
    explicit TValidateThread(TDatabase* database);

protected:
    void run() override;

private:
    TDatabase* FDatabase;
};

// The main window's connection: gets from a name the user chose to a
// connection the rest of the program may trust (backup restore, login,
// connection checks, integrity check, version check, rights).
class TDatabase : public TDB {
public:
    TDatabase();
    ~TDatabase() override;

    // The full open. A backup written by this program is restored into a new
    // "_restored" file first, and fileName is changed to that file.
    bool Open(QString& fileName);
    // Connects with this login and runs the checks.
    bool Open(const QString& fileName, const QString& userName, const QString& userPassword);
    void Close();
    void OpenDataBase() override;

    int GetConnectionsCount();
    // Validates the database (closing the connection meanwhile) and offers a
    // repair; false when it stays damaged and the user does not accept it.
    bool CheckError();
    // One run of the validation service; true when it reported no error.
    bool ValidateDatabase(TValidateOptions options);

    // Maintenance. RunBackup returns false when it failed (BackupFailed is
    // then set) or was cancelled; a failed or cancelled backup file is deleted.
    bool RunBackup(const QString& fileName, TBackupOptions options);
    bool RestoreDatabase(const QString& backupFile, const QString& databaseName);
    // Backup and restore into place; only when the backup service answered.
    void Compress(TBackupOptions options);

    bool Locked() const { return FLocked; }
    bool BackupServiceEnabled() const { return FBackupServiceEnabled; }
    bool SecurityServiceEnabled() const { return FSecurityServiceEnabled; }

    // The password sent with "SYSDBA" for a local file. The embedded engine
    // does not check it; it only has to be present.
    static QString LocalPassword();
    static void setLocalPassword(const QString& password);

protected:
    // The services manager of login.Server; tests put their own in.
    virtual std::unique_ptr<IServiceRun> AttachService(const TServiceLogin& login);
    // Free bytes of the volume that holds path.
    virtual int64_t DiskFreeBytes(const QString& path);

private:
    friend class TValidateThread;

    bool LoginStep(const QString& name);
    // Waits until the volume of path has the bytes, asking to retry; false on Cancel.
    bool EnsureFreeSpace(const QString& path, int64_t bytes);
    // Shows an error message (or raises it off the main thread); returns false.
    bool Refuse(const QString& text);
    bool RunOpenChecks(const QString& fileName, const QString& userName, bool& upgrading);
    bool HandleConnectError(const EDBError& error, const QString& fileName);
    void UpdateConnectionsTable();
    void RegisterProgramVersion();
    void LoadRights();
    // Runs a started service to its end, feeding every line to onLine, which
    // returns false to stop. Returns false when the user cancelled.
    bool RunService(IServiceRun& service, const TServiceRequest& request, bool watchCancel,
                    const std::function<bool(const QString&)>& onLine);
    TServiceLogin ConnectionLogin(bool withServer) const;
    // The validation thread, while the main thread keeps the UI alive.
    bool ValidateInThread();
    void Reconnect();

    std::atomic<bool> FValidateThreadRun{false};
    std::atomic<bool> FValidateResult{true};
    bool FLocked = false;
    bool FBackupServiceEnabled = false;
    bool FSecurityServiceEnabled = false;
};
