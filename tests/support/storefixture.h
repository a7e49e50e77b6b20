#pragma once

#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "platformsandbox.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class TDB;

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

namespace testsupport {

// What the tests of a kind's Outlook mapping share: a store file through the
// provider, the kind's default folder in it, a throw-away ORPA database, and
// items written to and read back from that folder. A test class derives from
// it, starts the environment in initTestCase, fits the platform services to
// its needs (language, date format, clock) and then opens the store, so that
// store and database are made with those in place.
class TStoreItemFixture {
protected:
    TStoreItemFixture() = default;
    ~TStoreItemFixture();
    TStoreItemFixture(const TStoreItemFixture&) = delete;
    TStoreItemFixture& operator=(const TStoreItemFixture&) = delete;

    // A fresh environment: fake platform services and a profile folder.
    TMAPITestEnv& startEnv();
    // Logs on, makes the store file "Sync.pst", opens Folder in it and makes
    // the database DBName (user 1) beside it. Throws what the program throws.
    void openStore(TOutlookDefFolder folder, const QString& dbName);
    // Releases the database, the folder, the store, the session and the
    // environment, in that order.
    void closeStore();

    IMAPIFolder* folder() const { return FFolder.get(); }
    ULONG named(TNamedProperty p) { return FStore->GetPropertyID(p); }
    TMAPIPtr<IMessage> open(const QByteArray& id);
    // The entry id of the item saved last in the folder.
    QByteArray lastItemID();

    // An item made by hand, as Outlook would leave it: of MessageClass, with
    // what Fill sets; Prepare, when given, works on the message first (for
    // attachments). Returns its entry id.
    QByteArray makeItem(const QString& messageClass, const std::function<void(TMAPIProps&)>& fill,
                        const std::function<void(IMessage*)>& prepare = {});
    // Changes an item by hand, as the user would in Outlook.
    void change(const QByteArray& id, const std::function<void(TMAPIProps&)>& fill);

    // One property of the item; PT_ERROR type when it is missing.
    SPropValue readProp(const QByteArray& id, ULONG tag, TMAPIBuffer<SPropValue>& keep);
    bool hasProp(const QByteArray& id, ULONG tag);
    // -1 when the item has no such long.
    int32_t longProp(const QByteArray& id, ULONG tag);
    bool boolProp(const QByteArray& id, ULONG tag);
    // A time property as stored, in UTC; 0 when missing.
    TDateTime utcProp(const QByteArray& id, ULONG tag);

    std::unique_ptr<TMAPITestEnv> FEnv;
    std::unique_ptr<TMAPIOpenScope> FOpen;
    std::unique_ptr<TMsgStore> FStore;
    TMAPIPtr<IMAPIFolder> FFolder;
    std::unique_ptr<TDB> FDB;
};

} // namespace testsupport
