#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// Stand-ins for the operating-system services the program uses. Each service
// is a small interface with a POSIX implementation; tests install their own
// through the set* functions (which return the previous one, for restoring).
namespace platform {

class IFolders {
public:
    virtual ~IFolders() = default;
    // The per-user application-data folder (the roaming one on Windows).
    virtual QString appDataFolder() const = 0;
    // The folder of the running program, and the program file itself.
    virtual QString programFolder() const = 0;
    virtual QString programPath() const = 0;
};

// Read-only registry. Key paths use backslashes ("HKEY_LOCAL_MACHINE\Software\...").
class IRegistry {
public:
    virtual ~IRegistry() = default;
    virtual std::optional<QString> readString(const QString& keyPath, const QString& valueName) const = 0;
};

class ISystemInfo {
public:
    virtual ~ISystemInfo() = default;
    // Serial number of the volume that holds the system folder.
    virtual uint32_t volumeSerialNumber() const = 0;
    // Windows locale identifier of the user's default locale (0x0409 en-US ...).
    virtual uint32_t userDefaultLCID() const = 0;
    // The system short date format, Windows-style ("dd.MM.yy", "M/d/yyyy").
    virtual QString shortDateFormat() const = 0;
};

class IShell {
public:
    virtual ~IShell() = default;
    // Opens a document, folder or link (http:, mailto:, file path) with the desktop.
    virtual bool openDocument(const QString& target) = 0;
};

IFolders& folders();
IRegistry& registry();
ISystemInfo& systemInfo();
IShell& shell();

std::shared_ptr<IFolders> setFolders(std::shared_ptr<IFolders> impl);
std::shared_ptr<IRegistry> setRegistry(std::shared_ptr<IRegistry> impl);
std::shared_ptr<ISystemInfo> setSystemInfo(std::shared_ptr<ISystemInfo> impl);
std::shared_ptr<IShell> setShell(std::shared_ptr<IShell> impl);

// The system's ANSI code page is Windows-1252 here. Characters it cannot hold
// become '?'.
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

// Windows locale identifier for a locale name such as "de_CH" or "en-US";
// 0x0409 when the name is not known.
uint32_t LCIDFromLocaleName(const QString& name);

// The stable 32-bit serial of this machine: the first 8 hex digits of the
// machine id, as a number. Exposed for tests; 0 when the text has no digits.
uint32_t SerialFromMachineId(const QByteArray& machineId);

// Registry file used by the POSIX registry: an INI file whose sections are
// key paths and whose keys are value names. Absent by default.
QString DefaultRegistryFile();

} // namespace platform
