#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>
#include <cmath>

// Runs once per time zone (ctest sets TZ): conversions must use the rule in
// force on the value's own date, not today's offset.
class TestTimeZones : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offsetOfTheValuesOwnDate() {
        const QByteArray tz = qgetenv("TZ");
        TDateTime winter = EncodeDateTime(2024, 1, 15, 12, 0, 0);
        TDateTime summer = EncodeDateTime(2024, 7, 15, 12, 0, 0);
        double winterHours = (LocalToUTC(winter) - winter) * 24;
        double summerHours = (LocalToUTC(summer) - summer) * 24;
        if (tz == "America/New_York") {
            QCOMPARE(qRound(winterHours), 5);
            QCOMPARE(qRound(summerHours), 4);
        } else if (tz == "Asia/Tokyo") {
            QCOMPARE(qRound(winterHours), -9);
            QCOMPARE(qRound(summerHours), -9);
        }
        QCOMPARE(UTCToLocal(LocalToUTC(summer)), summer);
        QCOMPARE(UTCToLocal(LocalToUTC(winter)), winter);
    }

    // Times read from Outlook are converted with offsets remembered per day:
    // walking through the days around each change of New York's offset, and
    // through days of other years, every time must come out as Qt's own
    // conversion has it, both right before and right after the change.
    void utcToLocalAroundChanges() {
        const QByteArray tz = qgetenv("TZ");
        for (const TDateTime from :
             {EncodeDateTime(2024, 3, 9, 0, 0, 0), EncodeDateTime(2024, 11, 2, 0, 0, 0),
              EncodeDateTime(1950, 4, 29, 0, 0, 0), EncodeDateTime(2040, 3, 10, 0, 0, 0)}) {
            for (int minutes = 0; minutes < 3 * 24 * 60; minutes += 13) {
                const TDateTime utc = from + minutes / 1440.0;
                const TDateTime expected =
                    DateTimeFromQDateTime(DateTimeToQDateTime(utc, Qt::UTC).toLocalTime());
                QVERIFY2(std::abs(UTCToLocal(utc) - expected) < 1e-9,
                         qPrintable(DateTimeToQDateTime(utc, Qt::UTC).toString(Qt::ISODate)));
            }
        }
        if (tz == "America/New_York") {
            // 2024-03-10 07:00 UTC is 02:00 EST, when the clocks go to 03:00;
            // 2024-11-03 06:00 UTC is 02:00 EDT, when they go back to 01:00.
            const struct {
                TDateTime utc, local;
            } changes[] = {
                {EncodeDateTime(2024, 3, 10, 6, 59, 0), EncodeDateTime(2024, 3, 10, 1, 59, 0)},
                {EncodeDateTime(2024, 3, 10, 7, 0, 0), EncodeDateTime(2024, 3, 10, 3, 0, 0)},
                {EncodeDateTime(2024, 11, 3, 5, 59, 0), EncodeDateTime(2024, 11, 3, 1, 59, 0)},
                {EncodeDateTime(2024, 11, 3, 6, 0, 0), EncodeDateTime(2024, 11, 3, 1, 0, 0)},
            };
            for (const auto& change : changes)
                QVERIFY(std::abs(UTCToLocal(change.utc) - change.local) < 1e-9);
        }
    }

    // The real clock keeps the zone's offset for a minute at a time; what it
    // gives is still the local time, between two readings of Qt's own.
    void realClockIsLocalTime() {
        QVERIFY(!orpa::clock::isOverridden());
        for (int i = 0; i < 3; ++i) {
            const TDateTime before = DateTimeFromQDateTime(QDateTime::currentDateTime());
            const TDateTime now = orpa::clock::now();
            const TDateTime after = DateTimeFromQDateTime(QDateTime::currentDateTime());
            QVERIFY2(before <= now && now <= after, qPrintable(QString::number((now - before) * 86400)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeZones)
#include "test_timezones.moc"
