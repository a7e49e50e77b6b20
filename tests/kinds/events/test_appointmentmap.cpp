// Calendar events written to and read from Outlook appointments of a real
// store file through the provider library, with the events and categories of
// a throw-away database. The same tests run east of UTC (Europe/Berlin) and
// west of it (America/New_York); the series cross both zones' change to
// daylight-saving time in March 2024.

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/events/appointmentmap.h"
#include "languagefixture.h"
#include "model/category.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "outlook/recurpattern.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QtEndian>
#include <QtTest>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The calendar id given to the run's list as its default, so events made by newEvent belong to it.
constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database

// Every date the tests build falls in 2024 and is read as local time; at(3, 5, 0) is midnight at
// the start of 5 March.
TDateTime at(int month, int day, int hour, int minute = 0) {
    return EncodeDateTime(2024, month, day, hour, minute, 0);
}

// The fields that say which dates a rule gives, and the dates themselves.
QString describe(const TRepeatInfo& info) {
    // The text holds the rule fields that decide which dates are produced, plus the dates
    // themselves, so two rules compare equal only when both match.
    const TRepeatRule& r = info.Rule();
    // Enums are printed as their integer values, so a changed type or end kind shows up as a
    // different number.
    QString text = QStringLiteral("type %1 every %2 end %3 start %4")
                       .arg(int(r.RepeatType))
                       .arg(r.Number)
                       .arg(int(r.RepeatEndType))
                       .arg(FormatDateTime(QStringLiteral("yyyy-MM-dd"), r.StartDate));
    // Only the fields a type uses are added; daily and work-day rules, and any other type, add
    // none, so leftover values in unused fields never make two rules differ.
    switch (r.RepeatType) {
    case TRepeatType::rtWeekly:
        text += QStringLiteral(" mask %1").arg(r.WeekMask);
        break;
    case TRepeatType::rtMonthly1:
        text += QStringLiteral(" day %1").arg(r.Day);
        break;
    case TRepeatType::rtYearly1:
        text += QStringLiteral(" day %1 month %2").arg(r.Day).arg(r.Month);
        break;
    case TRepeatType::rtMonthly2:
        text += QStringLiteral(" %1. weekday %2").arg(r.WeekNumber).arg(r.WeekDay);
        break;
    case TRepeatType::rtYearly2:
        text += QStringLiteral(" %1. weekday %2 month %3").arg(r.WeekNumber).arg(r.WeekDay).arg(r.Month);
        break;
    default:
        break;
    }
    text += QStringLiteral(" dates");
    // Each produced date is appended as yyyyMMdd, so an occurrence shifted by a single day shows
    // up in the comparison.
    for (TDateTime d : info.DateList())
        text += u' ' + FormatDateTime(QStringLiteral("yyyyMMdd"), d);
    return text;
}

// Only the fields common to all types are set; StartDate and the type-specific fields are left to
// the caller. Every rule carries OccurCount, 10 by default, even when its end type does not use
// it.
TRepeatRule rule(TRepeatType type, uint8_t number, TRepeatEndType end, TDateTime endDate = 0,
                 int32_t count = 10) {
    TRepeatRule r;
    r.RepeatType = type;
    r.Number = number;
    r.RepeatEndType = end;
    r.EndDate = endDate;
    r.OccurCount = count;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(TRepeatRule)

class TestAppointmentMap : public QObject, protected testsupport::TStoreItemFixture {
    Q_OBJECT

    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    // Owns every event made by newEvent for the whole run, so events from earlier tests and rows
    // stay in it.
    std::unique_ptr<TTaskList> FList;
    // Loaded once in initTestCase and added to by FindCategory and by OutlookToEvent, so
    // categories one test creates are still there in later ones.
    std::unique_ptr<TCategoryList> FCategories;

    // An appointment made by hand, as Outlook would leave it.
    QByteArray addItem(const std::function<void(TMAPIProps&)>& fill) {
        // Builds the item directly with the appointment message class and only what fill sets,
        // bypassing EventToOutlook, so a test decides exactly which properties exist.
        return makeItem(QStringLiteral("IPM.Appointment"), fill);
    }

    // A new event in the run's list, not stored.
    TTask* newEvent() { return FList->AddNew(); }

    // A written event, read back into a new one.
    TTask* readBack(const QByteArray& id) {
        // Reading into a fresh event leaves the written one untouched for the comparison.
        TTask* back = newEvent();
        OutlookToEvent(*FStore, folder(), id, *back, *FCategories);
        return back;
    }

    // An empty id makes EventToOutlook create a new item; lastItemID then returns the id of the
    // item just made.
    QByteArray write(TTask& event) {
        EventToOutlook(event, *FStore, folder(), QByteArray(), FCategories.get());
        return lastItemID();
    }

    // A weekly series on Tuesdays from 5 March 2024, ten times.
    QByteArray addSeries() {
        TTask* e = newEvent();
        e->setTitle(QStringLiteral("Series"));
        e->setStartTime(at(3, 5, 9, 30));
        e->setEndTime(at(3, 5, 10, 30));
        // Ten occurrences, since OccurCount defaults to 10; WeekMask 0x02 is Tuesday, and later
        // tests check both through DateCount and WeekMask.
        TRepeatRule r = rule(TRepeatType::rtWeekly, 1, TRepeatEndType::retOccurrence);
        r.StartDate = at(3, 5, 0);
        r.WeekMask = 0x02;
        e->RepeatInfo()->AssignRule(r);
        // Being its own parent makes the event a master; onlyAMasterIsWrittenAsASeries shows a
        // rule is written as a series only in that case.
        e->setidParent(e->idItem());
        return write(*e);
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void roundTrip_data();
    void roundTrip();
    void priorityBothWays_data();
    void priorityBothWays();
    void reminderFromOutlook_data();
    void reminderFromOutlook();
    void reminderWrittenAsOutlookFiresIt();
    void onlyAMasterIsWrittenAsASeries_data();
    void onlyAMasterIsWrittenAsASeries();
    void ruleKeptWhenNotCarried_data();
    void ruleKeptWhenNotCarried();
    void eventFilledFromOutlookStoresNothing();
    void largePatternArrivesThroughItsStream();
    void categories();
};

void TestAppointmentMap::initTestCase() {
    TMAPITestEnv& env = startEnv();
    // The sandbox and the short date format both use dd.MM.yyyy, so formatted dates do not depend
    // on the machine's settings.
    env.sandbox.systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
    QVERIFY(testsupport::loadEnglish(env.sandbox));
    SetShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    // The clock is fixed at 1 March 2024 08:00; reminderFromOutlook's rows for past and same-day
    // events are judged against this moment.
    FClock = std::make_unique<orpa::clock::TFixedClock>(at(3, 1, 8));
    DB_TRY(openStore(TOutlookDefFolder::olFolderCalendar, QStringLiteral("events.orpa")));
    FList = std::make_unique<TTaskList>(FDB.get());
    FList->setDefaultidCalendar(Calendar1);
    FCategories = std::make_unique<TCategoryList>(FDB.get());
    // Categories must be loaded before any test looks one up or adds one.
    DB_TRY(FCategories->Load());
}

// Teardown runs in the reverse order of setup, so the lists built on FDB are released before
// closeStore.
void TestAppointmentMap::cleanupTestCase() {
    FCategories.reset();
    FList.reset();
    closeStore();
    FClock.reset();
}

// --- Round trip ---------------------------------------------------------------

void TestAppointmentMap::roundTrip_data() {
    QTest::addColumn<TDateTime>("firstDay");
    QTest::addColumn<TRepeatRule>("written");
    QTest::addColumn<TRepeatRule>("expected"); // type-specific fields of what comes back

    // A plain row expects back exactly the rule it writes, with StartDate set to the first day in
    // both copies.
    const auto row = [](const char* name, TDateTime firstDay, TRepeatRule r) {
        r.StartDate = firstDay;
        QTest::newRow(name) << firstDay << r << r;
    };
    TRepeatRule r;
    row("daily every 3 days to a date", at(3, 5, 0),
        rule(TRepeatType::rtDaily, 3, TRepeatEndType::retDate, at(4, 20, 0)));
    row("daily 10 times", at(3, 28, 0), rule(TRepeatType::rtDaily, 1, TRepeatEndType::retOccurrence));
    r = rule(TRepeatType::rtWeekly, 2, TRepeatEndType::retNoEnd);
    r.WeekMask = 0x0A; // Tuesday, Thursday
    row("every 2 weeks on Tuesday and Thursday, no end", at(3, 5, 0), r);
    r = rule(TRepeatType::rtWeekly, 1, TRepeatEndType::retOccurrence, 0, 8);
    r.WeekMask = 0x60; // Saturday, Sunday
    row("weekends 8 times", at(3, 9, 0), r);
    row("work days to a date", at(3, 5, 0),
        rule(TRepeatType::rtWorkDays, 1, TRepeatEndType::retDate, at(4, 12, 0)));
    r = rule(TRepeatType::rtMonthly1, 1, TRepeatEndType::retOccurrence, 0, 6);
    r.Day = 31;
    row("monthly on the 31st 6 times", at(3, 31, 0), r);
    r = rule(TRepeatType::rtMonthly2, 2, TRepeatEndType::retDate, EncodeDate(2025, 1, 31));
    r.WeekNumber = 2;
    r.WeekDay = 2;
    row("second Tuesday every 2 months to a date", at(3, 12, 0), r);
    r = rule(TRepeatType::rtMonthly2, 1, TRepeatEndType::retNoEnd);
    r.WeekNumber = 5;
    r.WeekDay = 5;
    row("last Friday, no end", at(3, 29, 0), r);
    r = rule(TRepeatType::rtYearly1, 1, TRepeatEndType::retNoEnd);
    r.Day = 15;
    r.Month = 3;
    row("15 March every year, no end", at(3, 15, 0), r);
    r = rule(TRepeatType::rtYearly2, 1, TRepeatEndType::retOccurrence, 0, 5);
    r.WeekNumber = 5;
    r.WeekDay = 7;
    r.Month = 10;
    row("last Sunday of October 5 times", at(10, 27, 0), r);

    // Outlook's "every weekday" repeats every week only: every 2 weeks on
    // working days is its weekly pattern on Monday to Friday.
    TRepeatRule workDays = rule(TRepeatType::rtWorkDays, 2, TRepeatEndType::retOccurrence, 0, 20);
    workDays.StartDate = at(3, 5, 0);
    TRepeatRule weekly = workDays;
    weekly.RepeatType = TRepeatType::rtWeekly;
    weekly.WeekMask = 0x1F;
    QTest::newRow("work days every 2 weeks") << at(3, 5, 0) << workDays << weekly;
}

void TestAppointmentMap::roundTrip() {
    QFETCH(TDateTime, firstDay);
    QFETCH(TRepeatRule, written);
    QFETCH(TRepeatRule, expected);

    // Passing true finds or creates "Project X", so the id is in the category list before the
    // event is written.
    const int32_t idCategory = FCategories->FindCategory(QStringLiteral("Project X"), true);
    TTask* e = newEvent();
    e->setTitle(QStringLiteral("Review"));
    // A CRLF inside the text checks that line breaks survive the round trip unchanged.
    e->setText(QStringLiteral("Bring the figures.\r\nAnd the slides."));
    e->setLocation(QStringLiteral("Room 4"));
    e->setStartTime(firstDay + EncodeTime(9, 30, 0));
    e->setEndTime(firstDay + EncodeTime(11, 0, 0));
    e->setPriority(2);
    e->setStatus(TItemStatus::isPrivate);
    e->Category()->setidCategory(idCategory);
    // 30.0 / 1440 of a day puts the reminder 30 minutes before the start, e.g. at 09:00 for a
    // 09:30 start.
    e->Reminder()->setTime(e->StartTime() - 30.0 / 1440);
    e->RepeatInfo()->AssignRule(written);
    // Own parent, so the event counts as a master and its rule is written as a series.
    e->setidParent(e->idItem());

    // Never written; it only holds the expected rule so describe lists its dates the same way as
    // for the event read back.
    TTask expectedEvent(FList.get());
    expectedEvent.RepeatInfo()->AssignRule(expected);

    const QByteArray id = write(*e);
    // The item must carry the recurring flag, or the rule comparison below would not be testing a
    // stored series.
    QVERIFY(boolProp(id, named(TNamedProperty::npAppIsRecurring)));
    TTask* back = readBack(id);

    QCOMPARE(describe(*back->RepeatInfo()), describe(*expectedEvent.RepeatInfo()));
    // Times pass through the store's UTC form and back, so they are compared within a tolerance
    // rather than for equality.
    QVERIFY(SameDateTimeWithin(back->StartTime(), e->StartTime(), 1));
    QVERIFY(SameDateTimeWithin(back->EndTime(), e->EndTime(), 1));
    QVERIFY(SameDateTimeWithin(back->Reminder()->Time(), e->Reminder()->Time(), 1));
    QCOMPARE(back->Title(), e->Title());
    QCOMPARE(back->Text(), e->Text());
    QCOMPARE(back->Location(), e->Location());
    QCOMPARE(back->Priority(), int8_t(2));
    QCOMPARE(back->Status(), TItemStatus::isPrivate);
    QCOMPARE(back->Category()->idCategory(), idCategory);
    QCOMPARE(back->AllDay(), false);
}

// --- Priority -----------------------------------------------------------------

void TestAppointmentMap::priorityBothWays_data() {
    // Reading maps low, normal, high and missing importance to -1, 0, 2 and 0. Writing maps any
    // negative priority to low, 0 and 1 to normal, and 2 and 3 to high.
    QTest::addColumn<int>("importance"); // -1: no importance on the item
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("writtenPriority");
    QTest::addColumn<int>("writtenImportance");
    QTest::newRow("low") << 0 << -1 << -2 << 0;
    QTest::newRow("normal") << 1 << 0 << -1 << 0;
    QTest::newRow("high gives 2") << 2 << 2 << 1 << 1;
    QTest::newRow("missing is normal") << -1 << 0 << 2 << 2;
    QTest::newRow("3 is high") << 1 << 0 << 3 << 2;
    QTest::newRow("0 is normal") << 1 << 0 << 0 << 1;
}

void TestAppointmentMap::priorityBothWays() {
    QFETCH(int, importance);
    QFETCH(int, priority);
    QFETCH(int, writtenPriority);
    QFETCH(int, writtenImportance);
    // Rows with importance -1 leave PR_IMPORTANCE off the item entirely.
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(PR_SUBJECT_W, QStringLiteral("Priority"));
        if (importance >= 0) p.SetProp(PR_IMPORTANCE, int32_t(importance));
    });
    TTask* e = newEvent();
    // No row expects 1, so a read that left the priority alone fails every row.
    e->setPriority(1); // overwritten whatever the item says
    OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    QCOMPARE(int(e->Priority()), priority);

    // Written back to the same id, so the existing item's importance is replaced rather than a new
    // item made.
    e->setPriority(writtenPriority);
    EventToOutlook(*e, *FStore, folder(), id, FCategories.get());
    QCOMPARE(longProp(id, PR_IMPORTANCE), writtenImportance);
}

// --- Reminder -----------------------------------------------------------------

void TestAppointmentMap::reminderFromOutlook_data() {
    QTest::addColumn<TDateTime>("start");
    QTest::addColumn<int>("delta");        // -1: none on the item
    QTest::addColumn<TDateTime>("signal"); // 0: none on the item
    QTest::addColumn<TDateTime>("expected");

    // 2 April 09:00 lies a month after the fixed clock, so reminders on it are always taken.
    const TDateTime future = at(4, 2, 9);
    QTest::newRow("15 minutes before") << future << 15 << TDateTime(0) << at(4, 2, 8, 45);
    // 60 minutes before a 09:00 start gives 08:00, although the signal time says 08:50.
    QTest::newRow("delta wins over the signal time") << future << 60 << at(4, 2, 8, 50) << at(4, 2, 8);
    QTest::newRow("no delta: the signal time") << future << -1 << at(4, 2, 8, 50) << at(4, 2, 8, 50);
    QTest::newRow("neither: Outlook's 15 minutes") << future << -1 << TDateTime(0) << at(4, 2, 8, 45);
    // A 07:00 start on 1 March is an hour before the fixed clock, yet the reminder is still taken
    // at 06:45; only the 28 February row keeps the event's own.
    QTest::newRow("later today") << at(3, 1, 7) << 15 << TDateTime(0) << at(3, 1, 6, 45);
    // Outlook keeps a fired reminder set; the event's own is left alone.
    QTest::newRow("past event keeps its reminder") << at(2, 28, 9) << 15 << TDateTime(0) << at(2, 20, 12);
}

void TestAppointmentMap::reminderFromOutlook() {
    QFETCH(TDateTime, start);
    QFETCH(int, delta);
    QFETCH(TDateTime, signal);
    QFETCH(TDateTime, expected);
    // Every item has its reminder set, a sound and chime.wav; only the start, the minutes before
    // and the signal time vary, and the signal time is always written, 0 when the row has none.
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(PR_SUBJECT_W, QStringLiteral("Reminder"));
        p.SetProp(named(TNamedProperty::npAppointmentStart), double(start));
        p.SetProp(named(TNamedProperty::npAppointmentEnd), double(start + 1.0 / 24));
        p.SetProp(named(TNamedProperty::npReminderSet), true);
        if (delta >= 0) p.SetProp(named(TNamedProperty::npReminderMinBefore), int32_t(delta));
        p.SetProp(named(TNamedProperty::npReminderSignalTime), double(signal));
        p.SetProp(named(TNamedProperty::npReminderPlaySound), true);
        p.SetProp(named(TNamedProperty::npReminderSoundFile), QStringLiteral("chime.wav"));
    });
    TTask* e = newEvent();
    // The preset reminder, 20 February 12:00 with no sound, is what a kept row expects, and taken
    // below is derived from whether expected differs from it.
    e->Reminder()->setTime(at(2, 20, 12));
    e->Reminder()->setSoundType(0);
    OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    QVERIFY2(SameDateTimeWithin(e->Reminder()->Time(), expected, 1),
             qPrintable(FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm"), e->Reminder()->Time())));
    const bool taken = expected != at(2, 20, 12);
    // A taken reminder brings sound type 2 and the item's sound file; a kept one leaves type 0 and
    // no file.
    QCOMPARE(int(e->Reminder()->SoundType()), taken ? 2 : 0);
    QCOMPARE(e->Reminder()->SoundFile(), taken ? QStringLiteral("chime.wav") : QString());
}

void TestAppointmentMap::reminderWrittenAsOutlookFiresIt() {
    TTask* e = newEvent();
    e->setTitle(QStringLiteral("Dentist"));
    e->setStartTime(at(4, 2, 9));
    e->setEndTime(at(4, 2, 10));
    e->Reminder()->setTime(at(4, 2, 8, 45));
    // Sound type 2 is also what reading gives for an item whose reminder plays a sound.
    e->Reminder()->setSoundType(2);
    e->Reminder()->setSoundFile(QStringLiteral("bell.wav"));
    const QByteArray id = write(*e);

    QVERIFY(boolProp(id, named(TNamedProperty::npReminderSet)));
    // A 09:00 start minus a 08:45 reminder gives 15 minutes before.
    QCOMPARE(longProp(id, named(TNamedProperty::npReminderMinBefore)), 15);
    // Outlook fires at the signal time; the reminder time of an appointment
    // is its start. Both are kept in UTC.
    QVERIFY(SameDateTimeWithin(utcProp(id, named(TNamedProperty::npReminderSignalTime)),
                               LocalToUTC(at(4, 2, 8, 45)), 1));
    QVERIFY(
        SameDateTimeWithin(utcProp(id, named(TNamedProperty::npReminderTime)), LocalToUTC(at(4, 2, 9)), 1));
    QVERIFY(SameDateTimeWithin(utcProp(id, named(TNamedProperty::npAppointmentStart)),
                               LocalToUTC(at(4, 2, 9)), 1));
    QVERIFY(boolProp(id, named(TNamedProperty::npReminderPlaySound)));

    // Without a reminder nothing is left for Outlook to fire.
    e->Reminder()->setTime(0);
    e->Reminder()->setSoundType(0);
    e->Reminder()->setSoundFile(QString());
    // Written over the same item, so properties set by the first write must be removed, not just
    // left as they were.
    EventToOutlook(*e, *FStore, folder(), id, FCategories.get());
    QVERIFY(!boolProp(id, named(TNamedProperty::npReminderSet)));
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderSignalTime)));
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderTime)));
    QVERIFY(!boolProp(id, named(TNamedProperty::npReminderPlaySound)));
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderSoundFile)));
}

// --- Recurrence ----------------------------------------------------------------

void TestAppointmentMap::onlyAMasterIsWrittenAsASeries_data() {
    QTest::addColumn<bool>("ownParent"); // else the parent is another event (an occurrence)
    QTest::addColumn<bool>("withRule");
    QTest::addColumn<bool>("recurring");
    QTest::newRow("master with its rule") << true << true << true;
    // An occurrence keeps its own rule but is still not written as a series.
    QTest::newRow("occurrence of a series") << false << true << false;
    QTest::newRow("master without a rule") << true << false << false;
}

void TestAppointmentMap::onlyAMasterIsWrittenAsASeries() {
    QFETCH(bool, ownParent);
    QFETCH(bool, withRule);
    QFETCH(bool, recurring);
    // The series from addSeries is overwritten by e, so rows that are not recurring also show the
    // existing flag and pattern cleared.
    const QByteArray id = addSeries();
    TTask* e = newEvent();
    e->setTitle(QStringLiteral("Part of a series"));
    e->setStartTime(at(3, 12, 9, 30));
    e->setEndTime(at(3, 12, 10, 30));
    if (withRule) {
        TRepeatRule r = rule(TRepeatType::rtDaily, 1, TRepeatEndType::retOccurrence);
        r.StartDate = at(3, 12, 0);
        e->RepeatInfo()->AssignRule(r);
    }
    // idItem() + 1 only has to differ from the event's own id to make it an occurrence.
    e->setidParent(ownParent ? e->idItem() : e->idItem() + 1);
    EventToOutlook(*e, *FStore, folder(), id, FCategories.get());
    QCOMPARE(boolProp(id, named(TNamedProperty::npAppIsRecurring)), recurring);
    // The pattern property is present exactly when the item is flagged recurring.
    QCOMPARE(hasProp(id, named(TNamedProperty::npAppRecurrenceState)), recurring);
}

// --- Recurrence that does not cross ---------------------------------------------

void TestAppointmentMap::ruleKeptWhenNotCarried_data() {
    QTest::addColumn<QByteArray>("pattern"); // null: the item is no longer recurring
    QTest::addColumn<bool>("logged");

    // A daily pattern that repeats every day, then the same with the
    // calendar type of the Hebrew lunar calendar.
    TRecurrenceDescription daily;
    daily.PatternKind = TPatternKind::pkDaily;
    daily.Interval = 1;
    daily.EndKind = TPatternEnd::peNever;
    daily.StartDate = at(3, 5, 9);
    daily.EndDate = at(3, 5, 9);
    daily.Duration = 1.0 / 24;
    // hebrew is a valid daily pattern that differs only at byte 8.
    QByteArray hebrew = BuildRecurrenceBlob(daily);
    hebrew[8] = 8;

    // A null pattern means the flag is cleared and the pattern deleted; the rule is kept and
    // nothing is logged.
    QTest::newRow("no longer recurring") << QByteArray() << false;
    // Only the first 12 bytes of a valid pattern are kept, too few to be read.
    QTest::newRow("cut short") << BuildRecurrenceBlob(daily).left(12) << true;
    QTest::newRow("other calendar") << hebrew << true;
}

void TestAppointmentMap::ruleKeptWhenNotCarried() {
    QFETCH(QByteArray, pattern);
    QFETCH(bool, logged);
    const QByteArray id = addSeries();
    // Read from the series first, so the event carries its ten dates before the change.
    TTask* e = readBack(id);
    const QString before = describe(*e->RepeatInfo());
    QVERIFY(e->RepeatInfo()->DateCount() == 10);

    change(id, [&](TMAPIProps& p) {
        p.SetProp(PR_SUBJECT_W, QStringLiteral("Changed series"));
        // The flag follows the row: true exactly when a pattern is stored.
        p.SetProp(named(TNamedProperty::npAppIsRecurring), !pattern.isNull());
        if (pattern.isNull())
            p.DeleteProp(named(TNamedProperty::npAppRecurrenceState));
        else
            p.SetProp(named(TNamedProperty::npAppRecurrenceState), pattern);
    });
    QStringList notes;
    {
        // The scope sends every mapping note from OutlookToEvent into notes; the block ends the
        // collection before the checks.
        TMappingLogScope scope([&](const QString& text) { notes << text; });
        OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    }
    // The other fields are still taken from the item even when its pattern cannot be used.
    QCOMPARE(e->Title(), QStringLiteral("Changed series"));
    // In all three rows the rule stays exactly as before.
    QCOMPARE(describe(*e->RepeatInfo()), before);
    QCOMPARE(notes.size(), logged ? 1 : 0);
    // The note names the item by its new subject.
    if (logged) QVERIFY2(notes[0].contains(QStringLiteral("Changed series")), qPrintable(notes[0]));
}

void TestAppointmentMap::eventFilledFromOutlookStoresNothing() {
    const QByteArray id = addSeries();
    // A list of its own, not FList, so no event already in the run's list is involved.
    TTaskList list(FDB.get());
    list.setDefaultidCalendar(Calendar1);
    TTask* e = list.AddNew();
    OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    // The rule is there for the conflict record to show...
    QCOMPARE(e->RepeatInfo()->DateCount(), 10);
    // ...but nothing of it reached the database.
    const QString where = QStringLiteral(" where idTask=%1 or idParent=%1").arg(e->idItem());
    QCOMPARE(FDB->ReadFieldAsInteger(QStringLiteral("select count(*) from Tasks") + where), 0);
    QCOMPARE(FDB->ReadFieldAsInteger(
                 QStringLiteral("select count(*) from RepeatInfo where idTask=%1").arg(e->idItem())),
             0);
}

void TestAppointmentMap::largePatternArrivesThroughItsStream() {
    const QByteArray id = addSeries();
    const ULONG tag = named(TNamedProperty::npAppRecurrenceState);
    QByteArray small;
    // The original pattern is read through its stream and used as the base for a larger one.
    QVERIFY(ReadPropStream(open(id).get(), tag, small));

    // A series with thousands of deleted and changed occurrences: the lists
    // follow the weekly pattern's fields, and the whole is too large for
    // GetProps to hand over.
    constexpr uint32_t exceptions = 2100;
    // Each list is a little-endian count of 2100 followed by 2100 values 0, 1440, 2880 and so on:
    // 4 + 2100 × 4 = 8404 bytes.
    QByteArray list(4 + exceptions * 4, '\0');
    qToLittleEndian(exceptions, list.data());
    for (uint32_t i = 0; i < exceptions; ++i)
        qToLittleEndian(uint32_t(i * 1440), list.data() + 4 + i * 4);
    // The 8 bytes from offset 38 are replaced by two copies of the list and the rest follows
    // unchanged, so the pattern grows by 2 × 8404 − 8 = 16800 bytes.
    const QByteArray large = small.left(38) + list + list + small.mid(46);
    change(id, [&](TMAPIProps& p) { p.SetProp(tag, large); });
    {
        // keep holds the buffer readProp returns until the end of the block.
        TMAPIBuffer<SPropValue> keep;
        // The value comes back typed as an error, showing GetProps does not hand the property over
        // directly.
        QCOMPARE(PROP_TYPE(readProp(id, tag, keep).ulPropTag), PT_ERROR);
    }

    // The read still yields the ten Tuesdays, so the pattern was taken through the stream.
    TTask* e = readBack(id);
    QCOMPARE(e->RepeatInfo()->DateCount(), 10);
    QCOMPARE(e->RepeatInfo()->RepeatType(), TRepeatType::rtWeekly);
    QCOMPARE(e->RepeatInfo()->WeekMask(), uint8_t(0x02));
}

// --- Categories ---------------------------------------------------------------

void TestAppointmentMap::categories() {
    const ULONG keywords = named(TNamedProperty::npCategories);
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(PR_SUBJECT_W, QStringLiteral("Categorised"));
        // Two categories on the item, though an event holds only one.
        p.SetProp(keywords, QStringList{QStringLiteral("Travel plans"), QStringLiteral("Second")});
    });
    TTask* e = newEvent();
    OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    // The first category only, added to the list when it is new.
    const int32_t travel = e->Category()->idCategory();
    // An id of 0 means no category, so a nonzero id shows "Travel plans" was taken.
    QVERIFY(travel != 0);
    QCOMPARE(FCategories->FindCategory(travel)->Name(), QStringLiteral("Travel plans"));
    // The second category is neither taken nor added to the list.
    QCOMPARE(FCategories->IndexOfCategory(QStringLiteral("Second")), -1);

    // Written back over the same item, only the event's one category returns, so "Second" is
    // dropped from it.
    EventToOutlook(*e, *FStore, folder(), id, FCategories.get());
    QStringList written;
    {
        TMAPIBuffer<SPropValue> keep;
        PropToStrings(readProp(id, keywords, keep), written);
    }
    QCOMPARE(written, QStringList{QStringLiteral("Travel plans")});

    // No category deletes Outlook's, and reading that gives no category.
    e->Category()->setidCategory(0);
    EventToOutlook(*e, *FStore, folder(), id, FCategories.get());
    QVERIFY(!hasProp(id, keywords));
    // Set to travel first, so the read has to clear it for the check to pass.
    e->Category()->setidCategory(travel);
    OutlookToEvent(*FStore, folder(), id, *e, *FCategories);
    QCOMPARE(e->Category()->idCategory(), 0);
}

QTEST_GUILESS_MAIN(TestAppointmentMap)
#include "test_appointmentmap.moc"
