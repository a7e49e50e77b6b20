/*
 * Sets up and tears down the MAPI side of tests. TMAPITestEnv ends any earlier MAPI state, points
 * the provider at a private profile folder through LOCALMAPI_PROFILE_DIR and names the provider
 * library in the sandboxed registry, while TMAPIOpenScope pairs MAPIOpen with a guarded close.
 * TStoreItemFixture owns an environment, session, store, default folder and database, built by
 * startEnv then openStore and released by closeStore. Its item helpers create or change messages
 * through TMAPIProps and read single properties back with GetProps, keeping the returned buffer
 * alive in a holder the caller passes in.
 */
#include "storefixture.h"

#include "database/tdb.h"
#include "dbfixture.h"
#include "outlook/mapi/mapiguid.h"
#include "sync/storefolder.h"
#include "testfiles.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

TMAPITestEnv::TMAPITestEnv() {
    // FinalizeMAPI runs before the profile variable is set, so any library state left by an
    // earlier environment is ended before the new profile folder is named.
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
    // Clearing first means a null path leaves the registry with no values at all, not just without
    // the DLLPathEx entry.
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
    // Closing the write channel marks the end of input even when nothing was written, so a tool
    // that reads standard input does not wait for more.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // qFail records the failure but does not leave the test function, so an empty string is
        // returned and the caller goes on unless it checks.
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
        // MAPIClose is only called while MAPI is still open, so a test that closed it itself is
        // not closed twice; exceptions are swallowed because a destructor must not throw.
        if (MAPIOpenCount() > 0) MAPIClose(true);
    } catch (...) {
    }
}

namespace testsupport {

TStoreItemFixture::~TStoreItemFixture() {
    closeStore();
}

TMAPITestEnv& TStoreItemFixture::startEnv() {
    FEnv = std::make_unique<TMAPITestEnv>();
    return *FEnv;
}

void TStoreItemFixture::openStore(TOutlookDefFolder folder, const QString& dbName) {
    // The session scope is opened first because the store is built on MAPISession().
    FOpen = std::make_unique<TMAPIOpenScope>();
    FStore = std::make_unique<TMsgStore>(MAPISession(), FEnv->file(QStringLiteral("Sync.pst")), true,
                                         std::nullopt, false);
    FFolder = OpenDefaultFolder(*FStore, folder, MAPI_BEST_ACCESS);

    const QString path = FEnv->file(dbName);
    createDatabase(path);
    FDB = connectDB(path);
    // User 1 is set on the connection before any test writes through it.
    FDB->setUserID(1);
}

void TStoreItemFixture::closeStore() {
    // The database goes first, the folder before the store it came from, then the session, and
    // last the environment, whose destructor finalizes MAPI and whose QTemporaryDir removes the
    // folder.
    FDB.reset();
    FFolder.reset();
    FStore.reset();
    FOpen.reset();
    FEnv.reset();
}

TMAPIPtr<IMessage> TStoreItemFixture::open(const QByteArray& id) {
    return OpenMessage(folder(), id);
}

QByteArray TStoreItemFixture::lastItemID() {
    // The folder reports the last id as a hex string, which is turned back into the binary entry
    // id.
    return HexStrToBin(GetLastIDStr(folder())).bytes();
}

QByteArray TStoreItemFixture::makeItem(const QString& messageClass,
                                       const std::function<void(TMAPIProps&)>& fill,
                                       const std::function<void(IMessage*)>& prepare) {
    TMAPIPtr<IMessage> message;
    CheckMAPIError(folder()->CreateMessage(&IID_IMessage, 0, message.put()), folder());
    // prepare runs before any property is set, so it works on a blank message.
    if (prepare) prepare(message.get());
    TMAPIProps props(message.get());
    props.SetProp(PR_MESSAGE_CLASS_W, messageClass);
    fill(props);
    props.Save();
    // The id is read back from the folder, so it belongs to this message only when nothing else
    // was saved after it.
    return lastItemID();
}

void TStoreItemFixture::change(const QByteArray& id, const std::function<void(TMAPIProps&)>& fill) {
    TMAPIPtr<IMessage> message = open(id);
    TMAPIProps props(message.get());
    fill(props);
    props.Save();
}

// keep owns the buffer GetProps returns, so the SPropValue handed back by value keeps pointing
// into it for strings and binaries until keep is freed.
SPropValue TStoreItemFixture::readProp(const QByteArray& id, ULONG tag, TMAPIBuffer<SPropValue>& keep) {
    TMAPIPtr<IMessage> message = open(id);
    SizedSPropTagArray<1> tags;
    tags.aulPropTag[0] = tag;
    ULONG count = 0;
    // The result is not checked; a property the item lacks comes back as an entry of type
    // PT_ERROR, which the callers test for.
    message->GetProps(tags.get(), 0, &count, keep.put());
    return keep.get()[0];
}

bool TStoreItemFixture::hasProp(const QByteArray& id, ULONG tag) {
    TMAPIBuffer<SPropValue> keep;
    return PROP_TYPE(readProp(id, tag, keep).ulPropTag) != PT_ERROR;
}

int32_t TStoreItemFixture::longProp(const QByteArray& id, ULONG tag) {
    TMAPIBuffer<SPropValue> keep;
    SPropValue v = readProp(id, tag, keep);
    // Any other type, PT_ERROR included, gives -1.
    return PROP_TYPE(v.ulPropTag) == PT_LONG ? v.Value.l : -1;
}

bool TStoreItemFixture::boolProp(const QByteArray& id, ULONG tag) {
    TMAPIBuffer<SPropValue> keep;
    return PropToBool(readProp(id, tag, keep));
}

TDateTime TStoreItemFixture::utcProp(const QByteArray& id, ULONG tag) {
    TMAPIBuffer<SPropValue> keep;
    SPropValue v = readProp(id, tag, keep);
    if (PROP_TYPE(v.ulPropTag) != PT_SYSTIME) return 0;
    // The FILETIME's two 32-bit halves are joined into one 64-bit count before conversion.
    return FileTimeToDateTime((uint64_t(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime);
}

} // namespace testsupport
