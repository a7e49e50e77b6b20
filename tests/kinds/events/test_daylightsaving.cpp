// Events at the edges of a daylight-saving change, both ways through the
// event reconciliation, a throw-away database and a real store file. One
// process per zone (the zone is the process's own); each runs its zone's rows.
// A time the spring change skips is taken as the clock shows it after the
// change, one the autumn change repeats as its first occurrence, and an
// event never comes out with no length or less.

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/events/eventkind.h"
#include "model/tasklist.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapiprops.h"
#include "outlook/msgstore.h"
#include "reconcilefixture.h"
#include "sync/reconcile.h"
#include "sync/reconcilekind.h"
#include "sync/runoptions.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QtTest>
#include <memory>

using testsupport::NoWrites;
using testsupport::writes;

namespace {

// The calendar id each run reconciles and each list uses as its default.
constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database

// Every date falls in 2026; whether it is local or UTC depends on the column it fills.
TDateTime at(int month, int day, int hour, int minute = 0) {
    return EncodeDateTime(2026, month, day, hour, minute, 0);
}

QString text(TDateTime value) {
    return FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm"), value);
}

// show joins start and end as minute-precise text, so QCOMPARE prints both times when a row fails.
struct TTimes {
    TDateTime Start = 0, End = 0;
    QString show() const { return text(Start) + QStringLiteral(" - ") + text(End); }
};

} // namespace

Q_DECLARE_METATYPE(TTimes)

class TestDaylightSaving : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    // Borrowed from fx; valid only between init and cleanup.
    TDB* db = nullptr;

    // Each run reconciles the calendar folder with Calendar1 through the event kind; the counts
    // tell which side was written.
    TReconcileCounts run() {
        TRunOptions options;
        options.idCalendar = Calendar1;
        return fx->runKind(&MakeEventKind, TOutlookDefFolder::olFolderCalendar, options);
    }

    // The one appointment of the calendar folder.
    TMAPIPtr<IMessage> appointment(QString& idHex) {
        return fx->onlyItem(TOutlookDefFolder::olFolderCalendar, {TOutlookItemType::itAppointment}, idHex);
    }
    ULONG startTag() { return fx->store->GetPropertyID(TNamedProperty::npAppointmentStart); }
    ULONG endTag() { return fx->store->GetPropertyID(TNamedProperty::npAppointmentEnd); }

    // The appointment's times as it holds them, in UTC.
    TTimes outlookTimes() {
        QString id;
        TMAPIPtr<IMessage> message = appointment(id);
        // Without exactly one appointment the times are empty, and their text matches no expected
        // row.
        if (!message) return {};
        const TItemProps values(message.get(), {startTag(), endTag()});
        return {PropToUTC(values[0]), PropToUTC(values[1])};
    }
    // Creates the appointment directly with UTC times, bypassing reconciliation, as an item made
    // in Outlook would arrive.
    void addAppointment(const TTimes& utc, bool allDay) {
        QString key;
        TMAPIPtr<IMAPIFolder> folder = fx->openFolder(TOutlookDefFolder::olFolderCalendar, key);
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder.get());
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Appointment"));
        props.SetProp(PR_SUBJECT_W, QStringLiteral("Night shift"));
        props.SetDateTimeProp(startTag(), utc.Start);
        props.SetDateTimeProp(endTag(), utc.End);
        props.SetProp(fx->store->GetPropertyID(TNamedProperty::npAppAllDayEvent), allDay);
        props.Save();
    }
    // An edit in Outlook that leaves the times as they are.
    void editInOutlook() {
        QString id;
        TMAPIPtr<IMessage> message = appointment(id);
        QVERIFY(message);
        TMAPIProps props(message.get());
        props.SetProp(PR_SUBJECT_W, QStringLiteral("Night shift, edited"));
        props.Save();
        // touch marks the item as changed for the next run while its times stay as they are, so
        // any shift in ORPA's times comes from how they are read.
        fx->touch(id, Now());
    }
    void addEvent(const TTimes& local, bool allDay) {
        // A list of its own, dropped at the end; Store writes the event to db, where the next run
        // finds it.
        TTaskList list(db);
        list.setDefaultidCalendar(Calendar1);
        TTask* event = list.AddNew();
        event->setTitle(QStringLiteral("Night shift"));
        event->setAllDay(allDay);
        event->setStartTime(local.Start);
        event->setEndTime(local.End);
        event->Store();
    }
    TTimes orpaTimes() {
        TTaskList list(db);
        list.LoadCalendar(Calendar1);
        // No event, or more than one, gives empty times, which fail the comparison.
        if (list.Count() != 1) return {};
        return {list.Get(0)->StartTime(), list.Get(0)->EndTime()};
    }

private Q_SLOTS:
    void init() {
        // A new fixture for every row, so no row sees another's items.
        DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>());
        db = fx->db.get();
    }
    void cleanup() { fx.reset(); }

    // From ORPA: the times Outlook gets, and what comes back to ORPA once
    // the appointment is edited there.
    void fromORPA_data() {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<TTimes>("local"); // in ORPA
        QTest::addColumn<TTimes>("utc");   // in Outlook
        QTest::addColumn<TTimes>("back");  // in ORPA after the edit in Outlook

        // TZ names the process's zone; rows for other zones are not added, and a process whose
        // zone matches none runs no rows.
        const QByteArray zone = qgetenv("TZ");
        // Berlin's spring gap: 02:30 does not exist on 29 March and is taken as 03:30 summer time,
        // which is 01:30 UTC; the end is kept an hour later at 02:30 UTC, so the event returns as
        // 03:30 to 04:30.
        const auto row = [&](const char* rowZone, const char* name, bool allDay, TTimes local, TTimes utc,
                             TTimes back) {
            if (zone == rowZone) QTest::newRow(name) << allDay << local << utc << back;
        };
        // Europe/Berlin: 29 March 02:00 -> 03:00, 25 October 03:00 -> 02:00.
        row("Europe/Berlin", "spring gap", false, {at(3, 29, 2, 30), at(3, 29, 3, 30)},
            {at(3, 29, 1, 30), at(3, 29, 2, 30)}, {at(3, 29, 3, 30), at(3, 29, 4, 30)});
        // 02:30 is read as its first, summer-time occurrence, 00:30 UTC, and 03:30 as winter time,
        // 02:30 UTC: two hours in Outlook, unchanged wall-clock times back in ORPA.
        row("Europe/Berlin", "autumn repeat", false, {at(10, 25, 2, 30), at(10, 25, 3, 30)},
            {at(10, 25, 0, 30), at(10, 25, 2, 30)}, {at(10, 25, 2, 30), at(10, 25, 3, 30)});
        // Midnight of 29 March in winter time is 23:00 UTC on the 28th, and midnight of the 30th
        // in summer time is 22:00 UTC, so Outlook holds 23 hours for one whole day.
        row("Europe/Berlin", "spring all-day", true, {at(3, 29, 0), at(3, 30, 0)},
            {at(3, 28, 23), at(3, 29, 22)}, {at(3, 29, 0), at(3, 30, 0)});
        row("Europe/Berlin", "autumn all-day", true, {at(10, 25, 0), at(10, 26, 0)},
            {at(10, 24, 22), at(10, 25, 23)}, {at(10, 25, 0), at(10, 26, 0)});
        // America/New_York: 8 March 02:00 -> 03:00, 1 November 02:00 -> 01:00.
        row("America/New_York", "spring gap", false, {at(3, 8, 2, 30), at(3, 8, 3, 30)},
            {at(3, 8, 7, 30), at(3, 8, 8, 30)}, {at(3, 8, 3, 30), at(3, 8, 4, 30)});
        // 01:30 is its first occurrence, summer time, 05:30 UTC, and 02:30 is winter time, 07:30
        // UTC.
        row("America/New_York", "autumn repeat", false, {at(11, 1, 1, 30), at(11, 1, 2, 30)},
            {at(11, 1, 5, 30), at(11, 1, 7, 30)}, {at(11, 1, 1, 30), at(11, 1, 2, 30)});
        row("America/New_York", "spring all-day", true, {at(3, 8, 0), at(3, 9, 0)},
            {at(3, 8, 5), at(3, 9, 4)}, {at(3, 8, 0), at(3, 9, 0)});
        row("America/New_York", "autumn all-day", true, {at(11, 1, 0), at(11, 2, 0)},
            {at(11, 1, 4), at(11, 2, 5)}, {at(11, 1, 0), at(11, 2, 0)});
        // Australia/Sydney: 5 April 03:00 -> 02:00, 4 October 02:00 -> 03:00.
        row("Australia/Sydney", "spring gap", false, {at(10, 4, 2, 30), at(10, 4, 3, 30)},
            {at(10, 3, 16, 30), at(10, 3, 17, 30)}, {at(10, 4, 3, 30), at(10, 4, 4, 30)});
        // April is Sydney's autumn change: 02:30 in summer time is 15:30 UTC on 4 April, and 03:30
        // in standard time is 17:30 UTC.
        row("Australia/Sydney", "autumn repeat", false, {at(4, 5, 2, 30), at(4, 5, 3, 30)},
            {at(4, 4, 15, 30), at(4, 4, 17, 30)}, {at(4, 5, 2, 30), at(4, 5, 3, 30)});
        row("Australia/Sydney", "spring all-day", true, {at(10, 4, 0), at(10, 5, 0)},
            {at(10, 3, 14), at(10, 4, 13)}, {at(10, 4, 0), at(10, 5, 0)});
        row("Australia/Sydney", "autumn all-day", true, {at(4, 5, 0), at(4, 6, 0)},
            {at(4, 4, 13), at(4, 5, 14)}, {at(4, 5, 0), at(4, 6, 0)});
    }
    void fromORPA() {
        QFETCH(bool, allDay);
        QFETCH(TTimes, local);
        QFETCH(TTimes, utc);
        QFETCH(TTimes, back);

        DB_TRY(addEvent(local, allDay));
        TReconcileCounts counts;
        DB_TRY(counts = run());
        // The first run creates exactly one appointment and nothing else.
        QCOMPARE(counts.CreatedInOutlook, 1);
        QCOMPARE(outlookTimes().show(), utc.show());
        fx->later();
        DB_TRY(counts = run());
        // A second run with nothing changed must write nothing on either side.
        QCOMPARE(writes(counts), NoWrites);

        fx->later();
        editInOutlook();
        fx->later();
        DB_TRY(counts = run());
        // Only ORPA is updated after the edit; Outlook's times must stay as they were, so reading
        // them did not rewrite the appointment.
        QCOMPARE(counts.UpdatedInORPA, 1);
        QCOMPARE(orpaTimes().show(), back.show());
        QCOMPARE(outlookTimes().show(), utc.show());
        fx->later();
        DB_TRY(counts = run());
        QCOMPARE(writes(counts), NoWrites);
    }

    // From Outlook: an appointment that ends in the repeated hour at an
    // earlier wall-clock time than it starts keeps its length in ORPA.
    void fromOutlook_data() {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<TTimes>("utc");
        QTest::addColumn<TTimes>("local");

        const QByteArray zone = qgetenv("TZ");
        const auto row = [&](const char* rowZone, const char* name, bool allDay, TTimes utc, TTimes local) {
            if (zone == rowZone) QTest::newRow(name) << allDay << utc << local;
        };
        // 00:30 UTC is 02:30 summer time, but 01:00 UTC is 02:00 winter time, earlier on the wall
        // clock; ORPA keeps the half hour by ending at 03:00.
        row("Europe/Berlin", "into the repeated hour", false, {at(10, 25, 0, 30), at(10, 25, 1, 0)},
            {at(10, 25, 2, 30), at(10, 25, 3, 0)});
        // 00:30 UTC is 01:30 winter time and 01:30 UTC is 03:30 summer time: one hour in Outlook,
        // two wall-clock hours in ORPA.
        row("Europe/Berlin", "across the spring change", false, {at(3, 29, 0, 30), at(3, 29, 1, 30)},
            {at(3, 29, 1, 30), at(3, 29, 3, 30)});
        row("Europe/Berlin", "spring all-day", true, {at(3, 28, 23), at(3, 29, 22)},
            {at(3, 29, 0), at(3, 30, 0)});
        row("America/New_York", "into the repeated hour", false, {at(11, 1, 5, 30), at(11, 1, 6, 0)},
            {at(11, 1, 1, 30), at(11, 1, 2, 0)});
        row("America/New_York", "autumn all-day", true, {at(11, 1, 4), at(11, 2, 5)},
            {at(11, 1, 0), at(11, 2, 0)});
        row("Australia/Sydney", "into the repeated hour", false, {at(4, 4, 15, 30), at(4, 4, 16, 0)},
            {at(4, 5, 2, 30), at(4, 5, 3, 0)});
        row("Australia/Sydney", "spring all-day", true, {at(10, 3, 14), at(10, 4, 13)},
            {at(10, 4, 0), at(10, 5, 0)});
    }
    void fromOutlook() {
        QFETCH(bool, allDay);
        QFETCH(TTimes, utc);
        QFETCH(TTimes, local);

        addAppointment(utc, allDay);
        TReconcileCounts counts;
        DB_TRY(counts = run());
        QCOMPARE(counts.CreatedInORPA, 1);
        QCOMPARE(orpaTimes().show(), local.show());
        // Creating the event in ORPA leaves Outlook's times exactly as they were.
        QCOMPARE(outlookTimes().show(), utc.show());
        fx->later();
        DB_TRY(counts = run());
        QCOMPARE(writes(counts), NoWrites);
    }
};

QTEST_GUILESS_MAIN(TestDaylightSaving)
#include "test_daylightsaving.moc"
