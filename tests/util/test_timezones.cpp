#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>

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
