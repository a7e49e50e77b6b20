#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>

// A point in time as the stored formats keep it: days since 1899-12-30 with
// the time of day as the fraction, in local time unless a name says UTC.
// Before the epoch the fraction is still the time of day (-1.25 is
// 1899-12-29 06:00), which is what the stored values assume.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double OneSecond = 1.0 / SecsPerDay;
constexpr double OneMinute = 1.0 / 1440.0;
constexpr double OneHour = 1.0 / 24.0;

// Local now from the program's clock (replaceable in tests, see clock.h).
TDateTime Now();
TDateTime Today();

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Both raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
int YearOf(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
int DayOfWeek(TDateTime value); // 1 = Sunday ... 7 = Saturday
bool SameDateTimeWithin(TDateTime a, TDateTime b, double seconds);

// Conversions to and from Qt's types. The TDateTime side is a plain local
// wall-clock value; no time-zone arithmetic happens here.
QDate DateTimeToQDate(TDateTime value);
QDateTime DateTimeToQDateTime(TDateTime value, Qt::TimeSpec spec = Qt::LocalTime);
TDateTime DateTimeFromQDate(const QDate& date);
TDateTime DateTimeFromQDateTime(const QDateTime& value);

// Converts between the system zone's local time and UTC using the rule in
// force on the value's own date, not today's offset. A local time the clock
// skips is taken as the clock shows it after the change (moved forward by
// the gap); one it repeats, as its first occurrence.
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);
// The start and end of one event together: each converted as above, except
// that an event of positive length never comes out with none or less; it
// then keeps its length. A 0 (no time) stays 0.
void LocalSpanToUTC(TDateTime start, TDateTime end, TDateTime& utcStart, TDateTime& utcEnd);
void UTCSpanToLocal(TDateTime utcStart, TDateTime utcEnd, TDateTime& start, TDateTime& end);

// FILETIME: 100-nanosecond ticks since 1601-01-01. Both sides in the same
// zone (normally UTC): this only changes the unit and epoch.
TDateTime FileTimeToDateTime(uint64_t fileTime);
uint64_t DateTimeToFileTime(TDateTime value);

// The program's short date format, Windows-style ("dd.MM.yyyy", "M/d/yyyy").
// Starts as the system's and is adjusted once by the settings at start.
QString ShortDateFormat();
void SetShortDateFormat(const QString& format);
QChar DateSeparator(); // first character of the format that is not a d, M or y

// Formats with Windows-style date tokens (d dd ddd dddd M MM MMM MMMM yy yyyy)
// and Qt's time tokens (h hh H HH m mm s ss AP ap).
QString FormatDateTime(const QString& format, TDateTime value);
QString DateToStr(TDateTime value); // in ShortDateFormat()

// The format with the same order and separators but numbers only: a month
// name becomes its number, a weekday name goes, and the year gets four
// digits. A date written with it reads back as itself (TryStrToDate with the
// original format) whatever the locale.
QString NumericDateFormat(const QString& format);

// Parses a date typed in the given Windows-style format: the order of day,
// month and year comes from the format, any non-digit separates. Two numbers
// mean the current year; a year of one or two digits falls in the 50-year
// window around today.
bool TryStrToDate(const QString& text, TDateTime& result, const QString& format = ShortDateFormat());
