// The yearly calendar events of contact dates against a real throw-away
// database: where they lie, when they move, when they go, their titles and
// categories, and what a failed store leaves behind.

#include "database/tdb.h"
#include "database/tsql.h"
#include "dbfixture.h"
#include "languagefixture.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/contacts.h"
#include "model/repeatinfo.h"
#include "model/tasklist.h"
#include "platformsandbox.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testsupport::TPlatformSandbox;

namespace {

// 2025 has no 29 February.
TDateTime day2025(int month, int day) {
    // The tests' clock stands in May 2025, so every expected event start is built in that year;
    // the 29 February row expects day2025(2, 28) while its rule keeps day 29.
    return EncodeDate(2025, month, day);
}

// The series master of the contact's event for one field, as stored.
struct TStoredEvent {
    // Counts every series master found; the other fields are overwritten for each one, so they
    // describe a single event only when count is 1.
    int count = 0; // masters found
    int64_t id = 0;
    TDateTime start = 0, end = 0;
    QString title;
    int32_t category = 0;
    int32_t calendar = 0;
    bool allDay = false;
    TRepeatRule rule;
};

} // namespace

// Each test function gets a new database file from init and loses its connection in cleanup, while
// the sandbox and the fixed clock are made once for the whole case.
class TestDateEvents : public QObject {
    Q_OBJECT
    std::unique_ptr<TPlatformSandbox> FBox;
    std::unique_ptr<orpa::clock::TFixedClock> FClock;
    QTemporaryDir FDir;
    std::unique_ptr<TDB> FDB;
    // Raised by each init to name that test's database file, so no rows carry over from one test
    // to the next.
    int FRun = 0;

    TDB* db() { return FDB.get(); }
    // Returns the first column of the query's first row as an integer, used both for counts and
    // for single values such as a category's Color.
    int count(const QString& sql) { return FDB->ReadFieldAsInteger(sql); }

    // Loads every event linked to the contact and field, skips rows that are not series masters,
    // and copies the master's values; the rule is taken only after RepeatInfo()->Load() has read
    // it.
    TStoredEvent storedEvent(int64_t idContact, int32_t idField) {
        TStoredEvent found;
        TTaskList events(db());
        events.LoadForContactField(idContact, idField);
        for (int i = 0; i < events.Count(); ++i) {
            TTask* e = events.Get(i);
            if (!e->IsSeriesMaster()) continue;
            ++found.count;
            found.id = e->idItem();
            found.start = e->StartTime();
            found.end = e->EndTime();
            found.title = e->Title();
            found.category = e->Category()->idCategory();
            found.calendar = e->idCalendar();
            found.allDay = e->AllDay();
            e->RepeatInfo()->Load();
            found.rule = e->RepeatInfo()->Rule();
        }
        return found;
    }
    // A fresh contact list is built only to reach the field definitions; the name makes the
    // anniversary's expected title.
    QString fieldName(int32_t idField) {
        TContactList list(db(), false);
        return list.Fields()->FindField(idField)->Name();
    }
    // A contact "first last" stored with the given date values (field id, text).
    int64_t storeContact(TContactList& list, const QString& first, const QString& last,
                         const QList<QPair<int32_t, QString>>& dates) {
        // The contact joins whatever new contacts the list already holds, and Store writes all of
        // them, which the "two contacts" case relies on; the id is read after the store.
        TContact* c = list.AddNew();
        c->SetFieldByID(fidFirstName, first);
        c->SetFieldByID(fidLastName, last);
        for (const auto& [id, text] : dates)
            c->SetFieldByID(id, text);
        list.Store();
        return c->idItem();
    }
    // The stored contact, for one more change.
    TContact* reload(TContactList& list, int64_t id) {
        // The id text is the load filter; the returned contact belongs to the list, so the list
        // must outlive the pointer.
        list.Load(QString::number(id));
        return list.FindContact(id);
    }

private Q_SLOTS:
    void initTestCase() {
        FBox = std::make_unique<TPlatformSandbox>();
        // The birthday texts such as "29.02.1980" are written in this dd.MM.yyyy form.
        FBox->systemInfo->dateFormat = QStringLiteral("dd.MM.yyyy");
        QVERIFY(testsupport::loadEnglish(*FBox));
        FClock = std::make_unique<orpa::clock::TFixedClock>(EncodeDateTime(2025, 5, 20, 8, 0, 0));
    }
    void init() {
        // Reset before every test so each one starts at 20 May 2025, 8:00, whatever an earlier
        // test left.
        FClock->set(EncodeDateTime(2025, 5, 20, 8, 0, 0));
        const QString path = FDir.filePath(QStringLiteral("dates%1.orpa").arg(++FRun));
        DB_TRY(testsupport::createDatabase(path));
        DB_TRY(FDB = testsupport::connectDB(path));
        FDB->setUserID(1);
    }
    void cleanup() {
        // The observer set in birthdayEvent captures a local counter by reference, so it is
        // removed before that counter is gone and before another test runs statements.
        SetExecuteObserver({});
        FDB.reset();
    }
    void cleanupTestCase() {
        FClock.reset();
        FBox.reset();
    }

    // Each row stores Ann Lee's birthday, then does what the case says; the
    // birthday's event is then checked against the row.
    void birthdayEvent_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("birthday");
        QTest::addColumn<double>("start"); // 0: no event
        QTest::addColumn<int>("day");      // of the yearly rule
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("title");

        // 29.02.1980 has no day in 2025, so the event starts on 28 February, while the yearly rule
        // keeps day 29, month 2.
        QTest::newRow("29 February in a year without it")
            << "store"
            << "29.02.1980" << day2025(2, 28) << 29 << 2 << "Ann Lee. Birthday";
        // A day and month alone still give a yearly event on 3 July 2025.
        QTest::newRow("a date without a year") << "store"
                                               << "03.07" << day2025(7, 3) << 3 << 7 << "Ann Lee. Birthday";
        QTest::newRow("an unparsable date has no event") << "store"
                                                         << "soon" << 0.0 << 0 << 0 << "";
        // The birthday field's TaskCategory is set to -1 and stored; changing the date and storing
        // the contact again removes its event.
        QTest::newRow("TaskCategory -1 deletes the event at the next store")
            << "no category"
            << "03.07.1985" << 0.0 << 0 << 0 << "";
        // With birthday as the first field, moving the date to 12.09.1985 moves the same event to
        // 12 September 2025.
        QTest::newRow("a changed date at the first enabled position moves the event")
            << "first position"
            << "03.07.1985" << day2025(9, 12) << 12 << 9 << "Ann Lee. Birthday";
        // Clearing the date removes the event; entering 04.07.1985 makes a new one with a new id
        // on 4 July 2025.
        QTest::newRow("emptied and entered again: a new event")
            << "empty and again"
            << "03.07.1985" << day2025(7, 4) << 4 << 7 << "Ann Lee. Birthday";
        QTest::newRow("renaming rewrites the titles of every date event")
            << "rename"
            << "03.07.1985" << day2025(7, 3) << 3 << 7 << "Ann Smith. Birthday";
        QTest::newRow("a category that is gone becomes category 8")
            << "stale category"
            << "03.07.1985" << day2025(7, 3) << 3 << 7 << "Ann Lee. Birthday";
        QTest::newRow("two contacts in one list look the birthdays calendar up once")
            << "two contacts"
            << "03.07.1985" << day2025(7, 3) << 3 << 7 << "Ann Lee. Birthday";
    }
    // Each scenario leaves the contact's id in id, and before holds the event as first stored
    // where the scenario takes it; the shared checks below then compare the final birthday event
    // with the row.
    void birthdayEvent() {
        QFETCH(QString, scenario);
        QFETCH(QString, birthday);
        QFETCH(double, start);
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(QString, title);

        int lookups = 0;
        // Counts the statements that look up the birthdays calendar; only the "two contacts" case
        // checks the number.
        SetExecuteObserver([&lookups](const QString& text) {
            if (text.contains(QStringLiteral("from CalendarEditView where idAccount=1 and ReadOnly=1")))
                ++lookups;
        });
        // Category 8 must not exist in a fresh database, so the later check shows the store
        // created it.
        QVERIFY(count(QStringLiteral("select count(*) from Categories where idCategory=8")) == 0);

        int64_t id = 0;
        TStoredEvent before;
        if (scenario == u"store") {
            TContactList list(db(), false);
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
        } else if (scenario == u"no category") {
            TContactList list(db(), false);
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
            QCOMPARE(storedEvent(id, fidBirthday).count, 1);
            TContactList again(db(), false);
            // The field definition is changed and stored on its own before the contact is loaded
            // into the same list.
            again.Fields()->FindField(fidBirthday)->setTaskCategory(-1);
            DB_TRY(again.Fields()->Store());
            TContact* c = reload(again, id);
            c->SetFieldByID(fidBirthday, QStringLiteral("04.07.1985"));
            DB_TRY(again.Store());
        } else if (scenario == u"first position") {
            TContactList list(db(), false);
            TContactFieldList* fields = list.Fields();
            // Puts the birthday field at position 0, which the next line confirms.
            fields->Move(fields->IndexOfField(fidBirthday, true), 0);
            QCOMPARE(fields->Get(0)->idField(), fidBirthday);
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
            before = storedEvent(id, fidBirthday);
            TContact* c = list.FindContact(id);
            c->SetFieldByID(fidBirthday, QStringLiteral("12.09.1985"));
            // The changed date field is reported by its id as text.
            QCOMPARE(c->DateFieldChanged(), QStringList{QStringLiteral("15")});
            DB_TRY(list.Store());
        } else if (scenario == u"empty and again") {
            TContactList list(db(), false);
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
            before = storedEvent(id, fidBirthday);
            TContact* c = list.FindContact(id);
            c->SetFieldByID(fidBirthday, QString());
            DB_TRY(list.Store());
            // With the date cleared, neither a master nor any task row for the contact is left.
            QCOMPARE(storedEvent(id, fidBirthday).count, 0);
            QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idContact=%1").arg(id)), 0);
            c->SetFieldByID(fidBirthday, QStringLiteral("04.07.1985"));
            DB_TRY(list.Store());
        } else if (scenario == u"rename") {
            TContactList list(db(), false);
            DB_TRY(
                id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                  {{fidBirthday, birthday}, {fidAnniversary, QStringLiteral("21.06.2010")}}));
            before = storedEvent(id, fidBirthday);
            TContactList again(db(), false);
            reload(again, id)->SetFieldByID(fidLastName, QStringLiteral("Smith"));
            DB_TRY(again.Store());
            const TStoredEvent anniversary = storedEvent(id, fidAnniversary);
            QCOMPARE(anniversary.count, 1);
            QCOMPARE(anniversary.title, QStringLiteral("Ann Smith. ") + fieldName(fidAnniversary));
            // The anniversary is expected in category 9, whose stored colour is checked as well.
            QCOMPARE(anniversary.category, 9);
            QCOMPARE(count(QStringLiteral("select Color from Categories where idCategory=9")), 13029029);
        } else if (scenario == u"stale category") {
            TContactList list(db(), false);
            // Category 555 does not exist in the new database; the store falls back to 8 and
            // writes 8 back to the field's row, checked below.
            list.Fields()->FindField(fidBirthday)->setTaskCategory(555);
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
            QCOMPARE(count(QStringLiteral("select TaskCategory from ContactFields where idField=15")), 8);
        } else if (scenario == u"two contacts") {
            TContactList list(db(), false);
            // Bo is only added, not stored; the store inside storeContact writes Bo and Ann
            // together, and both birthdays get events from one calendar lookup.
            TContact* bo = list.AddNew();
            bo->SetFieldByID(fidFirstName, QStringLiteral("Bo"));
            bo->SetFieldByID(fidBirthday, QStringLiteral("01.01.1970"));
            DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"),
                                     {{fidBirthday, birthday}}));
            QCOMPARE(storedEvent(bo->idItem(), fidBirthday).count, 1);
            QCOMPARE(lookups, 1);
        }

        const TStoredEvent event = storedEvent(id, fidBirthday);
        // No event expected: there must be no master, and no task row linked to the contact at
        // all.
        if (start == 0) {
            QCOMPARE(event.count, 0);
            QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idContact=%1").arg(id)), 0);
            return;
        }
        QCOMPARE(event.count, 1);
        QCOMPARE(event.start, TDateTime(start));
        // All-day: the end is the next midnight, one whole day after the start.
        QCOMPARE(event.end, TDateTime(start + 1));
        QVERIFY(event.allDay);
        QCOMPARE(event.title, title);
        QVERIFY(IsBirthdaysCalendar(db(), event.calendar));
        // A yearly rule without end, whose day and month come from the entered date, not from the
        // shifted start.
        QCOMPARE(event.rule.RepeatType, TRepeatType::rtYearly1);
        QCOMPARE(event.rule.RepeatEndType, TRepeatEndType::retNoEnd);
        QCOMPARE(int(event.rule.Day), day);
        QCOMPARE(int(event.rule.Month), month);
        // Category 8 was made on first need, with its colour.
        QCOMPARE(event.category, 8);
        QCOMPARE(count(QStringLiteral("select Color from Categories where idCategory=8")), 15051605);
        // Moved or renamed, the event stays the same one; entered again it is new.
        if (before.count == 1) QCOMPARE(event.id == before.id, scenario != u"empty and again");
        // Its title links to the contact.
        TTaskList events(db());
        // Loads the event alone by id to read its HTML title, which must open with a link to the
        // contact made by MakeItemLink.
        events.Load(QString::number(event.id));
        QVERIFY(events.Get(0)->TitleHTML().startsWith(
            QStringLiteral("<a href=\"%1\">").arg(MakeItemLink(db(), TItemType::itContact, id, 0))));
    }

    // The contact's change and its event go together: when writing the
    // event fails, the contact's transaction is not committed.
    void failedEventLeavesNothing() {
        // The contact is first stored without dates, so this store writes no task row.
        TContactList list(db(), false);
        int64_t id = 0;
        DB_TRY(id = storeContact(list, QStringLiteral("Ann"), QStringLiteral("Lee"), {}));
        // Adds an exception and a before-insert trigger that refuses every row written to TASKS;
        // the set term lines let the trigger body contain a semicolon.
        DB_TRY(testsupport::exec(*db(),
                                 QStringLiteral("create exception E_NO_EVENTS 'events are refused';\n"
                                                "set term ^;\n"
                                                "create trigger TASKS_REFUSE for TASKS active before insert "
                                                "position 99 as begin exception E_NO_EVENTS; end^\n"
                                                "set term ;^")));
        TContactList again(db(), false);
        TContact* c = reload(again, id);
        c->SetFieldByID(fidLastName, QStringLiteral("Smith"));
        // Name and birthday change in one store; the birthday needs a new task row, which the
        // trigger refuses.
        c->SetFieldByID(fidBirthday, QStringLiteral("03.07.1985"));
        QVERIFY_THROWS_EXCEPTION(EORPAError, again.Store());
        // The store's transaction is not left open after the exception.
        QVERIFY(!db()->InTransaction(1));

        TContactList stored(db(), false);
        TContact* s = reload(stored, id);
        // Read back through a new list: the last name is still Lee and the birthday still empty,
        // so the name change was not committed either.
        QCOMPARE(s->GetFieldByID(fidLastName), QStringLiteral("Lee"));
        QCOMPARE(s->GetFieldByID(fidBirthday), QString());
        // No task or repeat row is left anywhere in the database.
        QCOMPARE(count(QStringLiteral("select count(*) from Tasks")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo")), 0);
    }
};

QTEST_GUILESS_MAIN(TestDateEvents)
#include "test_dateevents.moc"
