/*
 * Sends usage reports to a configured web service without holding up the caller. PostUsageEvent,
 * on the main thread, resolves the address, drops an event already sent today, builds the JSON
 * messages and counts a detached report thread in the shared state. The thread posts "init" when
 * its machine hash is not yet announced, runs the test hook, posts the event, then counts itself
 * out and signals. FinishUsageReports waits for that signal and, on time-out, raises the abandon
 * flag, which the curl progress callback turns into an aborted transfer.
 */
#include "usage/usage.h"

#include "platform/platform.h"
#include "shell/settings.h"
#include "util/datetime.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the report threads share with the rest of the program. Made once and
// never freed: an abandoned report may still use it while the program ends.
struct TReportState {
    std::mutex lock;
    std::condition_variable ended;
    // Report threads started and not yet ended; FinishUsageReports waits for this to reach 0.
    int running = 0;
    std::atomic<bool> abandon{false};
    // The machine's hashed number once the first report told the service
    // about it; 0 before (the worst case of a race is a second "init").
    std::atomic<uint32_t> announced{0};
    std::function<void()> hook; // under lock
};

TReportState& state() {
    static TReportState* s = new TReportState;
    return *s;
}

// Sent-today list: event names with the day they went out. Main thread only.
std::vector<std::pair<QString, int64_t>>& sentToday() {
    static std::vector<std::pair<QString, int64_t>> list;
    return list;
}

// Returning the full size tells curl every byte was taken; a smaller count would abort the
// transfer.
size_t discardReply(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Curl calls this during the transfer because NOPROGRESS is 0; a nonzero return aborts it, so
// raising abandon stops a report at its next step.
int abandonCheck(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return state().abandon.load() ? 1 : 0;
}

// One blocking POST on a fresh handle; curl reads the POSTFIELDS data in place, so body must
// outlive curl_easy_perform.
void post(const std::string& url, const QByteArray& body, bool loopbackHttp) {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Redirects stay on HTTPS; only a loopback address may speak plain HTTP.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopbackHttp ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, loopbackHttp ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
    // Read time-out: a reply that brings nothing for a second ends the report.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardReply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abandonCheck);
    curl_easy_perform(curl); // the outcome does not matter to anyone
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// std::thread copies its arguments, so these references point at the thread's own copies and stay
// valid for its whole run.
void reportThread(const std::string& url, bool loopbackHttp, uint32_t machineHash, const QByteArray& init,
                  const QByteArray& event) {
    TReportState& s = state();
    try {
        // announced is stored after the post whatever its outcome, since post reports none; later
        // reports for the same hash then skip "init".
        if (s.announced.load() != machineHash && !s.abandon.load()) {
            post(url, init, loopbackHttp);
            s.announced.store(machineHash);
        }
        // Copied under the lock and called outside it, so a hook that takes the non-recursive lock
        // itself cannot deadlock.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            hook = s.hook;
        }
        if (hook) hook();
        if (!event.isEmpty() && !s.abandon.load()) post(url, event, loopbackHttp);
    } catch (...) {
        // A report never bothers the program.
    }
    // Counting down and notifying under the lock keeps the predicate in FinishUsageReports from
    // missing the last decrement.
    std::lock_guard<std::mutex> guard(s.lock);
    --s.running;
    s.ended.notify_all();
}

QByteArray toJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

// The first four SHA-256 bytes read big-endian: a digest starting 12 34 56 78 gives 0x12345678.
uint32_t UsageMachineHash(uint32_t machineNumber) {
    const QByteArray input =
        QByteArrayLiteral("ORPAOutlSync usage statistics/") + QByteArray::number(machineNumber);
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    // 0 means "not yet announced"; no machine may hash to it.
    return value == 0 ? 1 : value;
}

// A missing scheme is taken as https; http to any host but the three loopback names is upgraded to
// https rather than refused.
QString UsageServiceURL(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return {};
    if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("https://"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        const QString host = url.host().toLower();
        if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") &&
            host != QLatin1String("::1"))
            url.setScheme(QStringLiteral("https"));
    } else if (scheme != QLatin1String("https")) {
        return {};
    }
    QString path = url.path();
    // The slash makes "api/1.0/" a sub-path: a path of "/s" becomes "/s/api/1.0/", not
    // "/sapi/1.0/".
    if (!path.endsWith(u'/')) path += u'/';
    url.setPath(path + QStringLiteral("api/1.0/"));
    return url.toString(QUrl::FullyEncoded);
}

// The hash is cast to qint64 so values above 2^31 stay positive JSON numbers.
QByteArray UsageInitMessage(uint32_t machineHash) {
    QJsonObject params;
    params.insert(QStringLiteral("iduser"), static_cast<qint64>(machineHash));
    params.insert(QStringLiteral("computerhash"), static_cast<qint64>(machineHash));
    QJsonObject message;
    message.insert(QStringLiteral("name"), QStringLiteral("init"));
    message.insert(QStringLiteral("params"), params);
    return toJson(message);
}

QByteArray UsageEventMessage(uint32_t machineHash, const QString& name, const QString& value,
                             const QString& text) {
    QJsonObject params;
    params.insert(QStringLiteral("iduser"), static_cast<qint64>(machineHash));
    params.insert(QStringLiteral("prog"), QString::fromLatin1(kUsageProgramName));
    params.insert(QStringLiteral("progversion"), QStringLiteral(ORPA_VERSION));
    params.insert(QStringLiteral("eventname"), name);
    if (!value.isEmpty()) params.insert(QStringLiteral("eventvalue"), value);
    if (!text.isEmpty()) params.insert(QStringLiteral("eventtext"), text);
    QJsonObject message;
    message.insert(QStringLiteral("name"), QStringLiteral("event"));
    message.insert(QStringLiteral("params"), params);
    return toJson(message);
}

void PostUsageEvent(const QString& name, const QString& value, const QString& text) {
    const QString url = UsageServiceURL(Settings().StatisticsAddress);
    if (url.isEmpty()) return; // off: nothing is sent, nothing remembered
    const int64_t today = static_cast<int64_t>(std::floor(Now()));
    auto& sent = sentToday();
    // Walks from the back; erase returns the next element, already seen, and continue steps back
    // from there. Entries of other days are dropped, so the list holds only today's names; a name
    // already there returns without sending.
    for (auto it = sent.end(); it != sent.begin();) {
        --it;
        if (it->second != today) {
            it = sent.erase(it);
            continue;
        }
        if (it->first == name) return;
    }
    // Remembered before sending, so a report that fails or is abandoned still counts for today.
    sent.emplace_back(name, today);

    static std::once_flag curlReady;
    // curl_global_init is not thread-safe, so it runs once here on the main thread before any
    // report thread exists.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Read here, on the main thread: the platform services may be replaced
    // or gone by the time a report runs.
    const uint32_t machineHash = UsageMachineHash(platform::systemInfo().volumeSerialNumber());
    const bool loopbackHttp = url.startsWith(QLatin1String("http://"));
    QByteArray event;
    // An empty name leaves event empty, and the thread then sends at most the "init".
    if (!name.isEmpty()) event = UsageEventMessage(machineHash, name, value, text);
    TReportState& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Counted before the thread starts, so a FinishUsageReports right after cannot return
        // before it ends.
        ++s.running;
    }
    // Cleared so reports started after a timed-out FinishUsageReports are not aborted at once.
    s.abandon.store(false);
    try {
        std::thread(reportThread, url.toStdString(), loopbackHttp, machineHash, UsageInitMessage(machineHash),
                    std::move(event))
            .detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(s.lock);
        --s.running;
    }
}

// The predicate is checked before waiting and after each wake-up; with nothing running this
// returns true at once, and waitMs 0 only checks.
bool FinishUsageReports(int waitMs) {
    TReportState& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    const bool done =
        s.ended.wait_for(guard, std::chrono::milliseconds(waitMs), [&s] { return s.running == 0; });
    if (!done) s.abandon.store(true);
    return done;
}

void SetUsageReportHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().hook = std::move(hook);
}

// announced 0 makes the next report send "init" again.
void ResetUsageReports() {
    sentToday().clear();
    state().announced.store(0);
}
