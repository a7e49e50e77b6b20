// Birthdays that arrive from Outlook in a sync: the contact's yearly event
// in the birthdays calendar follows, and the event reconciliation never
// takes the birthdays calendar for the synchronized one.

#include "database/tdb.h"
#include "database/tquery.h"
#include "dbfixture.h"
#include "kinds/contacts/contactkind.h"
#include "kinds/events/eventkind.h"
#include "model/calendar.h"
#include "model/contacts.h"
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

// Each test slot runs against a fresh sync fixture built in init and dropped in cleanup, so
// nothing carries over from one test to the next.
class TestDateEventsSync : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    // Borrowed from the fixture, so it is valid only between init and cleanup and must not outlive
    // fx.
    TDB* db = nullptr;
    // Passed to every run by run, so changes a run makes to it stay visible to the test
    // afterwards; init resets it because one test replaces idCalendar.
    TRunOptions options;

    TReconcileCounts run(TMakeKindPart make, TOutlookDefFolder kind) {
        return fx->runKind(make, kind, options);
    }
    // Creates a contact directly in the Outlook contacts folder with a message class, given name,
    // surname and birthday, saves it, and returns what GetLastIDStr reports for that folder.
    QString addOutlookContact(const QString& first, const QString& last, TDateTime birthday) {
        QString key;
        TMAPIPtr<IMAPIFolder> folder = fx->openFolder(TOutlookDefFolder::olFolderContacts, key);
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder.get());
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Contact"));
        props.SetProp(PR_GIVEN_NAME_W, first);
        props.SetProp(PR_SURNAME_W, last);
        props.SetDateTimeProp(PR_BIRTHDAY, birthday);
        props.Save();
        return GetLastIDStr(folder.get());
    }
    // Scans account 1's contacts in order and returns the id of the first one whose last name
    // matches; 0 means none was found, which the callers reject with QVERIFY.
    int64_t contactID(const QString& last) {
        TContactList list(db, false);
        list.LoadAccount(1);
        for (int i = 0; i < list.Count(); ++i)
            if (list.Get(i)->GetFieldByID(fidLastName) == last) return list.Get(i)->idItem();
        return 0;
    }
    // id, start, calendar and change time of every row of the contact's events.
    QStringList eventRows(int64_t idContact) {
        QStringList rows;
        // Ordering by StartTime keeps the rows comparable between calls; LastChanged is included
        // so a rewrite that keeps the same values still shows up as a difference.
        TQuery sql = db->ExecReadSQL(
            QStringLiteral(
                "select idTask,StartTime,Calendar,LastChanged,idParent from Tasks where idContact=%1 "
                "order by StartTime")
                .arg(idContact));
        while (!sql->Eof()) {
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(sql->Fields(0).asInt64())
                        .arg(FormatDateTime(QStringLiteral("yyyy-MM-dd"), sql->Fields(1).asDateTime()))
                        .arg(sql->Fields(2).asInteger())
                        .arg(FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"),
                                            sql->Fields(3).asDateTime()))
                        .arg(sql->Fields(4).asInt64());
            sql->Next();
        }
        return rows;
    }

private Q_SLOTS:
    void init() {
        // DB_TRY wraps the construction so a database failure while building the fixture is
        // reported by the test.
        DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>());
        db = fx->db.get();
        options = TRunOptions();
    }
    void cleanup() { fx.reset(); }

    void outlookBirthdayMakesItsEvent() {
        addOutlookContact(QStringLiteral("Ann"), QStringLiteral("Lee"), EncodeDate(1990, 3, 14));
        TReconcileCounts counts;
        // The first contact sync must import the Outlook contact into ORPA as exactly one new
        // item.
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(counts.CreatedInORPA, 1);
        const int64_t id = contactID(QStringLiteral("Lee"));
        QVERIFY(id != 0);

        TTaskList events(db);
        events.LoadForContactField(id, fidBirthday);
        QVERIFY(events.Count() >= 1);
        // Taken as the series master, and then checked as one, because the list can also hold more
        // rows than the master.
        TTask* master = events.Get(0);
        QVERIFY(master->IsSeriesMaster());
        // The yearly event starts in the current year, not the birth year: a 1990 birthday on 14
        // March gives an event on 14 March of the year of Today(), all day.
        QCOMPARE(master->StartTime(), EncodeDate(YearOf(Today()), 3, 14));
        QVERIFY(master->AllDay());
        const int32_t birthdays = master->idCalendar();
        QVERIFY(IsBirthdaysCalendar(db, birthdays));
        // The event goes to the birthdays calendar, not to account 1's default calendar.
        QVERIFY(birthdays != DefaultCalendarID(db, 1));

        // A second sync finds nothing to do and leaves the event as it is.
        const QStringList before = eventRows(id);
        fx->later();
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        // With nothing changed on either side, the second run must count no writes at all, and the
        // event rows, including LastChanged, must match exactly.
        QCOMPARE(writes(counts), NoWrites);
        QCOMPARE(eventRows(id), before);

        // Chosen as the calendar to synchronize, the birthdays calendar is
        // passed over: its events stay out of Outlook.
        options.idCalendar = birthdays;
        DB_TRY(counts = run(&MakeEventKind, TOutlookDefFolder::olFolderCalendar));
        QCOMPARE(counts.CreatedInOutlook, 0);
        // The run replaced the requested calendar, which shows that the birthdays calendar was
        // refused as the sync target.
        QVERIFY(options.idCalendar != birthdays);
        QCOMPARE(eventRows(id), before);
    }

    // A birthday changed in Outlook moves the event; the event stays the same one.
    void outlookBirthdayChangeMovesTheEvent() {
        addOutlookContact(QStringLiteral("Bo"), QStringLiteral("Berg"), EncodeDate(1985, 7, 3));
        DB_TRY(run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        const int64_t id = contactID(QStringLiteral("Berg"));
        TTaskList first(db);
        first.LoadForContactField(id, fidBirthday);
        QVERIFY(first.Count() >= 1);
        // Kept so the test can check later that the change updated this same event instead of
        // replacing it.
        const int64_t eventID = first.Get(0)->idItem();

        fx->later();
        {
            QString key;
            TMAPIPtr<IMAPIFolder> folder = fx->openFolder(TOutlookDefFolder::olFolderContacts, key);
            TOutlItemInfoList items;
            // Exactly one contact item is expected in the folder, the one created above.
            items.LoadFromFolder(fx->store.get(), folder.get(), {TOutlookItemType::itContact});
            QCOMPARE(items.Count(), 1);
            const TOutlItemInfo& info = *items.Get(0);
            TMAPIPtr<IMessage> message;
            ULONG type = 0;
            CheckMAPIError(fx->store->MsgStore()->OpenEntry(info.ItemID().cb(), info.ItemID().entryID(),
                                                            &IID_IMessage, MAPI_BEST_ACCESS, &type,
                                                            message.putAs<IUnknown>()),
                           fx->store->MsgStore());
            TMAPIProps props(message.get());
            props.SetDateTimeProp(PR_BIRTHDAY, EncodeDate(1985, 8, 9));
            props.Save();
            // Marks the Outlook item as changed at Now(), so that the next contact run treats the
            // new birthday as an Outlook edit.
            fx->touch(info.ItemIDStr(), Now());
        }
        fx->later();
        TReconcileCounts counts;
        DB_TRY(counts = run(&MakeContactKind, TOutlookDefFolder::olFolderContacts));
        QCOMPARE(counts.UpdatedInORPA, 1);

        TTaskList moved(db);
        moved.LoadForContactField(id, fidBirthday);
        QVERIFY(moved.Count() >= 1);
        // The same event id with the new month and day means that the event was moved in place and
        // not deleted and created again.
        QCOMPARE(moved.Get(0)->idItem(), eventID);
        QCOMPARE(moved.Get(0)->StartTime(), EncodeDate(YearOf(Today()), 8, 9));
    }
};

// Builds a main that runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestDateEventsSync)
#include "test_dateevents_sync.moc"
