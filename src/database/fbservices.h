#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// The Firebird services manager: backup, restore, validation and the listing
// of the security database's users. A local database is served by the
// embedded engine's own services manager ("service_mgr"), a network database
// by its server's ("server:service_mgr").

// Backup options (the Firebird backup flags).
enum TBackupOption : unsigned {
    boIgnoreChecksums = 0x01,
    boIgnoreLimbo = 0x02,
    boMetadataOnly = 0x04,
    boNoGarbageCollection = 0x08,
    boOldMetadataDesc = 0x10,
    boNonTransportable = 0x20,
    boConvertExtTables = 0x40,
};
using TBackupOptions = unsigned;

// Restore options (the Firebird restore flags).
enum TRestoreOption : unsigned {
    roReplace = 0x1000,
    roUseAllSpace = 0x4000,
};

// Validation and repair options (the Firebird repair flags).
enum TValidateOption : unsigned {
    voValidateDB = 0x01,
    voSweepDB = 0x02,
    voMendDB = 0x04,
    voCheckDB = 0x10,
    voIgnoreChecksum = 0x20,
    voKillShadows = 0x40,
    voValidateFull = 0x80,
};
using TValidateOptions = unsigned;

// The check that tells whether a database is sound.
inline constexpr TValidateOptions kValidateCheckOptions =
    voCheckDB | voIgnoreChecksum | voValidateDB | voValidateFull;

// Who attaches to which services manager. An empty server is the embedded one.
struct TServiceLogin {
    QString Server;
    QString UserName;
    QString Password;
};

enum class TServiceAction { saBackup, saRestore, saRepair, saDisplayUsers };

// What a started service does. DatabaseName and BackupFile are paths as the
// services manager sees them (on the server for a network database).
struct TServiceRequest {
    TServiceAction Action = TServiceAction::saRepair;
    QString DatabaseName;
    QString BackupFile;
    unsigned Options = 0; // backup, restore or repair flags of the action
    int PageBuffers = 0;  // restore only; 0: the engine's default
    int PageSize = 0;     // restore only; 0: the backup's own
    bool Verbose = false;
};

// One attachment to a services manager that runs one request.
class IServiceRun {
public:
    virtual ~IServiceRun() = default;
    enum class TRead { rdLine, rdWait, rdEnd };
    // Errors reported by the service come back as EDBError with its text.
    virtual void Start(const TServiceRequest& request) = 0;
    // The next output line (rdLine); rdWait when none came within about a
    // second, so the caller can look at the user; rdEnd when the service is done.
    virtual TRead ReadLine(QString& line) = 0;
    // Stops a running service by leaving it; nothing more is read afterwards.
    virtual void Stop() = 0;
};

// Attaches to the services manager of login.Server; raises EDBError when it
// cannot be reached or refuses the login.
std::unique_ptr<IServiceRun> AttachFBService(const TServiceLogin& login);

// The user names of the server's security database (attach, list, detach).
QStringList ListSecurityUsers(const TServiceLogin& login);

// The user names the server lists as attached to the database (the
// attachment's own information); raises EDBError.
namespace Firebird {
class IAttachment;
}
QStringList AttachmentUserNames(Firebird::IAttachment* attachment);

// Whether an output line of the backup or restore reports a failure.
bool IsGbakErrorLine(const QString& line);
