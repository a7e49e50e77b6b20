/*
 * Tests usage-statistics reports end to end against TStatsServer, a loopback HTTP listener that
 * records each request. Each test starts from ResetUsageReports and points
 * Settings().StatisticsAddress at a server. It then posts events and waits with FinishUsageReports
 * before reading the recorded requests, so no assertion races a report still in flight. As the
 * tests show, the first report is an "init" message followed by an "event" message, and a later
 * day sends only the event. A fixed clock moves the day boundary, and SetUsageReportHook pauses a
 * report between its two messages.
 */
#include "appenvironment.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "usage/usage.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// A statistics service on 127.0.0.1: records every request and answers it,
// or, when silent, reads it and never answers while the test runs.
class TStatsServer {
public:
    // The address is zero-filled, so the port is 0 and the system picks a free loopback port,
    // which getsockname reads back into FPort. The thread starts only after the socket is
    // listening.
    explicit TStatsServer(bool silent) : FSilent(silent) {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        ::listen(FListen, 8);
        FThread = std::thread([this] { serve(); });
    }
    // Shutting down and closing the listening socket makes the blocked accept in serve fail, which
    // ends its loop so join can return. Connections held by a silent server are closed only after
    // that, so a client reading from one waits until this object dies or its own time-out ends the
    // read.
    ~TStatsServer() {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FThread.join();
        for (int fd : FHeld)
            ::close(fd);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    // The requests so far: request line, content type and body.
    struct TRequest {
        QByteArray line, contentType, body;
    };
    QList<TRequest> requests() {
        std::lock_guard<std::mutex> guard(FLock);
        return FRequests;
    }
    // Blocks until count requests have come in whole.
    void waitFor(int count) {
        std::unique_lock<std::mutex> guard(FLock);
        // FChanged is notified after every recorded request; the predicate also covers requests
        // that arrived before the wait began.
        FChanged.wait(guard, [&] { return FRequests.size() >= count; });
    }

private:
    // Handles one connection at a time. It reads up to the blank line that ends the headers, then
    // Content-Length bytes of body. It records the request, then either replies or keeps the
    // socket. With the headers ending at offset 100 and Content-Length 50, reading stops once 154
    // bytes are in.
    void serve() {
        for (;;) {
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0) return;
            QByteArray data;
            char buffer[4096];
            qsizetype headerEnd = -1;
            qsizetype length = 0;
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                data.append(buffer, n);
                // The headers are searched for only until found, and Content-Length is parsed
                // once, case-insensitively; mid(15) skips the 15 characters of "content-length:".
                // Without the header the length stays 0, so a bodiless request ends at the blank
                // line.
                if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
                    for (const QByteArray& header : data.left(headerEnd).split('\n'))
                        if (header.toLower().startsWith("content-length:"))
                            length = header.mid(15).trimmed().toLongLong();
                }
                if (headerEnd >= 0 && data.size() >= headerEnd + 4 + length) break;
            }
            TRequest request;
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            request.line = lines.value(0).trimmed();
            for (const QByteArray& header : lines)
                if (header.toLower().startsWith("content-type:"))
                    request.contentType = header.mid(13).trimmed();
            request.body = data.mid(headerEnd + 4);
            {
                std::lock_guard<std::mutex> guard(FLock);
                FRequests << request;
            }
            FChanged.notify_all();
            // A silent server never writes and keeps the descriptor open, so the client's read
            // waits for its own time-out.
            if (FSilent) {
                FHeld << fd;
                continue;
            }
            // sizeof counts the closing NUL, hence the -1; MSG_NOSIGNAL keeps a client that
            // already hung up from raising SIGPIPE here.
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(fd, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    bool FSilent;
    int FListen = -1;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    QList<TRequest> FRequests;
    QList<int> FHeld;
};

QJsonObject json(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// Waits for every report of the test to end; the reports' own time-outs end
// them, so no limit of the test's is needed.
void finishReports() {
    // QVERIFY returns only from this helper, so a failure is recorded but the calling test goes
    // on.
    QVERIFY(FinishUsageReports(24 * 3600 * 1000));
}

} // namespace

// Usage statistics: what a report says, when one is sent, and that a report
// never holds up the program.
class TestUsage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Clears the report state before each test, so a report sent in one test does not count as
    // already sent in the next.
    void init() { ResetUsageReports(); }

    void serviceAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty: off") << ""
                                    << "";
        QTest::newRow("host only") << "stats.example.com"
                                   << "https://stats.example.com/api/1.0/";
        QTest::newRow("https with a path") << "https://example.com/usage"
                                           << "https://example.com/usage/api/1.0/";
        QTest::newRow("http elsewhere becomes https") << "http://stats.example.com/"
                                                      << "https://stats.example.com/api/1.0/";
        QTest::newRow("http to this machine") << "http://127.0.0.1:8080"
                                              << "http://127.0.0.1:8080/api/1.0/";
        QTest::newRow("other schemes: off") << "ftp://stats.example.com"
                                            << "";
    }
    void serviceAddress() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(UsageServiceURL(address), url);
    }

    // The hash must be stable, differ from its input and from the next input, and be what both
    // messages carry. QJsonObject returns keys sorted, so the event must have exactly those five
    // parameters.
    void messagesCarryTheHashNotTheMachineNumber() {
        const uint32_t machine = 0x1234ABCD;
        const uint32_t hash = UsageMachineHash(machine);
        QVERIFY(hash != machine && hash != 0);
        QCOMPARE(UsageMachineHash(machine), hash);
        QVERIFY(UsageMachineHash(machine + 1) != hash);

        const QJsonObject init = json(UsageInitMessage(hash));
        QCOMPARE(init.value(QStringLiteral("name")).toString(), QStringLiteral("init"));
        const QJsonObject initParams = init.value(QStringLiteral("params")).toObject();
        QCOMPARE(initParams.value(QStringLiteral("iduser")).toInteger(), qint64(hash));
        QCOMPARE(initParams.value(QStringLiteral("computerhash")).toInteger(), qint64(hash));

        const QByteArray text =
            UsageEventMessage(hash, QStringLiteral("Outlook"), QString(), QStringLiteral("x"));
        QVERIFY(text.contains("\n    ")); // indented
        const QJsonObject event = json(text);
        QCOMPARE(event.value(QStringLiteral("name")).toString(), QStringLiteral("event"));
        const QJsonObject params = event.value(QStringLiteral("params")).toObject();
        QCOMPARE(params.keys(), QStringList({"eventname", "eventtext", "iduser", "prog", "progversion"}));
        QCOMPARE(params.value(QStringLiteral("prog")).toString(), QStringLiteral("ORPAOutlSync"));
        QCOMPARE(params.value(QStringLiteral("progversion")).toString(), QStringLiteral(ORPA_VERSION));
        QCOMPARE(params.value(QStringLiteral("iduser")).toInteger(), qint64(hash));
    }

    void oncePerDayAndAgainAfterMidnight() {
        TAppEnvironment env;
        TStatsServer server(false);
        Settings().StatisticsAddress = server.address();
        // Starting two minutes before midnight, the first post sends init and event. The post at
        // 23:59 is the same day and sends nothing. The one at 00:01 falls on the next day and
        // sends only the event: three requests.
        orpa::clock::TFixedClock clock(EncodeDateTime(2026, 6, 1, 23, 58, 0));
        const qint64 machine = UsageMachineHash(platform::systemInfo().volumeSerialNumber());

        PostUsageEvent(QStringLiteral("Outlook"));
        finishReports();
        clock.advanceSeconds(60);
        PostUsageEvent(QStringLiteral("Outlook")); // the same day: nothing
        finishReports();
        QList<TStatsServer::TRequest> got = server.requests();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].line, QByteArray("POST /api/1.0/ HTTP/1.1"));
        QCOMPARE(got[0].contentType, QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(json(got[0].body).value(QStringLiteral("name")).toString(), QStringLiteral("init"));
        const QJsonObject event = json(got[1].body);
        QCOMPARE(event.value(QStringLiteral("name")).toString(), QStringLiteral("event"));
        QCOMPARE(event.value(QStringLiteral("params")).toObject().value(QStringLiteral("iduser")).toInteger(),
                 machine);

        clock.advanceSeconds(120); // past midnight
        PostUsageEvent(QStringLiteral("Outlook"));
        finishReports();
        got = server.requests();
        QCOMPARE(got.size(), 3);
        QCOMPARE(json(got[2].body).value(QStringLiteral("name")).toString(), QStringLiteral("event"));
    }

    void emptyAddressSendsNothing() {
        TAppEnvironment env;
        TStatsServer server(false);
        Settings().StatisticsAddress.clear();
        PostUsageEvent(QStringLiteral("Outlook"));
        // A limit of 0 still gives true because, with reports off, none was started.
        QVERIFY(FinishUsageReports(0)); // no report was started at all
        QVERIFY(server.requests().isEmpty());
        // Turned on later the same day, the event is still reported.
        Settings().StatisticsAddress = server.address();
        PostUsageEvent(QStringLiteral("Outlook"));
        finishReports();
        // The event dropped while reports were off did not count as the day's report, so this post
        // sends init and event.
        QCOMPARE(server.requests().size(), 2);
    }

    void silentServerHoldsNothingUp() {
        TAppEnvironment env;
        TStatsServer server(true);
        Settings().StatisticsAddress = server.address();
        PostUsageEvent(QStringLiteral("Outlook"));
        // Back here while the service has the report and will never answer:
        // the caller did not wait for it.
        server.waitFor(1);
        // The report ends by itself, on its read time-out; the event that
        // would have followed the unanswered "init" is sent the same way.
        finishReports();
        // Init ended on its read time-out and the event then went to the same silent server, so
        // both were recorded.
        QCOMPARE(server.requests().size(), 2);

        // At exit a running report is abandoned: the program's end comes
        // while it is between its two messages, and it stops there.
        TStatsServer other(false);
        Settings().StatisticsAddress = other.address();
        ResetUsageReports();
        // The hook captures these by reference; finishReports below runs the report to its end
        // before they leave scope.
        std::mutex lock;
        std::condition_variable changed;
        bool between = false, exited = false;
        // Runs inside the report between its messages. It signals that point, then blocks until
        // the test has made its check, so the check always finds the report running.
        SetUsageReportHook([&] {
            std::unique_lock<std::mutex> guard(lock);
            between = true;
            changed.notify_all();
            changed.wait(guard, [&] { return exited; });
        });
        PostUsageEvent(QStringLiteral("Outlook"));
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return between; });
        }
        // Once released, the hook returns and the abandoned report stops without sending its
        // event.
        QVERIFY(!FinishUsageReports(0)); // still running: abandoned
        {
            std::lock_guard<std::mutex> guard(lock);
            exited = true;
        }
        changed.notify_all();
        finishReports();
        // Clears the hook so no later report blocks on locals that are gone.
        SetUsageReportHook({});
        QCOMPARE(other.requests().size(), 1); // the event was never sent
    }
};

QTEST_GUILESS_MAIN(TestUsage)
#include "test_usage.moc"
