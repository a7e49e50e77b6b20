#include "model/task.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/links.h"
#include "model/tasklist.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

QString dateTimeText(TDateTime value) {
    return FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm"), value);
}

// A reminder's lead time before the start: whole days, then hours and
// minutes when part of a day remains (or the lead time is none at all).
QString leadTimeText(TDateTime lead) {
    const int minutes = static_cast<int>(std::lround(std::max(0.0, lead) * 1440.0));
    const int days = minutes / 1440;
    const int rest = minutes % 1440;
    QString text;
    if (days > 0) text = QString::number(days) + u' ' + GetTextPart(days == 1 ? txTimeUnit : txTimeUnits, 2);
    if (rest > 0 || minutes == 0) {
        if (!text.isEmpty()) text += u' ';
        text += QString::asprintf("%d:%.2d", rest / 60, rest % 60);
    }
    return text;
}

} // namespace

void SplitTaskText(const QString& text, QByteArray& first, QByteArray& rest) {
    const QByteArray bytes = text.toUtf8();
    first = bytes.left(TaskTextBytes);
    rest = bytes.size() > TaskTextBytes ? bytes.mid(TaskTextBytes) : QByteArray();
}

TTask::TTask(TORPAItemList* list) : TBaseTask(list), FRepeatInfo(std::make_unique<TTaskRepeatInfo>(this)) {}

TTask::~TTask() = default;

TTaskList* TTask::List() const {
    return static_cast<TTaskList*>(FList);
}

void TTask::SeriesTouch() {
    if (FidParent == 0) return;
    if (FidParent == FidItem) return; // the master is the series itself
    if (FRepeating == RepeatingGenerated) FRepeating = RepeatingChanged;
    if (TTask* master = List()->FindTask(FidParent))
        master->setLastChanged(Now());
    else if (TDB* db = DB())
        TouchItem(db, FidParent);
}

void TTask::setStartTime(TDateTime value) {
    if (NetworkReadOnly()) return;
    const TDateTime start = FAllDay ? DateOf(value) : value;
    if (start == FStartTime) return;
    DoBeforeChange();
    FStartTime = start;
    MarkChanged();
    // The end follows its rules against the new start.
    setEndTime(FEndTime);
    SeriesTouch();
}

void TTask::setEndTime(TDateTime value) {
    if (NetworkReadOnly()) return;
    TDateTime end = value;
    if (FAllDay) {
        end = DateOf(end);
        if (end < FStartTime + 1) end = FStartTime + 1;
    } else if (end < FStartTime) {
        end = FStartTime;
    }
    if (end == FEndTime) return;
    TBaseTask::setEndTime(end);
    SeriesTouch();
}

void TTask::setAllDay(bool value) {
    if (NetworkReadOnly() || value == FAllDay) return;
    DoBeforeChange();
    FAllDay = value;
    if (value) {
        FStartTime = DateOf(FStartTime);
        FEndTime = std::max(DateOf(FEndTime), FStartTime + 1);
    }
    MarkChanged();
}

void TTask::setExclusive(bool value) {
    if (NetworkReadOnly()) return;
    if (ChangeValue(FExclusive, value)) SeriesTouch();
}

void TTask::setRepeating(int8_t value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FRepeating, value);
    if (value == RepeatingNone && FidParent != 0) {
        DoBeforeChange();
        FidParent = 0;
        FParent = nullptr;
        MarkChanged();
    }
}

void TTask::setGoogleMeeting(const QString& value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FGoogleMeeting, value);
}

void TTask::setidCalendar(int32_t value) {
    if (NetworkReadOnly() || value == FidCalendar) return;
    const bool hadCalendar = FidCalendar != 0;
    DoBeforeChange();
    FidCalendar = value;
    // The event is readable by whoever may read its calendar.
    const uint64_t mask = List()->CalendarAccess(value);
    FReadAccess = mask;
    FWriteAccess = mask != 0 ? mask : static_cast<uint64_t>(LoginRights().WriteAccessMask);
    FCalendar = nullptr;
    MarkChanged();
    if (hadCalendar) SeriesTouch();
}

void TTask::LoadFromSQL(TSQL* sql) {
    // idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Completion,
    // Exclusive,Repeating,AllDay,Completed,Category,idContact,idField,idEditor,ReadAccess,WriteAccess,
    // Text2,Tags,TaskIndex,Calendar,GoogleMeeting, then the seven reminder columns.
    setidItem(sql->Fields(0).asInt64());
    FidParent = sql->Fields(1).asInt64();
    FParent = nullptr;
    FCreated = sql->Fields(2).asDateTime();
    FLastChanged = sql->Fields(3).asDateTime();
    FStartTime = sql->Fields(4).asDateTime();
    FEndTime = sql->Fields(5).asDateTime();
    FSubjectHTML = NoControlChars(QString::fromUtf8(sql->Fields(6).asBytes()));
    FSubject = TagsToText(FSubjectHTML);
    FSubjectHTMLLinksLoaded = false;
    FLocation = QString::fromUtf8(sql->Fields(7).asBytes());
    QByteArray text = sql->Fields(8).asBytes();
    if (!sql->Fields(21).isNull()) text += sql->Fields(21).asBytes();
    FTextHTML = QString::fromUtf8(text);
    FText = TagsToText(FTextHTML);
    FTextHTMLLinksLoaded = false;
    FPriority = static_cast<int8_t>(sql->Fields(9).asInteger());
    FCompletion = static_cast<int8_t>(sql->Fields(10).asInteger());
    FExclusive = sql->Fields(11).asInteger() > 0;
    FRepeating = static_cast<int8_t>(sql->Fields(12).asInteger());
    FAllDay = sql->Fields(13).asInteger() > 0;
    FCompleted = sql->Fields(14).isNull() ? 0 : sql->Fields(14).asDateTime();
    {
        TCategoryEvent onChanged = FCategory->OnChanged();
        FCategory->setOnChanged(nullptr);
        FCategory->setidCategory(sql->Fields(15).asInteger());
        FCategory->setModified(false);
        FCategory->setOnChanged(std::move(onChanged));
    }
    FidContact = sql->Fields(16).asInt64();
    FidField = sql->Fields(17).asInteger();
    FidEditor = sql->Fields(18).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(19).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(20).asInt64());
    FTags = QString::fromUtf8(sql->Fields(22).asBytes());
    FIndex = sql->Fields(23).asInteger();
    FidCalendar = sql->Fields(24).asInteger();
    FGoogleMeeting = QString::fromUtf8(sql->Fields(25).asBytes());
    FReminder->LoadFromSQL(sql);
    FReminders.reset();
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FCalendar = nullptr;
    FIsStored = true;
}

void TTask::StoreAttachments() {
    // Only a list that was loaded or edited has anything to write.
    if (HasAttachmentList()) Attachments()->Store();
}

void TTask::Store() {
    const bool remindersModified = FReminders && FReminders->Modified();
    const bool participantsModified = FParticipants && FParticipants->Modified();
    if (!FModified && !remindersModified && !FUserDataModified && !participantsModified) return;
    idCalendar();
    bool isNew = FModified && !IsStored();
    DoStore();
    TDB* db = DB();
    TTaskList* list = List();
    TWriteTransaction transaction(*db);
    if (FModified) {
        // Links are resolved before the text-link list is rebuilt from the
        // texts; that rebuilding is no change of the event.
        const QString titleHTML = SubjectHTML();
        const QString textHTML = TextHTML();
        const TDateTime lastChanged = FLastChanged;
        if (HasLinks()) Links()->Clear();
        const QByteArray title = Utf8Cut(LinksToIDs(titleHTML), TaskTitleBytes);
        QByteArray text, text2;
        SplitTaskText(LinksToIDs(textHTML), text, text2);
        FLastChanged = lastChanged;

        // The update and the insert take the same parameters in the same order.
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInt64(FidParent);
            sql->Params(1).setAsDateTime(FCreated);
            sql->Params(2).setAsDateTime(FLastChanged);
            sql->Params(3).setAsDateTime(FStartTime);
            sql->Params(4).setAsDateTime(FEndTime);
            sql->Params(5).setAsBytes(title);
            sql->Params(6).setAsBytes(Utf8Cut(FLocation, TaskLocationBytes));
            sql->Params(7).setAsBytes(text);
            sql->Params(8).setAsInteger(FPriority);
            sql->Params(9).setAsInteger(FCategory->idCategory());
            sql->Params(10).setAsInteger(FCompletion);
            sql->Params(11).setAsInteger(FExclusive ? 1 : 0);
            sql->Params(12).setAsInteger(Repeating());
            sql->Params(13).setAsInteger(FAllDay ? 1 : 0);
            sql->Params(14).setAsDateTime(FCompleted);
            sql->Params(15).setAsInt64(FidContact);
            sql->Params(16).setAsInteger(FidField);
            sql->Params(17).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(18).setAsInt64(static_cast<int64_t>(FWriteAccess));
            if (text2.isEmpty())
                sql->Params(19).setNull();
            else
                sql->Params(19).setAsBlob(text2);
            sql->Params(20).setAsBytes(Utf8Cut(FTags, TaskTagsBytes));
            sql->Params(21).setAsInteger(FidCalendar);
            sql->Params(22).setAsBytes(Utf8Cut(FGoogleMeeting, TaskGoogleMeetingBytes));
            sql->Params(23).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // An event taken for stored whose row is gone (rolled back, or
        // deleted by another user) is inserted again rather than lost.
        if (write(isNew ? list->FStoreNewSQL : list->FStoreUpdSQL) == 0 && !isNew) {
            isNew = true;
            write(list->FStoreNewSQL);
        }
        FModified = false;
        StoreLinks(isNew);
        FLastChanged = lastChanged;
    }
    if (FUserDataModified) {
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInteger(FIndex);
            sql->Params(1).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(list->FUserDataUpdSQL) == 0) write(list->FUserDataNewSQL);
        FUserDataModified = false;
    }
    if (FReminders) {
        FReminders->Store();
    } else if (isNew && FReminder->Time() == 0) {
        // A new row has no reminders to delete.
        FReminder->setModified(false);
    } else {
        FReminder->Store();
    }
    if (FParticipants) FParticipants->Store();
    StoreAttachments();
    transaction.Commit();
}

void TTask::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TTask*>(item);
    if (!source) {
        TBaseTask::Assign(item, FullCopy);
        return;
    }
    if (NetworkReadOnly() && !FullCopy) return;
    ChangeValue(FExclusive, source->FExclusive);
    ChangeValue(FAllDay, source->FAllDay);
    ChangeValue(FidContact, source->FidContact);
    ChangeValue(FidField, source->FidField);
    ChangeValue(FGoogleMeeting, source->FGoogleMeeting);
    // An occurrence made from its master does not hold the series' rule.
    if (FullCopy || source->idItem() != idParent()) FRepeatInfo->Assign(source->FRepeatInfo.get());
    TBaseTask::Assign(item, FullCopy);
    if (FullCopy) FRepeating = source->FRepeating;
}

QString TTask::seriesRuleText() {
    TTask* master = FidParent == FidItem ? this : List()->FindTask(FidParent);
    if (master) {
        if (master->FRepeatInfo->StartDate() == 0 && master->FIsStored) master->FRepeatInfo->Load();
        return master->FRepeatInfo->AsText();
    }
    // The master is not loaded: its rule alone is read.
    TTask stand(FList);
    stand.FidItem = FidParent;
    stand.FRepeatInfo->Load();
    return stand.FRepeatInfo->AsText();
}

QString TTask::FullText() {
    QString text = FSubject + QStringLiteral("\r\n\r\n");
    auto line = [&text](int label, const QString& value) {
        text += GetText(label) + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    line(txStart, dateTimeText(FStartTime));
    line(txEnd, dateTimeText(FAllDay ? FEndTime - 1 : FEndTime));
    text += QStringLiteral("\r\n");
    if (!FLocation.isEmpty()) line(txLocation, FLocation);
    line(txPriority, GetTextPart(txPriorities, 3 - FPriority));
    if (FCompletion >= 0) line(txCompleted, QString::number(FCompletion) + u'%');
    if (FCategory->idCategory() != 0) line(txCategory, FCategory->Name());
    if (FReminder->Time() != 0) {
        TReminderList* reminders = Reminders();
        QStringList leads;
        for (int i = 0; i < reminders->Count(); ++i)
            leads << leadTimeText(FStartTime - reminders->Get(i)->Time());
        line(txReminders, leads.join(QStringLiteral(", ")));
    }
    if (Repeating() == RepeatingGenerated) text += seriesRuleText() + QStringLiteral("\r\n");
    text = text.trimmed() + QStringLiteral("\r\n\r\n") + FText;
    return text.trimmed();
}

void TTask::StoreToStream(TMemoryStream& stream) {
    TBaseTask::StoreToStream(stream);
    stream.WriteBool(FExclusive);
    stream.WriteInt8(FRepeating);
    stream.WriteBool(FAllDay);
    stream.WriteInt64(FidContact);
    stream.WriteInt32(FidField);
    WriteStreamString(stream, FGoogleMeeting);
    stream.WriteInt32(FidCalendar);
    FRepeatInfo->StoreToStream(stream);
}

void TTask::LoadFromStream(TMemoryStream& stream) {
    TBaseTask::LoadFromStream(stream);
    FExclusive = stream.ReadBool();
    FRepeating = stream.ReadInt8();
    FAllDay = stream.ReadBool();
    FidContact = stream.ReadInt64();
    FidField = stream.ReadInt32();
    FGoogleMeeting = ReadStreamString(stream);
    FidCalendar = stream.ReadInt32();
    FCalendar = nullptr;
    FRepeatInfo->LoadFromStream(stream);
    FModified = true;
}
