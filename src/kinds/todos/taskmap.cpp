#include "kinds/todos/taskmap.h"

#include "model/category.h"
#include "model/todo.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/mappinglog.h"
#include "outlook/msgstore.h"
#include "outlook/recurpattern.h"
#include "util/datetime.h"

#include <QStringList>
#include <cmath>
#include <cstring>

namespace {

using NP = TNamedProperty;

// Outlook's task status values (PidLidTaskStatus).
constexpr int32_t StatusNotStarted = 0;
constexpr int32_t StatusInProgress = 1;
constexpr int32_t StatusComplete = 2;

// Outlook keeps "no date" as a time in the far future (4501-01-01).
constexpr int FirstPlaceholderYear = 3001;

// The values one GetProps call reads, in this order.
enum TReadValue {
    rvStart,
    rvDue,
    rvSubject,
    rvBody,
    rvImportance,
    rvPercent,
    rvReminderSet,
    rvReminderTime,
    rvPlaySound,
    rvSoundFile,
    rvPrivate,
    rvCategories,
    rvRecurring,
    rvPattern,
    rvDeadOccurrence,
    // Decides the completion of a task written without a percentage.
    rvStatus,
    rvCount
};

// The tags of one store, resolved before every read and write: the named
// properties may be registered in a store for the first time by this call.
struct TTaskTags {
    ULONG Start, Due, Status, Percent, Complete, Recurring, Pattern, DeadOccurrence;
    ULONG Private, ReminderSet, ReminderTime, PlaySound, SoundFile, SignalTime, Categories;

    explicit TTaskTags(TMsgStore& MsgStore)
        : Start(MsgStore.GetPropertyID(NP::npTaskStartDate)), Due(MsgStore.GetPropertyID(NP::npTaskDueDate)),
          Status(MsgStore.GetPropertyID(NP::npTaskStatus)),
          Percent(MsgStore.GetPropertyID(NP::npTaskPercentCompl)),
          Complete(MsgStore.GetPropertyID(NP::npTaskComplete)),
          Recurring(MsgStore.GetPropertyID(NP::npTaskIsRecurring)),
          Pattern(MsgStore.GetPropertyID(NP::npTaskRecurrenceState)),
          DeadOccurrence(MsgStore.GetPropertyID(NP::npTaskRecurrCreated)),
          Private(MsgStore.GetPropertyID(NP::npPrivate)),
          ReminderSet(MsgStore.GetPropertyID(NP::npReminderSet)),
          ReminderTime(MsgStore.GetPropertyID(NP::npReminderTime)),
          PlaySound(MsgStore.GetPropertyID(NP::npReminderPlaySound)),
          SoundFile(MsgStore.GetPropertyID(NP::npReminderSoundFile)),
          SignalTime(MsgStore.GetPropertyID(NP::npReminderSignalTime)),
          Categories(MsgStore.GetPropertyID(NP::npCategories)) {}
};

// Outlook keeps a task's start and due date as midnight of that day in the
// UTC field itself, not as the user's midnight converted to UTC: the stored
// value's day is the date, in every time zone.
TDateTime PropToCalendarDate(const SPropValue& Value) {
    if (PROP_TYPE(Value.ulPropTag) != PT_SYSTIME) return 0;
    const uint64_t fileTime = (uint64_t(Value.Value.ft.dwHighDateTime) << 32) | Value.Value.ft.dwLowDateTime;
    if (fileTime == 0) return 0;
    const TDateTime stored = FileTimeToDateTime(fileTime);
    if (YearOf(stored) >= FirstPlaceholderYear) return 0;
    return DateOf(stored);
}

int CompletionFromTask(const SPropValue& Percent, const SPropValue& Status, int Current) {
    int completion = 0;
    if (PROP_TYPE(Percent.ulPropTag) == PT_DOUBLE)
        completion = int(std::lround(Percent.Value.dbl * 100.0));
    else if (PROP_TYPE(Status.ulPropTag) == PT_LONG && Status.Value.l == StatusComplete)
        completion = 100;
    // Not started is written alike for 0 and a negative completion; reading
    // it back must not turn one into the other on every run.
    if (completion == 0 && Current < 0) return Current;
    return completion;
}

// The day a repeating to-do's series starts on: its start date, else the day
// it is due. The due time of a to-do due on a day without a time of day is
// the following midnight, which would move a weekly Friday rule to Saturday.
TDateTime SeriesFirstDay(TToDo& ToDo) {
    return DateOf(ToDo.StartTime() != 0 ? ToDo.StartTime() : ToDo.DueDate());
}

void ReadRecurrence(const SPropValue& Value, IMessage* Message, ULONG Tag, TToDo& ToDo,
                    const QString& Subject) {
    auto note = [&](const QString& why) {
        MappingLog(QStringLiteral("Task \"%1\": its recurrence was not taken over (%2); the ORPA "
                                  "to-do keeps its rule.")
                       .arg(Subject, why));
    };
    QByteArray bytes;
    if (!TryPropToBinary(Value, Message, Tag, bytes)) {
        note(QStringLiteral("the recurrence pattern cannot be read"));
        return;
    }
    // The fields the pattern does not decide come from the task's own first
    // day when the to-do had no rule, not from a rule that was never set (day
    // 0 is 30 December 1899, which would make a yearly rule's month December).
    TRepeatRule rule = ToDo.RepeatInfo()->Rule();
    const bool hadRule = rule.StartDate != 0;
    rule.StartDate = SeriesFirstDay(ToDo);
    if (!hadRule) ResetRepeatRule(rule);
    QString reason;
    if (!PatternBytesToRepeatInfo(bytes, rule, reason)) {
        note(reason);
        return;
    }
    ToDo.RepeatInfo()->AssignRule(rule);
}

} // namespace

void OutlookToToDo(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TToDo& ToDo,
                   TCategoryList& Categories) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    const TTaskTags t(MsgStore);

    const TItemProps values(message.get(),
                            {t.Start, t.Due, PR_SUBJECT_W, PR_BODY_W, PR_IMPORTANCE, t.Percent, t.ReminderSet,
                             t.ReminderTime, t.PlaySound, t.SoundFile, t.Private, t.Categories, t.Recurring,
                             t.Pattern, t.DeadOccurrence, t.Status});
    auto value = [&values](TReadValue index) -> const SPropValue& { return values[index]; };

    // A date the store holds but will not hand over stays as it is; read as
    // 0 it would be written back as no date at all.
    // The time of day does not cross: the same day read back keeps the
    // to-do's time.
    if (!PropWithheld(value(rvStart))) {
        const TDateTime start = PropToCalendarDate(value(rvStart));
        if (start != DateOf(ToDo.StartTime())) ToDo.setStartTime(start);
    }
    if (!PropWithheld(value(rvDue))) {
        const TDateTime due = PropToCalendarDate(value(rvDue));
        if (due != DateOf(ToDo.DueDate())) ToDo.setDueDate(due);
    }
    QString text;
    if (TryPropToText(value(rvSubject), message.get(), PR_SUBJECT_W, text)) ToDo.setTitle(text);
    const QString subject = text;
    if (TryPropToText(value(rvBody), message.get(), PR_BODY_W, text)) ToDo.setText(text);
    ToDo.setPriority(ImportanceToPriority(value(rvImportance)));
    ToDo.setCompletion(CompletionFromTask(value(rvPercent), value(rvStatus), ToDo.Completion()));

    // Outlook keeps the reminder of a task set after it fired; a reminder
    // from before today says nothing about the to-do's own.
    const TDateTime remindAt = PropToDateTime(value(rvReminderTime));
    if (PropToBool(value(rvReminderSet)) && remindAt > Today()) {
        TReminder* reminder = ToDo.Reminder();
        reminder->setTime(remindAt);
        if (PropToBool(value(rvPlaySound))) {
            const QString file = PropToStr(value(rvSoundFile));
            if (!file.isEmpty()) {
                reminder->setSoundType(2);
                reminder->setSoundFile(file);
            }
        } else {
            reminder->setSoundType(0);
        }
    }

    if (PropToBool(value(rvPrivate)))
        ToDo.setStatus(TItemStatus::isPrivate);
    else if (ToDo.Status() == TItemStatus::isPrivate)
        ToDo.setStatus(TItemStatus::isPublic);

    const SPropValue& categoryValue = value(rvCategories);
    if (!PropWithheld(categoryValue)) {
        QStringList names;
        PropToStrings(categoryValue, names);
        ToDo.Category()->setidCategory(names.isEmpty() ? 0 : Categories.FindCategory(names.first(), true));
    }

    // Outlook marks a series whose last occurrence it has made as dead: the
    // task in hand is no longer the one that repeats.
    if (PropToBool(value(rvRecurring)) && !PropToBool(value(rvDeadOccurrence)) && t.Pattern) {
        ReadRecurrence(value(rvPattern), message.get(), t.Pattern, ToDo, subject);
    } else if (ToDo.HasRepeatInfo() || ToDo.IsStored()) {
        TRepeatRule none = ToDo.RepeatInfo()->Rule();
        none.StartDate = 0;
        ToDo.RepeatInfo()->AssignRule(none);
    }
}

QString ToDoToOutlook(TToDo& ToDo, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                      const TCategoryList* Categories) {
    TMAPIPtr<IMessage> message = OpenOrCreateMessage(Folder, EntryID);
    TMAPIProps props(message.get());
    const TTaskTags t(MsgStore);
    // A property the store could not name is left out rather than written
    // under tag 0.
    auto set = [&](ULONG tag, const auto& value) {
        if (tag) props.SetProp(tag, value);
    };
    auto remove = [&](ULONG tag) {
        if (tag) props.DeleteProp(tag);
    };

    props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Task"));
    // Midnight of the day as it is, see PropToCalendarDate; 0 deletes.
    if (t.Start) props.SetDateTimeProp(t.Start, DateOf(ToDo.StartTime()));
    if (t.Due) props.SetDateTimeProp(t.Due, DateOf(ToDo.DueDate()));
    props.SetProp(PR_SUBJECT_W, ToDo.Title(), QString());
    props.SetProp(PR_BODY_W, ToDo.Text(), QString());
    props.SetProp(PR_IMPORTANCE, PriorityToImportance(ToDo.Priority()));

    const int completion = std::max(0, int(ToDo.Completion()));
    set(t.Status, completion == 0 ? StatusNotStarted : completion < 100 ? StatusInProgress : StatusComplete);
    // Outlook shows a task without a percentage as 0 %; a written 0 would be
    // a change of the item on every run for nothing.
    if (completion == 0)
        remove(t.Percent);
    else
        set(t.Percent, double(completion) / 100.0);
    set(t.Complete, completion == 100);

    // A task's reminder fires at its reminder time; Outlook looks at the
    // signal time to decide when to show it, so both say the same moment.
    const TReminder* reminder = ToDo.Reminder();
    const TDateTime remindAt = reminder->Time();
    set(t.ReminderSet, remindAt != 0);
    if (remindAt != 0) {
        set(t.ReminderTime, double(remindAt));
        set(t.SignalTime, double(remindAt));
    } else {
        remove(t.ReminderTime);
        remove(t.SignalTime);
    }
    set(t.PlaySound, reminder->SoundType() != 0);
    if (t.SoundFile) props.SetProp(t.SoundFile, reminder->SoundFile(), QString());

    const bool isPrivate = ToDo.Status() == TItemStatus::isPrivate;
    set(t.Private, isPrivate);
    props.SetProp(PR_SENSITIVITY, int32_t(isPrivate ? 2 : 0));

    QStringList categories;
    if (const int32_t id = ToDo.Category()->idCategory(); id != 0) {
        const TCategory* known = Categories ? Categories->FindCategory(id) : nullptr;
        const QString name = known ? known->Name() : ToDo.Category()->Name();
        if (!name.isEmpty()) categories << name;
    }
    set(t.Categories, categories);

    // The rule in memory is the one to write, also when it is not stored yet
    // (a to-do just filled from another task); without one, the stored row.
    const bool repeating =
        ToDo.HasRepeatInfo() ? ToDo.RepeatInfo()->StartDate() != 0 : ToDo.IsStored() && ToDo.IsRepeating();
    const TDateTime firstDay = repeating ? SeriesFirstDay(ToDo) : TDateTime(0);
    set(t.Recurring, repeating && firstDay != 0);
    if (repeating && firstDay != 0) {
        TRepeatRule rule = ToDo.RepeatInfo()->Rule();
        rule.StartDate = firstDay;
        TRecurrenceDescription pattern;
        RepeatInfoToPattern(rule, pattern, firstDay, rule.EndDate, 0);
        if (t.Pattern) {
            const QByteArray blob = BuildRecurrenceBlob(pattern);
            props.SetProp(t.Pattern, blob.constData(), ULONG(blob.size()));
        }
        set(t.DeadOccurrence, false);
    } else {
        remove(t.Pattern);
    }

    props.Save();
    return EntryID.isEmpty() ? props.EntryIDStr() : QString();
}

void ReadToDoIdentity(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                      TDateTime& StartDate, TDateTime& DueDate, QString& Subject) {
    ReadTimesAndSubject(Folder, EntryID, MsgStore.GetPropertyID(NP::npTaskStartDate),
                        MsgStore.GetPropertyID(NP::npTaskDueDate), PropToCalendarDate, StartDate, DueDate,
                        Subject);
}
