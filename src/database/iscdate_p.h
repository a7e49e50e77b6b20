#pragma once

// Conversions between TDateTime and the server's date and time values,
// shared by the statement's input and its columns. Private to src/database.

#include "util/datetime.h"

#include <firebird/Interface.h>

#include <cmath>
#include <cstdint>

namespace fbdate {

// The ISC date counts days from 1858-11-17; TDateTime from 1899-12-30.
inline constexpr int IscDateOffset = 15018;
inline constexpr double IscTimeUnitsPerDay = 864000000.0; // 1/10000 s

inline ISC_TIMESTAMP toIscTimestamp(TDateTime value) {
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    int64_t units = std::llround(frac * IscTimeUnitsPerDay);
    // Whole milliseconds, as the values the program stores are.
    units = (units + 5) / 10 * 10;
    if (units >= static_cast<int64_t>(IscTimeUnitsPerDay)) {
        units -= static_cast<int64_t>(IscTimeUnitsPerDay);
        days += value < 0 ? -1 : 1;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(static_cast<int64_t>(days) + IscDateOffset);
    ts.timestamp_time = static_cast<ISC_TIME>(units);
    return ts;
}

inline TDateTime fromIscDateTime(int64_t date, uint32_t time) {
    double days = static_cast<double>(date - IscDateOffset);
    double frac = time / IscTimeUnitsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

} // namespace fbdate
