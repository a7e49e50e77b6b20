#include "kinds/events/appointmentmap.h"

#include "model/category.h"
#include "model/task.h"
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

// Outlook's own default for a new appointment's reminder; taken when an item
// says its reminder is set but neither how long before the start nor when it
// fires (items written by other programs).
constexpr int32_t DefaultReminderMinutes = 15;

// The values one GetProps call reads, in this order.
enum TReadValue {
    rvAllDay,
    rvStart,
    rvEnd,
    rvSubject,
    rvBody,
    rvImportance,
    rvReminderSet,
    rvReminderDelta,
    rvPlaySound,
    rvSoundFile,
    rvRecurring,
    rvPattern,
    rvPrivate,
    rvLocation,
    rvCategories,
    // Where the reminder fires; read in the same call for items whose delta
    // is missing.
    rvSignalTime,
    rvCount
};

// The tags of one store, resolved before every read and write: the named
// properties may be registered in a store for the first time by this call.
struct TAppointmentTags {
    ULONG AllDay, Start, End, BusyStatus, Recurring, Pattern, Location;
    ULONG Private, ReminderSet, ReminderTime, ReminderDelta, PlaySound, SoundFile, SignalTime;
    ULONG Categories;

    explicit TAppointmentTags(TMsgStore& MsgStore)
        : AllDay(MsgStore.GetPropertyID(NP::npAppAllDayEvent)),
          Start(MsgStore.GetPropertyID(NP::npAppointmentStart)),
          End(MsgStore.GetPropertyID(NP::npAppointmentEnd)),
          BusyStatus(MsgStore.GetPropertyID(NP::npAppBusyStatus)),
          Recurring(MsgStore.GetPropertyID(NP::npAppIsRecurring)),
          Pattern(MsgStore.GetPropertyID(NP::npAppRecurrenceState)),
          Location(MsgStore.GetPropertyID(NP::npAppLocation)), Private(MsgStore.GetPropertyID(NP::npPrivate)),
          ReminderSet(MsgStore.GetPropertyID(NP::npReminderSet)),
          ReminderTime(MsgStore.GetPropertyID(NP::npReminderTime)),
          ReminderDelta(MsgStore.GetPropertyID(NP::npReminderMinBefore)),
          PlaySound(MsgStore.GetPropertyID(NP::npReminderPlaySound)),
          SoundFile(MsgStore.GetPropertyID(NP::npReminderSoundFile)),
          SignalTime(MsgStore.GetPropertyID(NP::npReminderSignalTime)),
          Categories(MsgStore.GetPropertyID(NP::npCategories)) {}
};

void ReadRecurrence(const SPropValue& Value, IMessage* Message, ULONG Tag, TTask& Event,
                    const QString& Subject) {
    auto note = [&](const QString& why) {
        MappingLog(QStringLiteral("Appointment \"%1\": its recurrence was not taken over (%2); the ORPA "
                                  "event keeps its rule.")
                       .arg(Subject, why));
    };
    QByteArray bytes;
    if (!TryPropToBinary(Value, Message, Tag, bytes)) {
        note(QStringLiteral("the recurrence pattern cannot be read"));
        return;
    }
    TRepeatRule rule = Event.RepeatInfo()->Rule();
    rule.StartDate = Event.StartTime();
    QString reason;
    if (!PatternBytesToRepeatInfo(bytes, rule, reason)) {
        note(reason);
        return;
    }
    // Only set: the rule is stored with the event, which also makes it the
    // series' master and generates the occurrences.
    Event.RepeatInfo()->AssignRule(rule);
}

} // namespace

void OutlookToEvent(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TTask& Event,
                    TCategoryList& Categories) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    const TAppointmentTags t(MsgStore);

    const TItemProps values(message.get(),
                            {t.AllDay, t.Start, t.End, PR_SUBJECT_W, PR_BODY_W, PR_IMPORTANCE, t.ReminderSet,
                             t.ReminderDelta, t.PlaySound, t.SoundFile, t.Recurring, t.Pattern, t.Private,
                             t.Location, t.Categories, t.SignalTime});
    auto value = [&values](TReadValue index) -> const SPropValue& { return values[index]; };

    Event.setAllDay(PropToBool(value(rvAllDay)));
    // A time the store holds but will not hand over stays as it is; read as
    // 0 it would be written back as no time at all.
    TDateTime start = 0, end = 0;
    UTCSpanToLocal(PropToUTC(value(rvStart)), PropToUTC(value(rvEnd)), start, end);
    if (!PropWithheld(value(rvStart))) Event.setStartTime(start);
    if (!PropWithheld(value(rvEnd))) Event.setEndTime(end);
    QString text;
    if (TryPropToText(value(rvSubject), message.get(), PR_SUBJECT_W, text)) Event.setTitle(text);
    const QString subject = text;
    if (TryPropToText(value(rvBody), message.get(), PR_BODY_W, text)) Event.setText(text);
    Event.setPriority(ImportanceToPriority(value(rvImportance)));

    // Outlook keeps the reminder of a past appointment set after it fired; it
    // says nothing about the event's own reminder then.
    start = Event.StartTime();
    if (PropToBool(value(rvReminderSet)) && Today() <= start) {
        TReminder* reminder = Event.Reminder();
        const SPropValue& delta = value(rvReminderDelta);
        const TDateTime signal = PropToDateTime(value(rvSignalTime));
        if (PROP_TYPE(delta.ulPropTag) == PT_LONG)
            reminder->setTime(start - double(delta.Value.l) / 1440.0);
        else if (signal != 0)
            reminder->setTime(signal);
        else
            reminder->setTime(start - double(DefaultReminderMinutes) / 1440.0);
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
        Event.setStatus(TItemStatus::isPrivate);
    else if (Event.Status() == TItemStatus::isPrivate)
        Event.setStatus(TItemStatus::isPublic);

    if (t.Location && TryPropToText(value(rvLocation), message.get(), t.Location, text))
        Event.setLocation(text);

    const SPropValue& categoryValue = value(rvCategories);
    if (!PropWithheld(categoryValue)) {
        QStringList names;
        PropToStrings(categoryValue, names);
        Event.Category()->setidCategory(names.isEmpty() ? 0 : Categories.FindCategory(names.first(), true));
    }

    // An appointment that is no longer recurring says nothing about the rule:
    // the event keeps it.
    if (PropToBool(value(rvRecurring)) && t.Pattern)
        ReadRecurrence(value(rvPattern), message.get(), t.Pattern, Event, subject);
}

QString EventToOutlook(TTask& Event, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                       const TCategoryList* Categories) {
    TMAPIPtr<IMessage> message = OpenOrCreateMessage(Folder, EntryID);
    TMAPIProps props(message.get());
    const TAppointmentTags t(MsgStore);
    // A property the store could not name is left out rather than written
    // under tag 0.
    auto set = [&](ULONG tag, const auto& value) {
        if (tag) props.SetProp(tag, value);
    };
    auto remove = [&](ULONG tag) {
        if (tag) props.DeleteProp(tag);
    };

    props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Appointment"));
    const TDateTime start = Event.StartTime();
    const TDateTime end = Event.EndTime();
    // Both ends together: the end of an event that starts in the hour the
    // clocks skip must not land at or before its start.
    TDateTime utcStart = 0, utcEnd = 0;
    LocalSpanToUTC(start, end, utcStart, utcEnd);
    if (t.Start) props.SetDateTimeProp(t.Start, utcStart);
    if (t.End) props.SetDateTimeProp(t.End, utcEnd);
    set(t.AllDay, Event.AllDay());
    props.SetProp(PR_SUBJECT_W, Event.Title(), QString());
    props.SetProp(PR_BODY_W, Event.Text(), QString());
    props.SetProp(PR_IMPORTANCE, PriorityToImportance(Event.Priority()));
    set(t.BusyStatus, int32_t(2));

    // Outlook fires an appointment's reminder at its signal time; the
    // reminder time is the appointment's start (when the user would be late),
    // and the delta the minutes between the two.
    const TReminder* reminder = Event.Reminder();
    const TDateTime remindAt = reminder->Time();
    set(t.ReminderSet, remindAt != 0);
    if (remindAt != 0) {
        set(t.ReminderTime, double(start));
        set(t.SignalTime, double(remindAt));
        set(t.ReminderDelta, int32_t(std::lround((start - remindAt) * 1440.0)));
    } else {
        remove(t.ReminderTime);
        remove(t.SignalTime);
    }
    set(t.PlaySound, reminder->SoundType() != 0);
    if (t.SoundFile) props.SetProp(t.SoundFile, reminder->SoundFile(), QString());

    // A series crosses as its master with a rule. An occurrence row (its
    // parent is the master) is no series of its own, and a master whose rule
    // has no start has nothing Outlook could repeat.
    TTaskRepeatInfo* repeat = Event.RepeatInfo();
    if (Event.IsSeriesMaster() && repeat->StartDate() == 0 && Event.IsStored()) repeat->Load();
    const bool recurring = Event.IsSeriesMaster() && repeat->StartDate() != 0;
    set(t.Recurring, recurring);
    if (recurring) {
        const TRepeatRule& rule = repeat->Rule();
        TRecurrenceDescription pattern;
        RepeatInfoToPattern(rule, pattern, DateOf(rule.StartDate) + TimeOf(start),
                            DateOf(rule.EndDate) + TimeOf(end), end - start);
        set(t.Pattern, BuildRecurrenceBlob(pattern));
    } else {
        remove(t.Pattern);
    }

    const bool isPrivate = Event.Status() == TItemStatus::isPrivate;
    set(t.Private, isPrivate);
    props.SetProp(PR_SENSITIVITY, int32_t(isPrivate ? 2 : 0));

    if (t.Location) props.SetProp(t.Location, Event.Location(), QString());

    QStringList categories;
    if (const int32_t id = Event.Category()->idCategory(); id != 0) {
        const TCategory* known = Categories ? Categories->FindCategory(id) : nullptr;
        const QString name = known ? known->Name() : Event.Category()->Name();
        if (!name.isEmpty()) categories << name;
    }
    set(t.Categories, categories);

    props.Save();
    return EntryID.isEmpty() ? props.EntryIDStr() : QString();
}

void ReadEventIdentity(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TDateTime& Start,
                       TDateTime& End, QString& Subject) {
    // Read as OutlookToEvent reads them, so a pair it made is found again.
    TDateTime utcStart = 0, utcEnd = 0;
    ReadTimesAndSubject(Folder, EntryID, MsgStore.GetPropertyID(NP::npAppointmentStart),
                        MsgStore.GetPropertyID(NP::npAppointmentEnd), PropToUTC, utcStart, utcEnd, Subject);
    UTCSpanToLocal(utcStart, utcEnd, Start, End);
}
