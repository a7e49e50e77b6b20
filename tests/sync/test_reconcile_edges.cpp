// Calendar events, to-dos and notes reconciled end to end, where the three
// kinds differ from contacts: the calendar and to-do list a run works on,
// series and repeating to-dos, trees of to-dos and notes, pairing by
// identity, and the entry ids of items made in Outlook by a run.

#include "database/tdb.h"
#include "database/tquery.h"
#include "dbfixture.h"
#include "kinds/events/appointmentmap.h"
#include "kinds/events/eventkind.h"
#include "kinds/notes/notekind.h"
#include "kinds/todos/taskmap.h"
#include "kinds/todos/todokind.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/note.h"
#include "model/orpaitemlist.h"
#include "model/repeatinfo.h"
#include "model/syncinfo.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "model/treeinfo.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapiprops.h"
#include "outlook/msgstore.h"
#include "outlook/recurpattern.h"
#include "reconcilefixture.h"
#include "sync/reconcile.h"
#include "sync/reconcilekind.h"
#include "sync/runoptions.h"
#include "sync/storefolder.h"
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QSet>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

using testsupport::NoWrites;
using testsupport::writes;

constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database
constexpr int32_t List1 = 218103809;     // the to-do list of a new database

enum TKind { kEvents, kToDos, kNotes };

// The run's kind table, as far as these tests need it.
struct TKindRow {
    TMakeKindPart MakePart;
    TOutlookDefFolder Folder;
    TOutlookItemType ItemType;
    const char* Table; // the ORPA table and its id column
    const char* IdColumn;
};
const TKindRow Kinds[] = {
    {&MakeEventKind, TOutlookDefFolder::olFolderCalendar, TOutlookItemType::itAppointment, "Tasks", "idTask"},
    {&MakeToDoKind, TOutlookDefFolder::olFolderTasks, TOutlookItemType::itTask, "ToDos", "idToDo"},
    {&MakeNoteKind, TOutlookDefFolder::olFolderNotes, TOutlookItemType::itNote, "Notes", "idNote"},
};

// Dates of next year's January and May: after the clock's today (a day
// ahead of the real one), so series lie ahead.
TDateTime on(int month, int day, int hour = 0, int minute = 0) {
    return EncodeDateTime(YearOf(Today()) + 1, month, day, hour, minute, 0);
}

// Monday 1 ... Sunday 7, as the rules count weekdays.
int weekdayOf(TDateTime d) {
    return (DayOfWeek(d) + 5) % 7 + 1;
}

// The first such weekday on or after the day.
TDateTime firstWeekday(int month, int day, int weekday) {
    TDateTime d = on(month, day);
    while (weekdayOf(d) != weekday)
        d += 1;
    return d;
}

// Everything that says which dates a rule gives, and the dates themselves.
QString describe(const TRepeatInfo& info) {
    const TRepeatRule& r = info.Rule();
    if (r.StartDate == 0) return QStringLiteral("no rule");
    QString text =
        QStringLiteral("type %1 every %2 end %3 start %4 day %5 mask %6 week %7 weekday %8 month %9")
            .arg(int(r.RepeatType))
            .arg(int(r.Number))
            .arg(int(r.RepeatEndType))
            .arg(FormatDateTime(QStringLiteral("yyyy-MM-dd"), r.StartDate))
            .arg(r.RepeatType == TRepeatType::rtMonthly1 || r.RepeatType == TRepeatType::rtYearly1 ? r.Day
                                                                                                   : 0)
            .arg(r.RepeatType == TRepeatType::rtWeekly ? r.WeekMask : 0)
            .arg(r.RepeatType == TRepeatType::rtMonthly2 || r.RepeatType == TRepeatType::rtYearly2
                     ? r.WeekNumber
                     : 0)
            .arg(r.RepeatType == TRepeatType::rtMonthly2 || r.RepeatType == TRepeatType::rtYearly2 ? r.WeekDay
                                                                                                   : 0)
            .arg(r.RepeatType == TRepeatType::rtYearly1 || r.RepeatType == TRepeatType::rtYearly2 ? r.Month
                                                                                                  : 0);
    text += QStringLiteral(" dates");
    for (TDateTime d : info.DateList())
        text += u' ' + FormatDateTime(QStringLiteral("MMdd"), d);
    return text;
}

TRepeatRule rule(TRepeatType type, TDateTime firstDay, int count) {
    TRepeatRule r;
    r.StartDate = firstDay;
    ResetRepeatRule(r);
    r.RepeatType = type;
    r.RepeatEndType = TRepeatEndType::retOccurrence;
    r.OccurCount = count;
    return r;
}

// A pairing row as the tests look at it.
struct TRow {
    QString Outlook;
    int64_t Local = 0;
    TDateTime Changed = 0;
};

} // namespace

Q_DECLARE_METATYPE(TRepeatRule)

class TestReconcileEdges : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TSyncFixture> fx;
    // The fixture's parts, for short.
    TDB* db = nullptr;
    TMsgStore* store = nullptr;
    TDateTime start = 0;

    // The run's options: kept from run to run, as the settings keep them.
    TRunOptions options;
    TMAPIPtr<IMAPIFolder> folders[3];
    QString folderKeys[3];

    IMAPIFolder* folder(TKind kind) const { return folders[kind].get(); }
    const QString& key(TKind kind) const { return folderKeys[kind]; }
    ULONG named(TNamedProperty p) { return store->GetPropertyID(p); }

    void later(double seconds = 60) { fx->later(seconds); }

    // --- runs -----------------------------------------------------------------

    // One reconciliation of the kind, driven as the run body drives it.
    TReconcileCounts run(TKind kind, int direction = 0, bool allowDelete = true,
                         const std::function<void(TReconcileContext&)>& adjust = {},
                         TReconcileEnd* end = nullptr) {
        TKindEnv kindEnv(*db, options);
        std::unique_ptr<TReconcileKind> part = Kinds[kind].MakePart(kindEnv);
        TSyncItemsList conflicts; // names items of the part's lists: goes first
        TReconcileCounts counts;
        part->Prepare();
        TReconcileContext context = fx->context(folder(kind), key(kind), &conflicts, direction, allowDelete);
        if (adjust) adjust(context);
        const TReconcileEnd ended = Reconcile(context, *part, counts);
        if (end) *end = ended;
        return counts;
    }

    // Every row of the kind's table (occurrences and the trash included),
    // with its change time, and the Outlook items with theirs.
    QStringList orpaState(TKind kind) {
        QStringList state;
        TQuery sql =
            db->ExecReadSQL(QStringLiteral("select %1,Status,LastChanged from %2")
                                .arg(QLatin1String(Kinds[kind].IdColumn), QLatin1String(Kinds[kind].Table)));
        while (!sql->Eof()) {
            state << QStringLiteral("%1 %2 %3")
                         .arg(sql->Fields(0).asInt64())
                         .arg(sql->Fields(1).asInteger())
                         .arg(FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"),
                                             sql->Fields(2).asDateTime()));
            sql->Next();
        }
        state.sort();
        return state;
    }
    QStringList outlookState(TKind kind) {
        TOutlItemInfoList items;
        items.LoadFromFolder(store, folder(kind), {Kinds[kind].ItemType});
        QStringList state;
        for (int i = 0; i < items.Count(); ++i)
            state << items.Get(i)->ItemIDStr() + u' ' +
                         FormatDateTime(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"),
                                        items.Get(i)->LastModificationTime());
        state.sort();
        return state;
    }

    // A further run with the same options finds nothing to do on either side.
    void verifyQuietRun(TKind kind, int direction = 0, bool allowDelete = true) {
        const QStringList orpaBefore = orpaState(kind);
        const QStringList outlookBefore = outlookState(kind);
        const QList<TRow> rowsBefore = rows(kind);
        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(kind, direction, allowDelete));
        QCOMPARE(writes(counts), NoWrites);
        QCOMPARE(counts.ConflictsFound, 0);
        QCOMPARE(orpaState(kind), orpaBefore);
        QCOMPARE(outlookState(kind), outlookBefore);
        const QList<TRow> rowsAfter = rows(kind);
        QCOMPARE(rowsAfter.size(), rowsBefore.size());
        for (qsizetype i = 0; i < rowsAfter.size(); ++i) {
            QCOMPARE(rowsAfter[i].Outlook, rowsBefore[i].Outlook);
            QCOMPARE(rowsAfter[i].Local, rowsBefore[i].Local);
            QVERIFY(SameDateTimeWithin(rowsAfter[i].Changed, rowsBefore[i].Changed, 0.001));
        }
    }

    // --- pairing rows ---------------------------------------------------------

    QList<TRow> rows(TKind kind) {
        TOutlSyncInfoList list(db);
        list.Load(key(kind));
        QList<TRow> result;
        for (int i = 0; i < list.Count(); ++i)
            result << TRow{list.Get(i)->idOutlRecord(), list.Get(i)->idLocalRecord(),
                           list.Get(i)->LastChanged()};
        std::sort(result.begin(), result.end(),
                  [](const TRow& a, const TRow& b) { return a.Local < b.Local; });
        return result;
    }
    // The Outlook item a row names: rows keep the last 8 digits of an entry
    // id, the item's number in its store. Empty when there is none.
    QString outlookID(TKind kind, const QString& rowID) {
        TOutlItemInfoList items;
        items.LoadFromFolder(store, folder(kind), {Kinds[kind].ItemType});
        const int i = items.IndexOfItemInfo(rowID);
        return i < 0 ? QString() : items.Get(i)->ItemIDStr();
    }
    // The entry id of that ORPA item's partner; empty without a row.
    QString partnerOf(TKind kind, int64_t local) {
        for (const TRow& row : rows(kind))
            if (row.Local == local) return outlookID(kind, row.Outlook);
        return {};
    }

    // --- the ORPA side --------------------------------------------------------

    int count(const QString& sqlText) { return db->ReadFieldAsInteger(sqlText); }

    // Loaded first, so the new one is numbered and placed after the others.
    int32_t addCalendar(const QString& name) {
        TCalendarList list(db);
        list.LoadAccount(1);
        TCalendar* calendar = list.AddNew();
        calendar->setName(name);
        list.Store();
        return calendar->idCalendar();
    }
    int32_t addToDoList(const QString& name) {
        TToDoListInfoList list(db);
        list.Load();
        TTreeInfo* info = list.AddNew();
        info->setName(name);
        list.Store();
        return info->idTree();
    }

    int64_t addEvent(const QString& title, TDateTime from, TDateTime to, const TRepeatRule* repeat = nullptr,
                     int32_t calendar = Calendar1) {
        TTaskList list(db);
        list.setDefaultidCalendar(calendar);
        TTask* event = list.AddNew();
        event->setTitle(title);
        event->setStartTime(from);
        event->setEndTime(to);
        if (repeat) event->RepeatInfo()->AssignRule(*repeat);
        event->Store();
        if (repeat) event->RepeatInfo()->Store();
        return event->idItem();
    }
    int64_t addToDo(const QString& title, TDateTime from, TDateTime due, const TRepeatRule* repeat = nullptr,
                    int64_t parent = 0, int32_t idList = List1) {
        TToDoList list(db);
        list.setDefaultidList(idList);
        TToDo* todo = list.AddNew();
        todo->setTitle(title);
        if (from != 0) todo->setStartTime(from);
        if (due != 0) todo->setDueDate(due);
        if (parent != 0) todo->setidParent(parent);
        if (repeat) todo->RepeatInfo()->AssignRule(*repeat);
        list.Store();
        return todo->idItem();
    }
    int64_t addNote(const QString& title, TDateTime created = 0, int64_t parent = 0) {
        TNoteList list(db);
        TNote* note = list.AddNew();
        note->setTitle(title);
        if (created != 0) note->setCreated(created);
        if (parent != 0) note->setidParent(parent);
        list.Store();
        return note->idItem();
    }
    // A new item of the kind, the parent's child when one is given.
    int64_t addItem(TKind kind, const QString& title, int64_t parent = 0) {
        switch (kind) {
        case kEvents:
            return addEvent(title, on(5, 6, 9), on(5, 6, 10));
        case kToDos:
            return addToDo(title, 0, on(5, 6), nullptr, parent);
        case kNotes:
            return addNote(title, 0, parent);
        }
        return 0;
    }

    std::unique_ptr<TORPAItemList> newList(TKind kind, bool deleted = false) {
        switch (kind) {
        case kEvents:
            return std::make_unique<TTaskList>(db, deleted);
        case kToDos:
            return std::make_unique<TToDoList>(db, deleted);
        case kNotes:
            return std::make_unique<TNoteList>(db, deleted);
        }
        return {};
    }
    // The titles of the live (or trashed) items of the kind: events as the run
    // sees them, a series by its master.
    QStringList orpaTitles(TKind kind, bool deleted = false) {
        std::unique_ptr<TORPAItemList> list = newList(kind, deleted);
        QStringList ids;
        TQuery sql =
            db->ExecReadSQL(QStringLiteral("select %1 from %2 where Status=%3")
                                .arg(QLatin1String(Kinds[kind].IdColumn), QLatin1String(Kinds[kind].Table))
                                .arg(deleted ? 1 : 0));
        while (!sql->Eof()) {
            ids << QString::number(sql->Fields(0).asInt64());
            sql->Next();
        }
        sql.reset();
        if (!ids.isEmpty()) list->Load(ids.join(u','));
        if (kind == kEvents) static_cast<TTaskList*>(list.get())->LoadRepeating(true, false);
        QStringList titles;
        for (int i = 0; i < list->Count(); ++i)
            titles << list->Get(i)->Subject();
        titles.sort();
        return titles;
    }

    // --- the Outlook side -----------------------------------------------------

    QString subjectOf(TKind kind, const QString& idHex) {
        TMAPIPtr<IMessage> message = OpenMessage(folder(kind), HexStrToBin(idHex).bytes());
        SizedSPropTagArray<1> tags;
        tags.aulPropTag[0] = PR_SUBJECT_W;
        ULONG n = 0;
        TMAPIBuffer<SPropValue> values;
        CheckMAPIError(message->GetProps(tags.get(), 0, &n, values.put()), message.get());
        return PropToStr(values.get()[0]);
    }
    // Entry id text -> subject.
    QMap<QString, QString> outlookItems(TKind kind) {
        TOutlItemInfoList items;
        items.LoadFromFolder(store, folder(kind), {Kinds[kind].ItemType});
        QMap<QString, QString> result;
        for (int i = 0; i < items.Count(); ++i)
            result.insert(items.Get(i)->ItemIDStr(), subjectOf(kind, items.Get(i)->ItemIDStr()));
        return result;
    }
    QStringList outlookTitles(TKind kind) {
        QStringList titles = outlookItems(kind).values();
        titles.sort();
        return titles;
    }
    void deleteOutlook(TKind kind, const QString& idHex) {
        TOutlItemInfoList items;
        items.LoadFromFolder(store, folder(kind), {Kinds[kind].ItemType});
        for (int i = 0; i < items.Count(); ++i)
            if (items.Get(i)->ItemIDStr() == idHex) {
                items.Delete(i);
                return;
            }
        QFAIL("no such Outlook item");
    }

    // Items made by hand, as Outlook leaves them.
    QString addAppointment(const QString& subject, TDateTime from, TDateTime to,
                           const QByteArray& pattern = QByteArray()) {
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folder(kEvents)->CreateMessage(&IID_IMessage, 0, message.put()), folder(kEvents));
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Appointment"));
        props.SetProp(PR_SUBJECT_W, subject);
        props.SetProp(named(TNamedProperty::npAppointmentStart), double(from));
        props.SetProp(named(TNamedProperty::npAppointmentEnd), double(to));
        if (!pattern.isEmpty()) {
            props.SetProp(named(TNamedProperty::npAppIsRecurring), true);
            props.SetProp(named(TNamedProperty::npAppRecurrenceState), pattern);
        }
        props.Save();
        return props.EntryIDStr();
    }
    QString addStickyNote(const QString& text, TDateTime created) {
        TMAPIPtr<IMessage> message;
        CheckMAPIError(folder(kNotes)->CreateMessage(&IID_IMessage, 0, message.put()), folder(kNotes));
        TMAPIProps props(message.get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.StickyNote"));
        props.SetProp(PR_SUBJECT_W, text);
        props.SetProp(PR_BODY_W, text);
        props.SetProp(PR_CREATION_TIME, double(created));
        props.Save();
        return props.EntryIDStr();
    }
    // A task as Outlook keeps it: dates only.
    QString addTask(const QString& subject, TDateTime startDate, TDateTime dueDate) {
        TToDoList scratch(db);
        TToDo* todo = scratch.AddNew();
        todo->setTitle(subject);
        todo->setStartTime(startDate);
        todo->setDueDate(dueDate);
        return ToDoToOutlook(*todo, *store, folder(kToDos), QByteArray());
    }
    QString addOutlookItem(TKind kind, const QString& subject) {
        switch (kind) {
        case kEvents:
            return addAppointment(subject, on(5, 7, 9), on(5, 7, 10));
        case kToDos:
            return addTask(subject, 0, on(5, 7));
        case kNotes:
            return addStickyNote(subject, start - 1);
        }
        return {};
    }

private Q_SLOTS:
    void init() {
        DB_TRY(fx = std::make_unique<testsupport::TSyncFixture>());
        db = fx->db.get();
        store = fx->store.get();
        start = fx->start;
        options = TRunOptions();
        for (int kind : {kEvents, kToDos, kNotes})
            DB_TRY(folders[kind] = fx->openFolder(Kinds[kind].Folder, folderKeys[kind]));
    }
    void cleanup() {
        for (auto& f : folders)
            f = {};
        fx.reset();
    }

    // A paired event moved in ORPA to another calendar has left the
    // synchronized scope: its appointment goes when deletes are allowed, and
    // the event itself stays where the user put it.
    void eventMovedToAnotherCalendar_data() {
        QTest::addColumn<bool>("allowDelete");
        QTest::newRow("delete allowed") << true;
        QTest::newRow("delete not allowed") << false;
    }
    void eventMovedToAnotherCalendar() {
        QFETCH(bool, allowDelete);
        int32_t holidays = 0;
        int64_t id = 0;
        DB_TRY(holidays = addCalendar(QStringLiteral("Holidays")));
        DB_TRY(id = addEvent(QStringLiteral("Dentist"), on(5, 6, 9), on(5, 6, 10)));
        addEvent(QStringLiteral("Stays"), on(5, 8, 9), on(5, 8, 10));
        TReconcileCounts counts;
        DB_TRY(counts = run(kEvents));
        QCOMPARE(counts.CreatedInOutlook, 2);
        later();
        {
            TTaskList list(db);
            DB_TRY(list.Load(QString::number(id)));
            list.Get(0)->setidCalendar(holidays);
            DB_TRY(list.Store());
        }
        later();

        DB_TRY(counts = run(kEvents, 0, allowDelete));
        QCOMPARE(writes(counts), (allowDelete ? QList<int>{0, 0, 1, 0, 0, 0} : NoWrites));
        QCOMPARE(outlookTitles(kEvents),
                 (allowDelete ? QStringList{QStringLiteral("Stays")}
                              : QStringList{QStringLiteral("Dentist"), QStringLiteral("Stays")}));
        // Without deletes the row stays, so later runs leave the appointment alone too.
        QCOMPARE(rows(kEvents).size(), allowDelete ? 1 : 2);
        QCOMPARE(count(QStringLiteral("select Calendar from Tasks where Status=0 and idTask=%1").arg(id)),
                 holidays);
        verifyQuietRun(kEvents, 0, allowDelete);
    }

    // The calendar or to-do list a run works on: the one the options name
    // while it exists, otherwise the default one of account 1, which then
    // becomes the option.
    void scopeChosen_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("setting"); // "none", "gone" or "other"
        for (int kind : {kEvents, kToDos}) {
            const char* name = kind == kEvents ? "events" : "to-dos";
            for (const char* setting : {"none", "gone", "other"})
                QTest::addRow("%s, %s", name, setting) << kind << QString::fromLatin1(setting);
        }
    }
    void scopeChosen() {
        QFETCH(int, kind);
        QFETCH(QString, setting);
        const bool events = kind == kEvents;
        const int32_t defaultScope = events ? Calendar1 : List1;
        int32_t other = 0;
        DB_TRY(other =
                   events ? addCalendar(QStringLiteral("Second")) : addToDoList(QStringLiteral("Second")));
        if (setting == QLatin1String("gone")) {
            const QString table = events ? QStringLiteral("Calendars where idCalendar")
                                         : QStringLiteral("ToDoLists where idToDoList");
            DB_TRY(db->ExecWriteSQL(1, QStringLiteral("delete from %1=:P0").arg(table), other));
        } else {
            // One item in the other scope, to show which scope the run took.
            if (events)
                DB_TRY(addEvent(QStringLiteral("In second"), on(5, 6, 9), on(5, 6, 10), nullptr, other));
            else
                DB_TRY(addToDo(QStringLiteral("In second"), 0, on(5, 6), nullptr, 0, other));
        }
        if (events)
            DB_TRY(addEvent(QStringLiteral("In default"), on(5, 6, 11), on(5, 6, 12)));
        else
            DB_TRY(addToDo(QStringLiteral("In default"), 0, on(5, 7)));
        addOutlookItem(TKind(kind), QStringLiteral("From Outlook"));
        const int32_t chosen = setting == QLatin1String("other") ? other : defaultScope;
        int& option = events ? options.idCalendar : options.idList;
        option = setting == QLatin1String("none") ? 0 : other;

        later();
        DB_TRY(run(TKind(kind)));
        QCOMPARE(option, chosen);
        const QString mine = chosen == other ? QStringLiteral("In second") : QStringLiteral("In default");
        QCOMPARE(outlookTitles(TKind(kind)), QStringList({QStringLiteral("From Outlook"), mine}));
        // The Outlook item arrived in the chosen scope.
        const QString scopeOf = events ? QStringLiteral("select Calendar from Tasks where idTask=%1")
                                       : QStringLiteral("select idList from ToDos where idToDo=%1");
        const QList<TRow> paired = rows(TKind(kind));
        QCOMPARE(paired.size(), 2);
        for (const TRow& row : paired)
            QCOMPARE(count(scopeOf.arg(row.Local)), chosen);
        verifyQuietRun(TKind(kind));
    }

    // Notes pair by creation time alone. Of two Outlook notes with the time
    // of one ORPA note, the one met first walking the folder from its last
    // item pairs; the other becomes a note of its own.
    void notesPairedByCreationTime() {
        const TDateTime created = start - 2 + 0.25;
        int64_t gamma = 0;
        DB_TRY(gamma = addNote(QStringLiteral("Gamma"), created));
        const QString alpha = addStickyNote(QStringLiteral("Alpha"), created);
        const QString beta = addStickyNote(QStringLiteral("Beta"), created);
        const QStringList outlookBefore = outlookState(kNotes);
        const QStringList orpaBefore = orpaState(kNotes);
        later();

        TReconcileCounts counts;
        DB_TRY(counts = run(kNotes));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 1, 0, 0}));
        QCOMPARE(partnerOf(kNotes, gamma), beta);
        QCOMPARE(orpaTitles(kNotes), QStringList({QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
        const QList<TRow> paired = rows(kNotes);
        QCOMPARE(paired.size(), 2);
        for (const TRow& row : paired)
            if (row.Local != gamma) QCOMPARE(outlookID(kNotes, row.Outlook), alpha);
        // Pairing wrote nothing: Outlook's notes and Gamma are as they were.
        QCOMPARE(outlookState(kNotes), outlookBefore);
        QVERIFY(orpaState(kNotes).contains(orpaBefore.first()));
        verifyQuietRun(kNotes);
    }

    // A series or repeating to-do made in ORPA reaches Outlook with its rule,
    // and the rule Outlook hands back is the same: later runs write nothing,
    // and a change from Outlook leaves the rule and the occurrences alone.
    void repeatingFromORPA_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<TRepeatRule>("repeat");
        QTest::addColumn<TDateTime>("firstDay");

        const TDateTime monday = firstWeekday(1, 4, 1);
        TRepeatRule r = rule(TRepeatType::rtWeekly, monday, 8);
        r.WeekMask = 0x05; // Monday, Wednesday
        QTest::newRow("event weekly on Monday and Wednesday") << int(kEvents) << r << monday;

        // The last Friday of January.
        TDateTime lastFriday = on(1, 31);
        while (weekdayOf(lastFriday) != 5)
            lastFriday -= 1;
        r = rule(TRepeatType::rtMonthly2, lastFriday, 6);
        r.WeekNumber = 5;
        r.WeekDay = 5;
        QTest::newRow("event monthly on the last Friday") << int(kEvents) << r << lastFriday;

        const TDateTime tuesday = firstWeekday(1, 4, 2);
        r = rule(TRepeatType::rtWeekly, tuesday, 5);
        r.WeekMask = 0x02;
        QTest::newRow("to-do weekly on Tuesday") << int(kToDos) << r << tuesday;
    }
    void repeatingFromORPA() {
        QFETCH(int, kind);
        QFETCH(TRepeatRule, repeat);
        QFETCH(TDateTime, firstDay);
        const bool events = kind == kEvents;
        int64_t id = 0;
        if (events)
            DB_TRY(id = addEvent(QStringLiteral("Series"), firstDay + EncodeTime(9, 0, 0),
                                 firstDay + EncodeTime(10, 30, 0), &repeat));
        else
            DB_TRY(id = addToDo(QStringLiteral("Series"), 0, firstDay, &repeat));
        // The rule as ORPA holds it, and the series' rows.
        auto describeStored = [&] {
            std::unique_ptr<TORPAItemList> list = newList(TKind(kind));
            list->Load(QString::number(id));
            if (events) {
                auto* event = static_cast<TTask*>(list->Get(0));
                event->RepeatInfo()->Load();
                return describe(*event->RepeatInfo());
            }
            return describe(*static_cast<TToDo*>(list->Get(0))->RepeatInfo());
        };
        const QString stored = describeStored();
        QVERIFY2(stored.contains(QStringLiteral(" dates ")), qPrintable(stored));
        const QStringList series = orpaState(TKind(kind));
        if (events) QCOMPARE(series.size(), repeat.OccurCount);

        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(TKind(kind)));
        QCOMPARE(writes(counts), (QList<int>{1, 0, 0, 0, 0, 0}));
        const QMap<QString, QString> items = outlookItems(TKind(kind));
        QCOMPARE(items.size(), 1);
        const QByteArray entryID = HexStrToBin(items.firstKey()).bytes();
        // Read back through the mapping into an item that is never stored.
        TCategoryList categories(db);
        DB_TRY(categories.Load());
        if (events) {
            TTaskList scratch(db);
            TTask* back = scratch.AddNew();
            OutlookToEvent(*store, folder(kEvents), entryID, *back, categories);
            QCOMPARE(describe(*back->RepeatInfo()), stored);
        } else {
            TToDoList scratch(db);
            TToDo* back = scratch.AddNew();
            OutlookToToDo(*store, folder(kToDos), entryID, *back, categories);
            QCOMPARE(describe(*back->RepeatInfo()), stored);
        }
        QCOMPARE(orpaState(TKind(kind)), series);
        verifyQuietRun(TKind(kind));

        // Changed in Outlook (its time only): the item is written, its rule
        // and the rows of its series stay.
        const QStringList before = orpaState(TKind(kind));
        fx->touch(items.firstKey(), rows(TKind(kind)).first().Changed + 30 * OneSecond);
        later();
        DB_TRY(counts = run(TKind(kind)));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 1, 0}));
        QCOMPARE(describeStored(), stored);
        QStringList ids, idsBefore;
        for (const QString& row : orpaState(TKind(kind)))
            ids << row.section(u' ', 0, 1);
        for (const QString& row : before)
            idsBefore << row.section(u' ', 0, 1);
        QCOMPARE(ids, idsBefore);
    }

    // A recurring appointment made in Outlook arrives as a series: a master
    // with the rule and a row per further occurrence. The next run writes
    // nothing.
    void recurringFromOutlook() {
        TDateTime tuesday = firstWeekday(1, 4, 2);
        TRecurrenceDescription pattern;
        pattern.PatternKind = TPatternKind::pkWeekly;
        pattern.Interval = 1;
        pattern.DayOrMask = RuleToOutlookWeekMask(0x0A); // Tuesday, Thursday
        pattern.EndKind = TPatternEnd::peCount;
        pattern.OccurrenceCount = 6;
        pattern.StartDate = tuesday + EncodeTime(10, 0, 0);
        pattern.EndDate = tuesday + 16 + EncodeTime(10, 0, 0); // the third Thursday
        pattern.Duration = EncodeTime(0, 30, 0);
        addAppointment(QStringLiteral("Stand-up"), pattern.StartDate, pattern.StartDate + pattern.Duration,
                       BuildRecurrenceBlob(pattern));
        later();

        TReconcileCounts counts;
        DB_TRY(counts = run(kEvents));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 1, 0, 0}));
        const QList<TRow> paired = rows(kEvents);
        QCOMPARE(paired.size(), 1);
        const int64_t master = paired.first().Local;
        QCOMPARE(count(QStringLiteral("select count(*) from Tasks where idTask=%1 and idParent=%1 and "
                                      "Repeating=1 and Status=0")
                           .arg(master)),
                 1);
        QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask=%1 and OccurCount=6 and "
                                      "WeekMask=%2")
                           .arg(master)
                           .arg(0x0A)),
                 1);
        // One row per occurrence, on the pattern's days at its time.
        QStringList starts;
        {
            TTaskList list(db);
            DB_TRY(list.LoadSerie(master));
            for (int i = 0; i < list.Count(); ++i)
                starts << FormatDateTime(QStringLiteral("MMdd hh:mm"), list.Get(i)->StartTime());
        }
        QStringList expected;
        for (int day : {0, 2, 7, 9, 14, 16})
            expected << FormatDateTime(QStringLiteral("MMdd hh:mm"), tuesday + day + EncodeTime(10, 0, 0));
        QCOMPARE(starts, expected);
        verifyQuietRun(kEvents);
    }

    // Deleting a to-do or note takes its children to the trash with it; the
    // run must never follow what went that way, and when the parent went
    // because its partner was deleted in Outlook, the children's partners go
    // in the same run (whichever order their rows come in).
    void parentDeletedWithChildren_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("paired"); // else direction 2 finds them all unpaired
        for (int kind : {kToDos, kNotes}) {
            const char* name = kind == kToDos ? "to-dos" : "notes";
            QTest::addRow("%s: unpaired tree, to ORPA with delete", name) << kind << false;
            QTest::addRow("%s: parent's partner deleted in Outlook", name) << kind << true;
        }
    }
    void parentDeletedWithChildren() {
        QFETCH(int, kind);
        QFETCH(bool, paired);
        const TKind k = TKind(kind);
        int64_t parent = 0;
        DB_TRY(parent = addItem(k, QStringLiteral("Parent")));
        for (const char* child : {"Child 1", "Child 2"})
            DB_TRY(addItem(k, QString::fromLatin1(child), parent));
        const QStringList tree{QStringLiteral("Child 1"), QStringLiteral("Child 2"),
                               QStringLiteral("Parent")};
        TReconcileCounts counts;
        if (!paired) {
            later();
            // Phase 4 meets the parent first; its children are gone from the
            // list by the time their entries come up.
            DB_TRY(counts = run(k, 2, true));
            QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 0, 1}));
            QCOMPARE(orpaTitles(k), QStringList());
            QCOMPARE(orpaTitles(k, true), tree);
            QCOMPARE(rows(k).size(), 0);
            verifyQuietRun(k, 2, true);
            return;
        }
        DB_TRY(counts = run(k));
        QCOMPARE(counts.CreatedInOutlook, 3);
        later();
        deleteOutlook(k, partnerOf(k, parent));
        later();
        DB_TRY(counts = run(k));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 2, 0, 0, 1}));
        QCOMPARE(orpaTitles(k), QStringList());
        QCOMPARE(orpaTitles(k, true), tree);
        QCOMPARE(outlookTitles(k), QStringList());
        QCOMPARE(rows(k).size(), 0);
        verifyQuietRun(k);
    }

    // Two levels below a top item deleted in Outlook: both partners go in
    // the same run; with deletions off nothing goes on either side.
    void parentDeletedWithGrandchildren_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("allowDelete");
        for (int kind : {kToDos, kNotes})
            for (bool allow : {true, false})
                QTest::addRow("%s, %s", kind == kToDos ? "to-dos" : "notes", allow ? "delete" : "no delete")
                    << kind << allow;
    }
    void parentDeletedWithGrandchildren() {
        QFETCH(int, kind);
        QFETCH(bool, allowDelete);
        const TKind k = TKind(kind);
        int64_t top = 0, middle = 0;
        DB_TRY(top = addItem(k, QStringLiteral("Top")));
        DB_TRY(middle = addItem(k, QStringLiteral("Middle"), top));
        DB_TRY(addItem(k, QStringLiteral("Bottom"), middle));
        DB_TRY(run(k));
        QCOMPARE(outlookTitles(k).size(), 3);
        later();
        deleteOutlook(k, partnerOf(k, top));
        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(k, 0, allowDelete));
        if (!allowDelete) {
            QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 0, 0}));
            QCOMPARE(orpaTitles(k).size(), 3);
            QCOMPARE(outlookTitles(k).size(), 2);
            return;
        }
        QCOMPARE(writes(counts), (QList<int>{0, 0, 2, 0, 0, 1}));
        QCOMPARE(orpaTitles(k), QStringList());
        QCOMPARE(outlookTitles(k), QStringList());
        QCOMPARE(rows(k).size(), 0);
        verifyQuietRun(k);
    }

    // The plan of a dry run takes a parent's children out with it, as the
    // deletion does: it counts what the run then writes, and writes nothing.
    void dryRunPlansTheTreeAsTheRunDoes() {
        QFETCH(int, kind);
        QFETCH(bool, paired);
        const TKind k = TKind(kind);
        int64_t parent = 0;
        DB_TRY(parent = addItem(k, QStringLiteral("Parent")));
        for (const char* child : {"Child 1", "Child 2"})
            DB_TRY(addItem(k, QString::fromLatin1(child), parent));
        const int direction = paired ? 0 : 2;
        if (paired) {
            DB_TRY(run(k));
            later();
            deleteOutlook(k, partnerOf(k, parent));
        }
        later();
        const QStringList orpaBefore = orpaState(k);
        const QStringList outlookBefore = outlookState(k);
        const int rowsBefore = int(rows(k).size());
        QList<TPlannedChange> changes;
        TReconcileCounts planned;
        DB_TRY(planned = run(k, direction, true, [&](TReconcileContext& c) {
                   c.DryRun = true;
                   c.Changes = &changes;
               }));
        // The children's partners are listed as the run deletes them.
        QCOMPARE(writes(planned), (QList<int>{0, 0, paired ? 2 : 0, 0, 0, 1}));
        QStringList listed;
        for (const TPlannedChange& c : changes)
            listed << QStringLiteral("%1 %2 %3")
                          .arg(QLatin1String(TPlannedChange::SideName(c.Side)),
                               QLatin1String(TPlannedChange::ActionName(c.Action)), c.Subject);
        listed.sort();
        QStringList expected{QStringLiteral("ORPA delete Parent")};
        if (paired)
            expected << QStringLiteral("Outlook delete Child 1") << QStringLiteral("Outlook delete Child 2");
        QCOMPARE(listed, expected);
        QCOMPARE(orpaState(k), orpaBefore);
        QCOMPARE(outlookState(k), outlookBefore);
        QCOMPARE(int(rows(k).size()), rowsBefore);
        TReconcileCounts counts;
        DB_TRY(counts = run(k, direction, true));
        QCOMPARE(writes(counts), writes(planned));
    }
    void dryRunPlansTheTreeAsTheRunDoes_data() { parentDeletedWithChildren_data(); }

    // Many deletions are put to the caller before the first write; a refusal
    // leaves both sides and the rows as they were, a yes lets the run go on.
    void manyDeletionsAskFirst() {
        QFETCH(bool, confirmed);
        for (int i = 0; i < 12; ++i)
            DB_TRY(addItem(kToDos, QStringLiteral("To-do %1").arg(i)));
        later();
        const QStringList orpaBefore = orpaState(kToDos);
        QList<TMassDeleteCheck> asked;
        TReconcileEnd end = TReconcileEnd::Finished;
        TReconcileCounts counts;
        DB_TRY(counts = run(
                   kToDos, 2, true,
                   [&](TReconcileContext& c) {
                       c.GuardMassDelete = true;
                       c.ConfirmMassDelete = [&](const TMassDeleteCheck& check) {
                           asked << check;
                           return confirmed;
                       };
                   },
                   &end));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].ORPAItems, 12);
        QCOMPARE(asked[0].DeleteInORPA, 12);
        QCOMPARE(asked[0].OutlookItems, 0);
        QCOMPARE(asked[0].DeleteInOutlook, 0);
        if (!confirmed) {
            QCOMPARE(end, TReconcileEnd::MassDeleteRefused);
            QCOMPARE(writes(counts), NoWrites);
            QCOMPARE(orpaState(kToDos), orpaBefore);
        } else {
            QCOMPARE(end, TReconcileEnd::Finished);
            QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 0, 12}));
            QCOMPARE(count(QStringLiteral("select count(*) from ToDos where Deleted is null")), 0);
        }
    }
    void manyDeletionsAskFirst_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("refused") << false;
        QTest::newRow("confirmed") << true;
    }

    // Where deletions count as many: more than the share of one side and at
    // least the minimum, or anything carried over from an empty side that
    // has pairing rows.
    void massDeletionLimit_data() {
        QTest::addColumn<int>("outlookItems");
        QTest::addColumn<int>("orpaItems");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("deleteInOutlook");
        QTest::addColumn<int>("deleteInORPA");
        QTest::addColumn<bool>("many");
        QTest::newRow("5 of 100") << 100 << 100 << 100 << 5 << 0 << false;
        QTest::newRow("half of 20 is not more than half") << 20 << 20 << 20 << 10 << 0 << false;
        QTest::newRow("10 of 19") << 19 << 19 << 19 << 10 << 0 << true;
        QTest::newRow("9 of 9, under the minimum") << 9 << 9 << 0 << 0 << 9 << false;
        QTest::newRow("every item of a store never synchronized") << 20 << 3 << 0 << 20 << 0 << true;
        QTest::newRow("emptied Outlook folder, one row") << 0 << 1 << 1 << 0 << 1 << true;
        QTest::newRow("empty ORPA scope with rows") << 2 << 0 << 2 << 2 << 0 << true;
        QTest::newRow("empty folder, no rows: a first run") << 0 << 3 << 0 << 0 << 3 << false;
    }
    void massDeletionLimit() {
        QFETCH(int, outlookItems);
        QFETCH(int, orpaItems);
        QFETCH(int, rows);
        QFETCH(int, deleteInOutlook);
        QFETCH(int, deleteInORPA);
        QFETCH(bool, many);
        TMassDeleteCheck check;
        check.OutlookItems = outlookItems;
        check.ORPAItems = orpaItems;
        check.Rows = rows;
        check.DeleteInOutlook = deleteInOutlook;
        check.DeleteInORPA = deleteInORPA;
        QCOMPARE(IsMassDeletion(check, TMassDeleteLimit()), many);
    }

    // A series master deleted in Outlook takes the whole series to the trash,
    // occurrences the user changed included; no occurrence takes over as a
    // new master, so the next run has nothing to bring back.
    void seriesDeletedInOutlook() {
        const TDateTime monday = firstWeekday(1, 4, 1);
        TRepeatRule r = rule(TRepeatType::rtWeekly, monday, 5);
        r.WeekMask = 0x01;
        int64_t master = 0;
        DB_TRY(master = addEvent(QStringLiteral("Weekly"), monday + EncodeTime(9, 0, 0),
                                 monday + EncodeTime(10, 0, 0), &r));
        TReconcileCounts counts;
        DB_TRY(counts = run(kEvents));
        QCOMPARE(counts.CreatedInOutlook, 1);
        later();
        {
            // The user moves one occurrence's title in ORPA.
            TTaskList list(db);
            DB_TRY(list.LoadSerie(master));
            QCOMPARE(list.Count(), 5);
            list.Get(2)->setTitle(QStringLiteral("Weekly, moved"));
            DB_TRY(list.Store());
        }
        QCOMPARE(count(QStringLiteral("select count(*) from Tasks where Repeating=2")), 1);
        deleteOutlook(kEvents, partnerOf(kEvents, master));
        later();

        DB_TRY(counts = run(kEvents));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 0, 1}));
        QCOMPARE(count(QStringLiteral("select count(*) from Tasks where Status=0")), 0);
        QCOMPARE(
            count(QStringLiteral("select count(*) from Tasks where Status=1 and idParent=%1").arg(master)),
            5);
        QCOMPARE(count(QStringLiteral("select count(*) from Tasks")), 5);
        QCOMPARE(count(QStringLiteral("select count(*) from RepeatInfo where idTask<>%1").arg(master)), 0);
        QCOMPARE(rows(kEvents).size(), 0);
        verifyQuietRun(kEvents);
        QCOMPARE(outlookTitles(kEvents), QStringList());
    }

    // Unpaired items pair by identity: event times to the second, to-do
    // dates by their day, since Outlook keeps a task's dates only.
    void pairedByIdentity_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<TDateTime>("orpaStart");
        QTest::addColumn<TDateTime>("orpaEnd"); // the due date of a to-do
        QTest::addColumn<TDateTime>("outlookStart");
        QTest::addColumn<TDateTime>("outlookEnd");
        QTest::addColumn<bool>("pairs");
        const TDateTime s = on(5, 6, 9);
        const TDateTime e = on(5, 6, 10);
        const TDateTime ms300 = 0.3 * OneSecond;
        QTest::newRow("event, Outlook 0.3 s later")
            << int(kEvents) << s << e << s + ms300 << e + ms300 << true;
        QTest::newRow("event, Outlook 0.3 s earlier")
            << int(kEvents) << s << e << s - ms300 << e - ms300 << true;
        QTest::newRow("event, a second apart")
            << int(kEvents) << s << e << s + OneSecond << e + OneSecond << false;
        QTest::newRow("to-do starting at 9:30, task of the same dates")
            << int(kToDos) << on(5, 12, 9, 30) << on(5, 14) << on(5, 12) << on(5, 14) << true;
        QTest::newRow("to-do, task due a day later")
            << int(kToDos) << on(5, 12, 9, 30) << on(5, 14) << on(5, 12) << on(5, 15) << false;
    }
    void pairedByIdentity() {
        QFETCH(int, kind);
        QFETCH(TDateTime, orpaStart);
        QFETCH(TDateTime, orpaEnd);
        QFETCH(TDateTime, outlookStart);
        QFETCH(TDateTime, outlookEnd);
        QFETCH(bool, pairs);
        const QString title = QStringLiteral("Review");
        if (kind == kEvents) {
            DB_TRY(addEvent(title, orpaStart, orpaEnd));
            addAppointment(title, outlookStart, outlookEnd);
        } else {
            DB_TRY(addToDo(title, orpaStart, orpaEnd));
            addTask(title, outlookStart, outlookEnd);
        }
        const QStringList orpaBefore = orpaState(TKind(kind));
        const QStringList outlookBefore = outlookState(TKind(kind));
        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(TKind(kind)));
        QCOMPARE(writes(counts), (pairs ? NoWrites : QList<int>{1, 0, 0, 1, 0, 0}));
        QCOMPARE(rows(TKind(kind)).size(), pairs ? 1 : 2);
        if (pairs) {
            QCOMPARE(orpaState(TKind(kind)), orpaBefore);
            QCOMPARE(outlookState(TKind(kind)), outlookBefore);
        }
        verifyQuietRun(TKind(kind));
    }

    // A completion the run brings into a repeating to-do makes no next
    // occurrence in ORPA: Outlook makes its own, which arrives as a task.
    void completedRepeatingToDo() {
        const TDateTime tuesday = firstWeekday(1, 4, 2);
        TRepeatRule r = rule(TRepeatType::rtWeekly, tuesday, 5);
        r.WeekMask = 0x02;
        int64_t id = 0;
        DB_TRY(id = addToDo(QStringLiteral("Bins out"), 0, tuesday, &r));
        TReconcileCounts counts;
        DB_TRY(counts = run(kToDos));
        QCOMPARE(counts.CreatedInOutlook, 1);
        later();
        {
            // Ticked off in Outlook.
            TToDoList scratch(db);
            DB_TRY(scratch.Load(QString::number(id)));
            TToDo* done = scratch.Get(0);
            done->setCompletion(100);
            const QString entry = partnerOf(kToDos, id);
            ToDoToOutlook(*done, *store, folder(kToDos), HexStrToBin(entry).bytes());
            fx->touch(entry, start + 90 * OneSecond);
        }
        later();
        DB_TRY(counts = run(kToDos));
        QCOMPARE(writes(counts), (QList<int>{0, 0, 0, 0, 1, 0}));
        QCOMPARE(count(QStringLiteral("select count(*) from ToDos")), 1);
        QCOMPARE(count(QStringLiteral("select Completion from ToDos where idToDo=%1").arg(id)), 100);
        verifyQuietRun(kToDos);
    }

    // Every row made by a run names its own item's partner, also when one
    // run makes several items in Outlook.
    void rowsNameTheirOwnPartners_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("events") << int(kEvents);
        QTest::newRow("to-dos") << int(kToDos);
        QTest::newRow("notes") << int(kNotes);
    }
    void rowsNameTheirOwnPartners() {
        QFETCH(int, kind);
        const TKind k = TKind(kind);
        addOutlookItem(k, QStringLiteral("From Outlook"));
        QMap<int64_t, QString> titles;
        for (const char* title : {"One", "Two", "Three"})
            DB_TRY(titles.insert(addItem(k, QString::fromLatin1(title)), QString::fromLatin1(title)));
        later();
        TReconcileCounts counts;
        DB_TRY(counts = run(k));
        QCOMPARE(writes(counts), (QList<int>{3, 0, 0, 1, 0, 0}));
        const QMap<QString, QString> items = outlookItems(k);
        const QList<TRow> paired = rows(k);
        QCOMPARE(paired.size(), 4);
        QSet<QString> partners;
        for (const TRow& row : paired) {
            const QString partner = outlookID(k, row.Outlook);
            QVERIFY2(items.contains(partner), qPrintable(row.Outlook));
            partners.insert(partner);
            const QString title = titles.value(row.Local, QStringLiteral("From Outlook"));
            QCOMPARE(items.value(partner), title);
        }
        QCOMPARE(partners.size(), 4);
        verifyQuietRun(k);
    }
};

QTEST_GUILESS_MAIN(TestReconcileEdges)
#include "test_reconcile_edges.moc"
