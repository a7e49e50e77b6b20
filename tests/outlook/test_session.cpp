/*
 * Tests the MAPI session layer: how the library path is found (a registry value, or a stub beside
 * the program queried with one qualifier after another), reference-counted open and close, profile
 * creation and removal, PATH prefixing, error message formatting, and listing of profiles, stores
 * and store files. init builds a fresh TMAPITestEnv for every test and passes the stub a log file
 * and target through environment variables; cleanup destroys the environment and clears those
 * variables. Most checks read the stub's log afterwards to see which calls reached it, how often
 * and in what order.
 */
#include "outlook/mapi/mapi.h"
#include "outlook/mapiholder.h"
#include "outlook/outlookerrors.h"
#include "storefixture.h"
#include "testfiles.h"

#include <QFile>
#include <QtTest>

namespace {

// Empty when COUNTING_STUB is unset, in which case copies and registry values built from it point
// nowhere.
QString CountingStubPath() {
    return qEnvironmentVariable("COUNTING_STUB");
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT

    std::unique_ptr<TMAPITestEnv> env;
    // Log file inside the per-test environment, reassigned by init so no test sees another's
    // entries.
    QString log;

    // Splitting with SkipEmptyParts drops the trailing newline, so a log with no entries yields an
    // empty list rather than one blank line.
    QStringList logLines() const {
        QString text = QString::fromUtf8(testsupport::readFile(log));
        return text.split(u'\n', Qt::SkipEmptyParts);
    }
    // Callers pass prefixes ending in a space, such as "MAPILogonEx ", so a call name is not
    // matched by a longer name that starts the same way.
    QStringList logLinesStarting(const QString& prefix) const {
        QStringList result;
        for (const QString& line : logLines())
            if (line.startsWith(prefix)) result << line;
        return result;
    }
    // QFile::copy refuses to overwrite, so this must run at most once per environment; a failed
    // QVERIFY here only returns from the helper, and the calling test goes on.
    void putStubBesideProgram() {
        QVERIFY(
            QFile::copy(CountingStubPath(), env->sandbox.folders->program + QStringLiteral("/libmapi32.so")));
    }
    // One profile name per output line of the environment's localmapi tool.
    QStringList providerProfiles() {
        return env->localmapi({QStringLiteral("profiles")}).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    // The stub's failure count is cleared, so a test that does not set it gets the stub's default
    // answers.
    void init() {
        env = std::make_unique<TMAPITestEnv>();
        log = env->file(QStringLiteral("stub.log"));
        qputenv("COUNTING_STUB_LOG", QFile::encodeName(log));
        qputenv("COUNTING_STUB_TARGET", QFile::encodeName(TMAPITestEnv::providerPath()));
        qunsetenv("COUNTING_STUB_FAIL_QUALIFIERS");
    }
    // The environment is destroyed before the variables are cleared.
    void cleanup() {
        env.reset();
        qunsetenv("COUNTING_STUB_LOG");
        qunsetenv("COUNTING_STUB_TARGET");
        qunsetenv("COUNTING_STUB_FAIL_QUALIFIERS");
    }

    // The stub sits beside the program, yet the registry path wins and the stub's log stays empty,
    // so it was never loaded or asked; after the scope closes, the library is unloaded too.
    void registryPathIsUsedAsIsAndStubNeverAsked() {
        putStubBesideProgram();
        {
            TMAPIOpenScope open;
            QCOMPARE(MAPILibraryPath(), TMAPITestEnv::providerPath());
            QVERIFY(MAPISession());
        }
        QVERIFY(!MAPILibraryLoaded());
        QVERIFY2(logLines().isEmpty(), qPrintable(logLines().join(u'|')));
    }

    // failing is how many qualifiers the stub refuses before answering; qualifiers lists the
    // lookups expected in order, so failing 1 gives the Outlook qualifier refused and then the
    // language resources one, two calls in all.
    void stubIsAskedWithEachQualifierInTurn_data() {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QStringList>("qualifiers");
        const QString outlook = QStringLiteral("Microsoft\\Office\\16.0\\Outlook");
        const QString language = QStringLiteral("Microsoft\\Office\\16.0\\Common\\LanguageResources");
        // Log text expected for the last attempt, which passes no qualifier.
        const QString none = QStringLiteral("(none)");
        QTest::newRow("outlook answers") << 0 << QStringList{outlook};
        QTest::newRow("language resources answer") << 1 << QStringList{outlook, language};
        QTest::newRow("no qualifier answers") << 2 << QStringList{outlook, language, none};
    }
    void stubIsAskedWithEachQualifierInTurn() {
        QFETCH(int, failing);
        QFETCH(QStringList, qualifiers);
        // An empty registry value forces the lookup to fall back to the stub beside the program.
        env->useRegistry(QString());
        putStubBesideProgram();
        qputenv("COUNTING_STUB_FAIL_QUALIFIERS", QByteArray::number(failing));
        {
            TMAPIOpenScope open;
            QCOMPARE(MAPILibraryPath(), TMAPITestEnv::providerPath());
        }
        // Every lookup appears once in the log with its arguments, and these are compared verbatim
        // in order.
        QStringList calls = logLinesStarting(QStringLiteral("FGetComponentPath "));
        QCOMPARE(calls.size(), qualifiers.size());
        for (int i = 0; i < calls.size(); ++i)
            QCOMPARE(calls[i],
                     QStringLiteral("FGetComponentPath {FF1D0740-D227-11D1-A4B0-006008AF820E} %1 260 1")
                         .arg(qualifiers[i]));
    }

    // Three routes to no usable library: nothing registered and no stub, a stub that refuses every
    // qualifier, and a registered file that does not exist.
    void missingLibraryRaisesLoadError_data() {
        QTest::addColumn<bool>("stubPresent");
        QTest::addColumn<QString>("registryPath");
        QTest::newRow("no registry value, no stub") << false << QString();
        QTest::newRow("stub knows no component") << true << QString();
        QTest::newRow("registry names a missing file")
            << false << QStringLiteral("/nonexistent/libmapi32.so");
    }
    void missingLibraryRaisesLoadError() {
        QFETCH(bool, stubPresent);
        QFETCH(QString, registryPath);
        env->useRegistry(registryPath);
        if (stubPresent) {
            putStubBesideProgram();
            // Three refusals cover all three qualifiers, so the stub never names a component.
            qputenv("COUNTING_STUB_FAIL_QUALIFIERS", "3");
        }
        try {
            MAPIOpen(ORPAProfileName);
            QFAIL("MAPIOpen succeeded without a library");
        } catch (const EMAPILoadError& e) {
            // With an empty registry path the message must still end in "\r\n".
            QVERIFY2(e.message().endsWith(QStringLiteral("\r\n") + registryPath), qPrintable(e.message()));
            QVERIFY(e.message().size() > 2 + registryPath.size()); // the system's text comes first
        }
        // A failed open leaves the count at zero, and the availability check neither opens nor
        // leaves anything open.
        QCOMPARE(MAPIOpenCount(), 0);
        QVERIFY(!IsOutlookAvailable());
        QCOMPARE(MAPIOpenCount(), 0);
        // Six component lookups in total reach the stub over the whole test.
        if (stubPresent) QCOMPARE(logLinesStarting(QStringLiteral("FGetComponentPath ")).size(), 6);
    }

    // The registry points straight at the stub, so every call it receives is logged; opens nest by
    // count, and only the last close tears down.
    void nestedOpensLogOnOnceAndCloseOnce() {
        env->useRegistry(CountingStubPath());
        MAPIOpen(ORPAProfileName);
        IMAPISession* first = MAPISession();
        QVERIFY(first);
        MAPIOpen(ORPAProfileName);
        QCOMPARE(MAPIOpenCount(), 2);
        QCOMPARE(MAPISession(), first);

        // Count drops to 1 but the session, the profile and the logon all stay.
        MAPIClose(true);
        QCOMPARE(MAPIOpenCount(), 1);
        QCOMPARE(MAPISession(), first);
        QVERIFY(providerProfiles().contains(QStringLiteral("ORPAProfile")));
        QVERIFY(logLinesStarting(QStringLiteral("Logoff")).isEmpty());

        // The final close logs off, deletes the profile, uninitializes and unloads the library,
        // each exactly once.
        MAPIClose(true);
        QCOMPARE(MAPIOpenCount(), 0);
        QVERIFY(!MAPISession());
        QVERIFY(!MAPILibraryLoaded());
        QCOMPARE(logLinesStarting(QStringLiteral("MAPILogonEx ")),
                 QStringList{QStringLiteral("MAPILogonEx ORPAProfile 8022")});
        QCOMPARE(logLinesStarting(QStringLiteral("Logoff")).size(), 1);
        QCOMPARE(logLinesStarting(QStringLiteral("DeleteProfile ")),
                 QStringList{QStringLiteral("DeleteProfile ORPAProfile")});
        QCOMPARE(logLinesStarting(QStringLiteral("MAPIUninitialize")).size(), 1);
        QVERIFY(!providerProfiles().contains(QStringLiteral("ORPAProfile")));

        // The next open from zero repeats the whole sequence.
        {
            TMAPIOpenScope again;
            QVERIFY(MAPISession());
        }
        QCOMPARE(logLinesStarting(QStringLiteral("MAPILogonEx ")).size(), 2);
    }

    // The profile already exists, so the stub logs the create call with the failing result shown;
    // the open still succeeds, and the close still deletes the profile.
    void leftoverProfileIsAccepted() {
        env->localmapi({QStringLiteral("profile-add"), QStringLiteral("ORPAProfile")});
        env->useRegistry(CountingStubPath());
        {
            TMAPIOpenScope open;
            QVERIFY(MAPISession());
            QCOMPARE(logLinesStarting(QStringLiteral("CreateProfile ")),
                     QStringList{QStringLiteral("CreateProfile ORPAProfile 80070005")});
        }
        QVERIFY(!providerProfiles().contains(QStringLiteral("ORPAProfile")));
    }

    // MAPIPrefixedPath prepends the prefix only when it is not already at the front, so applying
    // it twice gives the same string.
    void pathPrefixIsAddedOnce() {
        const QByteArray prefix = MAPIPathPrefix().toLatin1();
        QVERIFY(prefix.startsWith("C:\\Program Files\\Microsoft Office\\root\\Office16;"));
        QVERIFY(prefix.endsWith(";"));
        const QByteArray once = MAPIPrefixedPath("C:\\Windows");
        QCOMPARE(once, prefix + "C:\\Windows");
        QCOMPARE(MAPIPrefixedPath(once), once);
#ifndef _WIN32
        // Drive-letter folders would split a ':'-separated PATH; it stays as it was.
        const QByteArray before = qgetenv("PATH");
        { TMAPIOpenScope open; }
        QCOMPARE(qgetenv("PATH"), before);
#endif
    }

    // Closing at zero does not push the count below zero; the scope's destructor closes the open
    // made here.
    void closeWithoutOpenDoesNothing() {
        MAPIClose(true);
        QCOMPARE(MAPIOpenCount(), 0);
        TMAPIOpenScope open;
        QCOMPARE(MAPIOpenCount(), 1);
    }

    // S_OK and a warning return quietly; a failure with no object gives "Mapi Error: " plus eight
    // hex digits, e.g. "80004005".
    void checkMAPIErrorFormatsTheMessage() {
        CheckMAPIError(S_OK);
        CheckMAPIError(MAPI_W_ERRORS_RETURNED);
        try {
            CheckMAPIError(MAPI_E_CALL_FAILED);
            QFAIL("no exception");
        } catch (const EMAPIError& e) {
            QCOMPARE(e.message(), QStringLiteral("Mapi Error: 80004005."));
            QCOMPARE(e.result(), MAPI_E_CALL_FAILED);
        }

        // An object that can explain the failure puts its text first, where
        // the user reads it; the code follows on a line of its own.
        TMAPIOpenScope open;
        IMAPISession* session = MAPISession();
        // A made-up entry id that no store answers to, so OpenMsgStore fails and the session can
        // describe the error.
        BYTE bogus[24] = {0x12, 0x34};
        TMAPIPtr<IMsgStore> store;
        HRESULT hr = session->OpenMsgStore(0, sizeof(bogus), reinterpret_cast<LPENTRYID>(bogus),
                                           &IID_IMsgStore, MAPI_BEST_ACCESS, store.put());
        QVERIFY(hr < 0);
        try {
            CheckMAPIError(hr, session);
            QFAIL("no exception");
        } catch (const EMAPIError& e) {
            // Builds the code as eight upper-case hex digits, left-padded with zeros, to match the
            // formatter.
            const QString tail = QStringLiteral("\r\nMapi Error: ") +
                                 QString::number(uint32_t(hr), 16).toUpper().rightJustified(8, u'0') +
                                 QStringLiteral(".");
            QVERIFY2(e.message().endsWith(tail), qPrintable(e.message()));
            QVERIFY2(e.message().size() > tail.size() && !e.message().startsWith(QLatin1String("Mapi Error")),
                     qPrintable(e.message()));
        }
    }

    // Work is the default profile with two stores; the "\r\n" on the second display name must be
    // gone when listed, and ORPAProfile shows up because the open scope created it.
    void listsProfilesStoresAndStoreFiles() {
        const QString first = env->file(QStringLiteral("First.pst"));
        const QString second = env->file(QStringLiteral("Second Store.pst"));
        env->localmapi({QStringLiteral("profile-add"), QStringLiteral("Other")});
        env->localmapi({QStringLiteral("profile-add"), QStringLiteral("Work"), QStringLiteral("--default")});
        env->localmapi({QStringLiteral("new-store"), first});
        env->localmapi({QStringLiteral("new-store"), second});
        env->localmapi({QStringLiteral("store-add"), QStringLiteral("Work"), first, QStringLiteral("Main")});
        env->localmapi(
            {QStringLiteral("store-add"), QStringLiteral("Work"), second, QStringLiteral("Archive\r\n")});

        TMAPIOpenScope open;
        QStringList profiles;
        int defaultProfile = ListProfiles(profiles);
        QVERIFY(profiles.contains(QStringLiteral("Other")));
        QVERIFY(profiles.contains(QStringLiteral("ORPAProfile")));
        QVERIFY(defaultProfile >= 0);
        QCOMPARE(profiles.at(defaultProfile), QStringLiteral("Work"));

        QStringList stores;
        int defaultStore = ListMessageStores("Work", stores);
        QCOMPARE(stores, (QStringList{QStringLiteral("Main"), QStringLiteral("Archive")}));
        QCOMPARE(defaultStore, 0); // the first store added is the default

        QStringList files;
        // With false only file paths come back; with true each entry is the display name, two
        // spaces and the path in brackets.
        ListStoreFiles(files, false);
        QCOMPARE(files, (QStringList{first, second}));
        QStringList named;
        int defaultFile = ListStoreFiles(named, true);
        QCOMPARE(named.size(), 2);
        QCOMPARE(named[0], QStringLiteral("Main  (") + first + u')');
        QCOMPARE(named[1], QStringLiteral("Archive  (") + second + u')');
        QCOMPARE(defaultFile, defaultStore);

        // A profile that does not exist lists nothing and raises nothing.
        QStringList none;
        // Returns -1 with the list left empty instead of throwing.
        QCOMPARE(ListMessageStores("No such profile", none), -1);
        QVERIFY(none.isEmpty());
    }

    // An .ost store is listed among the profile's stores but never as a store file; ListStoreFiles
    // also clears whatever the list held before.
    void offlineStoreIsNotAStoreFile() {
        const QString ost = env->file(QStringLiteral("Cached.ost"));
        env->localmapi(
            {QStringLiteral("profile-add"), QStringLiteral("Cached"), QStringLiteral("--default")});
        env->localmapi({QStringLiteral("new-store"), ost});
        env->localmapi({QStringLiteral("store-add"), QStringLiteral("Cached"), ost});
        {
            TMAPIOpenScope open;
            QStringList files{QStringLiteral("stale entry")};
            QCOMPARE(ListStoreFiles(files, true), -1);
            QVERIFY(files.isEmpty());
            QStringList stores;
            ListMessageStores("Cached", stores);
            QCOMPARE(stores.size(), 1);
        }
        // Profiles still make Outlook usable.
        QVERIFY(IsOutlookAvailable());
        QCOMPARE(MAPIOpenCount(), 0);
    }
};

// Builds a main without a GUI application; the moc include is required because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
