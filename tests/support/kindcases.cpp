/*
 * Builds the table of item kinds that sync tests iterate over: contacts, events, to-dos and notes.
 * Each row gives the kind's Outlook folder, message class, title tag and ORPA item type. It also
 * holds functions to load, store, add and title ORPA items, and to write the Outlook properties
 * that pair items. Each row lists crossing fields, and every field has a name, an optional edit
 * that turns a current value into a changed one, an ORPA getter and setter, and an Outlook reader
 * and writer, all working on a common text form of the value. The table is built on the first call
 * to kindCases and shared after that.
 */
#include "kindcases.h"

#include "kinds/contacts/contactkind.h"
#include "kinds/events/eventkind.h"
#include "kinds/notes/notekind.h"
#include "kinds/todos/todokind.h"
#include "model/basetask.h"
#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiprops.h"
#include "shell/settings.h"

#include <cmath>

namespace testsupport {

namespace {

// An unchecked static_cast: the caller must pass a list of exactly that type, as each table row
// does for its own kind.
template <class List> List& as(TORPAItemList& list) {
    return static_cast<List&>(list);
}

// Events last an hour; to-dos are due two days after that hour.
TDateTime endOf(TDateTime start) {
    // TDateTime counts days, so 1/24 is one hour: a start of 10:00 ends at 11:00.
    return start + 1.0 / 24;
}

QString readText(IMessage* message, ULONG tag) {
    // A tag of 0 means there is nothing to read and yields an empty string without touching the
    // message.
    if (!tag) return {};
    return PropToText(TItemProps(message, {tag})[0], message, tag);
}

// A text field kept under a fixed tag, or under a named property when Tag is 0.
TCrossingField textField(const char* name, std::function<QString(TORPAItem&)> get,
                         std::function<void(TORPAItem&, const QString&)> set, ULONG tag,
                         TNamedProperty named = TNamedProperty::npContactEmail) {
    // Resolves the tag on each use: the fixed tag when one is given, otherwise the named
    // property's ID as the current store reports it.
    auto tagIn = [tag, named](TMsgStore& store) { return tag ? tag : store.GetPropertyID(named); };
    // The null second entry means that text fields have no edit of their own.
    return {name,
            nullptr,
            std::move(get),
            std::move(set),
            [tagIn](TMsgStore& store, IMessage* message) { return readText(message, tagIn(store)); },
            [tagIn](TMsgStore& store, IMessage*, TMAPIProps& props, const QString& value) {
                props.SetProp(tagIn(store), value);
            }};
}

// Reads and writes a contact field by its ID; every call here passes a tag, so the named default
// is not used.
TCrossingField contactField(const char* name, int32_t idField, ULONG tag) {
    return textField(
        name, [idField](TORPAItem& item) { return static_cast<TContact&>(item).GetFieldByID(idField); },
        [idField](TORPAItem& item, const QString& value) {
            static_cast<TContact&>(item).SetFieldByID(idField, value);
        },
        tag);
}

// The description of events and to-dos, which Outlook keeps as the body.
TCrossingField taskText() {
    return textField(
        "text", [](TORPAItem& item) { return static_cast<TBaseTask&>(item).Text(); },
        [](TORPAItem& item, const QString& value) { static_cast<TBaseTask&>(item).setText(value); },
        PR_BODY_W);
}

// Private on both sides: ORPA's status, Outlook's private flag with its
// sensitivity.
TCrossingField privateFlag() {
    // The edit turns "1" into "0" and any other value into "1".
    return {"private",
            [](const QString& current) { return QString::number(current != u'1'); },
            [](TORPAItem& item) { return QString::number(item.Status() == TItemStatus::isPrivate); },
            [](TORPAItem& item, const QString& value) {
                // Any value other than "1" makes the item public.
                item.setStatus(value == u'1' ? TItemStatus::isPrivate : TItemStatus::isPublic);
            },
            [](TMsgStore& store, IMessage* message) {
                return QString::number(
                    PropToBool(TItemProps(message, {store.GetPropertyID(TNamedProperty::npPrivate)})[0]));
            },
            [](TMsgStore& store, IMessage*, TMAPIProps& props, const QString& value) {
                // Both Outlook properties are written from the same value.
                props.SetProp(store.GetPropertyID(TNamedProperty::npPrivate), value == u'1');
                props.SetProp(PR_SENSITIVITY, int32_t(value == u'1' ? 2 : 0));
            }};
}

// Priority: ORPA has six, Outlook three levels of importance; the level is
// what both sides must agree on. ORPA edits use the priorities that share a
// level with another, so that the level and not the priority is compared.
TCrossingField priorityLevel() {
    // The edit cycles the level with (n + 1) % 3: 0 becomes 1, 1 becomes 2 and 2 becomes 0.
    return {"priority",
            [](const QString& current) { return QString::number((current.toInt() + 1) % 3); },
            [](TORPAItem& item) {
                // The ORPA side is compared as its importance level, not as its raw priority.
                return QString::number(PriorityToImportance(static_cast<TBaseTask&>(item).Priority()));
            },
            [](TORPAItem& item, const QString& value) {
                // Indexed by level, so value must be 0, 1 or 2; level 2, for example, becomes
                // priority 3.
                static const int priorities[] = {-2, 1, 3};
                static_cast<TBaseTask&>(item).setPriority(priorities[value.toInt()]);
            },
            [](TMsgStore&, IMessage* message) {
                const TItemProps values(message, {PR_IMPORTANCE});
                const SPropValue& v = values[0];
                // An importance that is missing or not a long reads as 1.
                return QString::number(PROP_TYPE(v.ulPropTag) == PT_LONG ? v.Value.l : 1);
            },
            [](TMsgStore&, IMessage*, TMAPIProps& props, const QString& value) {
                props.SetProp(PR_IMPORTANCE, int32_t(value.toInt()));
            }};
}

// An event's start and end, in whole seconds, as "start-end"; an edit moves
// the event by an hour. The kind pairs events by them.
QString timesText(TDateTime start, TDateTime end) {
    // Seconds are rounded to the nearest whole one: a start of 0.5 days gives 43200.
    return QStringLiteral("%1-%2")
        .arg(std::llround(double(start) * SecsPerDay))
        .arg(std::llround(double(end) * SecsPerDay));
}
void fromTimesText(const QString& text, TDateTime& start, TDateTime& end) {
    // Reverses timesText by splitting at the dash and dividing the seconds back into days.
    start = TDateTime(text.section(u'-', 0, 0).toLongLong() / double(SecsPerDay));
    end = TDateTime(text.section(u'-', 1, 1).toLongLong() / double(SecsPerDay));
}
TCrossingField eventTimes() {
    return {"times",
            [](const QString& current) {
                TDateTime start, end;
                fromTimesText(current, start, end);
                // Moves both ends one hour later: "0-3600" becomes "3600-7200".
                return timesText(start + 1.0 / 24, end + 1.0 / 24);
            },
            [](TORPAItem& item) {
                auto& event = static_cast<TTask&>(item);
                return timesText(event.StartTime(), event.EndTime());
            },
            [](TORPAItem& item, const QString& value) {
                TDateTime start, end;
                fromTimesText(value, start, end);
                auto& event = static_cast<TTask&>(item);
                event.setStartTime(start);
                event.setEndTime(end);
            },
            [](TMsgStore& store, IMessage* message) {
                // Both times come from named properties whose IDs the store resolves.
                const TItemProps values(message, {store.GetPropertyID(TNamedProperty::npAppointmentStart),
                                                  store.GetPropertyID(TNamedProperty::npAppointmentEnd)});
                return timesText(PropToDateTime(values[0]), PropToDateTime(values[1]));
            },
            [](TMsgStore& store, IMessage*, TMAPIProps& props, const QString& value) {
                TDateTime start, end;
                fromTimesText(value, start, end);
                // The times are written as their day counts.
                props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentStart), double(start));
                props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentEnd), double(end));
            }};
}

// A note's first tab, which Outlook keeps in the body after the title's line.
TCrossingField noteTab() {
    return {"tab",
            nullptr,
            [](TORPAItem& item) {
                TNote& note = static_cast<TNote&>(item);
                // A note without tabs reads as an empty text.
                return note.Tabs()->Count() ? note.Tabs()->Get(0)->Text() : QString();
            },
            [](TORPAItem& item, const QString& value) {
                TNote& note = static_cast<TNote&>(item);
                // Writing to a note without tabs first creates one.
                if (note.Tabs()->Count() == 0) note.Tabs()->AddNew();
                note.Tabs()->Get(0)->setText(value);
            },
            [](TMsgStore&, IMessage* message) {
                const QString body = readText(message, PR_BODY_W);
                const qsizetype lineEnd = body.indexOf(QStringLiteral("\r\n"));
                // Everything after the first CRLF is the tab; a body without a line break has no
                // tab.
                return lineEnd < 0 ? QString() : body.mid(lineEnd + 2);
            },
            [](TMsgStore&, IMessage* message, TMAPIProps& props, const QString& value) {
                // Keeps the body's first line, the title, and replaces everything after it with
                // value.
                const QString title = readText(message, PR_BODY_W).section(QStringLiteral("\r\n"), 0, 0);
                props.SetProp(PR_BODY_W, title + QStringLiteral("\r\n") + value);
            }};
}

} // namespace

TDateTime wholeSecond(TDateTime time) {
    // Truncates to the whole second below: 10:00:00.7 becomes 10:00:00.
    return std::floor(double(time) * SecsPerDay) / SecsPerDay;
}

const std::vector<TKindCase>& kindCases() {
    // A static local, built on the first call; later calls return the same rows.
    static const std::vector<TKindCase> table{
        {"contacts",
         siContacts,
         &MakeContactKind,
         TOutlookDefFolder::olFolderContacts,
         TOutlookItemType::itContact,
         u"IPM.Contact",
         PR_SURNAME_W,
         TItemType::itContact,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TContactList>(&db, false, false, trash);
             // Loads account 1 only; the trash flag is passed on to the list.
             list->LoadAccount(1);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TContactList>(list).Store(); },
         [](TORPAItemList& list, TDateTime) -> TORPAItem* {
             auto& contacts = as<TContactList>(list);
             // Set before AddNew, so the account is in place when the contact is created.
             contacts.setDefaultidAccount(1);
             return contacts.AddNew();
         },
         [](TORPAItem& item) { return static_cast<TContact&>(item).GetFieldByID(fidLastName); },
         [](TORPAItem& item, const QString& title) {
             static_cast<TContact&>(item).SetFieldByID(fidLastName, title);
         },
         [](TMsgStore&, TMAPIProps&, TDateTime, TDateTime) {},
         {contactField("company", fidCompany, PR_COMPANY_NAME_W), contactField("notes", fidNotes, PR_BODY_W),
          privateFlag()}},
        {"events",
         siEvents,
         &MakeEventKind,
         TOutlookDefFolder::olFolderCalendar,
         TOutlookItemType::itAppointment,
         u"IPM.Appointment",
         PR_SUBJECT_W,
         TItemType::itTask,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TTaskList>(&db, trash);
             // The default calendar of account 1 is both loaded and set as the list's default.
             const int32_t id = DefaultCalendarID(&db, 1);
             list->LoadCalendar(id);
             list->setDefaultidCalendar(id);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TTaskList>(list).Store(); },
         [](TORPAItemList& list, TDateTime start) -> TORPAItem* {
             // A new event starts at start and ends an hour later through endOf.
             TTask* event = as<TTaskList>(list).AddNew();
             event->setStartTime(start);
             event->setEndTime(endOf(start));
             return event;
         },
         [](TORPAItem& item) { return static_cast<TTask&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TTask&>(item).setTitle(title); },
         [](TMsgStore& store, TMAPIProps& props, TDateTime start, TDateTime) {
             // Both Outlook times are cut down to whole seconds.
             props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentStart),
                           double(wholeSecond(start)));
             props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentEnd),
                           double(wholeSecond(endOf(start))));
         },
         {textField(
              "location", [](TORPAItem& item) { return static_cast<TTask&>(item).Location(); },
              [](TORPAItem& item, const QString& value) { static_cast<TTask&>(item).setLocation(value); }, 0,
              TNamedProperty::npAppLocation),
          taskText(), priorityLevel(), privateFlag(), eventTimes()}},
        {"todos",
         siToDos,
         &MakeToDoKind,
         TOutlookDefFolder::olFolderTasks,
         TOutlookItemType::itTask,
         u"IPM.Task",
         PR_SUBJECT_W,
         TItemType::itToDo,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TToDoList>(&db, trash);
             // The default to-do list of account 1 is both loaded and set as the list's default.
             const int32_t id = DefaultToDoListID(&db, 1);
             list->LoadList(id);
             list->setDefaultidList(id);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TToDoList>(list).Store(); },
         [](TORPAItemList& list, TDateTime start) -> TORPAItem* {
             TToDo* todo = as<TToDoList>(list).AddNew();
             todo->setStartTime(start);
             // Due two days after the hour would end: a 10:00 start on the 3rd is due at 11:00 on
             // the 5th.
             todo->setDueDate(endOf(start) + 2);
             return todo;
         },
         [](TORPAItem& item) { return static_cast<TToDo&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TToDo&>(item).setTitle(title); },
         // Outlook keeps a task's dates without their times.
         [](TMsgStore& store, TMAPIProps& props, TDateTime start, TDateTime) {
             // The same dates as on the ORPA side, without their times.
             props.SetDateTimeProp(store.GetPropertyID(TNamedProperty::npTaskStartDate), DateOf(start));
             props.SetDateTimeProp(store.GetPropertyID(TNamedProperty::npTaskDueDate),
                                   DateOf(endOf(start) + 2));
         },
         {taskText(), priorityLevel(), privateFlag()}},
        {"notes",
         siNotes,
         &MakeNoteKind,
         TOutlookDefFolder::olFolderNotes,
         TOutlookItemType::itNote,
         u"IPM.StickyNote",
         PR_BODY_W,
         TItemType::itNote,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TNoteList>(&db, trash);
             list->LoadAccount(1);
             // As a run loads them: the first tab's plain text crosses.
             list->LoadTabs(false);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TNoteList>(list).Store(); },
         [](TORPAItemList& list, TDateTime) -> TORPAItem* { return as<TNoteList>(list).AddNew(); },
         [](TORPAItem& item) { return static_cast<TNote&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TNote&>(item).setTitle(title); },
         // Notes pair by their creation time alone.
         [](TMsgStore&, TMAPIProps& props, TDateTime, TDateTime created) {
             // A zero creation time writes nothing, leaving the message's own property as it is.
             if (created != 0) props.SetProp(PR_CREATION_TIME, double(created));
         },
         {noteTab(), privateFlag()}},
    };
    return table;
}

} // namespace testsupport
