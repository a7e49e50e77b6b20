// Runs with LOCALMAPI_FAIL_LOGON_ONCE=1: the provider's first logon after it
// is loaded fails with MAPI_E_CALL_FAILED, as Outlook's MAPI sometimes does
// right after start.

#include "storefixture.h"
#include "testfiles.h"

#include <QtTest>

class TestLogonRetry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logonFailingOnceIsRetried() {
        TMAPITestEnv env;
        const QString log = env.file(QStringLiteral("stub.log"));
        qputenv("COUNTING_STUB_LOG", QFile::encodeName(log));
        qputenv("COUNTING_STUB_TARGET", QFile::encodeName(TMAPITestEnv::providerPath()));
        env.useRegistry(qEnvironmentVariable("COUNTING_STUB"));
        {
            TMAPIOpenScope open;
            QVERIFY(MAPISession());
            QCOMPARE(MAPIOpenCount(), 1);
        }
        QStringList logons;
        for (const QString& line : QString::fromUtf8(testsupport::readFile(log)).split(u'\n'))
            if (line.startsWith(QStringLiteral("MAPILogonEx "))) logons << line;
        QCOMPARE(logons.size(), 2);
        qunsetenv("COUNTING_STUB_LOG");
        qunsetenv("COUNTING_STUB_TARGET");
    }
};

QTEST_GUILESS_MAIN(TestLogonRetry)
#include "test_logon_retry.moc"
