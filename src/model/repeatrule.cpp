#include "model/repeatrule.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace {

// Day numbers are whole days since 1899-12-30 (the stored TDateTime without
// its fraction); QDate's Julian day of that epoch links the two.
constexpr int64_t kEpochJulianDay = 2415019;
// 9999-12-31: nothing later is a date the stored formats can hold. Values past
// it (or garbage from a damaged row) must not reach QDate's month arithmetic.
constexpr int64_t kMaxDay = 2958465;
// 0001-01-01, the earliest date QDate and the stored formats agree on.
constexpr int64_t kMinDay = -693593;

QDate toQDate(int64_t day) {
    return QDate::fromJulianDay(kEpochJulianDay + day);
}

int64_t fromQDate(const QDate& date) {
    return date.toJulianDay() - kEpochJulianDay;
}

// The whole day of a stored value, kept inside the range the date code can
// handle; NaN counts as day 0.
int64_t wholeDay(TDateTime value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(kMaxDay + 1)) return kMaxDay + 1;
    if (value <= static_cast<double>(kMinDay)) return kMinDay;
    return static_cast<int64_t>(DateOf(value));
}

int isoWeekDay(int64_t day) {
    // Day 0 (1899-12-30) was a Saturday.
    int64_t r = (day + 5) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

int64_t addMonths(int64_t day, int months) {
    return fromQDate(toQDate(day).addMonths(months));
}

int64_t nthWeekday(int year, int month, int weekNumber, int weekDay) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return 0;
    const int64_t f = fromQDate(first);
    const int wf = isoWeekDay(f);
    int64_t d = f + static_cast<int64_t>(weekNumber - 1) * 7 + (weekDay - wf);
    if (weekDay < wf) d += 7;
    if (d - f >= first.daysInMonth()) d -= 7;
    return d;
}

int64_t dayInMonth(int year, int month, int day) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return 0;
    return fromQDate(first) + std::min(day, first.daysInMonth()) - 1;
}

// The rule's fields as the engine uses them. A rule read from a damaged row
// or built by hand can hold any byte; each field is pulled into its range so
// that every step moves forward and no date is produced twice.
struct TParams {
    TRepeatType type;
    int number;
    int day;
    int mask;
    int weekNumber;
    int weekDay;
    int month;
    bool regenerate;
};

TParams paramsOf(const TRepeatRule& rule) {
    TParams p;
    p.type = rule.RepeatType;
    // An interval of 0 would step a daily series onto the same date again
    // and again; it means the same as 1.
    p.number = std::max<int>(rule.Number, 1);
    p.day = std::clamp<int>(rule.Day, 1, 31);
    p.mask = rule.WeekMask & 0x7F;
    p.weekNumber = std::clamp<int>(rule.WeekNumber, 1, 5);
    p.weekDay = std::clamp<int>(rule.WeekDay, 1, 7);
    p.month = std::clamp<int>(rule.Month, 1, 12);
    p.regenerate = rule.Regenerate >= 1;
    return p;
}

int64_t align(const TParams& p, int64_t d) {
    // A to-do regenerated from completion has its next date counted from the
    // completion itself, not from a calendar pattern.
    if (p.regenerate) return d;
    switch (p.type) {
    case TRepeatType::rtWeekly:
        if (p.mask == 0) return d;
        for (int64_t i = 0; i < 7; ++i)
            if (p.mask & (1 << (isoWeekDay(d + i) - 1))) return d + i;
        return d;
    case TRepeatType::rtMonthly1: {
        QDate q = toQDate(d);
        if (p.day < q.day()) q = q.addMonths(p.number);
        return dayInMonth(q.year(), q.month(), p.day);
    }
    case TRepeatType::rtMonthly2: {
        QDate q = toQDate(d);
        const int64_t r = nthWeekday(q.year(), q.month(), p.weekNumber, p.weekDay);
        if (r >= d) return r;
        q = q.addMonths(1);
        return nthWeekday(q.year(), q.month(), p.weekNumber, p.weekDay);
    }
    case TRepeatType::rtYearly1: {
        const int year = toQDate(d).year();
        const int64_t r = dayInMonth(year, p.month, p.day);
        return r >= d ? r : dayInMonth(year + 1, p.month, p.day);
    }
    case TRepeatType::rtYearly2: {
        const int year = toQDate(d).year();
        const int64_t r = nthWeekday(year, p.month, p.weekNumber, p.weekDay);
        return r >= d ? r : nthWeekday(year + 1, p.month, p.weekNumber, p.weekDay);
    }
    case TRepeatType::rtWorkDays:
        for (int64_t i = 0; i < 7; ++i)
            if (isoWeekDay(d + i) <= 5) return d + i;
        return d;
    case TRepeatType::rtDaily:
    default:
        return d;
    }
}

int64_t step(const TParams& p, int64_t d) {
    switch (p.type) {
    case TRepeatType::rtWeekly:
    case TRepeatType::rtWorkDays: {
        const int64_t b = align(p, d + 1);
        // The search wrapped into the next week: skip the weeks in between.
        if (isoWeekDay(b) <= isoWeekDay(d)) return b + static_cast<int64_t>(p.number - 1) * 7;
        return b;
    }
    case TRepeatType::rtMonthly1:
        return align(p, addMonths(d, p.number));
    case TRepeatType::rtMonthly2: {
        const QDate q = toQDate(d);
        return align(p, fromQDate(QDate(q.year(), q.month(), 1).addMonths(p.number)));
    }
    case TRepeatType::rtYearly1:
    case TRepeatType::rtYearly2:
        // A month back from the same day n years on, so that a weekday rule
        // falling earlier in the month than this year is not skipped.
        return align(p, addMonths(d, 12 * p.number) - 31);
    case TRepeatType::rtDaily:
    default:
        return d + p.number;
    }
}

// A guess at the number of dates between first and horizon, so the vector
// is allocated once for the usual series.
size_t expectedDates(const TParams& p, int64_t first, int64_t horizon, int limit) {
    const int64_t span = horizon - first;
    int64_t n = 1;
    switch (p.regenerate ? TRepeatType::rtDaily : p.type) {
    case TRepeatType::rtWeekly:
        n += (span / (int64_t{7} * p.number) + 1) *
             std::max(1, __builtin_popcount(static_cast<unsigned>(p.mask)));
        break;
    case TRepeatType::rtWorkDays:
        n += (span / (int64_t{7} * p.number) + 1) * 5;
        break;
    case TRepeatType::rtMonthly1:
    case TRepeatType::rtMonthly2:
        n += span / (int64_t{28} * p.number);
        break;
    case TRepeatType::rtYearly1:
    case TRepeatType::rtYearly2:
        n += span / (int64_t{365} * p.number);
        break;
    default:
        n += span / p.number;
        break;
    }
    return static_cast<size_t>(std::clamp<int64_t>(n, 1, limit));
}

} // namespace

int IsoWeekDay(TDateTime date) {
    return isoWeekDay(wholeDay(date));
}

void ResetRepeatRule(TRepeatRule& rule) {
    const int64_t start = std::min(wholeDay(rule.StartDate), kMaxDay);
    const QDate q = toQDate(start);
    const int weekDay = isoWeekDay(start);
    rule.Number = 1;
    rule.Day = static_cast<uint8_t>(q.day());
    rule.WeekMask = static_cast<uint8_t>(1 << (weekDay - 1));
    rule.WeekNumber = static_cast<uint8_t>((q.day() - 1) / 7 + 1);
    rule.WeekDay = static_cast<uint8_t>(weekDay);
    rule.Month = static_cast<uint8_t>(q.month());
    rule.Regenerate = 0;
}

uint8_t RotateWeekMask(uint8_t mask, int days) {
    int k = days % 7;
    if (k < 0) k += 7;
    const unsigned m = mask & 0x7Fu;
    return static_cast<uint8_t>(((m << k) | (m >> (7 - k))) & 0x7Fu);
}

TDateTime NthWeekdayOfMonth(int year, int month, int weekNumber, int weekDay) {
    return static_cast<double>(
        nthWeekday(year, std::clamp(month, 1, 12), std::clamp(weekNumber, 1, 5), std::clamp(weekDay, 1, 7)));
}

TDateTime AlignRepeatDate(const TRepeatRule& rule, TDateTime d) {
    const int64_t day = wholeDay(d);
    if (day > kMaxDay) return static_cast<double>(day);
    return static_cast<double>(align(paramsOf(rule), day));
}

TDateTime NextRepeatDate(const TRepeatRule& rule, TDateTime d) {
    const int64_t day = wholeDay(d);
    if (day > kMaxDay) return static_cast<double>(day);
    return static_cast<double>(step(paramsOf(rule), day));
}

std::vector<TDateTime> ComputeRepeatDates(TRepeatRule& rule, TDateTime today) {
    std::vector<TDateTime> dates;
    const TParams p = paramsOf(rule);

    const int64_t s = rule.StartDate > 1 ? wholeDay(rule.StartDate) : 1;
    // A start past the last storable date has no dates rather than dates
    // nobody can store.
    const int64_t first = s <= kMaxDay ? align(p, s) : 0;
    int64_t horizon = 0;
    if (first != 0)
        horizon = std::min(addMonths(first, RepeatMaxSpanMonths),
                           addMonths(std::min(wholeDay(today), kMaxDay), RepeatHorizonMonths));

    if (rule.RepeatEndType == TRepeatEndType::retOccurrence && rule.OccurCount < 0) rule.OccurCount = 0;
    if (rule.RepeatEndType == TRepeatEndType::retDate && rule.EndDate < rule.StartDate)
        rule.EndDate = rule.StartDate;

    int limit = MaxRepeatDates;
    if (rule.RepeatEndType == TRepeatEndType::retOccurrence) limit = std::min<int>(rule.OccurCount, limit);
    if (rule.RepeatEndType == TRepeatEndType::retDate) horizon = std::min(horizon, wholeDay(rule.EndDate));

    // The end date is part of the series: a first date on it is taken like
    // any later one, so a series that starts and ends on one day has it.
    if (first != 0 && limit > 0 && first <= horizon) {
        dates.reserve(expectedDates(p, first, horizon, limit));
        int64_t d = first;
        dates.push_back(static_cast<double>(d));
        while (static_cast<int>(dates.size()) < limit) {
            d = step(p, d);
            if (d > horizon) break;
            dates.push_back(static_cast<double>(d));
        }
    }

    if (!dates.empty() && rule.StartDate > 0) rule.StartDate = dates.front();
    if (rule.RepeatEndType != TRepeatEndType::retDate)
        rule.EndDate = dates.empty() ? rule.StartDate : dates.back();
    if (rule.RepeatEndType != TRepeatEndType::retOccurrence)
        rule.OccurCount = static_cast<int32_t>(dates.size());
    return dates;
}
