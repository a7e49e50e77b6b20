// Dates under the locale the program runs in. The system locale is fixed
// per process, so each locale is its own ctest (tests/kinds/contacts/
// CMakeLists.txt); ORPA_SHORT_DATE names the short date format that locale
// must give, so a row whose locale did not take fails instead of testing
// nothing. The program takes its short date format from the system at
// start, as here; birthdays, anniversaries, due dates and event times must
// cross both ways whatever that format looks like (a month name, a
// two-digit year, the year first).

#include "database/tdb.h"
#include "dbfixture.h"
#include "kinds/contacts/contactkind.h"
#include "kinds/events/eventkind.h"
#include "kinds/todos/todokind.h"
#include "languagefixture.h"
#include "model/contacts.h"
#include "model/tasklist.h"
#include "model/todo.h"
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

#include <QLocale>
#include <QtTest>
#include <memory>

using testsupport::NoWrites;
using testsupport::writes;

namespace {

constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database
constexpr int32_t List1 = 218103809;     // the to-do list of a new database

QString day(TDateTime value) {
    return FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm"), value);
}

// The yearly event's day: this year's, or the day before where this year
// lacks it (29 February).
TDateTime thisYears(TDateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    TDateTime result = 0;
    if (!TryEncodeDate(YearOf(Today()), m, d, result)) result = EncodeDate(YearOf(Today()), m, d - 1);
    return result;
}

} // namespace

class TestLocaleDates : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    TDB* db = nullptr;

    TReconcileCounts run(TMakeKindPart make, TOutlookDefFolder kind) {
        TRunOptions options;
        options.idCalendar = Calendar1;
        options.idList = List1;
        return fx->runKind(make, kind, options);
    }

    // The one item of the folder, and its entry id.
    TMAPIPtr<IMessage> item(TOutlookDefFolder kind, QString& idHex) {
        return fx->onlyItem(
            kind, {TOutlookItemType::itContact, TOutlookItemType::itAppointment, TOutlookItemType::itTask},
            idHex);
    }
    // Two time values of the folder's one item as it holds them (UTC).
    QStringList outlookTimes(TOutlookDefFolder kind, ULONG tag1, ULONG tag2) {
        QString id;
        TMAPIPtr<IMessage> message = item(kind, id);
        if (!message) return {};
        const TItemProps values(message.get(), {tag1, tag2});
        return {day(PropToUTC(values[0])), day(PropToUTC(values[1]))};
    }
    // An edit in Outlook of the item's subject alone.
    void editInOutlook(TOutlookDefFolder kind) {
        QString id;
        TMAPIPtr<IMessage> message = item(kind, id);
        QVERIFY(message);
        TMAPIProps props(message.get());
        props.SetProp(PR_SUBJECT_W, QStringLiteral("Edited in Outlook"));
        props.Save();
        fx->touch(id, Now());
    }
    TContact* onlyContact(TContactList& list) {
        list.LoadAccount(1);
        return list.Count() == 1 ? list.Get(0) : nullptr;
    }
    QStringList eventDays(int64_t idContact, int32_t idField) {
        TTaskList events(db);
        events.LoadForContactField(idContact, idField);
        QStringList days;
        for (int i = 0; i < events.Count(); ++i)
            if (events.Get(i)->IsSeriesMaster()) days << day(events.Get(i)->StartTime());
        return days;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString expected = QString::fromLocal8Bit(qgetenv("ORPA_SHORT_DATE"));
        QVERIFY2(!expected.isEmpty(), "ORPA_SHORT_DATE names the short date format of the row's locale");
        QCOMPARE(QLocale::system().dateFormat(QLocale::ShortFormat), expected);
    }
    void init() {
        DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>());
        db = fx->db.get();
        // The system's own short date format, as the program starts with it.
        fx->env->sandbox.systemInfo->dateFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
        QVERIFY(testsupport::loadEnglish(fx->env->sandbox));
    }
    void cleanup() { fx.reset(); }

    void contactDates_data() {
        QTest::addColumn<TDateTime>("birthday");
        QTest::addColumn<TDateTime>("anniversary");
        QTest::newRow("1940") << EncodeDate(1940, 1, 9) << EncodeDate(1940, 12, 31);
        QTest::newRow("1980, 29 February") << EncodeDate(1980, 2, 29) << EncodeDate(1980, 10, 2);
        QTest::newRow("2030") << EncodeDate(2030, 11, 3) << EncodeDate(2030, 2, 28);
    }

    // From Outlook: both dates arrive with their yearly events, and go back
    // unchanged when ORPA writes the contact.
    void contactDates() {
        QFETCH(TDateTime, birthday);
        QFETCH(TDateTime, anniversary);
        {
            QString key;
            TMAPIPtr<IMAPIFolder> folder = fx->openFolder(TOutlookDefFolder::olFolderContacts, key);
            TMAPIPtr<IMessage> message;
            CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder.get());
            TMAPIProps props(message.get());
            props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Contact"));
            props.SetProp(PR_SURNAME_W, QStringLiteral("Lee"));
            props.SetDateTimeProp(PR_BIRTHDAY, birthday);
            props.SetDateTimeProp(PR_WEDDING_ANNIVERSARY, anniversary);
            props.Save();
        }
        const QStringList inOutlook{day(birthday), day(anniversary)};
        TReconcileCounts counts;
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(counts.CreatedInORPA, 1);
        int64_t id = 0;
        {
            TContactList list(db, false);
            TContact* contact = nullptr;
            DB_TRY(contact = onlyContact(list));
            QVERIFY(contact);
            id = contact->idItem();
            QCOMPARE(day(contact->GetDateByID(fidBirthday)), day(birthday));
            QCOMPARE(day(contact->GetDateByID(fidAnniversary)), day(anniversary));
        }
        QCOMPARE(eventDays(id, fidBirthday), QStringList{day(thisYears(birthday))});
        QCOMPARE(eventDays(id, fidAnniversary), QStringList{day(thisYears(anniversary))});

        // Changed in ORPA, written to Outlook: the dates stay.
        fx->later();
        {
            TContactList list(db, false);
            TContact* contact = nullptr;
            DB_TRY(contact = onlyContact(list));
            QVERIFY(contact);
            contact->SetFieldByID(fidCompany, QStringLiteral("Acme"));
            DB_TRY(list.Store());
        }
        fx->later();
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(counts.UpdatedInOutlook, 1);
        QCOMPARE(outlookTimes(TOutlookDefFolder::olFolderContacts, PR_BIRTHDAY, PR_WEDDING_ANNIVERSARY),
                 inOutlook);
        fx->later();
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(writes(counts), NoWrites);
        QCOMPARE(eventDays(id, fidBirthday), QStringList{day(thisYears(birthday))});
    }

    void orpaBirthday_data() { contactDates_data(); }

    // From ORPA: a birthday stored in ORPA (loaded from the database, as a
    // run finds it) reaches Outlook.
    void orpaBirthday() {
        QFETCH(TDateTime, birthday);
        QFETCH(TDateTime, anniversary);
        {
            TContactList list(db, false);
            list.LoadAccount(1);
            TContact* contact = list.AddNew();
            contact->SetFieldByID(fidLastName, QStringLiteral("Berg"));
            contact->SetDateByID(fidBirthday, birthday);
            contact->SetDateByID(fidAnniversary, anniversary);
            DB_TRY(list.Store());
        }
        TReconcileCounts counts;
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(counts.CreatedInOutlook, 1);
        QCOMPARE(outlookTimes(TOutlookDefFolder::olFolderContacts, PR_BIRTHDAY, PR_WEDDING_ANNIVERSARY),
                 (QStringList{day(birthday), day(anniversary)}));
        TContactList list(db, false);
        TContact* contact = nullptr;
        DB_TRY(contact = onlyContact(list));
        QVERIFY(contact);
        QCOMPARE(day(contact->GetDateByID(fidBirthday)), day(birthday));
    }

    // A to-do's dates and an event's times, both ways.
    void toDoAndEvent() {
        const TDateTime start = EncodeDate(1980, 2, 29), due = EncodeDate(2030, 11, 3);
        const TDateTime from = EncodeDateTime(1940, 6, 1, 9, 30, 0),
                        to = EncodeDateTime(1940, 6, 1, 11, 0, 0);
        {
            TToDoList todos(db);
            todos.setDefaultidList(List1);
            TToDo* todo = todos.AddNew();
            todo->setTitle(QStringLiteral("File taxes"));
            todo->setStartTime(start);
            todo->setDueDate(due);
            DB_TRY(todos.Store());
            TTaskList events(db);
            events.setDefaultidCalendar(Calendar1);
            TTask* event = events.AddNew();
            event->setTitle(QStringLiteral("Meeting"));
            event->setStartTime(from);
            event->setEndTime(to);
            DB_TRY(event->Store());
        }
        TReconcileCounts counts;
        DB_TRY(counts = run(&MakeToDoKind, TOutlookDefFolder::olFolderTasks));
        QCOMPARE(counts.CreatedInOutlook, 1);
        DB_TRY(counts = run(&MakeEventKind, TOutlookDefFolder::olFolderCalendar));
        QCOMPARE(counts.CreatedInOutlook, 1);
        QCOMPARE(outlookTimes(TOutlookDefFolder::olFolderTasks,
                              fx->store->GetPropertyID(TNamedProperty::npTaskStartDate),
                              fx->store->GetPropertyID(TNamedProperty::npTaskDueDate)),
                 (QStringList{day(start), day(due)}));
        QCOMPARE(outlookTimes(TOutlookDefFolder::olFolderCalendar,
                              fx->store->GetPropertyID(TNamedProperty::npAppointmentStart),
                              fx->store->GetPropertyID(TNamedProperty::npAppointmentEnd)),
                 (QStringList{day(LocalToUTC(from)), day(LocalToUTC(to))}));

        fx->later();
        editInOutlook(TOutlookDefFolder::olFolderTasks);
        editInOutlook(TOutlookDefFolder::olFolderCalendar);
        fx->later();
        DB_TRY(counts = run(&MakeToDoKind, TOutlookDefFolder::olFolderTasks));
        QCOMPARE(counts.UpdatedInORPA, 1);
        DB_TRY(counts = run(&MakeEventKind, TOutlookDefFolder::olFolderCalendar));
        QCOMPARE(counts.UpdatedInORPA, 1);

        TToDoList todos(db);
        DB_TRY(todos.LoadList(List1));
        QCOMPARE(todos.Count(), 1);
        QCOMPARE(day(todos.Get(0)->StartTime()), day(start));
        QCOMPARE(day(todos.Get(0)->DueDate()), day(due));
        TTaskList events(db);
        DB_TRY(events.LoadCalendar(Calendar1));
        QCOMPARE(events.Count(), 1);
        QCOMPARE(day(events.Get(0)->StartTime()), day(from));
        QCOMPARE(day(events.Get(0)->EndTime()), day(to));
    }
};

QTEST_GUILESS_MAIN(TestLocaleDates)
#include "test_localedates.moc"
