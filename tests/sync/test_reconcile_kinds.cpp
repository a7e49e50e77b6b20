// Every kind reconciled end to end through its part of the reconciliation,
// one table of kinds over the same runs: a real ORPA database (embedded
// Firebird) on one side, a store file through the provider library on the
// other.

#include "database/tdb.h"
#include "dbfixture.h"
#include "kindcases.h"
#include "kinds/contacts/contactkind.h"
#include "kinds/events/eventkind.h"
#include "kinds/notes/notekind.h"
#include "kinds/todos/todokind.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/syncinfo.h"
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
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QMap>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using testsupport::kindCases;
using testsupport::NoWrites;
using testsupport::sameTimes;
using testsupport::TKindCase;
using testsupport::wholeSecond;
using testsupport::writes;

namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// ORPA's times carry a part of a second, as a clock gives them; the twins
// the tests make in Outlook have whole seconds. Items pair to the second.
constexpr double Fraction = 0.4 * OneSecond;
// The slot every ORPA test event takes. (Functions: the date helpers are not
// ready while globals are made.)
TDateTime eventStart() {
    return EncodeDateTime(2027, 1, 5, 9, 0, 0) + Fraction;
}

// One data row per kind for each case the test function's own columns give.
template <class Values> void addKindRows(const char* caseName, Values values) {
    for (int k = 0; k < int(kindCases().size()); ++k) {
        QTestData& row = caseName ? QTest::addRow("%s: %s", kindCases()[size_t(k)].name, caseName)
                                  : QTest::addRow("%s", kindCases()[size_t(k)].name);
        values(row << k);
    }
}

// A data row for one kind alone, for a case that is that kind's own.
QTestData& addOneKindRow(TItemType type, const char* caseName) {
    for (int k = 0; k < int(kindCases().size()); ++k)
        if (kindCases()[size_t(k)].itemType == type)
            return QTest::addRow("%s: %s", kindCases()[size_t(k)].name, caseName) << k;
    qFatal("no such kind");
}

// Items as the tables name them: "Title", or "Title/Value" for one whose
// first crossing field holds Value (a contact's company, which contacts pair
// by). Read back the same way, an empty value is left out.
QString itemTitle(const QString& item) {
    return item.section(u'/', 0, 0);
}
QString itemValue(const QString& item) {
    return item.section(u'/', 1);
}
QString itemText(const QString& title, const QString& value) {
    return value.isEmpty() ? title : title + u'/' + value;
}

// One run of a kind: its part, which holds the kind's ORPA lists, and the
// run's conflicts, which point into those lists and so go first.
struct TKindRun {
    TRunOptions options;
    TKindEnv env;
    std::unique_ptr<TReconcileKind> part;
    TSyncItemsList conflicts;
    TReconcileContext context;
    TReconcileCounts counts;
    explicit TKindRun(TDB& db) : env(db, options) {}
};

} // namespace

class TestReconcileKinds : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    const TKindCase* kindCase = nullptr;
    TMAPIPtr<IMAPIFolder> folder;
    QString folderID;

    // The kind of the current data row, and its folder.
    void useKind() {
        QFETCH(int, kind);
        kindCase = &kindCases()[size_t(kind)];
        DB_TRY(folder = fx->openFolder(kindCase->folder, folderID));
        // From here on the clock runs at the fraction of a second ORPA's
        // times carry.
        fx->later(Fraction * SecsPerDay);
    }

    // --- the ORPA side ------------------------------------------------------

    std::unique_ptr<TORPAItemList> orpaList(bool trash = false) { return kindCase->load(*fx->db, trash); }
    TORPAItem* find(TORPAItemList& list, const QString& title) {
        for (int i = 0; i < list.Count(); ++i)
            if (kindCase->title(*list.Get(i)) == title) return list.Get(i);
        return nullptr;
    }
    void addORPA(const QString& item) {
        // Over a second apart, so that notes, which pair by their creation
        // time, stay apart as well.
        fx->later(1);
        auto list = orpaList();
        TORPAItem* added = kindCase->addNew(*list, eventStart());
        kindCase->setTitle(*added, itemTitle(item));
        if (!itemValue(item).isEmpty()) kindCase->fields.front().set(*added, itemValue(item));
        kindCase->store(*list);
    }
    void changeORPA(const QString& title, const QString& to) {
        auto list = orpaList();
        TORPAItem* item = find(*list, title);
        QVERIFY(item);
        kindCase->setTitle(*item, to);
        kindCase->store(*list);
    }
    void deleteORPA(const QString& title) {
        auto list = orpaList();
        TORPAItem* item = find(*list, title);
        QVERIFY(item);
        list->DeleteItem(item, true);
    }
    // The items as the tables name them, with the value they hold.
    QStringList orpaTitles(bool trash = false) {
        auto list = orpaList(trash);
        QStringList titles;
        for (int i = 0; i < list->Count(); ++i)
            titles << itemText(kindCase->title(*list->Get(i)), kindCase->fields.front().get(*list->Get(i)));
        return sorted(titles);
    }
    // By item, so that twins keep a time each.
    QMap<int64_t, TDateTime> orpaTimes() {
        auto list = orpaList();
        QMap<int64_t, TDateTime> times;
        for (int i = 0; i < list->Count(); ++i)
            times.insert(list->Get(i)->idItem(), list->Get(i)->LastChanged());
        return times;
    }

    // --- the Outlook side ---------------------------------------------------

    std::unique_ptr<TOutlItemInfoList> outlookItems() {
        auto items = std::make_unique<TOutlItemInfoList>();
        items->LoadFromFolder(fx->store.get(), folder.get(), {kindCase->outlookType});
        return items;
    }
    QString outlookTitle(const TOutlItemInfo& item) {
        TMAPIPtr<IMessage> message = OpenMessage(folder.get(), item.ItemID().bytes());
        return outlookTitle(message.get());
    }
    QString outlookTitle(IMessage* message) {
        SizedSPropTagArray<1> tags;
        tags.aulPropTag[0] = kindCase->titleTag;
        ULONG count = 0;
        TMAPIBuffer<SPropValue> values;
        CheckMAPIError(message->GetProps(tags.get(), 0, &count, values.put()), message);
        return PropToText(values.get()[0], message, kindCase->titleTag).section(QStringLiteral("\r\n"), 0, 0);
    }
    int outlookIndex(TOutlItemInfoList& items, const QString& title) {
        for (int i = 0; i < items.Count(); ++i)
            if (outlookTitle(*items.Get(i)) == title) return i;
        return -1;
    }
    // A new Outlook item; with an ORPA item of the same title there, its twin.
    void addOutlook(const QString& item) {
        const QString title = itemTitle(item);
        auto list = orpaList();
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.put()), folder.get());
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QString::fromUtf16(kindCase->messageClass));
        props.SetProp(kindCase->titleTag, title);
        TORPAItem* twin = find(*list, title);
        kindCase->fillOutlook(*fx->store, props, eventStart(), twin ? wholeSecond(twin->Created()) : 0);
        if (!itemValue(item).isEmpty())
            kindCase->fields.front().outlookSet(*fx->store, message.get(), props, itemValue(item));
        props.Save();
    }
    // An edit in Outlook at the clock's time.
    void changeOutlook(const QString& title, const QString& to) {
        auto items = outlookItems();
        const int i = outlookIndex(*items, title);
        QVERIFY(i >= 0);
        {
            TMAPIPtr<IMessage> message = OpenMessage(folder.get(), items->Get(i)->ItemID().bytes());
            TMAPIProps props(message.get());
            props.SetProp(kindCase->titleTag, to);
            props.Save();
        }
        fx->touch(items->Get(i)->ItemIDStr(), Now());
    }
    void deleteOutlook(const QString& title) {
        auto items = outlookItems();
        const int i = outlookIndex(*items, title);
        QVERIFY(i >= 0);
        items->Delete(i);
    }
    // The items as the tables name them, with the value they hold.
    QStringList outlookTitles() {
        auto items = outlookItems();
        QStringList titles;
        for (int i = 0; i < items->Count(); ++i) {
            TMAPIPtr<IMessage> message = OpenMessage(folder.get(), items->Get(i)->ItemID().bytes());
            titles << itemText(outlookTitle(message.get()),
                               kindCase->fields.front().outlookGet(*fx->store, message.get()));
        }
        return sorted(titles);
    }
    // By entry id, so that twins keep a time each.
    QMap<QString, TDateTime> outlookTimes() {
        auto items = outlookItems();
        QMap<QString, TDateTime> times;
        for (int i = 0; i < items->Count(); ++i)
            times.insert(items->Get(i)->ItemIDStr(), items->Get(i)->LastModificationTime());
        return times;
    }
    QString outlookID(const QString& title) {
        auto items = outlookItems();
        const int i = outlookIndex(*items, title);
        return i < 0 ? QString() : items->Get(i)->ItemIDStr();
    }

    // --- pairing rows and runs ----------------------------------------------

    QList<TDateTime> rowTimes() {
        TOutlSyncInfoList rows(fx->db.get());
        rows.Load(folderID);
        QList<TDateTime> times;
        for (int i = 0; i < rows.Count(); ++i)
            times << rows.Get(i)->LastChanged();
        return times;
    }

    // A run of the kind as the run body drives it, up to the preview.
    std::unique_ptr<TKindRun> run(int direction = 0, bool allowDelete = true) {
        auto r = std::make_unique<TKindRun>(*fx->db);
        r->context = fx->context(folder.get(), folderID, &r->conflicts, direction, allowDelete);
        r->part = kindCase->makePart(r->env);
        r->part->Prepare();
        Reconcile(r->context, *r->part, r->counts);
        return r;
    }

    // A run that finds nothing to do: no write, no conflict, no time moved
    // on either side or in the rows.
    void verifyQuietRun(int direction, bool allowDelete) {
        const QStringList orpa = orpaTitles();
        const QStringList outlook = outlookTitles();
        const QMap<int64_t, TDateTime> orpaBefore = orpaTimes();
        const QMap<QString, TDateTime> outlookBefore = outlookTimes();
        const QList<TDateTime> rowsBefore = rowTimes();
        fx->later();
        std::unique_ptr<TKindRun> r;
        DB_TRY(r = run(direction, allowDelete));
        QCOMPARE(writes(r->counts), NoWrites);
        QCOMPARE(r->counts.ConflictsFound, 0);
        QCOMPARE(orpaTitles(), orpa);
        QCOMPARE(outlookTitles(), outlook);
        QVERIFY(sameTimes(orpaTimes().values(), orpaBefore.values()));
        QCOMPARE(outlookTimes(), outlookBefore);
        QCOMPARE(rowTimes(), rowsBefore);
    }

    // These items made in ORPA and paired by a first run; the clock is a
    // minute later afterwards.
    void paired(const QStringList& items) {
        for (const QString& item : items)
            DB_TRY(addORPA(item));
        fx->later();
        std::unique_ptr<TKindRun> r;
        DB_TRY(r = run());
        QCOMPARE(r->counts.CreatedInOutlook, items.size());
        QCOMPARE(outlookTitles(), sorted(items));
        QCOMPARE(rowTimes().size(), items.size());
        fx->later();
    }

private Q_SLOTS:
    void init() { DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>()); }
    void cleanup() {
        folder = {};
        fx.reset();
    }

    // First runs: Ann only in ORPA, Bob only in Outlook, Cid on both sides
    // alike, which pairs by its identity without a write; then cases of
    // contacts alone. A second run with the same options writes nothing.
    void firstRun_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("orpa");
        QTest::addColumn<QStringList>("outlook");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("allowDelete");
        QTest::addColumn<QStringList>("orpaAfter");
        QTest::addColumn<QStringList>("outlookAfter");
        QTest::addColumn<QStringList>("trashAfter");
        QTest::addColumn<QList<int>>("counts");
        const QStringList all{"Ann", "Bob", "Cid"};
        const QStringList orpa{"Ann", "Cid"};
        const QStringList outlook{"Bob", "Cid"};
        addKindRows("both ways", [&](QTestData& row) {
            row << orpa << outlook << 0 << true << all << all << QStringList{}
                << QList<int>{1, 0, 0, 1, 0, 0};
        });
        addKindRows("to Outlook deletes what only Outlook has", [&](QTestData& row) {
            row << orpa << outlook << 1 << true << orpa << orpa << QStringList{}
                << QList<int>{1, 0, 1, 0, 0, 0};
        });
        addKindRows("to Outlook without delete", [&](QTestData& row) {
            row << orpa << outlook << 1 << false << orpa << all << QStringList{}
                << QList<int>{1, 0, 0, 0, 0, 0};
        });
        addKindRows("to ORPA trashes what only ORPA has", [&](QTestData& row) {
            row << orpa << outlook << 2 << true << outlook << outlook << QStringList{"Ann"}
                << QList<int>{0, 0, 0, 1, 0, 1};
        });
        addKindRows("to ORPA without delete", [&](QTestData& row) {
            row << orpa << outlook << 2 << false << all << outlook << QStringList{}
                << QList<int>{0, 0, 0, 1, 0, 0};
        });

        // Contacts pair by their names and their company, in any order and
        // one to one: Lee of Acme, Stone of no company, Moss of a company
        // with an ampersand, and twins. Both ways, with delete allowed.
        struct TContactCase {
            const char* name;
            QStringList orpa, outlook;
            QStringList after; // alike on both sides
            QList<int> counts;
        };
        const QString lee = QStringLiteral("Lee/Acme");
        const QString leeUpper = QStringLiteral("Lee/ACME");
        const QString stone = QStringLiteral("Stone");
        const QString moss = QStringLiteral("Moss/Moss & Sons");
        const TContactCase contactCases[] = {
            {"only in Outlook", {}, {lee, stone, moss}, {lee, stone, moss}, {0, 0, 0, 3, 0, 0}},
            {"only in ORPA", {lee, stone}, {}, {lee, stone}, {2, 0, 0, 0, 0, 0}},
            {"alike on both sides pairs without writing", {lee, stone}, {stone, lee}, {lee, stone}, NoWrites},
            {"company differs in case", {lee}, {leeUpper}, {lee, leeUpper}, {1, 0, 0, 1, 0, 0}},
            {"one Outlook twin pairs, the other ORPA twin is made",
             {lee, lee},
             {lee},
             {lee, lee},
             {1, 0, 0, 0, 0, 0}},
        };
        for (const TContactCase& c : contactCases)
            addOneKindRow(TItemType::itContact, c.name)
                << c.orpa << c.outlook << 0 << true << c.after << c.after << QStringList{} << c.counts;
    }
    void firstRun() {
        useKind();
        QFETCH(QStringList, orpa);
        QFETCH(QStringList, outlook);
        QFETCH(int, direction);
        QFETCH(bool, allowDelete);
        QFETCH(QStringList, orpaAfter);
        QFETCH(QStringList, outlookAfter);
        QFETCH(QStringList, trashAfter);
        QFETCH(QList<int>, counts);
        QCOMPARE(orpaTitles(), QStringList{});
        for (const QString& item : orpa)
            DB_TRY(addORPA(item));
        for (const QString& item : outlook)
            DB_TRY(addOutlook(item));
        const QMap<int64_t, TDateTime> orpaBefore = orpaTimes();
        const QMap<QString, TDateTime> outlookBefore = outlookTimes();
        fx->later();
        std::unique_ptr<TKindRun> r;
        DB_TRY(r = run(direction, allowDelete));
        QCOMPARE(writes(r->counts), counts);
        QCOMPARE(r->counts.ConflictsFound, 0);
        QCOMPARE(orpaTitles(), sorted(orpaAfter));
        QCOMPARE(outlookTitles(), sorted(outlookAfter));
        QCOMPARE(orpaTitles(true), sorted(trashAfter));
        // A row for every item on both sides, none for the ones left alone.
        qsizetype pairs = 0;
        QStringList unpaired = outlookAfter;
        for (const QString& item : orpaAfter)
            if (unpaired.removeOne(item)) ++pairs;
        QCOMPARE(rowTimes().size(), pairs);
        // A first run makes and deletes items but edits none: what it paired
        // or left alone keeps its time on both sides.
        const QMap<int64_t, TDateTime> orpaNow = orpaTimes();
        for (auto it = orpaBefore.cbegin(); it != orpaBefore.cend(); ++it)
            if (orpaNow.contains(it.key())) QVERIFY(sameTimes({orpaNow.value(it.key())}, {it.value()}));
        const QMap<QString, TDateTime> outlookNow = outlookTimes();
        for (auto it = outlookBefore.cbegin(); it != outlookBefore.cend(); ++it)
            if (outlookNow.contains(it.key())) QCOMPARE(outlookNow.value(it.key()), it.value());
        verifyQuietRun(direction, allowDelete);
    }

    // Ann edited on one side or on both since the last run; Bob stays as he
    // is. A one-sided edit travels; edits on both sides make one conflict
    // record and no write, and the choice made in the preview is written.
    void changes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("inORPA");
        QTest::addColumn<bool>("inOutlook");
        QTest::addColumn<int>("choice"); // for edits on both sides
        QTest::addColumn<QString>("orpaAfter");
        QTest::addColumn<QString>("outlookAfter");
        // of the run, or of writing the conflict
        QTest::addColumn<QList<int>>("counts");
        const QString orpa = QStringLiteral("Ann in ORPA");
        const QString outlook = QStringLiteral("Ann in Outlook");
        const QList<int> toOutlook{0, 1, 0, 0, 0, 0};
        const QList<int> toORPA{0, 0, 0, 0, 1, 0};
        addKindRows("edited in ORPA", [&](QTestData& row) {
            row << true << false << int(sdNone) << orpa << orpa << toOutlook;
        });
        addKindRows("edited in Outlook", [&](QTestData& row) {
            row << false << true << int(sdNone) << outlook << outlook << toORPA;
        });
        addKindRows("edited on both, ORPA chosen", [&](QTestData& row) {
            row << true << true << int(sdORPAToOutlook) << orpa << orpa << toOutlook;
        });
        addKindRows("edited on both, Outlook chosen", [&](QTestData& row) {
            row << true << true << int(sdOutlookToORPA) << outlook << outlook << toORPA;
        });
        addKindRows("edited on both, none chosen", [&](QTestData& row) {
            row << true << true << int(sdNone) << orpa << outlook << NoWrites;
        });
    }
    void changes() {
        useKind();
        QFETCH(bool, inORPA);
        QFETCH(bool, inOutlook);
        QFETCH(int, choice);
        QFETCH(QString, orpaAfter);
        QFETCH(QString, outlookAfter);
        QFETCH(QList<int>, counts);
        const QString bob = QStringLiteral("Bob");
        paired({QStringLiteral("Ann"), bob});
        if (inORPA) DB_TRY(changeORPA(QStringLiteral("Ann"), QStringLiteral("Ann in ORPA")));
        if (inOutlook) DB_TRY(changeOutlook(QStringLiteral("Ann"), QStringLiteral("Ann in Outlook")));
        const QList<TDateTime> rowsBefore = rowTimes();
        fx->later();
        std::unique_ptr<TKindRun> r;
        DB_TRY(r = run());
        if (!(inORPA && inOutlook)) {
            QCOMPARE(writes(r->counts), counts);
            QCOMPARE(r->counts.ConflictsFound, 0);
        } else {
            QCOMPARE(writes(r->counts), NoWrites);
            QCOMPARE(r->counts.ConflictsFound, 1);
            QCOMPARE(r->conflicts.Count(), 1);
            TSyncItems& record = *r->conflicts[0];
            QVERIFY(record.Item1);
            QCOMPARE(kindCase->title(*record.Item1.get()), QStringLiteral("Ann in ORPA"));
            QVERIFY2(record.Title2.contains(QStringLiteral("Ann in Outlook")), qPrintable(record.Title2));
            QCOMPARE(record.idOutlRecord, outlookID(QStringLiteral("Ann in Outlook")));
            // Nothing written, and the pair keeps its time, so an unconfirmed
            // preview leaves the conflict for the next run.
            QCOMPARE(orpaTitles(), sorted({QStringLiteral("Ann in ORPA"), bob}));
            QCOMPARE(outlookTitles(), sorted({QStringLiteral("Ann in Outlook"), bob}));
            QCOMPARE(rowTimes(), rowsBefore);

            record.Direction = choice;
            fx->later();
            TReconcileCounts applied;
            DB_TRY(ApplyConflicts(r->context, *r->part, applied));
            DB_TRY(r->part->StoreLists());
            QCOMPARE(writes(applied), counts);
            QCOMPARE(applied.ConflictsWritten, choice == sdNone ? 0 : 1);
        }
        QCOMPARE(orpaTitles(), sorted({orpaAfter, bob}));
        QCOMPARE(outlookTitles(), sorted({outlookAfter, bob}));
        r.reset();
        if (orpaAfter == outlookAfter) {
            verifyQuietRun(0, true);
        } else {
            fx->later();
            DB_TRY(r = run());
            QCOMPARE(r->counts.ConflictsFound, 1);
            QCOMPARE(writes(r->counts), NoWrites);
        }
    }

    // Ann gone on one side of a pair; Bob stays paired. Whether the other
    // side follows depends on the direction and on delete being allowed, and
    // a deletion not carried over stays so on later runs. An item made again
    // is made whole, with its first crossing field (a contact's company,
    // which it pairs by).
    void deletions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("goneInOutlook");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("allowDelete");
        QTest::addColumn<QStringList>("orpaAfter");
        QTest::addColumn<QStringList>("outlookAfter");
        QTest::addColumn<int>("rowsAfter");
        const QStringList both{"Ann/Acme", "Bob/Initech"};
        const QStringList bob{"Bob/Initech"};
        struct TCase {
            const char* name;
            bool goneInOutlook;
            int direction;
            bool allowDelete;
            QStringList orpaAfter, outlookAfter;
            int rowsAfter;
        };
        const TCase cases[] = {
            {"gone in Outlook, both ways, delete", true, 0, true, bob, bob, 1},
            {"gone in Outlook, both ways, no delete", true, 0, false, both, bob, 2},
            {"gone in Outlook, to ORPA, delete", true, 2, true, bob, bob, 1},
            {"gone in Outlook, to ORPA, no delete", true, 2, false, both, bob, 2},
            {"gone in Outlook, to Outlook: made again", true, 1, true, both, both, 2},
            {"gone in ORPA, both ways, delete", false, 0, true, bob, bob, 1},
            {"gone in ORPA, both ways, no delete", false, 0, false, bob, both, 2},
            {"gone in ORPA, to Outlook, no delete", false, 1, false, bob, both, 2},
            {"gone in ORPA, to ORPA: made again", false, 2, true, both, both, 2},
        };
        for (const TCase& c : cases)
            addKindRows(c.name, [&](QTestData& row) {
                row << c.goneInOutlook << c.direction << c.allowDelete << c.orpaAfter << c.outlookAfter
                    << c.rowsAfter;
            });
    }
    void deletions() {
        useKind();
        QFETCH(bool, goneInOutlook);
        QFETCH(int, direction);
        QFETCH(bool, allowDelete);
        QFETCH(QStringList, orpaAfter);
        QFETCH(QStringList, outlookAfter);
        QFETCH(int, rowsAfter);
        paired({QStringLiteral("Ann/Acme"), QStringLiteral("Bob/Initech")});
        if (goneInOutlook)
            DB_TRY(deleteOutlook(QStringLiteral("Ann")));
        else
            DB_TRY(deleteORPA(QStringLiteral("Ann")));
        const bool trashed = !goneInOutlook || (direction != 1 && allowDelete);
        // The same outcome on this and every later run.
        for (int i = 0; i < 3; ++i) {
            fx->later();
            std::unique_ptr<TKindRun> r;
            DB_TRY(r = run(direction, allowDelete));
            QCOMPARE(orpaTitles(), orpaAfter);
            QCOMPARE(outlookTitles(), outlookAfter);
            QCOMPARE(rowTimes().size(), rowsAfter);
            // A note in the trash is read without its tabs, so of a note
            // only the title can be compared there.
            QStringList trash = orpaTitles(true);
            const bool titleOnly = kindCase->itemType == TItemType::itNote;
            if (titleOnly)
                for (QString& item : trash)
                    item = itemTitle(item);
            const QString ann = titleOnly ? QStringLiteral("Ann") : QStringLiteral("Ann/Acme");
            QCOMPARE(trash, trashed ? QStringList{ann} : QStringList{});
        }
        verifyQuietRun(direction, allowDelete);
    }

    // Cancelled while ORPA's new items are written to Outlook: those that
    // reached Outlook stay and keep their pairing rows, the items the run
    // made in ORPA are rolled back. One of the pairs is then edited on both
    // sides before the next run, which must see that as a conflict: paired
    // again by identity, the two edits would stay apart for good (and for
    // kinds whose identity holds the title, each side would be copied to
    // the other as a new item).
    void cancelled_data() {
        QTest::addColumn<int>("kind");
        addKindRows(nullptr, [](QTestData&) {});
    }
    void cancelled() {
        useKind();
        const QStringList orpa{"Ann", "Bob", "Cid"};
        for (const QString& title : orpa)
            DB_TRY(addORPA(title));
        for (const char* title : {"Dan", "Eve"})
            DB_TRY(addOutlook(QString::fromLatin1(title)));
        fx->later();
        std::unique_ptr<TKindRun> r;
        {
            // Phase 4, writing the unpaired ORPA items, is progress step 3.
            testsupport::TCancelAt cancel(3, 2);
            DB_TRY(r = run());
            QVERIFY(cancel.cancelled());
        }
        // The two items phase 3 made in ORPA were rolled back: not counted.
        QCOMPARE(writes(r->counts), (QList<int>{2, 0, 0, 0, 0, 0}));
        QVERIFY(!fx->db->InTransaction(1));
        r.reset();
        QCOMPARE(orpaTitles(), orpa);
        // Two of the three reached Outlook, in the order of the kind's list.
        QStringList written = outlookTitles();
        QVERIFY(written.removeOne(QStringLiteral("Dan")) && written.removeOne(QStringLiteral("Eve")));
        QCOMPARE(written.size(), 2);
        for (const QString& title : written)
            QVERIFY2(orpa.contains(title), qPrintable(title));
        QCOMPARE(rowTimes().size(), 2);

        const QString edited = written.first();
        fx->later();
        DB_TRY(changeORPA(edited, edited + QStringLiteral(" in ORPA")));
        DB_TRY(changeOutlook(edited, edited + QStringLiteral(" in Outlook")));
        fx->later();
        DB_TRY(r = run());
        QCOMPARE(writes(r->counts), (QList<int>{1, 0, 0, 2, 0, 0}));
        QCOMPARE(r->counts.ConflictsFound, 1);
        QCOMPARE(r->conflicts.Count(), 1);
        TSyncItems& record = *r->conflicts[0];
        QCOMPARE(kindCase->title(*record.Item1.get()), edited + QStringLiteral(" in ORPA"));
        QCOMPARE(record.idOutlRecord, outlookID(edited + QStringLiteral(" in Outlook")));
        record.Direction = sdORPAToOutlook;
        DB_TRY(ApplyConflicts(r->context, *r->part, r->counts));
        DB_TRY(r->part->StoreLists());
        r.reset();

        QStringList all{"Ann", "Bob", "Cid", "Dan", "Eve"};
        all.replace(all.indexOf(edited), edited + QStringLiteral(" in ORPA"));
        all = sorted(all);
        QCOMPARE(orpaTitles(), all);
        QCOMPARE(outlookTitles(), all);
        QCOMPARE(rowTimes().size(), all.size());
        verifyQuietRun(0, true);
    }

    // Every field that crosses besides the title, set away from what a new
    // item has, comes over with the item: Ann made in ORPA, Bob in Outlook,
    // one run both ways. A private to-do or note written from Outlook once
    // turned public when it was stored into the default list or tree.
    void crossingFields_data() {
        QTest::addColumn<int>("kind");
        addKindRows(nullptr, [](QTestData&) {});
    }
    void crossingFields() {
        useKind();
        auto changed = [](const testsupport::TCrossingField& f, const QString& current) {
            return f.next ? f.next(current) : QStringLiteral("%1 of the item").arg(QLatin1String(f.name));
        };
        QMap<QString, QStringList> expected;
        DB_TRY(addORPA(QStringLiteral("Ann")));
        {
            auto list = orpaList();
            TORPAItem* item = find(*list, QStringLiteral("Ann"));
            QVERIFY(item);
            for (const testsupport::TCrossingField& f : kindCase->fields) {
                f.set(*item, changed(f, f.get(*item)));
                expected[QStringLiteral("Ann")] << f.get(*item);
            }
            DB_TRY(kindCase->store(*list));
        }
        DB_TRY(addOutlook(QStringLiteral("Bob")));
        {
            auto items = outlookItems();
            TMAPIPtr<IMessage> message = OpenMessage(
                folder.get(), items->Get(outlookIndex(*items, QStringLiteral("Bob")))->ItemID().bytes());
            TMAPIProps props(message.get());
            for (const testsupport::TCrossingField& f : kindCase->fields) {
                const QString value = changed(f, f.outlookGet(*fx->store, message.get()));
                f.outlookSet(*fx->store, message.get(), props, value);
                expected[QStringLiteral("Bob")] << value;
            }
            props.Save();
        }
        fx->later();
        std::unique_ptr<TKindRun> r;
        DB_TRY(r = run());
        QCOMPARE(writes(r->counts), (QList<int>{1, 0, 0, 1, 0, 0}));
        r.reset();

        auto list = orpaList();
        auto items = outlookItems();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            TORPAItem* item = find(*list, it.key());
            QVERIFY(item);
            TMAPIPtr<IMessage> message =
                OpenMessage(folder.get(), items->Get(outlookIndex(*items, it.key()))->ItemID().bytes());
            QStringList inORPA, inOutlook;
            for (const testsupport::TCrossingField& f : kindCase->fields) {
                inORPA << f.get(*item);
                inOutlook << f.outlookGet(*fx->store, message.get());
            }
            QCOMPARE(inORPA, *it);
            QCOMPARE(inOutlook, *it);
        }
    }
};

QTEST_GUILESS_MAIN(TestReconcileKinds)
#include "test_reconcile_kinds.moc"
