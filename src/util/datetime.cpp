#include "util/datetime.h"

#include "util/clock.h"
#include "util/exceptions.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QDate kEpoch(1899, 12, 30);
// FILETIME of 1899-12-30 00:00.
constexpr double kFileTimeEpochDays = 109205.0;
constexpr double kTicksPerDay = 864000000000.0;

QMutex gFormatMutex;
QString gShortDateFormat;
bool gShortDateFormatSet = false;

// Splits a value into whole days and milliseconds of the day, honouring the
// convention that the fraction is always a positive time of day.
void splitValue(TDateTime value, int64_t& days, int64_t& msecs) {
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    days = static_cast<int64_t>(whole);
    msecs = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
    if (msecs >= static_cast<int64_t>(MSecsPerDay)) {
        msecs -= static_cast<int64_t>(MSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
}

TDateTime joinValue(int64_t days, int64_t msecs) {
    double frac = msecs / MSecsPerDay;
    return days >= 0 ? days + frac : days - frac;
}
} // namespace

TDateTime Now() {
    return orpa::clock::now();
}

TDateTime Today() {
    return DateOf(Now());
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) return false;
    result = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    TDateTime date = EncodeDate(year, month, day);
    TDateTime time = EncodeTime(hour, minute, second, msec);
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    QDate d = kEpoch.addDays(days);
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    hour = static_cast<int>(msecs / 3600000);
    minute = static_cast<int>(msecs / 60000 % 60);
    second = static_cast<int>(msecs / 1000 % 60);
    msec = static_cast<int>(msecs % 1000);
}

int YearOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

TDateTime DateOf(TDateTime value) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    return msecs / MSecsPerDay;
}

int DayOfWeek(TDateTime value) {
    return DateTimeToQDate(value).dayOfWeek() % 7 + 1;
}

bool SameDateTimeWithin(TDateTime a, TDateTime b, double seconds) {
    return std::fabs(a - b) * SecsPerDay <= seconds;
}

QDate DateTimeToQDate(TDateTime value) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    return kEpoch.addDays(days);
}

QDateTime DateTimeToQDateTime(TDateTime value, Qt::TimeSpec spec) {
    int64_t days = 0, msecs = 0;
    splitValue(value, days, msecs);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), spec);
}

TDateTime DateTimeFromQDate(const QDate& date) {
    return static_cast<double>(kEpoch.daysTo(date));
}

TDateTime DateTimeFromQDateTime(const QDateTime& value) {
    int64_t days = kEpoch.daysTo(value.date());
    return joinValue(days, value.time().msecsSinceStartOfDay());
}

namespace {
// The local zone's offset for whole UTC days in which it does not change.
// Asking the zone made the C library check the zone file on every call, and
// a run converts the times of every Outlook item it reads. Zones change
// their offset at most once a day, so a day whose first and last moments
// have the same offset has it throughout. The days are forgotten every
// minute of real time, as the clock does, so a change of the machine's zone
// is seen.
constexpr qint64 kMSecsPerDay = 86400000;
constexpr int kMaxCachedDays = 4096;
QMutex gOffsetMutex;
qint64 gOffsetRealMinute = std::numeric_limits<qint64>::min();
QHash<qint64, int> gOffsetOfDay;

qint64 floorDiv(qint64 value, qint64 by) {
    return value >= 0 ? value / by : (value - by + 1) / by;
}

int zoneOffsetAt(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
}

// The zone's offset in seconds at the UTC moment msecs.
int offsetAt(qint64 msecs) {
    const qint64 day = floorDiv(msecs, kMSecsPerDay);
    const qint64 realMinute = floorDiv(QDateTime::currentMSecsSinceEpoch(), 60000);
    int offset = 0;
    bool known = false;
    {
        QMutexLocker lock(&gOffsetMutex);
        if (realMinute != gOffsetRealMinute || gOffsetOfDay.size() >= kMaxCachedDays) {
            gOffsetOfDay.clear();
            gOffsetRealMinute = realMinute;
        }
        auto it = gOffsetOfDay.constFind(day);
        if (it != gOffsetOfDay.constEnd()) {
            offset = it.value();
            known = true;
        }
    }
    if (!known) {
        const int first = zoneOffsetAt(day * kMSecsPerDay);
        const int last = zoneOffsetAt(day * kMSecsPerDay + kMSecsPerDay - 1);
        if (first == last) {
            offset = first;
            QMutexLocker lock(&gOffsetMutex);
            if (gOffsetRealMinute == realMinute) gOffsetOfDay.insert(day, offset);
        } else {
            offset = zoneOffsetAt(msecs); // the day of a change: this moment's own offset
        }
    }
    return offset;
}

bool utcMSecs(TDateTime value, qint64& msecs) {
    const QDateTime dt = DateTimeToQDateTime(value, Qt::UTC);
    if (!dt.isValid()) return false;
    msecs = dt.toMSecsSinceEpoch();
    return true;
}

TDateTime fromUTCMSecs(qint64 msecs) {
    return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
}
} // namespace

TDateTime UTCToLocal(TDateTime utc) {
    qint64 msecs = 0;
    if (!utcMSecs(utc, msecs)) return utc;
    return fromUTCMSecs(msecs + qint64(offsetAt(msecs)) * 1000);
}

// A wall-clock time has no moment, or two, around a change of the offset.
// One that the change skips is read as the clock shows it after the change
// (a meeting set for 02:30 on the night the clocks go from 02:00 to 03:00
// takes place at 03:30), and one the change repeats as its first occurrence.
// Qt left the skipped ones unconverted and chose either occurrence of a
// repeated one, depending on the zone. Offsets change at most once within a
// day, so the offsets a day either side are the two that can apply.
TDateTime LocalToUTC(TDateTime local) {
    qint64 wall = 0;
    if (!utcMSecs(local, wall)) return local;
    const int before = offsetAt(wall - kMSecsPerDay);
    const int after = offsetAt(wall + kMSecsPerDay);
    const qint64 early = wall - qint64(before) * 1000;
    const qint64 late = wall - qint64(after) * 1000;
    const bool earlyFits = offsetAt(early) == before;
    const bool lateFits = offsetAt(late) == after;
    qint64 utc = early; // the skipped hour, read with the offset before it
    if (earlyFits && lateFits)
        utc = std::min(early, late);
    else if (lateFits)
        utc = late;
    return fromUTCMSecs(utc);
}

namespace {
// An event whose ends convert one by one may end at or before its start
// (its start in the skipped hour, its end in the repeated one); it then
// keeps the length it had.
void keepLength(TDateTime fromStart, TDateTime fromEnd, TDateTime toStart, TDateTime& toEnd) {
    if (fromEnd > fromStart && toEnd <= toStart) toEnd = toStart + (fromEnd - fromStart);
}
} // namespace

void LocalSpanToUTC(TDateTime start, TDateTime end, TDateTime& utcStart, TDateTime& utcEnd) {
    utcStart = start == 0 ? 0 : LocalToUTC(start);
    utcEnd = end == 0 ? 0 : LocalToUTC(end);
    if (start != 0 && end != 0) keepLength(start, end, utcStart, utcEnd);
}

void UTCSpanToLocal(TDateTime utcStart, TDateTime utcEnd, TDateTime& start, TDateTime& end) {
    start = utcStart == 0 ? 0 : UTCToLocal(utcStart);
    end = utcEnd == 0 ? 0 : UTCToLocal(utcEnd);
    if (utcStart != 0 && utcEnd != 0) keepLength(utcStart, utcEnd, start, end);
}

TDateTime FileTimeToDateTime(uint64_t fileTime) {
    return static_cast<double>(fileTime) / kTicksPerDay - kFileTimeEpochDays;
}

uint64_t DateTimeToFileTime(TDateTime value) {
    double ticks = (value + kFileTimeEpochDays) * kTicksPerDay;
    if (ticks <= 0) return 0;
    // Round to whole milliseconds so that a value read back is the value written.
    double msecs = std::round(ticks / 10000.0);
    return static_cast<uint64_t>(msecs) * 10000ULL;
}

QString ShortDateFormat() {
    QMutexLocker lock(&gFormatMutex);
    if (!gShortDateFormatSet) {
        gShortDateFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
        gShortDateFormatSet = true;
    }
    return gShortDateFormat;
}

void SetShortDateFormat(const QString& format) {
    QMutexLocker lock(&gFormatMutex);
    gShortDateFormat = format;
    gShortDateFormatSet = true;
}

QChar DateSeparator() {
    const QString format = ShortDateFormat();
    for (QChar c : format)
        if (c != u'd' && c != u'M' && c != u'y' && c != u'\'') return c;
    return u'/';
}

QString FormatDateTime(const QString& format, TDateTime value) {
    return QLocale::system().toString(DateTimeToQDateTime(value), format);
}

QString DateToStr(TDateTime value) {
    return QLocale::system().toString(DateTimeToQDate(value), ShortDateFormat());
}

QString NumericDateFormat(const QString& format) {
    QString result;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // Quoted text stays as it is.
            const qsizetype close = format.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? format.size() : close + 1;
            result += format.mid(i, end - i);
            i = end;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == u'M')
            result += run >= 3 ? QStringLiteral("MM") : format.mid(i, run);
        else if (c == u'y')
            result += QStringLiteral("yyyy");
        else if (c == u'd' && run >= 3) {
            // A weekday name, with the separator after it.
            while (i + run < format.size() && !format.at(i + run).isLetter() && format.at(i + run) != u'\'')
                ++run;
        } else
            result += format.mid(i, run);
        i += run;
    }
    return result;
}

bool TryStrToDate(const QString& text, TDateTime& result, const QString& format) {
    // Order of the parts as the format has them.
    struct Part {
        QChar letter;
        qsizetype pos;
    };
    Part parts[3] = {
        {u'd', format.indexOf(u'd')}, {u'M', format.indexOf(u'M')}, {u'y', format.indexOf(u'y')}};
    for (auto& p : parts)
        if (p.pos < 0) p.pos = 1000 + (p.letter == u'd' ? 0 : p.letter == u'M' ? 1 : 2);
    std::sort(std::begin(parts), std::end(parts), [](const Part& a, const Part& b) { return a.pos < b.pos; });

    QList<int> numbers;
    QList<int> digitCounts;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty()) {
            numbers << current.toInt();
            digitCounts << static_cast<int>(current.size());
            current.clear();
        }
    };
    for (QChar c : text.trimmed()) {
        if (c.isDigit() && c.unicode() < 128) {
            current += c;
            if (current.size() > 4) return false;
        } else {
            flush();
        }
    }
    flush();

    int day = 0, month = 0, year = 0, yearDigits = 4;
    if (numbers.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            if (parts[i].letter == u'd')
                day = numbers[i];
            else if (parts[i].letter == u'M')
                month = numbers[i];
            else {
                year = numbers[i];
                yearDigits = digitCounts[i];
            }
        }
    } else if (numbers.size() == 2) {
        // Day and month only: keep their relative order from the format.
        bool dayFirst = format.indexOf(u'd') < format.indexOf(u'M');
        day = dayFirst ? numbers[0] : numbers[1];
        month = dayFirst ? numbers[1] : numbers[0];
        year = YearOf(Now());
    } else {
        return false;
    }
    if (yearDigits <= 2) {
        const int window = 50;
        int century = YearOf(Now()) - window;
        year += century / 100 * 100;
        if (year < century) year += 100;
    }
    return TryEncodeDate(year, month, day, result);
}
