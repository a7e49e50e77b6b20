// To-dos written to and read from Outlook tasks of a real store file through
// the provider library, with the to-dos and categories of a throw-away
// database. The same tests run in three zones (see CMakeLists.txt).

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/todos/taskmap.h"
#include "languagefixture.h"
#include "model/category.h"
#include "model/todo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "outlook/recurpattern.h"
#include "storefixture.h"
#include "sync/storefolder.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>
#include <functional>
#include <memory>

namespace {

// initTestCase makes this the default list, so each to-do that newToDo adds lands in it.
constexpr int32_t List1 = 218103809; // the to-do list of a new database

// Each date in these tests falls in March 2024 with zero seconds, so two calls with the same
// arguments compare equal.
TDateTime march(int day, int hour = 0, int minute = 0) {
    return EncodeDateTime(2024, 3, day, hour, minute, 0);
}

// Compares dates as days in text, so a time of day cannot fail a check; zero reads as none, the
// tests' mark for no date.
QString day(TDateTime d) {
    return d == 0 ? QStringLiteral("none") : FormatDateTime(QStringLiteral("yyyy-MM-dd"), d);
}

// The fields that say which dates a rule gives, and the first dates.
QString describe(const TRepeatInfo& info) {
    const TRepeatRule& r = info.Rule();
    // A rule without a start date counts as no rule, whatever its other fields hold; several rows
    // expect this exact text.
    if (r.StartDate == 0) return QStringLiteral("no rule");
    // Type and end type are printed as integers, so a mismatch shows as two plainly different
    // strings in QCOMPARE's output.
    QString text = QStringLiteral("type %1 every %2 end %3 start %4")
                       .arg(int(r.RepeatType))
                       .arg(r.Number)
                       .arg(int(r.RepeatEndType))
                       .arg(day(r.StartDate));
    // Only the fields the repeat type uses are added, so a field the type ignores cannot make two
    // equal rules compare unequal.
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
    // Other types, among them daily and work days, add nothing past the common fields.
    default:
        break;
    }
    text += QStringLiteral(" dates");
    // At most the first four dates are listed; a rule with fewer dates lists only those, so a
    // shifted pattern shows as different days.
    for (int i = 0; i < std::min(info.DateCount(), 4); ++i)
        text += u' ' + FormatDateTime(QStringLiteral("yyyyMMdd"), info.Dates(i));
    return text;
}

TRepeatRule rule(TRepeatType type, TDateTime start, TRepeatEndType end = TRepeatEndType::retOccurrence,
                 TDateTime endDate = 0) {
    // The start is set before ResetRepeatRule.
    TRepeatRule r;
    r.StartDate = start;
    ResetRepeatRule(r);
    // Type, end and count are set after the reset, so it cannot undo what the caller asked for.
    r.RepeatType = type;
    r.RepeatEndType = end;
    r.EndDate = endDate;
    // Six occurrences, which the rule's end needs only with retOccurrence, the default end type
    // here.
    r.OccurCount = 6;
    return r;
}

// Builds the recurrence blob that a task holds, from the rule's own start and end; tests use it to
// set up tasks by hand and to feed the store tool.
QByteArray patternOf(const TRepeatRule& r) {
    TRecurrenceDescription pattern;
    RepeatInfoToPattern(r, pattern, r.StartDate, r.EndDate, 0);
    return BuildRecurrenceBlob(pattern);
}

// A to-do as the round trip sets it up.
struct TToDoCase {
    // Zero means no date throughout, as day() and describe() show.
    TDateTime Start = 0;
    TDateTime Due = 0;
    // -1 is the not-started value; roundTrip expects -1 back for any completion not above zero.
    int Completion = -1;
    // The row names call 2 high and -1 low.
    int Priority = 0;
    bool Private = false;
    // Empty means no category; otherwise roundTrip finds the category of this name, making it if
    // needed.
    QString Category;
    TDateTime Reminder = 0;
    QString SoundFile;
    // A StartDate of zero marks no rule; roundTrip assigns the rule only when it is set.
    TRepeatRule Rule;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a whole case in one column.
Q_DECLARE_METATYPE(TToDoCase)

class TestTaskMap : public QObject, protected testsupport::TStoreItemFixture {
    Q_OBJECT

    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    // Holds each to-do the tests make; none is removed, so items pile up across test functions.
    std::unique_ptr<TToDoList> FList;
    // Loaded once in initTestCase; reading a task may add a category it does not know yet.
    std::unique_ptr<TCategoryList> FCategories;

    // A task made by hand, as Outlook would leave it.
    QByteArray addItem(const std::function<void(TMAPIProps&)>& fill) {
        // Each hand-made task gets the same subject first; fill may then replace it.
        return makeItem(QStringLiteral("IPM.Task"), [&](TMAPIProps& props) {
            props.SetProp(PR_SUBJECT_W, QStringLiteral("By hand"));
            fill(props);
        });
    }

    // -1 stands for a missing property or one of another type, matching the -1 used in
    // completionWritten's data.
    double doubleProp(const QByteArray& id, ULONG tag) {
        TMAPIBuffer<SPropValue> keep;
        SPropValue v = readProp(id, tag, keep);
        return PROP_TYPE(v.ulPropTag) == PT_DOUBLE ? v.Value.dbl : -1;
    }
    QByteArray binaryProp(const QByteArray& id, ULONG tag) {
        TMAPIBuffer<SPropValue> keep;
        SPropValue v = readProp(id, tag, keep);
        // A missing property comes back as an empty array rather than failing.
        if (PROP_TYPE(v.ulPropTag) != PT_BINARY) return {};
        // The QByteArray copies the bytes, so the result stays valid after keep releases the
        // buffer.
        return QByteArray(reinterpret_cast<const char*>(v.Value.bin.lpb), qsizetype(v.Value.bin.cb));
    }

    TToDo* newToDo() { return FList->AddNew(); }
    // Reads into a fresh to-do, so no value left from an earlier set-up can hide a field the
    // reader did not set.
    TToDo* readBack(const QByteArray& id) {
        TToDo* back = newToDo();
        OutlookToToDo(*FStore, folder(), id, *back, *FCategories);
        return back;
    }
    // An empty id makes a new item, and lastItemID then names the item just made.
    QByteArray write(TToDo& todo) {
        ToDoToOutlook(todo, *FStore, folder(), QByteArray(), FCategories.get());
        return lastItemID();
    }
    // Counts RepeatInfo rows of the whole database, so checks compare counts before and after
    // rather than with a fixed number.
    int repeatRows() { return FDB->ReadFieldAsInteger(QStringLiteral("select count(*) from RepeatInfo")); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void roundTrip_data();
    void roundTrip();
    void completionWritten_data();
    void completionWritten();
    void readFromOutlook_data();
    void readFromOutlook();
    void reminderFromOutlook_data();
    void reminderFromOutlook();
    void reminderWrittenWithItsSignalTime();
    void datesCrossWithoutZoneShift();
    void repeatingWithoutStartStartsOnTheDueDay();
    void recurrenceOnlySetNeverStored_data();
    void recurrenceOnlySetNeverStored();
    void taskMadeWithTheAdminTool();
};

void TestTaskMap::initTestCase() {
    TMAPITestEnv& env = startEnv();
    // The sandbox and the application both use day-first dates, so date handling does not depend
    // on the host's settings.
    env.sandbox.systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
    QVERIFY(testsupport::loadEnglish(env.sandbox));
    SetShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    // The fixed clock makes now 08:00 on 1 March 2024; reminderFromOutlook judges past and future
    // reminders against it.
    FClock = std::make_unique<orpa::clock::TFixedClock>(march(1, 8));
    // Opens the tasks folder of a store and the database that folder() and FDB stand for in every
    // test.
    DB_TRY(openStore(TOutlookDefFolder::olFolderTasks, QStringLiteral("todos.orpa")));
    FList = std::make_unique<TToDoList>(FDB.get());
    FList->setDefaultidList(List1);
    FCategories = std::make_unique<TCategoryList>(FDB.get());
    // Categories must be loaded before any test looks one up by name.
    DB_TRY(FCategories->Load());
}

void TestTaskMap::cleanupTestCase() {
    // The lists go before the store closes and the clock goes last, the reverse of setup.
    FCategories.reset();
    FList.reset();
    closeStore();
    FClock.reset();
}

// --- Round trip ---------------------------------------------------------------

void TestTaskMap::roundTrip_data() {
    QTest::addColumn<TToDoCase>("todo");

    TToDoCase c;
    c.Start = march(4);
    c.Due = march(8);
    c.Completion = 40;
    c.Priority = 2;
    c.Category = QStringLiteral("Garden");
    c.Reminder = march(4, 8, 30);
    QTest::newRow("no rule, 40 %, high, category, reminder") << c;

    // c is reset before each row, so no field of the previous case leaks into the next.
    c = TToDoCase();
    c.Due = march(15);
    c.Completion = 100;
    c.Priority = -1;
    c.Private = true;
    QTest::newRow("due only, done, low, private") << c;

    c = TToDoCase();
    c.Start = march(5);
    c.Due = march(5);
    c.Reminder = march(5, 7);
    c.SoundFile = QStringLiteral("/sounds/b\u00e9ll.wav");
    // This rule ends on 20 March by date, so the six occurrences from rule() play no part.
    c.Rule = rule(TRepeatType::rtDaily, march(5), TRepeatEndType::retDate, march(20));
    c.Rule.Number = 3;
    QTest::newRow("every 3 days to a date, reminder with sound") << c;

    c = TToDoCase();
    c.Due = march(8); // a Friday, due without a time of day
    c.Completion = 20;
    // With no start, the written pattern begins on the due day;
    // repeatingWithoutStartStartsOnTheDueDay checks this in detail.
    c.Rule = rule(TRepeatType::rtWeekly, march(8));
    QTest::newRow("weekly on the due Friday") << c;

    c = TToDoCase();
    c.Start = march(4);
    c.Due = march(6);
    c.Rule = rule(TRepeatType::rtWeekly, march(4), TRepeatEndType::retNoEnd);
    c.Rule.Number = 2;
    c.Rule.WeekMask = 0x05; // Monday, Wednesday
    QTest::newRow("every 2 weeks Monday and Wednesday, no end") << c;

    c = TToDoCase();
    c.Start = march(4);
    // A start but no due date, with a rule of the start day.
    c.Rule = rule(TRepeatType::rtWorkDays, march(4));
    QTest::newRow("work days") << c;

    c = TToDoCase();
    c.Start = march(31);
    c.Category = QStringLiteral("Bills");
    // The 31st is a day that shorter months lack, and the rule must still cross as day 31.
    c.Rule = rule(TRepeatType::rtMonthly1, march(31));
    QTest::newRow("monthly on the 31st") << c;

    c = TToDoCase();
    c.Due = march(29);
    c.Rule = rule(TRepeatType::rtMonthly2, march(29), TRepeatEndType::retNoEnd);
    c.Rule.WeekNumber = 5; // the last Friday
    QTest::newRow("last Friday of the month, due only") << c;

    c = TToDoCase();
    c.Due = march(15);
    c.Rule = rule(TRepeatType::rtYearly1, march(15));
    QTest::newRow("15 March every year, due only") << c;

    c = TToDoCase();
    c.Start = march(12);
    c.Private = true;
    // 12 March 2024 is the second Tuesday of its month, which the row name relies on.
    c.Rule = rule(TRepeatType::rtYearly2, march(12));
    QTest::newRow("second Tuesday of March every year") << c;
}

void TestTaskMap::roundTrip() {
    QFETCH(TToDoCase, todo);

    TToDo* t = newToDo();
    // Every row carries the same title with a non-Latin character and a two-line text.
    t->setTitle(QStringLiteral("Water the plants \u2618"));
    t->setText(QStringLiteral("The big ones first.\r\nThen the rest."));
    t->setStartTime(todo.Start);
    t->setDueDate(todo.Due);
    t->setCompletion(todo.Completion);
    t->setPriority(todo.Priority);
    if (todo.Private) t->setStatus(TItemStatus::isPrivate);
    // FindCategory with true makes the category when it is missing; its id is what must come back.
    const int32_t idCategory = todo.Category.isEmpty() ? 0 : FCategories->FindCategory(todo.Category, true);
    t->Category()->setidCategory(idCategory);
    t->Reminder()->setTime(todo.Reminder);
    if (!todo.SoundFile.isEmpty()) {
        // Sound type 2 goes with a sound file, the same value reminderFromOutlook expects for a
        // played sound.
        t->Reminder()->setSoundType(2);
        t->Reminder()->setSoundFile(todo.SoundFile);
    }
    // Only cases with a rule assign one, so a rule-less to-do keeps an empty RepeatInfo.
    if (todo.Rule.StartDate != 0) t->RepeatInfo()->AssignRule(todo.Rule);

    const QByteArray id = write(*t);
    // The recurring flag must be written exactly when the case has a rule.
    QCOMPARE(boolProp(id, named(TNamedProperty::npTaskIsRecurring)), todo.Rule.StartDate != 0);
    TToDo* back = readBack(id);

    // The description covers the fields each type uses and the first dates, so a pattern moved by
    // a day fails here.
    QCOMPARE(describe(*back->RepeatInfo()), describe(*t->RepeatInfo()));
    // Dates are compared by day only, since times of day do not cross; see
    // datesCrossWithoutZoneShift.
    QCOMPARE(day(back->StartTime()), day(todo.Start));
    QCOMPARE(day(back->DueDate()), day(todo.Due));
    // The end time follows from the dates, so it must match the original exactly.
    QCOMPARE(back->EndTime(), t->EndTime());
    QCOMPARE(back->Title(), t->Title());
    QCOMPARE(back->Text(), t->Text());
    QCOMPARE(back->Priority(), t->Priority());
    // Zero and negative completions both read back as -1; e.g. a case that leaves Completion at -1
    // expects -1.
    QCOMPARE(back->Completion(), int8_t(todo.Completion > 0 ? todo.Completion : -1));
    QCOMPARE(back->Status(), todo.Private ? TItemStatus::isPrivate : TItemStatus::isPublic);
    QCOMPARE(back->Category()->idCategory(), idCategory);
    // Reminder times are compared with a small tolerance rather than exactly.
    QVERIFY(SameDateTimeWithin(back->Reminder()->Time(), todo.Reminder, 1));
    QCOMPARE(back->Reminder()->SoundFile(), todo.SoundFile);
}

// --- Completion --------------------------------------------------------------

void TestTaskMap::completionWritten_data() {
    QTest::addColumn<int>("completion");
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("percent"); // -1: no property
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("readBack"); // into a new to-do

    // The written percentage is the completion divided by 100, with status 1 for each value from 1
    // to 99.
    QTest::newRow("40 %") << 40 << 1 << 0.4 << false << 40;
    QTest::newRow("1 %") << 1 << 1 << 0.01 << false << 1;
    QTest::newRow("99 %") << 99 << 1 << 0.99 << false << 99;
    // Only 100 % writes status 2 and sets the complete flag.
    QTest::newRow("100 %") << 100 << 2 << 1.0 << true << 100;
    // A new to-do is not started (-1) until told otherwise.
    QTest::newRow("0 %") << 0 << 0 << -1.0 << false << -1;
    // A negative completion is written like 0 %: status 0 and no percentage at all.
    QTest::newRow("negative") << -1 << 0 << -1.0 << false << -1;
}

void TestTaskMap::completionWritten() {
    QFETCH(int, completion);
    QFETCH(int, status);
    QFETCH(double, percent);
    QFETCH(bool, complete);
    QFETCH(int, readBack);

    TToDo* t = newToDo();
    t->setTitle(QStringLiteral("Completion"));
    t->setCompletion(completion);
    const QByteArray id = write(*t);
    QCOMPARE(longProp(id, named(TNamedProperty::npTaskStatus)), status);
    QCOMPARE(doubleProp(id, named(TNamedProperty::npTaskPercentCompl)), percent);
    QCOMPARE(boolProp(id, named(TNamedProperty::npTaskComplete)), complete);
    // this-> is needed because the fetched int readBack hides the member function of the same
    // name.
    QCOMPARE(int(this->readBack(id)->Completion()), readBack);

    // Read into the to-do it came from, nothing changes: not even a negative
    // completion, which Outlook holds like 0 %.
    t->setModified(false);
    OutlookToToDo(*FStore, folder(), id, *t, *FCategories);
    // std::max keeps the value as it was: the 0 % row keeps 0 here, though a new to-do read from
    // the same task gets -1.
    QCOMPARE(int(t->Completion()), std::max(-1, completion));
    QVERIFY(!t->Modified());
}

// --- Tasks made by hand --------------------------------------------------------

void TestTaskMap::readFromOutlook_data() {
    QTest::addColumn<double>("percent"); // -1: no property
    QTest::addColumn<int>("status");     // -1: no property
    QTest::addColumn<int>("importance"); // -1: no property
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<int>("completion");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("category");

    // Nothing set reads as 0 %, normal priority and no category, even over a to-do that had a
    // category.
    QTest::newRow("nothing: 0 %, normal, no category")
        << -1.0 << -1 << -1 << QStringList() << 0 << 0 << QString();
    // Status 2 without a percentage gives 100 %, and importance 0 gives priority -1.
    QTest::newRow("no percentage, complete") << -1.0 << 2 << 0 << QStringList() << 100 << -1 << QString();
    QTest::newRow("no percentage, in progress") << -1.0 << 1 << 2 << QStringList() << 0 << 2 << QString();
    // 0.255 gives 26 %, rounded from 25.5, and status 2, which alone would have meant 100 %, is
    // overruled.
    QTest::newRow("the percentage wins over the status")
        << 0.255 << 2 << 1 << QStringList{QStringLiteral("Errands")} << 26 << 0 << QStringLiteral("Errands");
    // Neither category exists yet, so reading the task makes the first one and ignores the rest.
    QTest::newRow("the first of several categories, a new one")
        << 1.0 << 2 << 1 << QStringList{QStringLiteral("Fresh \u00c4"), QStringLiteral("Other")} << 100 << 0
        << QStringLiteral("Fresh \u00c4");
}

void TestTaskMap::readFromOutlook() {
    QFETCH(double, percent);
    QFETCH(int, status);
    QFETCH(int, importance);
    QFETCH(QStringList, categories);
    QFETCH(int, completion);
    QFETCH(int, priority);
    QFETCH(QString, category);

    // Only properties with a value of zero or more are set; the category list is set in every row,
    // even empty.
    const QByteArray id = addItem([&](TMAPIProps& p) {
        if (percent >= 0) p.SetProp(named(TNamedProperty::npTaskPercentCompl), percent);
        if (status >= 0) p.SetProp(named(TNamedProperty::npTaskStatus), int32_t(status));
        if (importance >= 0) p.SetProp(PR_IMPORTANCE, int32_t(importance));
        p.SetProp(named(TNamedProperty::npCategories), categories);
    });
    TToDo* t = newToDo();
    // A completion and a category set before the read must be replaced in every row, as no row
    // expects 55 or Before.
    t->setCompletion(55);
    t->Category()->setidCategory(FCategories->FindCategory(QStringLiteral("Before"), true));
    OutlookToToDo(*FStore, folder(), id, *t, *FCategories);
    QCOMPARE(int(t->Completion()), completion);
    QCOMPARE(int(t->Priority()), priority);
    // An id that finds no category counts as no category.
    const TCategory* found = FCategories->FindCategory(t->Category()->idCategory());
    QCOMPARE(found ? found->Name() : QString(), category);
}

void TestTaskMap::reminderFromOutlook_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<TDateTime>("time");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<TDateTime>("expected");
    QTest::addColumn<int>("soundType");

    // The reminder the to-do holds before the read; rows that must not take Outlook's reminder
    // expect it unchanged.
    const TDateTime before = march(9, 9);
    // 2 March is tomorrow against the fixed clock of 1 March 08:00.
    QTest::newRow("tomorrow, with sound") << true << march(2, 9, 15) << true << march(2, 9, 15) << 2;
    QTest::newRow("later today, silent") << true << march(1, 17) << false << march(1, 17) << 0;
    // 28 February lies before the clock's now, so the old reminder and its sound type 1 stay.
    QTest::newRow("in the past: not taken")
        << true << EncodeDateTime(2024, 2, 28, 9, 0, 0) << false << before << 1;
    // A reminder that is not set is ignored even though its time lies ahead.
    QTest::newRow("not set: not taken") << false << march(2, 9) << false << before << 1;
}

void TestTaskMap::reminderFromOutlook() {
    QFETCH(bool, set);
    QFETCH(TDateTime, time);
    QFETCH(bool, sound);
    QFETCH(TDateTime, expected);
    QFETCH(int, soundType);

    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetProp(named(TNamedProperty::npReminderSet), set);
        p.SetProp(named(TNamedProperty::npReminderTime), double(time));
        p.SetProp(named(TNamedProperty::npReminderPlaySound), sound);
        p.SetProp(named(TNamedProperty::npReminderSoundFile), QStringLiteral("ding.wav"));
    });
    TToDo* t = newToDo();
    // Set before the read, so a reminder that was not taken still shows the old time and sound
    // type.
    t->Reminder()->setTime(march(9, 9));
    t->Reminder()->setSoundType(1);
    OutlookToToDo(*FStore, folder(), id, *t, *FCategories);
    QVERIFY2(SameDateTimeWithin(t->Reminder()->Time(), expected, 1), qPrintable(day(t->Reminder()->Time())));
    QCOMPARE(int(t->Reminder()->SoundType()), soundType);
}

void TestTaskMap::reminderWrittenWithItsSignalTime() {
    TToDo* t = newToDo();
    t->setTitle(QStringLiteral("Call back"));
    t->setDueDate(march(6));
    t->Reminder()->setTime(march(5, 16, 45));
    const QByteArray id = write(*t);
    // The store holds the reminder in UTC, so the expected value is local 16:45 converted.
    const TDateTime utc = LocalToUTC(march(5, 16, 45));
    QVERIFY(boolProp(id, named(TNamedProperty::npReminderSet)));
    QVERIFY(SameDateTimeWithin(utcProp(id, named(TNamedProperty::npReminderTime)), utc, 1));
    QVERIFY(SameDateTimeWithin(utcProp(id, named(TNamedProperty::npReminderSignalTime)), utc, 1));
    // Tasks have no reminder delta: Outlook counts it from an appointment's start.
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderMinBefore)));

    // Time zero clears the reminder; writing to the same id must then remove both times rather
    // than leave stale ones.
    t->Reminder()->setTime(0);
    ToDoToOutlook(*t, *FStore, folder(), id, FCategories.get());
    QVERIFY(!boolProp(id, named(TNamedProperty::npReminderSet)));
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderTime)));
    QVERIFY(!hasProp(id, named(TNamedProperty::npReminderSignalTime)));
}

// Outlook keeps the day itself at 00:00 in the UTC field; west of UTC it is
// the evening before locally, and at UTC+14 the afternoon of the day.
void TestTaskMap::datesCrossWithoutZoneShift() {
    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetDateTimeProp(named(TNamedProperty::npTaskStartDate), march(5));
        p.SetDateTimeProp(named(TNamedProperty::npTaskDueDate), march(7));
    });
    TToDo* t = readBack(id);
    QCOMPARE(day(t->StartTime()), QStringLiteral("2024-03-05"));
    // The start is the bare day at midnight, with no zone offset added or removed.
    QCOMPARE(t->StartTime(), march(5));
    QCOMPARE(day(t->DueDate()), QStringLiteral("2024-03-07"));
    // Due on a day without a time of day: the to-do is due until midnight.
    QCOMPARE(t->EndTime(), march(8));

    // And back again as 00:00 UTC of the same days.
    const QByteArray written = write(*t);
    QCOMPARE(utcProp(written, named(TNamedProperty::npTaskStartDate)), march(5));
    QCOMPARE(utcProp(written, named(TNamedProperty::npTaskDueDate)), march(7));

    // Times of day do not cross; the same days read back keep them.
    TToDo* timed = newToDo();
    timed->setStartTime(march(5, 9, 30));
    timed->setDueDate(march(7, 17));
    const QByteArray timedId = write(*timed);
    QCOMPARE(utcProp(timedId, named(TNamedProperty::npTaskStartDate)), march(5));
    QCOMPARE(utcProp(timedId, named(TNamedProperty::npTaskDueDate)), march(7));
    // Read back into the same to-do, the days match, so the times of day it holds are kept.
    OutlookToToDo(*FStore, folder(), timedId, *timed, *FCategories);
    QCOMPARE(timed->StartTime(), march(5, 9, 30));
    QCOMPARE(timed->DueDate(), march(7, 17));
    // A new to-do read from the same task gets only the day.
    QCOMPARE(readBack(timedId)->StartTime(), march(5));

    // Without dates, none are written.
    TToDo* none = newToDo();
    none->setTitle(QStringLiteral("Some day"));
    const QByteArray undated = write(*none);
    QVERIFY(!hasProp(undated, named(TNamedProperty::npTaskStartDate)));
    QVERIFY(!hasProp(undated, named(TNamedProperty::npTaskDueDate)));
    // Without a due date there is no end time either.
    QCOMPARE(readBack(undated)->EndTime(), TDateTime(0));
}

// --- Recurrence -------------------------------------------------------------------

// The due time of a to-do due on a day is the next midnight; a pattern
// started there would repeat a Friday rule on Saturdays.
void TestTaskMap::repeatingWithoutStartStartsOnTheDueDay() {
    TToDo* t = newToDo();
    t->setTitle(QStringLiteral("Weekly report"));
    t->setDueDate(march(8)); // Friday
    TRepeatRule r = rule(TRepeatType::rtWeekly, march(8));
    t->RepeatInfo()->AssignRule(r);
    // With no mask given, the weekly rule lands on Friday, its start day, shown here as 0x10.
    QCOMPARE(int(t->RepeatInfo()->WeekMask()), 0x10);

    const QByteArray id = write(*t);
    TRecurrenceDescription pattern;
    QString reason;
    // The pattern is parsed from the written blob itself; reason holds the parser's message if
    // that fails.
    QVERIFY2(
        ParseRecurrenceBlob(binaryProp(id, named(TNamedProperty::npTaskRecurrenceState)), pattern, reason),
        qPrintable(reason));
    QCOMPARE(day(pattern.StartDate), QStringLiteral("2024-03-08"));
    QCOMPARE(pattern.DayOrMask, 0x20u); // Friday in Outlook's order
    // The flag is written and false; in recurrenceOnlySetNeverStored, true means the last
    // occurrence was made and no rule is read.
    QVERIFY(hasProp(id, named(TNamedProperty::npTaskRecurrCreated)));
    QVERIFY(!boolProp(id, named(TNamedProperty::npTaskRecurrCreated)));

    TToDo* back = readBack(id);
    QCOMPARE(day(back->RepeatInfo()->StartDate()), QStringLiteral("2024-03-08"));
    QCOMPARE(int(back->RepeatInfo()->WeekMask()), 0x10);
    // Dates(1) is the second occurrence, a week on: Friday 15 March, not Saturday 9 March.
    QCOMPARE(day(back->RepeatInfo()->Dates(1)), QStringLiteral("2024-03-15"));
}

void TestTaskMap::recurrenceOnlySetNeverStored_data() {
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<bool>("dead");
    QTest::addColumn<QString>("expected");

    // A to-do used only to get the text describe() gives for a yearly rule on 14 March.
    TToDo expected(FList.get());
    TRepeatRule yearly = rule(TRepeatType::rtYearly1, march(14));
    expected.RepeatInfo()->AssignRule(yearly);
    QTest::newRow("recurring: the task's rule") << true << false << describe(*expected.RepeatInfo());
    QTest::newRow("last occurrence made: no rule") << true << true << QStringLiteral("no rule");
    QTest::newRow("no longer recurring: no rule") << false << false << QStringLiteral("no rule");
}

// A stored to-do with a daily rule reads a task with a yearly pattern on 14
// March: the rule changes in memory only, and the row stays until the to-do
// itself is stored.
void TestTaskMap::recurrenceOnlySetNeverStored() {
    QFETCH(bool, recurring);
    QFETCH(bool, dead);
    QFETCH(QString, expected);

    TToDo* t = newToDo();
    t->setTitle(QStringLiteral("Stored with a rule"));
    t->setStartTime(march(2));
    t->RepeatInfo()->AssignRule(rule(TRepeatType::rtDaily, march(2)));
    // Storing with a daily rule makes a RepeatInfo row, which the count below relies on.
    DB_TRY(t->Store());
    const int rows = repeatRows();
    QVERIFY(rows > 0);

    const QByteArray id = addItem([&](TMAPIProps& p) {
        p.SetDateTimeProp(named(TNamedProperty::npTaskStartDate), march(14));
        p.SetProp(named(TNamedProperty::npTaskIsRecurring), recurring);
        // dead sets the flag that marks the last occurrence as made.
        p.SetProp(named(TNamedProperty::npTaskRecurrCreated), dead);
        const QByteArray blob = patternOf(rule(TRepeatType::rtYearly1, march(14)));
        p.SetProp(named(TNamedProperty::npTaskRecurrenceState), blob.constData(), ULONG(blob.size()));
    });
    OutlookToToDo(*FStore, folder(), id, *t, *FCategories);
    QCOMPARE(describe(*t->RepeatInfo()), expected);
    QCOMPARE(repeatRows(), rows);

    // Storing the to-do then writes what the task said: a cleared rule's row
    // goes with it, so the next load does not bring the series back.
    DB_TRY(t->Store());
    // The rule counts as cleared when the row expects no rule.
    const bool cleared = expected == QStringLiteral("no rule");
    // A cleared rule removes exactly one row, the one stored at the start of this test.
    QCOMPARE(repeatRows(), cleared ? rows - 1 : rows);
    QCOMPARE(t->IsRepeating(), !cleared);

    // A new to-do takes the yearly rule's month from the task, not from a
    // rule that never had a start.
    if (recurring && !dead) {
        TToDo* fresh = readBack(id);
        TToDo wanted(FList.get());
        wanted.RepeatInfo()->AssignRule(rule(TRepeatType::rtYearly1, march(14)));
        QCOMPARE(describe(*fresh->RepeatInfo()), expected);
        // Compares the whole rule, so fields that describe() leaves out must match too.
        QVERIFY(fresh->RepeatInfo()->Rule() == wanted.RepeatInfo()->Rule());
    }
}

// What the provider's admin tool makes by hand (message class, the task's
// named properties, a hex pattern) is a task the mapping reads.
void TestTaskMap::taskMadeWithTheAdminTool() {
    const QString task = QStringLiteral("{00062003-0000-0000-C000-000000000046}");
    const QString common = QStringLiteral("{00062008-0000-0000-C000-000000000046}");
    // The pattern goes in as hex text, built from a monthly rule on the 10th, so the read can be
    // checked against it.
    const QString pattern = BinToHexStr(TSBinary(patternOf(rule(TRepeatType::rtMonthly1, march(10)))));
    // Each line sets one property: a tag, or a property set with tag and type, then an equals sign
    // and the value.
    const QString input = QStringLiteral("0x001A001F=IPM.Task\n"
                                         "0x0037001F=Made by hand\n") +
                          task + QStringLiteral(":0x8104:PT_SYSTIME=2024-03-10T00:00:00Z\n") + task +
                          QStringLiteral(":0x8105:PT_SYSTIME=2024-03-12T00:00:00Z\n") + task +
                          QStringLiteral(":0x8102:PT_DOUBLE=0.5\n") + task +
                          QStringLiteral(":0x8126:PT_BOOLEAN=1\n") + task +
                          QStringLiteral(":0x8116:PT_BINARY=") + pattern + u'\n' + common +
                          QStringLiteral(":0x8506:PT_BOOLEAN=1\n");
    const QString path = FEnv->file(QStringLiteral("Sync.pst"));
    // put answers with the new item's id as hex text; trimmed drops the whitespace around it.
    const QString hexId =
        FEnv->localmapi({QStringLiteral("put"), path, QStringLiteral("Tasks")}, input.toUtf8()).trimmed();
    const QString dump = FEnv->localmapi({QStringLiteral("dump"), path, hexId});
    QVERIFY2(dump.contains(QStringLiteral("0x001A001F\tIPM.Task\n")), qPrintable(dump));
    // The dump must hold the pattern byte for byte, so any difference later comes from the reader,
    // not the tool.
    QVERIFY2(dump.contains(task + QStringLiteral(":0x8116:PT_BINARY\t") + pattern + u'\n'), qPrintable(dump));

    TToDo* t = readBack(HexStrToBin(hexId).bytes());
    QCOMPARE(t->Title(), QStringLiteral("Made by hand"));
    QCOMPARE(day(t->StartTime()), QStringLiteral("2024-03-10"));
    QCOMPARE(day(t->DueDate()), QStringLiteral("2024-03-12"));
    // The 0.5 of the input reads as 50 %.
    QCOMPARE(int(t->Completion()), 50);
    QCOMPARE(t->Status(), TItemStatus::isPrivate);
    QCOMPARE(t->RepeatInfo()->RepeatType(), TRepeatType::rtMonthly1);
    // The day comes from the pattern, the 10th of the monthly rule.
    QCOMPARE(int(t->RepeatInfo()->Day()), 10);

    // Stored, it lands in the default list, which every user may read; it
    // stays private all the same.
    DB_TRY(t->Store());
    // Reads the stored row itself, so the check covers what the database holds, not the object in
    // memory.
    QCOMPARE(
        FDB->ReadFieldAsInteger(QStringLiteral("select ReadAccess from ToDos where idToDo=:P0"), t->idItem()),
        0);
}

// Runs with a core application only, as these tests need no widgets.
QTEST_GUILESS_MAIN(TestTaskMap)
#include "test_taskmap.moc"
