#include "storefixture.h"

#include "outlook/mapi/mapiguid.h"
#include "testfiles.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

TMAPITestEnv::TMAPITestEnv() {
    FinalizeMAPI();
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(profileDir()));
    useRegistry(providerPath());
}

TMAPITestEnv::~TMAPITestEnv() {
    // Whatever a failed test left open is closed before the library goes.
    FinalizeMAPI();
    qunsetenv("LOCALMAPI_PROFILE_DIR");
}

QString TMAPITestEnv::providerPath() {
    return testsupport::binDir() + QStringLiteral("/libmapi32.so");
}
QString TMAPITestEnv::localmapiPath() {
    return testsupport::binDir() + QStringLiteral("/localmapi");
}

void TMAPITestEnv::useRegistry(const QString& dllPath) {
    sandbox.registry->values.clear();
    if (!dllPath.isNull())
        sandbox.registry->set(
            QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Clients\\Mail\\Microsoft Outlook"),
            QStringLiteral("DLLPathEx"), dllPath);
}

QString TMAPITestEnv::localmapi(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(localmapiPath(), args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("localmapi %1 failed: %2")
                                    .arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

TMAPIOpenScope::TMAPIOpenScope(const QByteArray& profile) {
    MAPIOpen(profile);
}

TMAPIOpenScope::~TMAPIOpenScope() {
    try {
        if (MAPIOpenCount() > 0) MAPIClose(true);
    } catch (...) {
    }
}

namespace testsupport {} // namespace testsupport
