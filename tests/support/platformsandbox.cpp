/*
 * Points the folder, machine, registry and shell services at the sandbox's test objects, keeping
 * whatever each setter returns and handing it back in the destructor.
 */
#include "platformsandbox.h"

#include <QDir>

namespace testsupport {

TPlatformSandbox::TPlatformSandbox()
    : folders(std::make_shared<TestFolders>()), systemInfo(std::make_shared<TestSystemInfo>()),
      registry(std::make_shared<TestRegistry>()), shell(std::make_shared<TestShell>()) {
    folders->appData = FDir.path() + QStringLiteral("/appdata");
    folders->program = FDir.path() + QStringLiteral("/program");
    // Both folders exist before any service is swapped, so code that writes into them right away
    // finds them.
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

} // namespace testsupport
