#include "kindcases.h"

#include "model/calendar.h"
#include "model/contacts.h"
#include "model/note.h"
#include "model/tasklist.h"
#include "model/todo.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapiprops.h"
#include "shell/settings.h"
#include "sync/contactkind.h"
#include "sync/eventkind.h"
#include "sync/notekind.h"
#include "sync/todokind.h"

#include <cmath>

namespace testsupport {

namespace {

template <class List> List& as(TORPAItemList& list) {
    return static_cast<List&>(list);
}

// Events last an hour; to-dos are due two days after that hour.
TDateTime endOf(TDateTime start) {
    return start + 1.0 / 24;
}

} // namespace

TDateTime wholeSecond(TDateTime time) {
    return std::floor(double(time) * SecsPerDay) / SecsPerDay;
}

const std::vector<TKindCase>& kindCases() {
    static const std::vector<TKindCase> table{
        {"contacts", siContacts, &MakeContactKind, TOutlookDefFolder::olFolderContacts,
         TOutlookItemType::itContact, u"IPM.Contact", PR_SURNAME_W, TItemType::itContact,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TContactList>(&db, false, false, trash);
             list->LoadAccount(1);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TContactList>(list).Store(false); },
         [](TORPAItemList& list, TDateTime) -> TORPAItem* {
             auto& contacts = as<TContactList>(list);
             contacts.setDefaultidAccount(1);
             return contacts.AddNew();
         },
         [](TORPAItem& item) { return static_cast<TContact&>(item).GetFieldByID(fidLastName); },
         [](TORPAItem& item, const QString& title) {
             static_cast<TContact&>(item).SetFieldByID(fidLastName, title);
         },
         [](TMsgStore&, TMAPIProps&, TDateTime, TDateTime) {}},
        {"events", siEvents, &MakeEventKind, TOutlookDefFolder::olFolderCalendar,
         TOutlookItemType::itAppointment, u"IPM.Appointment", PR_SUBJECT_W, TItemType::itTask,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TTaskList>(&db, trash);
             const int32_t id = DefaultCalendarID(&db, 1, false);
             list->LoadCalendar(id);
             list->setDefaultidCalendar(id);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TTaskList>(list).Store(false); },
         [](TORPAItemList& list, TDateTime start) -> TORPAItem* {
             TTask* event = as<TTaskList>(list).AddNew();
             event->setStartTime(start);
             event->setEndTime(endOf(start));
             return event;
         },
         [](TORPAItem& item) { return static_cast<TTask&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TTask&>(item).setTitle(title); },
         [](TMsgStore& store, TMAPIProps& props, TDateTime start, TDateTime) {
             props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentStart),
                           double(wholeSecond(start)));
             props.SetProp(store.GetPropertyID(TNamedProperty::npAppointmentEnd),
                           double(wholeSecond(endOf(start))));
         }},
        {"todos", siToDos, &MakeToDoKind, TOutlookDefFolder::olFolderTasks, TOutlookItemType::itTask,
         u"IPM.Task", PR_SUBJECT_W, TItemType::itToDo,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TToDoList>(&db, trash);
             const int32_t id = DefaultToDoListID(&db, 1, false);
             list->LoadList(id);
             list->setDefaultidList(id);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TToDoList>(list).Store(false); },
         [](TORPAItemList& list, TDateTime start) -> TORPAItem* {
             TToDo* todo = as<TToDoList>(list).AddNew();
             todo->setStartTime(start);
             todo->setDueDate(endOf(start) + 2);
             return todo;
         },
         [](TORPAItem& item) { return static_cast<TToDo&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TToDo&>(item).setTitle(title); },
         // Outlook keeps a task's dates without their times.
         [](TMsgStore& store, TMAPIProps& props, TDateTime start, TDateTime) {
             props.SetDateTimeProp(store.GetPropertyID(TNamedProperty::npTaskStartDate), DateOf(start));
             props.SetDateTimeProp(store.GetPropertyID(TNamedProperty::npTaskDueDate),
                                   DateOf(endOf(start) + 2));
         }},
        {"notes", siNotes, &MakeNoteKind, TOutlookDefFolder::olFolderNotes, TOutlookItemType::itNote,
         u"IPM.StickyNote", PR_BODY_W, TItemType::itNote,
         [](TDB& db, bool trash) {
             auto list = std::make_unique<TNoteList>(&db, trash);
             list->LoadAccount(1);
             return std::unique_ptr<TORPAItemList>(std::move(list));
         },
         [](TORPAItemList& list) { as<TNoteList>(list).Store(false); },
         [](TORPAItemList& list, TDateTime) -> TORPAItem* { return as<TNoteList>(list).AddNew(); },
         [](TORPAItem& item) { return static_cast<TNote&>(item).Title(); },
         [](TORPAItem& item, const QString& title) { static_cast<TNote&>(item).setTitle(title); },
         // Notes pair by their creation time alone.
         [](TMsgStore&, TMAPIProps& props, TDateTime, TDateTime created) {
             if (created != 0) props.SetProp(PR_CREATION_TIME, double(created));
         }},
    };
    return table;
}

} // namespace testsupport
