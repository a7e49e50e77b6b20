#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace testsupport {

TPlatformSandbox::TPlatformSandbox()
    : folders(std::make_shared<TestFolders>()), systemInfo(std::make_shared<TestSystemInfo>()),
      registry(std::make_shared<TestRegistry>()), shell(std::make_shared<TestShell>()) {
    folders->appData = FDir.path() + QStringLiteral("/appdata");
    folders->program = FDir.path() + QStringLiteral("/program");
    QDir().mkpath(folders->appData);
    QDir().mkpath(folders->program);
    FOldFolders = platform::setFolders(folders);
    FOldSystemInfo = platform::setSystemInfo(systemInfo);
    FOldRegistry = platform::setRegistry(registry);
    FOldShell = platform::setShell(shell);
}

TPlatformSandbox::~TPlatformSandbox() {
    platform::setFolders(FOldFolders);
    platform::setSystemInfo(FOldSystemInfo);
    platform::setRegistry(FOldRegistry);
    platform::setShell(FOldShell);
}

QString binDir() { return qEnvironmentVariable("ORPA_BIN_DIR"); }
QString sourceDir() { return qEnvironmentVariable("ORPA_SOURCE_DIR"); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        QFAIL(qPrintable(QStringLiteral("cannot write ") + path));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace testsupport
