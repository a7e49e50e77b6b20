// Contact reconciliation end to end: a real ORPA database (embedded Firebird)
// on one side, a store file through the provider library on the other.

#include "database/tdb.h"
#include "dbfixture.h"
#include "model/contacts.h"
#include "model/syncinfo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "reconcilefixture.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "storefixture.h"
#include "sync/reconcile.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QtTest>
#include <memory>

using testsupport::NoWrites;
using testsupport::sameTimes;
using testsupport::writes;

namespace {

// A contact as the tests write it: "First Last/Company".
struct TPerson {
    // The three parts of a contact that the tests set and compare; every other field is left as
    // the program sets it.
    QString First, Last, Company;
    // Splits at the first slash into names and company, then at the first space into first and the
    // rest. For example, "Ann Lee/Acme" gives First "Ann", Last "Lee" and Company "Acme". Without
    // a slash the company is empty.
    static TPerson parse(const QString& text) {
        const QString names = text.section(u'/', 0, 0);
        return {names.section(u' ', 0, 0), names.section(u' ', 1), text.section(u'/', 1)};
    }
    // Rebuilds the parse format, so a parsed text such as "Bob Stone/Stone Ltd" comes back
    // unchanged and can be compared as a string.
    QString text() const { return First + u' ' + Last + u'/' + Company; }
};

// Takes the list by value and returns it sorted, so contact lists from either side compare equal
// whatever order they were loaded in.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Same as sorted, for times, used where the order of pairing rows from the database is not fixed.
QList<TDateTime> sortedTimes(QList<TDateTime> times) {
    std::sort(times.begin(), times.end());
    return times;
}

// One run's lists, kept for as long as its conflict records point into them.
struct TRunLists {
    TContactList Contacts;
    TContactList Groups;
    TSyncItemsList Conflicts;
    // Both lists are loaded for account 1 before the run, like the lists run() would otherwise
    // make for itself. Keeping them in a caller-owned object lets a test inspect Conflicts and the
    // lists after the run returns.
    explicit TRunLists(TDB* db) : Contacts(db, false), Groups(db, true) {
        Contacts.LoadAccount(1);
        Groups.LoadAccount(1);
    }
};

} // namespace

// Each test function, and each data row, gets a fresh fixture from init() and loses it in
// cleanup(). The raw pointers below are borrowed from that fixture and are only valid between the
// two.
class TestReconcile : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    // The fixture's parts, for short.
    orpa::clock::TFixedClock* clock = nullptr;
    // Owned by the fixture; every ORPA helper builds its own contact list over it.
    TDB* db = nullptr;
    TMsgStore* store = nullptr;
    // The Contacts folder of the fixture's store; its ID string in folderID selects the pairing
    // rows in rowTimes().
    TMAPIPtr<IMAPIFolder> folder;
    QString folderID;
    // The fixture's starting clock time; pairing rows written by the first run carry it, and later
    // times are built as offsets from it.
    TDateTime start = 0;
    bool conflictReplace = false; // what the run's options say

    // --- the ORPA side ------------------------------------------------------

    void addORPA(const QString& person) {
        // A list that is not loaded: AddNew gives a blank contact, and Store persists it.
        TContactList list(db, false);
        TContact* c = list.AddNew();
        const TPerson p = TPerson::parse(person);
        c->SetFieldByID(fidFirstName, p.First);
        c->SetFieldByID(fidLastName, p.Last);
        c->SetFieldByID(fidCompany, p.Company);
        list.Store();
    }
    QStringList orpaContacts() {
        // Reads back all contacts of account 1 from the database, so changes made by a run through
        // other lists are seen.
        TContactList list(db, false);
        list.LoadAccount(1);
        QStringList result;
        for (int i = 0; i < list.Count(); ++i) {
            TContact* c = list.Get(i);
            result << TPerson{c->GetFieldByID(fidFirstName), c->GetFieldByID(fidLastName),
                              c->GetFieldByID(fidCompany)}
                          .text();
        }
        return sorted(result);
    }
    // Changes the company of the contact with that last name, at the clock's time.
    void changeORPA(const QString& last, const QString& company) {
        // Changes every contact with that last name, not just the first, then stores once; with no
        // match, nothing is changed before Store.
        TContactList list(db, false);
        list.LoadAccount(1);
        for (int i = 0; i < list.Count(); ++i)
            if (list.Get(i)->GetFieldByID(fidLastName) == last)
                list.Get(i)->SetFieldByID(fidCompany, company);
        list.Store();
    }
    void deleteORPA(const QString& last) {
        // Walks from the end, so that if a deletion removes its entry from the list, the indices
        // still to visit do not shift.
        TContactList list(db, false);
        list.LoadAccount(1);
        for (int i = list.Count() - 1; i >= 0; --i)
            if (list.Get(i)->GetFieldByID(fidLastName) == last) list.DeleteItem(list.Get(i), true);
    }
    // In load order, not sorted; callers compare it only with another call made the same way.
    QList<TDateTime> orpaTimes() {
        TContactList list(db, false);
        list.LoadAccount(1);
        QList<TDateTime> times;
        for (int i = 0; i < list.Count(); ++i)
            times << list.Get(i)->LastChanged();
        return times;
    }
    // First match only; -1 stands for no contact with that last name.
    TDateTime orpaTime(const QString& last) {
        TContactList list(db, false);
        list.LoadAccount(1);
        for (int i = 0; i < list.Count(); ++i)
            if (list.Get(i)->GetFieldByID(fidLastName) == last) return list.Get(i)->LastChanged();
        return -1;
    }

    // --- the Outlook side ---------------------------------------------------

    QString addOutlook(const QString& person) {
        TMAPIPtr<IMessage> message;
        // A new message in the contacts folder; nothing exists in the store until props.Save().
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder.get());
        const TPerson p = TPerson::parse(person);
        TMAPIProps props(message.get());
        // The message class makes the item a contact, so outlookItems(), which filters on
        // itContact, finds it.
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Contact"));
        props.SetProp(PR_GIVEN_NAME_W, p.First);
        props.SetProp(PR_SURNAME_W, p.Last);
        props.SetProp(PR_COMPANY_NAME_W, p.Company);
        props.Save();
        // The caller uses this string as the ID of the item just saved, for example to dump its
        // properties by ID.
        return GetLastIDStr(folder.get());
    }
    // Opens through the store by entry ID. Flags 0 gives MAPI's default read-only open;
    // changeOutlook passes MAPI_BEST_ACCESS to be able to write.
    TMAPIPtr<IMessage> openOutlook(const TOutlItemInfo& item, ULONG flags = 0) {
        TMAPIPtr<IMessage> message;
        ULONG type = 0;
        // OpenEntry also reports the object type in type, which is not checked here.
        CheckMAPIError(store->MsgStore()->OpenEntry(item.ItemID().cb(), item.ItemID().entryID(),
                                                    &IID_IMessage, flags, &type, message.putAs<IUnknown>()),
                       store->MsgStore());
        return message;
    }
    TPerson readOutlook(const TOutlItemInfo& item) {
        TMAPIPtr<IMessage> message = openOutlook(item);
        SizedSPropTagArray<3> tags;
        tags.aulPropTag[0] = PR_GIVEN_NAME_W;
        tags.aulPropTag[1] = PR_SURNAME_W;
        tags.aulPropTag[2] = PR_COMPANY_NAME_W;
        ULONG count = 0;
        TMAPIBuffer<SPropValue> values;
        CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message.get());
        // values holds the properties in tag order: given name, surname, company.
        return {PropToStr(values.get()[0]), PropToStr(values.get()[1]), PropToStr(values.get()[2])};
    }
    std::unique_ptr<TOutlItemInfoList> outlookItems() {
        auto items = std::make_unique<TOutlItemInfoList>();
        // Loads only contact items of the folder, as the reconciliation sees them.
        items->LoadFromFolder(store, folder.get(), {TOutlookItemType::itContact});
        return items;
    }
    QStringList outlookContacts() {
        auto items = outlookItems();
        QStringList result;
        for (int i = 0; i < items->Count(); ++i)
            result << readOutlook(*items->Get(i)).text();
        return sorted(result);
    }
    QList<TDateTime> outlookTimes() {
        auto items = outlookItems();
        QList<TDateTime> times;
        for (int i = 0; i < items->Count(); ++i)
            times << items->Get(i)->LastModificationTime();
        return times;
    }
    int outlookIndex(TOutlItemInfoList& items, const QString& last) {
        for (int i = 0; i < items.Count(); ++i)
            if (readOutlook(*items.Get(i)).Last == last) return i;
        return -1;
    }
    // Changes the company and places the item's modification time.
    void changeOutlook(const QString& last, const QString& company, TDateTime when) {
        auto items = outlookItems();
        const int i = outlookIndex(*items, last);
        // On failure QVERIFY records it and returns from this helper, so nothing below runs with a
        // bad index.
        QVERIFY(i >= 0);
        {
            // The block closes the message after saving, before the modification time is placed.
            TMAPIPtr<IMessage> message = openOutlook(*items->Get(i), MAPI_BEST_ACCESS);
            TMAPIProps props(message.get());
            props.SetProp(PR_COMPANY_NAME_W, company);
            props.Save();
        }
        // Done after the save, so the time the test chooses replaces whatever time the save gave
        // the item.
        fx->touch(items->Get(i)->ItemIDStr(), when);
    }
    TDateTime outlookTime(const QString& last) {
        auto items = outlookItems();
        const int i = outlookIndex(*items, last);
        // -1 when no item has that surname, like orpaTime.
        return i < 0 ? -1 : items->Get(i)->LastModificationTime();
    }

    // --- pairing rows and runs ----------------------------------------------

    QList<TDateTime> rowTimes() {
        // The pairing rows for this folder only; their LastChanged is what a run compares both
        // sides' times against.
        TOutlSyncInfoList rows(db);
        rows.Load(folderID);
        QList<TDateTime> times;
        for (int i = 0; i < rows.Count(); ++i)
            times << rows.Get(i)->LastChanged();
        return times;
    }

    TReconcileContext context(TSyncItemsList* conflicts, int direction, bool allowDelete) {
        // conflictReplace is the test's own field, so a test picks the run's option here and not
        // through the settings.
        return fx->context(folder.get(), folderID, conflicts, direction, allowDelete, conflictReplace);
    }
    // In the tests, direction 0 runs both ways and 1 runs to Outlook only. Without caller lists,
    // the run's lists die on return and take any conflict records with them.
    TReconcileCounts run(int direction = 0, bool allowDelete = true, TRunLists* lists = nullptr) {
        std::unique_ptr<TRunLists> own;
        if (!lists) {
            own = std::make_unique<TRunLists>(db);
            lists = own.get();
        }
        TReconcileCounts counts;
        // ReconcileContacts fills counts in place; the counts are returned by value.
        ReconcileContacts(context(&lists->Conflicts, direction, allowDelete), lists->Contacts, lists->Groups,
                          counts);
        return counts;
    }
    // Time passes between runs; the real clock Outlook stamps its writes with
    // stays well behind the program's clock.
    void later(double seconds = 60) { fx->later(seconds); }

    // Every run after the first finds nothing to do.
    void verifyQuietRun(int direction, bool allowDelete) {
        // Snapshots of both sides and of the rows, taken before the clock moves, so any write by
        // the next run shows as a difference.
        const QStringList orpa = orpaContacts();
        const QStringList outlook = outlookContacts();
        const QList<TDateTime> orpaBefore = orpaTimes();
        const QList<TDateTime> outlookBefore = outlookTimes();
        const QList<TDateTime> rowsBefore = rowTimes();
        // Moves the clock a minute, so a run that wrongly rewrote something would give it a new
        // time.
        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(direction, allowDelete));
        QCOMPARE(writes(counts), NoWrites);
        QCOMPARE(counts.ConflictsFound, 0);
        QCOMPARE(orpaContacts(), orpa);
        QCOMPARE(outlookContacts(), outlook);
        QCOMPARE(orpaTimes(), orpaBefore);
        QCOMPARE(outlookTimes(), outlookBefore);
        // Equal times mean the rows were not rewritten either.
        QCOMPARE(rowTimes(), rowsBefore);
    }

    // Ann (and whoever is in ORPA already) paired by a first run at `start`;
    // the clock is a minute later afterwards.
    void pairedAnn() {
        // With other ORPA contacts already present, as in applyConflicts, the first run pairs all
        // of them, so the counts are compared with the full ORPA size.
        addORPA(QStringLiteral("Ann Lee/Acme"));
        TReconcileCounts counts;
        DB_TRY(counts = run());
        QCOMPARE(counts.CreatedInOutlook, orpaContacts().size());
        const QList<TDateTime> rows = rowTimes();
        QCOMPARE(rows.size(), orpaContacts().size());
        // Every row gets the clock's time at the run, which is start.
        QVERIFY(sameTimes(rows, QList<TDateTime>(rows.size(), start)));
        // Afterwards the clock reads start plus one minute; tests that set the clock put it back
        // there.
        later();
    }

private Q_SLOTS:
    void init() {
        // DB_TRY wraps fixture creation, which opens the database and the store.
        DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>());
        clock = fx->clock.get();
        db = fx->db.get();
        store = fx->store.get();
        start = fx->start;
        // Reset per test because conflicts() changes it.
        conflictReplace = false;
        const TOutlookDefFolder contacts = TOutlookDefFolder::olFolderContacts;
        // openFolder also fills folderID.
        DB_TRY(folder = fx->openFolder(contacts, folderID));
    }
    void cleanup() {
        // Drops the folder interface before the fixture, which owns the store it came from, is
        // destroyed.
        folder = {};
        fx.reset();
    }

    // Outlook's time counts as changed only more than 10 seconds after the
    // row's; the ORPA time as soon as it is later.
    // An item a run deletes in Outlook goes to Deleted Items whole, whichever
    // rule deletes it; only a store without that folder loses it, and says so.
    void outlookDeletionsAreRecoverable_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("recoverable");
        // Ann is paired, deleted in ORPA, then deleted in Outlook by a two-way run.
        QTest::newRow("deleted in ORPA, two ways") << "orpa deleted" << true;
        // Bob exists only in Outlook and is unmatched in a run to Outlook.
        QTest::newRow("unmatched in a run to Outlook") << "one way" << true;
        // Same steps as the first row, after the Deleted Items folder is removed.
        QTest::newRow("store without Deleted Items") << "no bin" << false;
    }
    void outlookDeletionsAreRecoverable() {
        QFETCH(QString, how);
        QFETCH(bool, recoverable);
        QString victim;
        if (how == "one way") {
            victim = addOutlook(QStringLiteral("Bob Stone/Stone Ltd"));
        } else {
            pairedAnn();
            // After pairedAnn, Ann's item is the only contact in the folder.
            victim = outlookItems()->Get(0)->ItemIDStr();
        }
        // What the item holds: every property, named ones included, but the
        // folder it is in.
        auto properties = [&](const QString& id) {
            QStringList lines = fx->env->localmapi({QStringLiteral("dump"), fx->pst, id}).split(u'\n');
            lines.removeIf(
                [](const QString& line) { return line.startsWith(QStringLiteral("0x0E090102\t")); });
            return lines;
        };
        const QStringList before = properties(victim);
        // More than five lines means the dump returned real content, so the later equality is not
        // between two near-empty lists.
        QVERIFY(before.size() > 5);

        TSBinary binID = store->GetDefaultFolder(TOutlookDefFolder::olFolderDeletedItems);
        // Deleted Items must exist before the test, both to compare against and to remove it.
        QVERIFY(!binID.isEmpty());
        if (!recoverable) {
            TFolderList folders;
            folders.Load(store, true);
            // Called on the first folder from the list, which this call treats as the bin's
            // parent; the flags remove the bin together with its contents.
            CheckMAPIError(folders[0]->Folder()->DeleteFolder(binID.cb(), binID.entryID(), 0, nullptr,
                                                              DEL_FOLDERS | DEL_MESSAGES));
        }

        QStringList log;
        TReconcileCounts counts;
        {
            // Every mapping log line written while the scope lives is collected; the scope ends
            // before the checks.
            TMappingLogScope scope([&](const QString& text) { log << text; });
            if (how == "orpa deleted") {
                deleteORPA(QStringLiteral("Lee"));
                DB_TRY(counts = run(0, true));
            } else if (how == "one way") {
                DB_TRY(counts = run(1, true));
            } else {
                deleteORPA(QStringLiteral("Lee"));
                DB_TRY(counts = run(0, true));
            }
        }
        // Each row deletes exactly one item in Outlook, and the folder is left empty.
        QCOMPARE(counts.DeletedInOutlook, 1);
        QCOMPARE(outlookContacts(), QStringList{});

        if (recoverable) {
            // A move to Deleted Items logs nothing.
            QCOMPARE(log, QStringList{});
            const QString deletedItems =
                fx->env->localmapi({QStringLiteral("items"), fx->pst, QStringLiteral("Deleted Items")});
            // The first tab-separated field of the listing matches the victim's ID, so the item is
            // found in the bin under the same ID.
            QCOMPARE(deletedItems.section(u'\t', 0, 0), victim);
            // Apart from the dropped line, the item is unchanged by the move.
            QCOMPARE(properties(victim), before);
        } else {
            QCOMPARE(log.size(), 1);
            // The only log line names the missing folder; the message is printed if the check
            // fails.
            QVERIFY2(log[0].contains(QStringLiteral("no Deleted Items")), qPrintable(log[0]));
            const TSBinary id = HexStrToBin(victim);
            TMAPIPtr<IUnknown> gone;
            ULONG type = 0;
            // The store no longer knows the ID, so the item is gone for good.
            QCOMPARE(store->MsgStore()->OpenEntry(id.cb(), id.entryID(), nullptr, 0, &type, gone.put()),
                     MAPI_E_INVALID_ENTRYID);
        }
    }

    void changeDetection_data() {
        QTest::addColumn<bool>("inOutlook");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("changed");
        // Within the ten-second margin, so not a change.
        QTest::newRow("Outlook 5 s after the row") << true << 5 << false;
        QTest::newRow("Outlook 11 s after the row") << true << 11 << true;
        // ORPA needs no margin: one second later already counts.
        QTest::newRow("ORPA 1 s after the row") << false << 1 << true;
        QTest::newRow("ORPA at the row's time") << false << 0 << false;
    }
    void changeDetection() {
        QFETCH(bool, inOutlook);
        QFETCH(int, seconds);
        QFETCH(bool, changed);
        pairedAnn();
        // Seconds after start, which is the pairing row's time.
        const TDateTime when = start + seconds * OneSecond;
        if (inOutlook) {
            changeOutlook(QStringLiteral("Lee"), QStringLiteral("Globex"), when);
        } else {
            // ORPA stamps the change with the clock, so the clock is set to the wanted time first.
            clock->set(when);
            DB_TRY(changeORPA(QStringLiteral("Lee"), QStringLiteral("Globex")));
            // Back to where pairedAnn left the clock, so the run happens at start plus one minute.
            clock->set(start + OneMinute);
        }
        TReconcileCounts counts;
        DB_TRY(counts = run());
        const QString unchanged = QStringLiteral("Ann Lee/Acme");
        const QString globex = QStringLiteral("Ann Lee/Globex");
        // An unchanged row writes nothing; each side's change shows in a different one of the six
        // write counts.
        const QList<int> expected = !changed    ? NoWrites
                                    : inOutlook ? QList<int>{0, 0, 0, 0, 1, 0}
                                                : QList<int>{0, 1, 0, 0, 0, 0};
        QCOMPARE(writes(counts), expected);
        // ORPA keeps Acme only when Outlook had a change that did not count.
        QCOMPARE(orpaContacts(), QStringList{inOutlook && !changed ? unchanged : globex});
        QCOMPARE(outlookContacts(), QStringList{!inOutlook && !changed ? unchanged : globex});
        // A written contact's row moves to the run's time; otherwise it keeps start.
        QVERIFY(sameTimes(rowTimes(), {changed ? start + OneMinute : start}));
        verifyQuietRun(0, true);
    }

    // Both sides changed since the last run.
    void conflicts_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("orpaSeconds");
        QTest::addColumn<int>("outlookSeconds");
        QTest::addColumn<QString>("winner"); // "" for a conflict record
        QTest::newRow("no ConflictReplace: a record, no write") << false << 20 << 30 << QString();
        QTest::newRow("ConflictReplace, equal times: Outlook wins") << true << 20 << 20 << "Outlook";
        QTest::newRow("ConflictReplace, ORPA newer") << true << 30 << 20 << "ORPA";
        QTest::newRow("ConflictReplace, Outlook newer") << true << 20 << 30 << "Outlook";
    }
    void conflicts() {
        QFETCH(bool, replace);
        QFETCH(int, orpaSeconds);
        QFETCH(int, outlookSeconds);
        QFETCH(QString, winner);
        pairedAnn();
        // The Outlook change is placed at start plus outlookSeconds.
        changeOutlook(QStringLiteral("Lee"), QStringLiteral("Outlook"), start + outlookSeconds * OneSecond);
        // The ORPA change at exactly the time Outlook reports for its own.
        const TDateTime outlookTime = this->outlookTime(QStringLiteral("Lee"));
        // Outlook reports the placed time within half a second, not exactly.
        QVERIFY(SameDateTimeWithin(outlookTime, start + outlookSeconds * OneSecond, 0.5));
        // For a tie, ORPA gets Outlook's reported time itself, so the two are exactly equal and
        // the tie rule decides.
        clock->set(orpaSeconds == outlookSeconds ? outlookTime : start + orpaSeconds * OneSecond);
        DB_TRY(changeORPA(QStringLiteral("Lee"), QStringLiteral("ORPA")));
        // Confirms the exact tie before the run.
        if (orpaSeconds == outlookSeconds) QVERIFY(orpaTime(QStringLiteral("Lee")) == outlookTime);
        clock->set(start + OneMinute);
        conflictReplace = replace;
        // The worker goes by its options only; the settings say the opposite.
        Settings().ConflictReplace = !replace;

        TRunLists lists(db);
        TReconcileCounts counts;
        DB_TRY(counts = run(0, true, &lists));
        // Every row finds the conflict, whether or not it writes it.
        QCOMPARE(counts.ConflictsFound, 1);
        if (winner.isEmpty()) {
            QCOMPARE(writes(counts), NoWrites);
            // Without ConflictReplace, the conflict is kept as a record for later confirmation.
            QCOMPARE(lists.Conflicts.Count(), 1);
            const TSyncItems& record = *lists.Conflicts[0];
            // Item1 is a contact holding ORPA's current data.
            QCOMPARE(record.Item1->ItemType(), TItemType::itContact);
            QCOMPARE(static_cast<TContact*>(record.Item1.get())->GetFieldByID(fidCompany),
                     QStringLiteral("ORPA"));
            // No second item is attached; the Outlook side is described by the record's fields.
            QVERIFY(!record.Item2);
            // The record suggests ORPA to Outlook.
            QCOMPARE(record.Direction, int(sdORPAToOutlook));
            // The record carries Outlook's reported time and item ID.
            QCOMPARE(record.LastChanged2, outlookTime);
            QCOMPARE(record.idOutlRecord, outlookItems()->Get(0)->ItemIDStr());
            QVERIFY(record.Title2.contains(QStringLiteral("Lee")));
            QVERIFY(record.Text2.contains(QStringLiteral("Outlook")));
            // The temporary contact was only a source of texts.
            QCOMPARE(lists.Contacts.Count(), 1);
            QCOMPARE(lists.Groups.Count(), 0);
            QCOMPARE(orpaContacts(), QStringList{QStringLiteral("Ann Lee/ORPA")});
            QCOMPARE(outlookContacts(), QStringList{QStringLiteral("Ann Lee/Outlook")});
            // The row keeps its pairing time, so the next run still sees both sides as changed.
            QVERIFY(sameTimes(rowTimes(), {start}));
            // Unconfirmed, it is found again by the next run.
            later();
            DB_TRY(counts = run());
            QCOMPARE(counts.ConflictsFound, 1);
            QCOMPARE(writes(counts), NoWrites);
        } else {
            QCOMPARE(lists.Conflicts.Count(), 0);
            // The conflict is written directly, and no record is kept.
            QCOMPARE(counts.ConflictsWritten, 1);
            const QString result = QStringLiteral("Ann Lee/") + winner;
            QCOMPARE(orpaContacts(), QStringList{result});
            QCOMPARE(outlookContacts(), QStringList{result});
            // Both sides now hold the winner, and the row moves to the run's time.
            QVERIFY(sameTimes(rowTimes(), {start + OneMinute}));
            verifyQuietRun(0, true);
        }
    }

    // Cancelled while the Outlook items are worked through: what reached
    // Outlook stays, the ORPA side and the rows are as before the run.
    void cancelInOutlookPhase() {
        // Three paired contacts give the phase several items to work through.
        for (const char* name : {"Ann Lee/Acme", "Bob Stone/Acme", "Cid Moss/Acme"})
            DB_TRY(addORPA(QString::fromLatin1(name)));
        DB_TRY(run());
        QCOMPARE(rowTimes().size(), 3);
        later();
        // Changes all three in ORPA after pairing, then adds an Outlook-only contact.
        for (const char* last : {"Lee", "Stone", "Moss"})
            DB_TRY(changeORPA(QString::fromLatin1(last), QStringLiteral("Globex")));
        addOutlook(QStringLiteral("Dan Fox/Hooli"));
        later();
        const QList<TDateTime> rowsBefore = rowTimes();

        TReconcileCounts counts;
        {
            // Phase 3 is the second step; cancel after its second item.
            testsupport::TCancelAt cancel(2, 2);
            DB_TRY(counts = run());
            // The cancel must really have fired, or the checks below would test a full run.
            QVERIFY(cancel.cancelled());
        }
        // The Outlook items come last to first: Dan was created in ORPA, then
        // Cid was written to Outlook, then the run stopped. Only Cid's write
        // stayed, and only it is counted.
        QCOMPARE(counts.CreatedInORPA, 0);
        QCOMPARE(counts.UpdatedInOutlook, 1);
        // The stop rolled the kind's ORPA writes back on its way out.
        QVERIFY(!db->InTransaction(1));
        // ORPA keeps the changes made before the run, but has no Dan.
        QCOMPARE(orpaContacts(), sorted({"Ann Lee/Globex", "Bob Stone/Globex", "Cid Moss/Globex"}));
        QCOMPARE(outlookContacts(),
                 sorted({"Ann Lee/Acme", "Bob Stone/Acme", "Cid Moss/Globex", "Dan Fox/Hooli"}));
        // No row was written or changed.
        QCOMPARE(rowTimes(), rowsBefore);
    }

    // Writing the conflicts in the directions the preview settled on.
    void applyConflicts_data() {
        QTest::addColumn<int>("direction");
        // Removed from the list between the run and applying.
        QTest::addColumn<bool>("itemGone"); // the contact left its list after the preview
        QTest::addColumn<QString>("orpaAfter");
        QTest::addColumn<QString>("outlookAfter");
        // With sdNone, each side keeps its own change.
        QTest::newRow("skip") << int(sdNone) << false << "Ann Lee/ORPA"
                              << "Ann Lee/Outlook";
        QTest::newRow("ORPA to Outlook") << int(sdORPAToOutlook) << false << "Ann Lee/ORPA"
                                         << "Ann Lee/ORPA";
        QTest::newRow("Outlook to ORPA") << int(sdOutlookToORPA) << false << "Ann Lee/Outlook"
                                         << "Ann Lee/Outlook";
        // With the contact gone, nothing is written in either direction.
        QTest::newRow("ORPA to Outlook, contact gone from its list")
            << int(sdORPAToOutlook) << true << "Ann Lee/ORPA"
            << "Ann Lee/Outlook";
        QTest::newRow("Outlook to ORPA, contact gone from its list")
            << int(sdOutlookToORPA) << true << "Ann Lee/ORPA"
            << "Ann Lee/Outlook";
    }
    void applyConflicts() {
        QFETCH(int, direction);
        QFETCH(bool, itemGone);
        QFETCH(QString, orpaAfter);
        QFETCH(QString, outlookAfter);
        // Bob is added before pairedAnn, so he is paired too and must stay untouched.
        DB_TRY(addORPA(QStringLiteral("Bob Stone/Initech")));
        pairedAnn();
        // Both sides change after the row's time: Outlook at 30 s, ORPA at 20 s. With
        // conflictReplace false from init, this gives a record.
        changeOutlook(QStringLiteral("Lee"), QStringLiteral("Outlook"), start + 30 * OneSecond);
        clock->set(start + 20 * OneSecond);
        DB_TRY(changeORPA(QStringLiteral("Lee"), QStringLiteral("ORPA")));
        clock->set(start + OneMinute);

        TRunLists lists(db);
        DB_TRY(run(0, true, &lists));
        QCOMPARE(lists.Conflicts.Count(), 1);
        // Sets the direction the preview would have settled on.
        lists.Conflicts[0]->Direction = direction;
        if (itemGone) {
            // Freed with its list entry; the record must not reach it.
            QVERIFY(lists.Contacts.Remove(lists.Conflicts[0]->Item1.get()) >= 0);
            QVERIFY(!lists.Conflicts[0]->Item1);
        }
        // The apply happens at start plus two minutes, so a written row shows that time.
        later();
        TReconcileCounts counts;
        DB_TRY(
            ApplyContactConflicts(context(&lists.Conflicts, 0, true), lists.Contacts, lists.Groups, counts));
        // The test stores both lists after applying, before reading ORPA back from the database.
        DB_TRY(lists.Contacts.Store());
        DB_TRY(lists.Groups.Store());
        // A write needs both a direction and a contact still present.
        const bool written = direction != sdNone && !itemGone;
        QCOMPARE(counts.ConflictsWritten, written ? 1 : 0);
        QCOMPARE(sorted(orpaContacts()), sorted({orpaAfter, QStringLiteral("Bob Stone/Initech")}));
        QCOMPARE(sorted(outlookContacts()), sorted({outlookAfter, QStringLiteral("Bob Stone/Initech")}));
        const TDateTime rowTime = written ? start + 2 * OneMinute : start;
        // Bob's row keeps start; Ann's row moves only if written. Sorted because row order is not
        // fixed.
        QVERIFY(sameTimes(sortedTimes(rowTimes()), {start, rowTime}));
        if (written) verifyQuietRun(0, true);
    }
};

// Runs the slots without a GUI application; Qt Test calls init() and cleanup() around each test
// function and data row.
QTEST_GUILESS_MAIN(TestReconcile)
#include "test_reconcile.moc"
