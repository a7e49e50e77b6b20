#pragma once

#include "outlook/mapiholder.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "platformsandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What every MAPI test needs: fake platform services, a profile folder of
// its own for the provider, the registry pointing at the provider library,
// and the provider's admin tool to prepare profiles and stores.
class TMAPITestEnv {
public:
    TMAPITestEnv();
    ~TMAPITestEnv();
    TMAPITestEnv(const TMAPITestEnv&) = delete;
    TMAPITestEnv& operator=(const TMAPITestEnv&) = delete;

    static QString providerPath();
    static QString localmapiPath();

    QString profileDir() const { return FDir.path() + QStringLiteral("/profiles"); }
    QString file(const QString& name) const { return FDir.path() + u'/' + name; }

    // Names dllPath as Outlook's MAPI library; a null path leaves none named.
    void useRegistry(const QString& dllPath);

    // Runs the admin tool; fails the test on a non-zero exit.
    QString localmapi(const QStringList& args, const QByteArray& input = {});

    testsupport::TPlatformSandbox sandbox;

private:
    QTemporaryDir FDir;
};

// Closes MAPI however the test leaves its scope.
class TMAPIOpenScope {
public:
    explicit TMAPIOpenScope(const QByteArray& profile = ORPAProfileName);
    ~TMAPIOpenScope();
    TMAPIOpenScope(const TMAPIOpenScope&) = delete;
    TMAPIOpenScope& operator=(const TMAPIOpenScope&) = delete;
};

namespace testsupport {} // namespace testsupport
