#pragma once

#include <functional>

// The one source of "now" for the whole program. Change detection compares
// stored times with it, so tests replace it instead of sleeping.
namespace orpa::clock {

using Source = std::function<double()>; // returns a local TDateTime

// Installs a replacement clock; an empty function restores the real one.
void setSource(Source source);
bool isOverridden();

// Local time as TDateTime, from the real clock or the replacement.
double now();

// A scoped replacement for tests: sets a fixed time that can be advanced.
class TFixedClock {
public:
    explicit TFixedClock(double start);
    ~TFixedClock();
    TFixedClock(const TFixedClock&) = delete;
    TFixedClock& operator=(const TFixedClock&) = delete;
    void set(double value) { FNow = value; }
    void advanceSeconds(double seconds) { FNow += seconds / 86400.0; }
    double value() const { return FNow; }

private:
    double FNow;
};

} // namespace orpa::clock
