#include "util/clock.h"

#include "util/datetime.h"

#include <mutex>

namespace orpa::clock {
namespace {
std::mutex gMutex;
Source gSource;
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
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

TFixedClock::TFixedClock(double start) : FNow(start) {
    setSource([this] { return FNow; });
}

TFixedClock::~TFixedClock() {
    setSource({});
}

} // namespace orpa::clock
