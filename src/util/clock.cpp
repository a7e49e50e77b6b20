#include "util/clock.h"

#include "util/datetime.h"

#include <limits>
#include <mutex>

namespace orpa::clock {
namespace {
std::mutex gMutex;
Source gSource;
// The zone's offset from UTC in seconds, valid for the UTC minute beside it.
qint64 gOffsetMinute = std::numeric_limits<qint64>::min();
int gOffset = 0;
} // namespace

void setSource(Source source) {
    std::lock_guard lock(gMutex);
    gSource = std::move(source);
}

bool isOverridden() {
    std::lock_guard lock(gMutex);
    return static_cast<bool>(gSource);
}

double now() {
    Source source;
    {
        std::lock_guard lock(gMutex);
        source = gSource;
    }
    if (source) return source();
    // Local time is UTC plus the zone's offset, and offsets change only at
    // whole minutes: the zone is asked once a minute. Asking it each time
    // made the C library check the zone file on every call, and loading or
    // storing thousands of items asks for "now" once or more per item.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
    int offset;
    {
        std::lock_guard lock(gMutex);
        if (minute != gOffsetMinute) {
            gOffset = QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
            gOffsetMinute = minute;
        }
        offset = gOffset;
    }
    return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(msecs + qint64(offset) * 1000, Qt::UTC));
}

TFixedClock::TFixedClock(double start) : FNow(start) {
    setSource([this] { return FNow; });
}

TFixedClock::~TFixedClock() {
    setSource({});
}

} // namespace orpa::clock
