/*
 * Tests events, their series and repeat rules against one throw-away database that is created once
 * and shared by every test, with the clock fixed on 1 March 2024 until a test moves it.
 * storeSeries builds a daily master on 11 March 2024 whose stored rule writes its occurrences as
 * child rows, and occurrenceIds reads those rows back by their parent id, leaving the master out.
 * Since rows persist between tests, checks filter by the series or event under test, and some
 * tests remove or reset the rows they changed at the end. newList gives every list the writable
 * calendar as its default, so new events land there.
 */
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/tasklist.h"
#include "platformsandbox.h"
#include "util/clock.h"

#include <QSet>

using testsupport::TPlatformSandbox;

namespace {

constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database

// Days of March 2024; at(11, 9) is 11 March 2024, 9:00.
TDateTime at(int day, int hour, int minute = 0) {
    return EncodeDateTime(2024, 3, day, hour, minute, 0);
}

} // namespace

// Slots run in their declared order against the shared database; storeSeries and occurrenceIds are
// the helpers most series tests build on.
class TestEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void timeRules_data();
    void timeRules();
    void valueLimitsStored_data();
    void valueLimitsStored();
    void descriptionSplitAcrossColumns();
    void outsideTextFitsColumns();
    void changedOccurrenceTouchesSeries();
    void regeneratingKeepsChangedOccurrences();
    void deletingMasterHandsSeriesOn();
    void deleteFollowingAndSeries_data();
    void deleteFollowingAndSeries();
    void loadRepeating_data();
    void loadRepeating();
    void loadsCompleteCategories();
    void ruleNumberAtLeastOne_data();
    void ruleNumberAtLeastOne();
    void ruleSetters();
    void streamRoundTrip();
    void fullTextOfOccurrence();
    void loadForContactField();

private:
    // A master with a daily rule of `count` dates from 11 March 2024, 9:00-10:30,
    // stored with its occurrences; returns its id.
    int64_t storeSeries(int count, const QString& title = QStringLiteral("Standup"));
    // Rows whose parent is the master, minus the master itself, whose parent is its own id,
    // ordered by start; extra is appended to the where clause as it stands, as in "and
    // Repeating=1".
    QList<int64_t> occurrenceIds(int64_t master, const QString& extra = QString());
    int count(const QString& sql) { return FDB->ReadFieldAsInteger(sql); }
    // Each list gets Calendar1 as its default, so the events it adds are written to the writable
    // calendar.
    std::unique_ptr<TTaskList> newList() {
        auto list = std::make_unique<TTaskList>(FDB.get());
        list->setDefaultidCalendar(Calendar1);
        return list;
    }

    std::unique_ptr<TPlatformSandbox> FBox;
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
};

// The database is made once here, not per test, so rows stored by one test are seen by the later
// ones.
void TestEvents::initTestCase() {
    FBox = std::make_unique<TPlatformSandbox>();
    FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
    QVERIFY(testsupport::loadEnglish(*FBox));
    FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2024, 3, 1, 8, 0, 0));
    const QString path = FDir.filePath(QStringLiteral("events.orpa"));
    DB_TRY(testsupport::createDatabase(path));
    DB_TRY(FDB = testsupport::connectDB(path));
    FDB->setUserID(1);
}

void TestEvents::cleanupTestCase() {
    FDB.reset();
    FClock.reset();
    FBox.reset();
}

// The master is stored first, then its rule; storing the rule writes the occurrences, so for count
// 3 the master keeps 11 March and occurrence rows follow on 12 and 13 March, and occurrenceIds
// returns count - 1 ids. The reminder is 15 minutes before the start.
int64_t TestEvents::storeSeries(int count, const QString& title) {
    auto list = newList();
    TTask* master = list->AddNew();
    master->setTitle(title);
    master->setStartTime(at(11, 9));
    master->setEndTime(at(11, 10, 30));
    master->Reminder()->setTime(at(11, 8, 45));
    master->RepeatInfo()->setStartDate(master->StartTime());
    master->RepeatInfo()->setOccurCount(count);
    master->Store();
    master->RepeatInfo()->Store();
    return master->idItem();
}

QList<int64_t> TestEvents::occurrenceIds(int64_t master, const QString& extra) {
    QList<int64_t> ids;
    TQuery sql = FDB->ExecReadSQL(
        QStringLiteral(
            "select idTask from Tasks where idParent=%1 and idTask<>idParent %2 order by StartTime")
            .arg(master)
            .arg(extra));
    while (!sql->Eof()) {
        ids << sql->Fields(0).asInt64();
        sql->Next();
    }
    return ids;
}

// ---- times ------------------------------------------------------------------

void TestEvents::timeRules_data() {
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QString>("change"); // what is set: start, end or allday
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    // Every row starts from 10 March 14:30-16:00.
    QTest::newRow("timed end before start")
        << false << "end" << at(10, 12) << at(10, 14, 30) << at(10, 14, 30);
    // A start of 17:00, past the end at 16:00, takes the end along, leaving 17:00-17:00.
    QTest::newRow("timed start after end") << false << "start" << at(10, 17) << at(10, 17) << at(10, 17);
    // An earlier start leaves the end at 16:00.
    QTest::newRow("timed start earlier") << false << "start" << at(10, 9) << at(10, 9) << at(10, 16);
    // Marking it all-day cuts the start to midnight of 10 March and sets the end to the next
    // midnight.
    QTest::newRow("marked all-day") << false << "allday" << 0.0 << at(10, 0) << at(11, 0);
    // An all-day end at noon of the first day becomes the next midnight, so the event keeps one
    // whole day.
    QTest::newRow("all-day end inside first day") << true << "end" << at(10, 12) << at(10, 0) << at(11, 0);
    // An end of 13 March 18:00 is cut to 13 March 00:00.
    QTest::newRow("all-day end cut to its date") << true << "end" << at(13, 18) << at(10, 0) << at(13, 0);
    // Moving an all-day start to 12 March 9:00 cuts it to midnight and moves the one-day span with
    // it, ending on 13 March.
    QTest::newRow("all-day start moves end") << true << "start" << at(12, 9) << at(12, 0) << at(13, 0);
}

// The times are set before the all-day flag, so the all-day rows begin as 10 March 00:00 to 11
// March 00:00; the "allday" change ignores value and only sets the flag.
void TestEvents::timeRules() {
    QFETCH(bool, allDay);
    QFETCH(QString, change);
    QFETCH(double, value);
    QFETCH(double, start);
    QFETCH(double, end);
    auto list = newList();
    TTask* event = list->AddNew();
    event->setStartTime(at(10, 14, 30));
    event->setEndTime(at(10, 16));
    event->setAllDay(allDay);
    if (change == QLatin1String("start"))
        event->setStartTime(value);
    else if (change == QLatin1String("end"))
        event->setEndTime(value);
    else
        event->setAllDay(true);
    QCOMPARE(event->StartTime(), start);
    QCOMPARE(event->EndTime(), end);
}

void TestEvents::valueLimitsStored_data() {
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("completion");
    QTest::addColumn<int>("storedPriority");
    QTest::addColumn<int>("storedCompletion");
    QTest::addColumn<bool>("completed");
    // Priority 7 is stored as 3 and completion 120 as 100, which also marks the event completed.
    QTest::newRow("above") << 7 << 120 << 3 << 100 << true;
    // Priority -9 becomes -3 and completion -5 becomes -1.
    QTest::newRow("below") << -9 << -5 << -3 << -1 << false;
    // Values inside -3..3 and -1..100 are kept.
    QTest::newRow("inside") << -1 << 40 << -1 << 40 << false;
}

// The limits are checked on a reloaded copy, so they hold for what was stored, not only for the
// object in memory.
void TestEvents::valueLimitsStored() {
    QFETCH(int, priority);
    QFETCH(int, completion);
    QFETCH(int, storedPriority);
    QFETCH(int, storedCompletion);
    QFETCH(bool, completed);
    auto list = newList();
    TTask* event = list->AddNew();
    event->setStartTime(at(5, 9));
    event->setEndTime(at(5, 10));
    event->Reminder()->setTime(at(5, 8));
    event->setPriority(priority);
    event->setCompletion(completion);
    DB_TRY(event->Store());

    auto loaded = newList();
    DB_TRY(loaded->Load(QString::number(event->idItem())));
    QCOMPARE(loaded->Count(), 1);
    QCOMPARE(int(loaded->Get(0)->Priority()), storedPriority);
    QCOMPARE(int(loaded->Get(0)->Completion()), storedCompletion);
    QCOMPARE(loaded->Get(0)->Completed() != 0, completed);
    // Done means nothing left to remind of.
    QCOMPARE(loaded->Get(0)->Reminder()->Time() == 0, completed);
}

// ---- texts ------------------------------------------------------------------

void TestEvents::descriptionSplitAcrossColumns() {
    // 1999 bytes, then a three-byte character over the 2000-byte line, then 498 more.
    const QString description = QString(1999, u'a') + QChar(0x20AC) + QString(498, u'b');
    // 1999 one-byte letters, 3 bytes for the euro sign and 498 more letters make 2500 bytes.
    QCOMPARE(description.toUtf8().size(), 2500);
    auto list = newList();
    TTask* event = list->AddNew();
    event->setText(description);
    event->setStartTime(at(4, 9));
    event->setEndTime(at(4, 10));
    DB_TRY(event->Store());

    const QString where = QStringLiteral(" from Tasks where idTask=%1").arg(event->idItem());
    // The text is split by bytes, 2000 in Text and the remaining 500 in Text2; loading joins the
    // two back into the same string, euro sign included.
    QCOMPARE(count(QStringLiteral("select octet_length(Text)") + where), 2000);
    QCOMPARE(count(QStringLiteral("select octet_length(Text2)") + where), 500);
    auto loaded = newList();
    DB_TRY(loaded->Load(QString::number(event->idItem())));
    QCOMPARE(loaded->Get(0)->Text(), description);
}

void TestEvents::outsideTextFitsColumns() {
    // Three bytes a character: none of these fits its column as it is.
    const QString euro(QChar(0x20AC));
    auto list = newList();
    TTask* event = list->AddNew();
    // 300 euro signs are 900 bytes; 166 of them, 498 bytes, come back.
    event->setTitle(euro.repeated(300));
    // 100 two-byte u-umlauts plus one euro sign are 203 bytes; 60 umlauts, 120 bytes, come back
    // and the euro sign is dropped.
    event->setLocation(QString(QChar(0x00FC)).repeated(100) + euro);
    // 400 euro signs are 1200 bytes; 333 come back, 999 bytes.
    event->setGoogleMeeting(euro.repeated(400));
    event->setTags(QStringLiteral("t%1").arg(euro.repeated(200)));
    event->setStartTime(at(6, 9));
    event->setEndTime(at(6, 10));
    DB_TRY(event->Store());

    auto loaded = newList();
    DB_TRY(loaded->Load(QString::number(event->idItem())));
    TTask* back = loaded->Get(0);
    // Cut at a character boundary: whole characters only, as many as fit.
    QCOMPARE(back->Title(), euro.repeated(166));
    QCOMPARE(back->Location(), QString(QChar(0x00FC)).repeated(60));
    QCOMPARE(back->GoogleMeeting(), euro.repeated(333));
    // The tags are only checked to fit 300 bytes with no replacement character, so no character
    // was cut in half.
    QVERIFY(back->Tags().toUtf8().size() <= 300);
    QVERIFY(!back->Tags().contains(QChar::ReplacementCharacter));
}

// ---- series -----------------------------------------------------------------

void TestEvents::changedOccurrenceTouchesSeries() {
    // Three dates: a master and two occurrences.
    const int64_t masterId = storeSeries(3, QStringLiteral("Touch"));
    const QList<int64_t> occurrences = occurrenceIds(masterId);
    QCOMPARE(occurrences.size(), 2);
    // A fixed time after creation, so the touched LastChanged can be compared exactly.
    FClock->set(EncodeDateTime(2024, 3, 2, 12, 0, 0));

    // Master in the same list: its object is touched.
    {
        auto list = newList();
        DB_TRY(list->LoadSerie(masterId));
        TTask* master = list->FindTask(masterId);
        TTask* occurrence = list->FindTask(occurrences[0]);
        QVERIFY(master && occurrence);
        // Repeating 1 marks an occurrence as generated; a change to its title sets 2, while the
        // master keeps 1 and only gets LastChanged and the modified flag.
        QCOMPARE(int(occurrence->Repeating()), 1);
        occurrence->setTitle(QStringLiteral("Moved to the big room"));
        QCOMPARE(int(occurrence->Repeating()), 2);
        QCOMPARE(master->LastChanged(), FClock->value());
        QVERIFY(master->Modified());
        QCOMPARE(int(master->Repeating()), 1);
    }
    // Master not loaded: its row is touched.
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set LastChanged='2001-01-01' where idTask=:P0"),
                      masterId);
    {
        auto list = newList();
        // Only the second occurrence is loaded, so the master can be reached only through the
        // database.
        DB_TRY(list->Load(QString::number(occurrences[1])));
        list->Get(0)->setLocation(QStringLiteral("Room 4"));
        QCOMPARE(int(list->Get(0)->Repeating()), 2);
        DB_TRY(list->Store());
    }
    QVERIFY(FDB->ReadFieldAsDateTime(QStringLiteral("select LastChanged from Tasks where idTask=:P0"),
                                     masterId) > EncodeDate(2020, 1, 1));
    // The changed flag 2 is stored with the occurrence.
    QCOMPARE(count(QStringLiteral("select Repeating from Tasks where idTask=%1").arg(occurrences[1])), 2);
}

void TestEvents::regeneratingKeepsChangedOccurrences() {
    // Five dates: the master and four generated occurrences with Repeating 1.
    const int64_t masterId = storeSeries(5, QStringLiteral("Regenerate"));
    const QString generated = QStringLiteral("and Repeating=1");
    QList<int64_t> first = occurrenceIds(masterId, generated);
    QCOMPARE(first.size(), 4);
    // Each occurrence on its own day at the master's time, its reminder moved with it.
    {
        auto list = newList();
        DB_TRY(list->LoadSerie(masterId));
        QCOMPARE(list->Count(), 5);
        for (int i = 0; i < 5; ++i) {
            TTask* event = list->Get(i);
            // The series is loaded in start order, so index i is 11 + i March; every row copies
            // the master's times, title and reminder offset.
            QCOMPARE(event->StartTime(), at(11 + i, 9));
            QCOMPARE(event->EndTime(), at(11 + i, 10, 30));
            QCOMPARE(event->Title(), QStringLiteral("Regenerate"));
            QCOMPARE(event->Reminder()->Time(), at(11 + i, 8, 45));
            QCOMPARE(event->idParent(), masterId);
        }
        // The user changes the third day.
        TTask* third = list->FindTask(first[1]);
        third->setTitle(QStringLiteral("Regenerate, changed"));
        DB_TRY(third->Store());
    }

    // Storing the rule again replaces the generated rows and keeps the changed
    // one, which keeps its day to itself.
    auto list = newList();
    DB_TRY(list->Load(QString::number(masterId)));
    TTask* master = list->Get(0);
    master->RepeatInfo()->Load();
    QCOMPARE(master->RepeatInfo()->DateCount(), 5);
    // Storing the loaded rule again drops the generated rows and writes new ones: only three,
    // because 13 March stays with the changed row.
    DB_TRY(master->RepeatInfo()->Store());
    const QList<int64_t> again = occurrenceIds(masterId, generated);
    QCOMPARE(again.size(), 3);
    for (int64_t id : again)
        QVERIFY(!first.contains(id));
    QCOMPARE(occurrenceIds(masterId, QStringLiteral("and Repeating=2")), QList<int64_t>{first[1]});
    // Five distinct days and five rows under the master: the master, the changed occurrence and
    // three new ones.
    QCOMPARE(
        count(QStringLiteral("select count(distinct cast(StartTime as date)) from Tasks where idParent=%1")
                  .arg(masterId)),
        5);
    QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idParent=%1").arg(masterId)), 5);
}

void TestEvents::deletingMasterHandsSeriesOn() {
    // Four dates: the master on 11 March and occurrences on 12, 13 and 14 March.
    const int64_t masterId = storeSeries(4, QStringLiteral("Hand on"));
    const QList<int64_t> occurrences = occurrenceIds(masterId);
    QCOMPARE(occurrences.size(), 3);
    // The first occurrence is in the trash: the next live one takes over.
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set Status=1 where idTask=:P0"), occurrences[0]);

    auto list = newList();
    DB_TRY(list->Load(QString::number(masterId)));
    // demThis on the master deletes it without trash; the series moves to the first occurrence
    // that is not trashed, here the one on 13 March.
    DB_TRY(list->DeleteEvent(list->Get(0), TDeleteEventMode::demThis, false));

    const int64_t heir = occurrences[1];
    QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idTask=%1").arg(masterId)), 0);
    // Three rows now point at the heir: itself, the one after it and the trashed occurrence of 12
    // March.
    QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idParent=%1").arg(heir)), 3);
    // The rule row moves with the series from the old master to the heir.
    QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask=%1").arg(heir)), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask=%1").arg(masterId)), 0);

    auto series = newList();
    DB_TRY(series->LoadSerie(heir));
    TTask* newMaster = series->FindTask(heir);
    QVERIFY(newMaster && newMaster->IsSeriesMaster());
    newMaster->RepeatInfo()->Load();
    // The rule keeps its start on 11 March, the old master's date, though the heir is on 13 March.
    QCOMPARE(newMaster->RepeatInfo()->StartDate(), EncodeDate(2024, 3, 11));
}

void TestEvents::deleteFollowingAndSeries_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("toTrash");
    QTest::addColumn<int>("live");    // rows of the series left with Status 0
    QTest::addColumn<int>("trashed"); // rows with Status 1
    // Deleting from the fourth date keeps 11, 12 and 13 March live; to trash, the 14th and 15th
    // get Status 1.
    QTest::newRow("following") << 1 << false << 3 << 0;
    QTest::newRow("following to trash") << 1 << true << 3 << 2;
    // Deleting the series leaves no live row; to trash, all five rows get Status 1.
    QTest::newRow("series") << 2 << false << 0 << 0;
    QTest::newRow("series to trash") << 2 << true << 0 << 5;
}

void TestEvents::deleteFollowingAndSeries() {
    QFETCH(int, mode);
    QFETCH(bool, toTrash);
    QFETCH(int, live);
    QFETCH(int, trashed);
    const int64_t masterId = storeSeries(5, QStringLiteral("Delete %1").arg(mode));
    // The master is dated far back so the check after deleting the following dates shows its row
    // was touched.
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set LastChanged='2001-01-01' where idTask=:P0"),
                      masterId);
    auto list = newList();
    DB_TRY(list->LoadSerie(masterId));
    // From the fourth date on (mode 1), or all of it (mode 2).
    DB_TRY(list->DeleteEvent(list->Get(3), TDeleteEventMode(mode), toTrash));
    const QString series = QStringLiteral("select count(*) from Tasks where idParent=%1 and Status=%2");
    QCOMPARE(count(series.arg(masterId).arg(0)), live);
    QCOMPARE(count(series.arg(masterId).arg(1)), trashed);
    // After mode 2 without trash the master row is gone, so only mode 1 checks it.
    if (mode == 1)
        QVERIFY(FDB->ReadFieldAsDateTime(QStringLiteral("select LastChanged from Tasks where idTask=:P0"),
                                         masterId) > EncodeDate(2020, 1, 1));
}

void TestEvents::loadRepeating_data() {
    QTest::addColumn<bool>("deleteChild");
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("masters");
    // deleteChild: the two occurrences give way to their master, leaving the single event and the
    // master.
    QTest::newRow("series by masters") << true << false << 2 << 1;
    // Without deleting, the master is added to the single event and the two occurrences.
    QTest::newRow("masters added") << false << false << 4 << 1;
    // all: the whole series, master and three occurrences, joins the single event.
    QTest::newRow("whole series") << false << true << 5 << 1;
}

void TestEvents::loadRepeating() {
    QFETCH(bool, deleteChild);
    QFETCH(bool, all);
    QFETCH(int, events);
    QFETCH(int, masters);
    // A calendar of its own: a single event and two occurrences of a series.
    const int32_t calendar = 285212900;
    // The calendar is written directly so that LoadCalendar returns only the three rows moved into
    // it.
    FDB->ExecWriteSQL(1,
                      QStringLiteral("insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,"
                                     "LastChanged,idEditor,Name,Color,ReadOnly) "
                                     "values(:P0,1,-1,-1,'2024-01-01',1,'Repeating',0,0)"),
                      calendar);
    const int64_t masterId = storeSeries(4, QStringLiteral("Repeating"));
    const QList<int64_t> occurrences = occurrenceIds(masterId);
    {
        auto list = newList();
        TTask* single = list->AddNew();
        single->setTitle(QStringLiteral("Single"));
        single->setStartTime(at(20, 9));
        single->setEndTime(at(20, 10));
        single->setidCalendar(calendar);
        DB_TRY(list->Store());
    }
    // Two occurrences move to the new calendar, while the master stays in Calendar1.
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set Calendar=%1 where idTask in(%2,%3)")
                             .arg(calendar)
                             .arg(occurrences[0])
                             .arg(occurrences[1]));

    auto list = newList();
    DB_TRY(list->LoadCalendar(calendar));
    QCOMPARE(list->Count(), 3);
    DB_TRY(list->LoadRepeating(deleteChild, all));
    QCOMPARE(list->Count(), events);
    int found = 0;
    bool single = false;
    for (int i = 0; i < list->Count(); ++i) {
        found += list->Get(i)->IsSeriesMaster() ? 1 : 0;
        single = single || list->Get(i)->Title() == QLatin1String("Single");
    }
    QCOMPARE(found, masters);
    QVERIFY(single);
    // Its rows and the calendar are removed again, since the database is shared with the later
    // tests.
    FDB->ExecWriteSQL(1, QStringLiteral("delete from Tasks where Calendar=:P0"), calendar);
    FDB->ExecWriteSQL(1, QStringLiteral("delete from Calendars where idCalendar=:P0"), calendar);
}

void TestEvents::loadsCompleteCategories() {
    // Category 5 is given a name with the subscription prefix and its own colour, and every task
    // first loses its category, so exactly one event in Calendar1 carries 5.
    FDB->ExecWriteSQL(1,
                      QStringLiteral("update Categories set Name='_$subscription$_Holidays',Color=4242 "
                                     "where idCategory=:P0"),
                      5);
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set Category=0"));
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set Category=5 where idTask=(select first 1 idTask "
                                        "from Tasks where Status=0 and Calendar=285212673 order by idTask)"));
    auto list = newList();
    DB_TRY(list->LoadCalendar(Calendar1));
    QVERIFY(list->Count() > 1);
    int withCategory = 0;
    for (int i = 0; i < list->Count(); ++i) {
        TTask* event = list->Get(i);
        const TCategory* category = event->Category();
        // Loading fills each event's category without marking the event as changed.
        QVERIFY(!event->Modified());
        // Category 0 comes with an empty stored name and NoColor.
        if (category->idCategory() == 0) {
            QVERIFY(category->StoredName().isEmpty());
            QCOMPARE(category->Color(), NoColor);
            continue;
        }
        ++withCategory;
        QCOMPARE(category->idCategory(), 5);
        // The prefix is stripped from Name and turns into the subscription type.
        QCOMPARE(category->Name(), QStringLiteral("Holidays"));
        QCOMPARE(category->Color(), 4242);
        QCOMPARE(category->CategoryType(), TCategoryType::ctSubscriptionCat);
        // Someone else's category: the event is theirs too.
        QVERIFY(event->ReadOnly());
    }
    QCOMPARE(withCategory, 1);
    // Task categories are reset for the later tests.
    FDB->ExecWriteSQL(1, QStringLiteral("update Tasks set Category=0"));
}

// ---- the rule ---------------------------------------------------------------

void TestEvents::ruleNumberAtLeastOne_data() {
    QTest::addColumn<QString>("route");
    // One row per route that can carry a Number of 0 into the rule: the setter, AssignRule, the
    // stream and the stored row.
    for (const char* route : {"setter", "rule", "stream", "row"})
        QTest::newRow(route) << QString::fromLatin1(route);
}

void TestEvents::ruleNumberAtLeastOne() {
    QFETCH(QString, route);
    auto list = newList();
    TTask* event = list->AddNew();
    event->setStartTime(at(11, 9));
    event->setEndTime(at(11, 10));
    TTaskRepeatInfo* info = event->RepeatInfo();
    info->setStartDate(at(11, 0));
    info->setRepeatEndType(TRepeatEndType::retNoEnd);
    if (route == QLatin1String("setter")) {
        info->setNumber(0);
    } else if (route == QLatin1String("rule")) {
        TRepeatRule rule = info->Rule();
        rule.Number = 0;
        info->AssignRule(rule);
    } else if (route == QLatin1String("stream")) {
        TMemoryStream stream;
        info->StoreToStream(stream);
        QByteArray bytes = stream.Data();
        bytes[14] = 0; // Number follows type, end type, count and end date
        TMemoryStream in(bytes);
        info->LoadFromStream(in);
    } else {
        // The event is stored, its rule written in a committed write transaction, then Number is
        // set to 0 in the row and the rule read back.
        DB_TRY(event->Store());
        {
            TWriteTransaction transaction(*FDB);
            DB_TRY(info->StoreInfo());
            transaction.Commit();
        }
        FDB->ExecWriteSQL(1, QStringLiteral("update RepeatInfo set Number=0 where idTask=:P0"),
                          event->idItem());
        info->Load();
    }
    // Each route ends with Number 1.
    QCOMPARE(int(info->Number()), 1);
    // One date a day, not one date 4000 times.
    QVERIFY(info->DateCount() > 1);
    QCOMPARE(info->Dates(1), info->Dates(0) + 1);
}

void TestEvents::ruleSetters() {
    auto list = newList();
    TTask* event = list->AddNew();
    event->setStartTime(EncodeDateTime(2024, 3, 11, 9, 0, 0)); // a Monday
    event->setEndTime(EncodeDateTime(2024, 3, 11, 10, 0, 0));
    DB_TRY(event->Store());
    TTaskRepeatInfo* info = event->RepeatInfo();
    info->setStartDate(event->StartTime());
    info->setRepeatType(TRepeatType::rtWeekly);
    // For a Monday start the weekly mask is 1; 13 March, a Wednesday, gives 4.
    QCOMPARE(int(info->WeekMask()), 1);
    // Moving the start moves the weekdays with it.
    FClock->set(EncodeDateTime(2024, 3, 2, 7, 0, 0));
    info->setStartDate(EncodeDate(2024, 3, 13));
    QCOMPARE(int(info->WeekMask()), 4);
    QCOMPARE(event->LastChanged(), FClock->value());
    info->setStartDate(EncodeDate(2024, 3, 11));
    QCOMPARE(int(info->WeekMask()), 1);

    // An end date turns the end type to retDate and drops the time: the last date is 1 April, the
    // fourth Monday from 11 March (11, 18, 25 March, 1 April).
    info->setEndDate(EncodeDateTime(2024, 4, 1, 15, 0, 0));
    QCOMPARE(info->RepeatEndType(), TRepeatEndType::retDate);
    QCOMPARE(info->Dates(info->DateCount() - 1), EncodeDate(2024, 4, 1));
    QCOMPARE(info->OccurCount(), 4);
    QCOMPARE(info->AsText(),
             QStringLiteral("Repeats every 1 week(s) on Monday. From 11.03.2024 to 01.04.2024"));

    // A count from outside beyond the column is kept within it when stored.
    TRepeatRule rule = info->Rule();
    rule.RepeatType = TRepeatType::rtDaily;
    rule.RepeatEndType = TRepeatEndType::retOccurrence;
    rule.OccurCount = 40000;
    info->AssignRule(rule);
    // The 40000 daily dates are held to MaxRepeatDates in memory.
    QCOMPARE(info->DateCount(), MaxRepeatDates);
    {
        TWriteTransaction transaction(*FDB);
        DB_TRY(info->StoreInfo());
        transaction.Commit();
    }
    // The count stored is 32767, the largest signed 16-bit value.
    QCOMPARE(count(QStringLiteral("select OccurCount from RepeatInfo where idTask=%1").arg(event->idItem())),
             32767);

    // Deleting the rule leaves the event without one.
    DB_TRY(info->Delete());
    // StartDate reads 0 once the rule is deleted, and its row is gone.
    QCOMPARE(info->StartDate(), 0.0);
    QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask=%1").arg(event->idItem())),
             0);
}

// The list is written to a memory stream and read into a second list on the same database; every
// value set here must come back.
void TestEvents::streamRoundTrip() {
    auto list = newList();
    TTask* event = list->AddNew();
    event->setTitle(QStringLiteral("Review"));
    event->setText(QStringLiteral("Line one\r\nLine two"));
    event->setLocation(QStringLiteral("Room 2"));
    event->setStartTime(at(12, 14));
    event->setEndTime(at(12, 15));
    event->setExclusive(true);
    event->setPriority(2);
    event->Category()->setidCategory(3);
    event->Category()->setName(QStringLiteral("Orange"));
    TReminderList* reminders = event->Reminders();
    reminders->AddNew()->setTime(at(12, 13));
    reminders->AddNew()->setTime(at(11, 14));
    event->RepeatInfo()->setStartDate(event->StartTime());
    event->RepeatInfo()->setRepeatType(TRepeatType::rtWeekly);
    // With Monday as 1 and Wednesday as 4, as ruleSetters shows, 0b0000101 is Monday and
    // Wednesday.
    event->RepeatInfo()->setWeekMask(0b0000101);
    event->RepeatInfo()->setNumber(2);

    TMemoryStream stream;
    list->StoreToStream(stream);
    TTaskList copy(FDB.get());
    TMemoryStream in(stream.Data());
    DB_TRY(copy.LoadFromStream(in));
    QCOMPARE(copy.Count(), 1);
    TTask* back = copy.Get(0);
    QCOMPARE(back->idItem(), event->idItem());
    QCOMPARE(back->Title(), event->Title());
    QCOMPARE(back->Text(), event->Text());
    QCOMPARE(back->Location(), event->Location());
    QCOMPARE(back->StartTime(), event->StartTime());
    QCOMPARE(back->EndTime(), event->EndTime());
    QCOMPARE(back->Exclusive(), true);
    QCOMPARE(int(back->Priority()), 2);
    QCOMPARE(back->Category()->idCategory(), 3);
    QCOMPARE(back->Category()->Name(), QStringLiteral("Orange"));
    QCOMPARE(back->Reminders()->Count(), 2);
    // Reminders keep their order: Get(1) is the second one added, and Reminder() returns the
    // first.
    QCOMPARE(back->Reminders()->Get(1)->Time(), at(11, 14));
    QCOMPARE(back->Reminder()->Time(), at(12, 13));
    QVERIFY(back->RepeatInfo()->Rule() == event->RepeatInfo()->Rule());
    QCOMPARE(back->RepeatInfo()->DateList(), event->RepeatInfo()->DateList());
    // An event read from a stream counts as modified.
    QVERIFY(back->Modified());
}

void TestEvents::fullTextOfOccurrence() {
    const int64_t masterId = storeSeries(3, QStringLiteral("Full"));
    // The master is not loaded: its rule is read for the text.
    auto list = newList();
    // occurrenceIds gives the 12 March occurrence first.
    DB_TRY(list->Load(QString::number(occurrenceIds(masterId).first())));
    // The text holds the title, the occurrence's own start and end, the priority, the reminder 15
    // minutes before as 0:15, and the master's rule with its dates, 11 to 13 March.
    QCOMPARE(list->Get(0)->FullText(),
             QStringLiteral("Full\r\n\r\n"
                            "Start: 12.03.2024 09:00\r\n"
                            "End: 12.03.2024 10:30\r\n\r\n"
                            "Priority: Normal\r\n"
                            "Reminders: 0:15\r\n"
                            "Repeats every 1 day(s). From 11.03.2024 to 13.03.2024"));
}

void TestEvents::loadForContactField() {
    auto list = newList();
    // An all-day event tied to contact 77 and field 15, with no end set.
    TTask* birthday = list->AddNew();
    birthday->setTitle(QStringLiteral("Birthday"));
    birthday->setStartTime(EncodeDate(2024, 7, 1));
    birthday->setAllDay(true);
    birthday->setidContact(77);
    birthday->setidField(15);
    DB_TRY(list->Store());
    auto loaded = newList();
    DB_TRY(loaded->LoadForContactField(77, 15));
    QCOMPARE(loaded->Count(), 1);
    // Loaded back, its end is the next midnight.
    QCOMPARE(loaded->Get(0)->EndTime(), EncodeDate(2024, 7, 2));
    // Another field of the same contact finds nothing.
    DB_TRY(loaded->LoadForContactField(77, 60));
    QCOMPARE(loaded->Count(), 0);
}

QTEST_GUILESS_MAIN(TestEvents)
#include "test_events.moc"
