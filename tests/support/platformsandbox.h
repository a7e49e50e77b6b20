#pragma once

#include "platform/platform.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// Platform services for tests: folders inside a throw-away folder, fixed
// machine values, a registry that answers what the test set, and a shell
// that records what it was asked to open.
namespace testsupport {

class TestFolders : public platform::IFolders {
public:
    QString appData;
    QString program;
    QString appDataFolder() const override { return appData; }
    QString programFolder() const override { return program; }
    QString programPath() const override { return program + QStringLiteral("/orpa-outlook-sync"); }
};

class TestSystemInfo : public platform::ISystemInfo {
public:
    uint32_t serial = 0x12345678;
    uint32_t lcid = 0x0409;
    QString dateFormat = QStringLiteral("M/d/yyyy");
    uint32_t volumeSerialNumber() const override { return serial; }
    uint32_t userDefaultLCID() const override { return lcid; }
    QString shortDateFormat() const override { return dateFormat; }
};

class TestRegistry : public platform::IRegistry {
public:
    QMap<QString, QString> values; // "key path|value name" -> value
    std::optional<QString> readString(const QString& keyPath, const QString& valueName) const override {
        auto it = values.find(keyPath.toLower() + u'|' + valueName.toLower());
        if (it == values.end()) return std::nullopt;
        return *it;
    }
    void set(const QString& keyPath, const QString& valueName, const QString& value) {
        values[keyPath.toLower() + u'|' + valueName.toLower()] = value;
    }
};

class TestShell : public platform::IShell {
public:
    QStringList opened;
    bool openDocument(const QString& target) override {
        opened << target;
        return true;
    }
};

// Installs test services for the life of the object and restores the previous
// ones afterwards. The app-data and program folders live in a temp folder.
class TPlatformSandbox {
public:
    TPlatformSandbox();
    ~TPlatformSandbox();
    TPlatformSandbox(const TPlatformSandbox&) = delete;
    TPlatformSandbox& operator=(const TPlatformSandbox&) = delete;

    QString root() const { return FDir.path(); }
    std::shared_ptr<TestFolders> folders;
    std::shared_ptr<TestSystemInfo> systemInfo;
    std::shared_ptr<TestRegistry> registry;
    std::shared_ptr<TestShell> shell;

private:
    QTemporaryDir FDir;
    std::shared_ptr<platform::IFolders> FOldFolders;
    std::shared_ptr<platform::ISystemInfo> FOldSystemInfo;
    std::shared_ptr<platform::IRegistry> FOldRegistry;
    std::shared_ptr<platform::IShell> FOldShell;
};

} // namespace testsupport
