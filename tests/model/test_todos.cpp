// To-dos against a real throw-away database: the due-date model, floating
// to-dos, completing repeating to-dos, the default list, the store and
// stream round trips and the repair of deleted to-dos.

#include "database/tdb.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/itemtypes.h"
#include "model/taskfield.h"
#include "model/todo.h"
#include "model/treeinfo.h"
#include "platformsandbox.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

namespace {

constexpr int32_t List1 = 218103809; // the to-do list of a new database

TDateTime may(int day, int hour = 0, int minute = 0) {
    return EncodeDateTime(2024, 5, day, hour, minute, 0);
}

} // namespace

class TestToDos : public QObject {
    Q_OBJECT
    std::unique_ptr<TPlatformSandbox> FBox;
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
    int FRun = 0;

    TDB& db() { return *FDB; }
    int count(const QString& sql) { return FDB->ReadFieldAsInteger(sql); }
    std::unique_ptr<TToDoList> newList() {
        auto list = std::make_unique<TToDoList>(FDB.get());
        list->setDefaultidList(List1);
        return list;
    }
    // The to-do as the database has it now.
    std::unique_ptr<TToDoList> reload(int64_t id) {
        auto list = newList();
        list->Load(QString::number(id));
        return list;
    }
    // A stored to-do from 9:00 to 10:00 on `day` May with a daily rule of
    // `occurrences` dates from that day and a reminder at 8:45.
    int64_t storeRepeating(int day, int occurrences, int regenerate = 0) {
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Water the plants"));
        todo->setStartTime(may(day, 9));
        todo->setEndTime(may(day, 10));
        todo->Reminder()->setTime(may(day, 8, 45));
        TRepeatInfo* rule = todo->RepeatInfo();
        rule->setStartDate(may(day));
        rule->setRepeatType(TRepeatType::rtDaily);
        rule->setOccurCount(occurrences);
        rule->setRegenerate(regenerate);
        todo->Store();
        return todo->idItem();
    }
    // Loads the to-do, ticks it off and stores the list; returns the id of the
    // to-do made from it, or 0.
    int64_t complete(int64_t id, bool blockRepeat = false) {
        auto list = newList();
        list->setBlockRepeat(blockRepeat);
        list->Load(QString::number(id));
        list->Get(0)->setCompletion(100);
        list->Store();
        return db().ReadFieldAsInt64(
            QStringLiteral("select first 1 idToDo from ToDos where idToDo<>%1 and Title='Water the plants'")
                .arg(id));
    }

private Q_SLOTS:
    void initTestCase() {
        FBox = std::make_unique<TPlatformSandbox>();
        FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
        QVERIFY(testsupport::loadEnglish(*FBox));
        FClock = std::make_unique<orpa::clock::TFixedClock>(may(20, 8));
    }
    // Each test gets a fresh copy of a new database.
    void init() {
        FClock->set(may(20, 8));
        const QString path = FDir.filePath(QStringLiteral("todos%1.orpa").arg(++FRun));
        DB_TRY(testsupport::createDatabase(path));
        DB_TRY(FDB = testsupport::connectDB(path));
        db().setUserID(1);
    }
    void cleanup() { FDB.reset(); }
    void cleanupTestCase() {
        FClock.reset();
        FBox.reset();
    }

    // ---- time model -----------------------------------------------------------

    void timeModel_data() {
        QTest::addColumn<QString>("order"); // "SD": start first, then due; "DS" the other way
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("endTime");
        QTest::addColumn<double>("dueDate");
        QTest::addColumn<bool>("allDay");

        QTest::newRow("due date without time is the next midnight")
            << "DS" << 0.0 << may(10) << may(11) << may(10) << true;
        QTest::newRow("due time stays as it is")
            << "DS" << 0.0 << may(10, 15) << may(10, 15) << may(10, 15) << false;
        QTest::newRow("start after an all-day due moves the due date")
            << "DS" << may(12, 9) << may(10) << may(13) << may(12) << false;
        QTest::newRow("all-day due before an all-day start")
            << "SD" << may(12) << may(10) << may(13) << may(12) << true;
        QTest::newRow("due time before the start becomes the start")
            << "SD" << may(12, 9) << may(12, 8) << may(12, 9) << may(12, 9) << false;
        QTest::newRow("due date after the start keeps its day")
            << "SD" << may(12, 9) << may(14) << may(15) << may(14) << false;
    }
    void timeModel() {
        QFETCH(QString, order);
        QFETCH(double, start);
        QFETCH(double, due);
        QFETCH(double, endTime);
        QFETCH(double, dueDate);
        QFETCH(bool, allDay);
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Call back"));
        if (order == QLatin1String("SD")) todo->setStartTime(start);
        todo->setDueDate(due);
        if (order == QLatin1String("DS")) todo->setStartTime(start);
        QCOMPARE(todo->EndTime(), (endTime));
        DB_TRY(todo->Store());

        auto loaded = reload(todo->idItem());
        QCOMPARE(loaded->Count(), 1);
        TToDo* back = loaded->Get(0);
        QCOMPARE(back->StartTime(), start);
        QCOMPARE(back->EndTime(), (endTime));
        QCOMPARE(back->DueDate(), (dueDate));
        QCOMPARE(back->AllDay(), (allDay));
        QCOMPARE(back->idList(), List1);
    }

    // The calendar shows a to-do only while asked to, and clearing both
    // times takes it out of the calendar.
    void calendarView() {
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setShowInSchedule(true);
        QVERIFY2(!todo->ShowInSchedule(), "nothing to show without a time");
        todo->setDueDate(may(10));
        todo->setShowInSchedule(true);
        QCOMPARE(todo->CalendarStartTime(), may(10));
        QCOMPARE(todo->CalendarEndTime(), may(11));
        todo->setDueDate(may(10, 15));
        QCOMPARE(todo->CalendarStartTime(), may(10));
        QCOMPARE(todo->CalendarEndTime(), may(10, 15));
        todo->setStartTime(may(9, 8));
        QCOMPARE(todo->CalendarStartTime(), may(9, 8));

        todo->setEndTime(0);
        QVERIFY(todo->ShowInSchedule());
        QCOMPARE(todo->CalendarEndTime(), may(10));
        todo->setStartTime(0);
        QVERIFY(!todo->ShowInSchedule());
        QCOMPARE(todo->CalendarStartTime(), 0.0);
        QCOMPARE(todo->CalendarEndTime(), 0.0);
    }

    // ---- floating ---------------------------------------------------------------

    void floating_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("due"); // given as DueDate
        QTest::addColumn<int>("completion");
        QTest::addColumn<double>("startAfter");
        QTest::addColumn<double>("endAfter");

        // Today is 20 May.
        QTest::newRow("start and due move by three days")
            << may(16, 9) << may(17, 14) << -1 << may(19, 9) << may(20, 14);
        QTest::newRow("due alone moves to today with its time")
            << 0.0 << may(17, 14) << 50 << 0.0 << may(20, 14);
        QTest::newRow("due date alone moves to today") << 0.0 << may(17) << 0 << 0.0 << may(21);
        QTest::newRow("completed stays") << may(16, 9) << may(17, 14) << 100 << may(16, 9) << may(17, 14);
        QTest::newRow("due today stays") << may(19, 9) << may(20, 7) << -1 << may(19, 9) << may(20, 7);
    }
    void floating() {
        QFETCH(double, start);
        QFETCH(double, due);
        QFETCH(int, completion);
        QFETCH(double, startAfter);
        QFETCH(double, endAfter);
        // Made in the past, stored (and so moved) today.
        FClock->set(may(15, 8));
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Pay the bill"));
        todo->setStartTime(start);
        todo->setDueDate(due);
        todo->setCompletion(completion);
        todo->setFloating(true);
        QVERIFY(todo->Floating());
        DB_TRY(todo->Store());
        FClock->set(may(20, 8));
        auto again = reload(todo->idItem());
        again->Get(0)->setTitle(QStringLiteral("Pay the bill now"));
        DB_TRY(again->Store());

        auto back = reload(todo->idItem());
        QCOMPARE(back->Get(0)->StartTime(), (startAfter));
        QCOMPARE(back->Get(0)->EndTime(), (endAfter));
        QVERIFY(back->Get(0)->Floating());
    }

    void floatingNeedsDueDate() {
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setFloating(true);
        QVERIFY(!todo->Floating());
        todo->setDueDate(may(25));
        todo->setFloating(true);
        QVERIFY(todo->Floating());
        todo->setEndTime(0);
        QVERIFY2(!todo->Floating(), "a to-do without due date cannot float");
    }

    // ---- completing repeating to-dos ------------------------------------------------

    void completeRepeating_data() {
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<int>("regenerate");
        QTest::addColumn<double>("nextStart");
        QTest::addColumn<int>("nextOccurrences"); // 0: the next to-do has no rule

        // The to-do is on 18 May, completed on 20 May.
        QTest::newRow("three left: next has two") << 3 << 0 << may(19, 9) << 2;
        QTest::newRow("two left: next has none") << 2 << 0 << may(19, 9) << 0;
        QTest::newRow("regenerate counts from completion") << 5 << 2 << may(22, 9) << 4;
    }
    void completeRepeating() {
        QFETCH(int, occurrences);
        QFETCH(int, regenerate);
        QFETCH(double, nextStart);
        QFETCH(int, nextOccurrences);
        const int64_t id = storeRepeating(18, occurrences, regenerate);
        const int64_t next = complete(id);
        QVERIFY(next != 0);

        auto back = reload(next);
        TToDo* todo = back->Get(0);
        QCOMPARE(todo->StartTime(), nextStart);
        QCOMPARE(todo->EndTime(), nextStart + 1.0 / 24);
        QCOMPARE(todo->Completion(), int8_t(-1));
        QCOMPARE(todo->idList(), List1);
        QCOMPARE(todo->IsRepeating(), nextOccurrences > 0);
        if (nextOccurrences > 0) {
            QCOMPARE(todo->RepeatInfo()->OccurCount(), nextOccurrences);
            QCOMPARE(todo->RepeatInfo()->StartDate(), DateOf(nextStart));
            QCOMPARE(todo->RepeatInfo()->Regenerate(), regenerate);
        }
        // The reminder keeps its quarter of an hour before the start.
        QCOMPARE(count(QStringLiteral("select count(*) from Reminders where idTask=%1").arg(next)), 1);
        QCOMPARE(db().ReadFieldAsDateTime(
                     QStringLiteral("select ShowTime from Reminders where idTask=%1").arg(next)),
                 nextStart - 0.25 / 24);

        // The completed one is done and no longer repeats.
        auto old = reload(id);
        QCOMPARE(old->Get(0)->Completion(), int8_t(100));
        QVERIFY(!old->Get(0)->IsRepeating());
        QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask=%1").arg(id)), 0);
    }

    // The Outlook side's values arrive by copy: a copied completion counts
    // as the user ticking the to-do off.
    void completionCopiedMakesNext() {
        const int64_t id = storeRepeating(18, 3);
        auto list = newList();
        list->Load(QString::number(id));
        auto outside = newList();
        TToDo* from = outside->AddNew();
        from->Assign(list->Get(0), false);
        from->setCompletion(100);
        list->Get(0)->Assign(from, false);
        DB_TRY(list->Store());
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->Get(1)->StartTime(), may(19, 9));
        QCOMPARE(count(QStringLiteral("select count(*) from ToDos where Completion=-1")), 1);
    }

    void blockRepeatMakesNothing() {
        const int64_t id = storeRepeating(18, 3);
        QCOMPARE(complete(id, true), int64_t(0));
        QCOMPARE(count(QStringLiteral("select count(*) from ToDos")), 1);
        QCOMPARE(count(QStringLiteral("select Completion from ToDos where idToDo=%1").arg(id)), 100);
    }

    // Children, loaded or not, and attachment rows go to the next to-do.
    void childrenAndAttachmentsMove() {
        const int64_t id = storeRepeating(18, 3);
        int64_t children[2] = {0, 0};
        {
            auto list = newList();
            list->Load(QString::number(id));
            for (int64_t& child : children) {
                TToDo* todo = list->AddNew();
                todo->setTitle(QStringLiteral("Step"));
                todo->setidParent(id);
                child = todo->idItem();
            }
            DB_TRY(list->Store());
        }
        const int64_t attachment = NewItemID(TItemType::itAttachment);
        DB_TRY(testsupport::exec(
            db(), QStringLiteral("insert into AttachmentEditView (idAttachment,idParent,"
                                 "LastChanged,FileName,Size) values(%1,%2,'2024-05-01','a.txt',1)")
                      .arg(attachment)
                      .arg(id)));

        // One child is loaded with its parent, the other is not.
        auto list = newList();
        list->Load(QStringLiteral("%1,%2").arg(id).arg(children[0]));
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->FindToDo(id)->ItemCount(), 1);
        list->FindToDo(id)->setCompletion(100);
        DB_TRY(list->Store());
        QCOMPARE(list->Count(), 3);
        const int64_t next = list->Get(2)->idItem();
        QVERIFY(next != id);

        for (int64_t child : children)
            QCOMPARE(db().ReadFieldAsInt64(
                         QStringLiteral("select idParent from ToDos where idToDo=%1").arg(child)),
                     next);
        QCOMPARE(
            db().ReadFieldAsInt64(
                QStringLiteral("select idParent from Attachments where idAttachment=%1").arg(attachment)),
            next);
    }

    // ---- lists ---------------------------------------------------------------------------

    // Every list is someone else's: the to-do gets a new list of its own.
    void defaultListMadeWhenAllReadOnly() {
        DB_TRY(testsupport::exec(
            db(), QStringLiteral("update ToDoListEditView set Name='_$subscription$_'||Name")));
        const int32_t made = DefaultToDoListID(FDB.get(), 0);
        QVERIFY(made != 0);
        QVERIFY(made != List1);
        TToDoListInfoList lists(FDB.get());
        lists.Load();
        QCOMPARE(lists.Count(), 2);
        QVERIFY(!lists.FindTree(made)->ReadOnly());
        QVERIFY(lists.FindTree(List1)->ReadOnly());

        // A to-do without list goes to that one.
        auto todos = std::make_unique<TToDoList>(FDB.get());
        TToDo* todo = todos->AddNew();
        todo->setTitle(QStringLiteral("Anywhere"));
        DB_TRY(todos->Store());
        QCOMPARE(db().ReadFieldAsInteger(
                     QStringLiteral("select idList from ToDos where idToDo=%1").arg(todo->idItem())),
                 made);
    }

    void listLoads_data() {
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("titles");
        QTest::newRow("list") << "list"
                              << "A,B,C,D";
        QTest::newRow("other list") << "other"
                                    << "E";
        QTest::newRow("account") << "account"
                                 << "A,B,C,D,E";
        QTest::newRow("floating and open") << "floating"
                                           << "A";
        QTest::newRow("repeating") << "repeat"
                                   << "C";
        QTest::newRow("following up") << "followup"
                                      << "D";
    }
    void listLoads() {
        QFETCH(QString, load);
        QFETCH(QString, titles);
        TToDoListInfoList lists(FDB.get());
        lists.Load();
        TTreeInfo* otherList = lists.AddNew();
        DB_TRY(lists.Store());
        {
            auto list = newList();
            auto add = [&](const char* title) {
                TToDo* todo = list->AddNew();
                todo->setTitle(QLatin1String(title));
                todo->setDueDate(may(25));
                return todo;
            };
            add("A")->setFloating(true);
            TToDo* b = add("B");
            b->setFloating(true);
            b->setCompletion(100);
            add("C")->RepeatInfo()->setStartDate(may(25));
            add("D")->setFollowUpID(777);
            add("E")->setidList(otherList->idTree());
            DB_TRY(list->Store());
            // Soft-deleted to-dos are not loaded by any of them.
            TToDo* gone = add("Z");
            gone->setFloating(true);
            gone->setFollowUpID(777);
            DB_TRY(list->Store());
            DB_TRY(testsupport::exec(db(), QStringLiteral("update ToDos set Status=1 where Title='Z'")));
        }
        auto list = newList();
        if (load == QLatin1String("list"))
            list->LoadList(List1);
        else if (load == QLatin1String("other"))
            list->LoadList(otherList->idTree());
        else if (load == QLatin1String("account"))
            list->LoadAccount(1);
        else if (load == QLatin1String("floating"))
            list->LoadFloating();
        else if (load == QLatin1String("repeat"))
            list->LoadRepeat();
        else
            list->LoadFollowUpFor(777);
        QStringList got;
        for (int i = 0; i < list->Count(); ++i)
            got << list->Get(i)->Title();
        got.sort();
        QCOMPARE(got.join(u','), titles);
    }

    // ---- store and stream ------------------------------------------------------------------

    void storeRoundTrip() {
        auto list = newList();
        const int index = list->Fields()->AddField(QStringLiteral("Notes"), 0);
        QVERIFY(index >= 0);
        int32_t idField = 0;
        for (int i = 0; i < list->Fields()->Count(); ++i)
            if (list->Fields()->Get(i)->Name() == QLatin1String("Notes"))
                idField = list->Fields()->Get(i)->idField();
        QVERIFY(idField != 0);
        TToDo* parent = list->AddNew();
        parent->setTitle(QStringLiteral("Move house"));
        TToDo* todo = list->AddNew();
        const QString longText = QString(1500, QChar(0x00e4)) + QStringLiteral(" end"); // 3004 bytes
        const QString longField = QString(700, QChar(0x00f6));                          // 1400 bytes
        todo->setTitle(QString(300, QChar(0x00fc)));                                    // 600 bytes
        todo->setText(longText);
        todo->setLocation(QStringLiteral("Attic"));
        todo->setPriority(2);
        todo->setCompletion(40);
        todo->setDueDate(may(24, 16));
        todo->setShowInSchedule(true);
        todo->setFloating(true);
        todo->setFollowUpID(4242);
        todo->setExpanded(false);
        todo->setidParent(parent->idItem());
        todo->SetField(index, longField);
        DB_TRY(list->Store());

        auto back = newList();
        back->LoadList(List1);
        QCOMPARE(back->Count(), 2);
        TToDo* got = back->FindToDo(todo->idItem());
        QVERIFY(got);
        QCOMPARE(got->Title(), QString(250, QChar(0x00fc)));
        QCOMPARE(got->Text(), longText);
        QCOMPARE(got->Location(), QStringLiteral("Attic"));
        QCOMPARE(got->Priority(), int8_t(2));
        QCOMPARE(got->Completion(), int8_t(40));
        QCOMPARE(got->DueDate(), may(24, 16));
        QVERIFY(got->ShowInSchedule());
        QVERIFY(got->Floating());
        QCOMPARE(got->FollowUpID(), int64_t(4242));
        QVERIFY(!got->Expanded());
        QCOMPARE(got->idParent(), parent->idItem());
        QCOMPARE(got->GetFieldByID(idField), longField);
        QVERIFY(back->FindToDo(parent->idItem())->Expanded());
        QCOMPARE(back->FindToDo(parent->idItem())->ItemCount(), 1);
        QCOMPARE(back->FindToDo(parent->idItem())->Get(0), got);
    }

    void assignees() {
        DB_TRY(testsupport::exec(db(),
                                 QStringLiteral("insert into ContactEditView (idContact,idAccount,Subject) "
                                                "values(1001,1,'Ann Smith')")));
        DB_TRY(testsupport::exec(db(),
                                 QStringLiteral("insert into ContactEditView (idContact,idAccount,Subject) "
                                                "values(1002,1,'Bob Jones')")));
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Plan the trip"));
        todo->setAssignees({QStringLiteral("1001"), QStringLiteral("1002")});
        DB_TRY(todo->Store());

        auto back = reload(todo->idItem());
        TToDo* got = back->Get(0);
        QVERIFY(!got->AssigneesLoaded());
        QCOMPARE(got->Assignees(), QStringList({QStringLiteral("1001"), QStringLiteral("1002")}));
        QCOMPARE(got->AssignedNames(), QStringLiteral("Ann Smith, Bob Jones"));
        QVERIFY(!got->Modified());

        TItemReferences refs;
        got->GetReferencesItemsID(refs, false);
        QVERIFY(refs.contains(TItemReference{QStringLiteral("1001"), 1}));
        QVERIFY(refs.contains(TItemReference{QStringLiteral("1002"), 1}));
        got->GetReferencesItemsID(refs, true);
        QVERIFY(!refs.contains(TItemReference{QStringLiteral("1001"), 1}));

        got->setAssignees({QStringLiteral("1002")});
        QVERIFY(got->Modified());
        DB_TRY(got->Store());
        QCOMPARE(count(QStringLiteral("select count(*) from Assignees where idTask=%1").arg(todo->idItem())),
                 1);
        QCOMPARE(reload(todo->idItem())->Get(0)->AssignedNames(), QStringLiteral("Bob Jones"));
    }

    // A stream read into a database that has the to-dos already gives
    // copies with new ids, children following their parent.
    void streamCopiesGetNewIds() {
        auto list = newList();
        TToDo* parent = list->AddNew();
        parent->setTitle(QStringLiteral("Parent"));
        parent->setDueDate(may(22));
        parent->Reminder()->setTime(may(21, 9));
        TToDo* child = list->AddNew();
        child->setTitle(QStringLiteral("Child"));
        child->setidParent(parent->idItem());
        TToDo* other = list->AddNew();
        other->setTitle(QStringLiteral("Other"));
        TToDo* orphan = list->AddNew();
        orphan->setTitle(QStringLiteral("Orphan"));
        orphan->setidParent(other->idItem());
        DB_TRY(list->Store());
        const int64_t parentId = parent->idItem();
        list->Delete(list->IndexOf(other)); // the orphan's parent is not in the stream

        TMemoryStream stream;
        list->StoreToStream(stream);
        stream.setPosition(0);
        auto copy = newList();
        copy->LoadFromStream(stream);
        QCOMPARE(copy->Count(), 3);
        QVERIFY(copy->Get(0)->idItem() != parentId);
        QCOMPARE(copy->Get(1)->Title(), QStringLiteral("Child"));
        QCOMPARE(copy->Get(1)->idParent(), copy->Get(0)->idItem());
        QCOMPARE(copy->Get(2)->idParent(), int64_t(0));
        DB_TRY(copy->Store());
        QCOMPARE(count(QStringLiteral("select count(*) from ToDos")), 7);
        // The copy's reminder is a row of its own; the original keeps its one.
        const QString reminders = QStringLiteral("select count(*) from Reminders where idTask=%1");
        QCOMPARE(count(reminders.arg(parentId)), 1);
        QCOMPARE(count(reminders.arg(copy->Get(0)->idItem())), 1);
    }

    void fullText() {
        auto list = newList();
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Dentist"));
        todo->setStartTime(may(21, 10));
        todo->setDueDate(may(21, 11));
        todo->setPriority(1);
        todo->setCompletion(30);
        todo->setText(QStringLiteral("Bring the card."));
        todo->Reminders()->AddNew()->setTime(may(20, 18));
        todo->Reminders()->AddNew()->setTime(may(21, 9));
        todo->Reminders()->AddNew()->setTime(may(21, 9, 30));
        const QString text = todo->FullText();
        QVERIFY2(text.startsWith(
                     QStringLiteral("Dentist\r\n\r\nStart: 21.05.2024 10:00\r\nDue: 21.05.2024 11:00\r\n")),
                 qPrintable(text));
        // A reminder on the day of the one before shows its time only.
        QVERIFY2(text.contains(QStringLiteral("Reminders: 20.05.2024 18:00, 21.05.2024 09:00, 09:30\r\n")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Completed: 30%\r\n")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\r\n\r\nBring the card.")), qPrintable(text));
    }

    // ---- repair -----------------------------------------------------------------------------

    void restoreToDos() {
        auto list = newList();
        TToDo* parent = list->AddNew();
        parent->setTitle(QStringLiteral("Gone"));
        TToDo* todo = list->AddNew();
        todo->setTitle(QStringLiteral("Back"));
        todo->setidParent(parent->idItem());
        todo->setCompletion(100);
        DB_TRY(list->Store());
        DB_TRY(testsupport::exec(
            db(), QStringLiteral("update ToDos set Status=1,idList=218103999 where idToDo in(%1,%2)")
                      .arg(parent->idItem())
                      .arg(todo->idItem())));

        DB_TRY(RestoreToDos(FDB.get(), QString::number(todo->idItem()), 0));
        auto back = reload(todo->idItem());
        QCOMPARE(back->Count(), 1);
        QCOMPARE(back->Get(0)->Completion(), int8_t(0));
        QCOMPARE(back->Get(0)->idList(), List1);
        QCOMPARE(back->Get(0)->idParent(), int64_t(0));
        QCOMPARE(count(QStringLiteral("select Status from ToDos where idToDo=%1").arg(parent->idItem())), 1);
    }
};

QTEST_GUILESS_MAIN(TestToDos)
#include "test_todos.moc"
