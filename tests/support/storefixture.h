#pragma once

#include "outlook/mapisession.h"
#include "testsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// What every MAPI test needs: fake platform services, a profile folder of
// its own for the provider, the registry pointing at the provider library,
// and the provider's admin tool to prepare profiles and stores.
class TMAPITestEnv {
public:
    TMAPITestEnv() {
        FinalizeMAPI();
        qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(profileDir()));
        useRegistry(providerPath());
    }
    ~TMAPITestEnv() {
        // Whatever a failed test left open is closed before the library goes.
        FinalizeMAPI();
        qunsetenv("LOCALMAPI_PROFILE_DIR");
    }

    static QString providerPath() { return testsupport::binDir() + QStringLiteral("/libmapi32.so"); }
    static QString localmapiPath() { return testsupport::binDir() + QStringLiteral("/localmapi"); }

    QString profileDir() const { return FDir.path() + QStringLiteral("/profiles"); }
    QString file(const QString& name) const { return FDir.path() + u'/' + name; }

    void useRegistry(const QString& dllPath) {
        sandbox.registry->values.clear();
        if (!dllPath.isNull())
            sandbox.registry->set(
                QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Clients\\Mail\\Microsoft Outlook"),
                QStringLiteral("DLLPathEx"), dllPath);
    }

    // Runs the admin tool; fails the test on a non-zero exit.
    QString localmapi(const QStringList& args, const QByteArray& input = {}) {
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

    testsupport::TPlatformSandbox sandbox;

private:
    QTemporaryDir FDir;
};

// Closes MAPI however the test leaves its scope.
class TMAPIOpenScope {
public:
    explicit TMAPIOpenScope(const QByteArray& profile = ORPAProfileName) { MAPIOpen(profile); }
    ~TMAPIOpenScope() {
        try {
            if (MAPIOpenCount() > 0) MAPIClose(true);
        } catch (...) {
        }
    }
    TMAPIOpenScope(const TMAPIOpenScope&) = delete;
    TMAPIOpenScope& operator=(const TMAPIOpenScope&) = delete;
};
