#include "model/todo.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/links.h"
#include "model/taskfield.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/text.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace {

// Times read back from TIMESTAMP columns carry a tenth of a millisecond at
// most; anything under half a second from midnight counts as no time of day.
constexpr double HalfSecond = 0.5 / 86400.0;

bool hasTime(TDateTime value) {
    const double fraction = value - std::floor(value);
    return fraction > HalfSecond && fraction < 1.0 - HalfSecond;
}

QString dateTimeText(TDateTime value) {
    return value == 0 ? QString() : FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm"), value);
}

TDateTime addMonths(TDateTime date, int months) {
    return DateTimeFromQDate(DateTimeToQDate(date).addMonths(months));
}

uint64_t readListAccess(TDB* db, int32_t idList) {
    TQuery sql =
        db->PrepareReadSQL(QStringLiteral("select ReadAccess from ToDoListEditView where idToDoList=:P0"));
    sql->Params(0).setAsInteger(idList);
    sql->ExecQuery();
    // A list that is not there leaves the to-do readable by all.
    return sql->Eof() ? AllAccess : static_cast<uint64_t>(sql->Fields(0).asInt64());
}

// The store texts; the list sets them as its own too.
const char* const StoreNewSQL =
    "insert into ToDoEditView (idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,"
    "Priority,Completion,Completed,Category,ShowInSch,ReadAccess,WriteAccess,Text2,Tags,FieldsData,"
    "FieldsData2,Floating,FollowUpID,idToDo) "
    "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,"
    ":P21,:P22)";
const char* const StoreUpdSQL =
    "update ToDoEditView set idParent=:P0,idList=:P1,Created=:P2,LastChanged=:P3,Title=:P4,Text=:P5,"
    "StartTime=:P6,EndTime=:P7,Location=:P8,Priority=:P9,Completion=:P10,Completed=:P11,Category=:P12,"
    "ShowInSch=:P13,ReadAccess=:P14,WriteAccess=:P15,Text2=:P16,Tags=:P17,FieldsData=:P18,FieldsData2=:P19,"
    "Floating=:P20,FollowUpID=:P21 where idToDo=:P22";
const char* const UserDataUpdSQL = "update ToDoUserDataView set Expanded=:P0,ToDoIndex=:P1 where idToDo=:P2";
const char* const UserDataNewSQL =
    "insert into ToDoUserDataView (Expanded,ToDoIndex,idToDo) values(:P0,:P1,:P2)";

} // namespace

QString ToDoStoreSQL(bool New) {
    return QString::fromLatin1(New ? StoreNewSQL : StoreUpdSQL);
}

QString ToDoUserDataSQL(bool New) {
    return QString::fromLatin1(New ? UserDataNewSQL : UserDataUpdSQL);
}

namespace {

// The first `size` bytes and the rest, as raw bytes (a character may be split).
void splitBytes(const QByteArray& bytes, int size, QByteArray& first, QByteArray& rest) {
    first = bytes.left(size);
    rest = bytes.size() > size ? bytes.mid(size) : QByteArray();
}

} // namespace

TToDo::TToDo(TORPAItemList* list) : TBaseTask(list) {}

TToDo::~TToDo() = default;

TToDoList* TToDo::ToDoList() const {
    return dynamic_cast<TToDoList*>(FList);
}

// ---- times ------------------------------------------------------------------

void TToDo::setStartTime(TDateTime value) {
    if (NetworkReadOnly()) return;
    if (value == 0 && FEndTime == 0) setShowInSchedule(false);
    TBaseTask::setStartTime(value);
    // A due date without time must stay after the start's day.
    if (FStartTime != 0 && FEndTime != 0 && !hasTime(FEndTime)) {
        const TDateTime end = std::max(FEndTime, DateOf(FStartTime) + 1);
        if (end != FEndTime) TBaseTask::setEndTime(end);
    }
}

void TToDo::setEndTime(TDateTime value) {
    if (NetworkReadOnly()) return;
    if (value == 0 && FStartTime == 0) setShowInSchedule(false);
    if (value == 0) setFloating(false);
    if (FStartTime != 0 && value != 0)
        value = hasTime(value) ? std::max(value, FStartTime) : std::max(value, DateOf(FStartTime) + 1);
    TBaseTask::setEndTime(value);
}

bool TToDo::AllDay() const {
    return !hasTime(FStartTime) && !hasTime(FEndTime);
}

TDateTime TToDo::DueDate() const {
    return FEndTime != 0 && !hasTime(FEndTime) ? FEndTime - 1 : FEndTime;
}

void TToDo::setDueDate(TDateTime value) {
    setEndTime(value != 0 && !hasTime(value) ? value + 1 : value);
}

TDateTime TToDo::CalendarStartTime() const {
    if (!FShowInSchedule) return 0;
    if (FStartTime != 0) return FStartTime;
    return hasTime(FEndTime) ? DateOf(FEndTime) : FEndTime - 1;
}

TDateTime TToDo::CalendarEndTime() const {
    if (!FShowInSchedule) return 0;
    return FEndTime != 0 ? FEndTime : DateOf(FStartTime) + 1;
}

void TToDo::setCompletion(int value) {
    const int v = std::clamp(value, -1, 100);
    if (v == FCompletion) return;
    TBaseTask::setCompletion(v);
    if (v == 100 && FCompletion == 100) FSetCompleted = true;
}

// ---- other values -------------------------------------------------------------

void TToDo::setidList(int32_t value) {
    if (NetworkReadOnly() || value == FidList) return;
    ChangeValue(FidList, value);
    // The to-do is readable by whoever may read its list.
    TToDoList* list = ToDoList();
    const uint64_t mask = list ? list->ListAccess(value) : (DB() ? readListAccess(DB(), value) : AllAccess);
    setAccess(mask);
    setStatusReadOnly(false);
}

void TToDo::setidParent(int64_t value) {
    TBaseTask::setidParent(value);
    if (value == 0 || FidParent != value) return;
    if (auto* parent = dynamic_cast<TToDo*>(FList->FindItem(value)); parent && parent != this)
        setidList(parent->FidList);
}

void TToDo::setShowInSchedule(bool value) {
    if (NetworkReadOnly()) return;
    if (value && FStartTime == 0 && FEndTime == 0) return;
    ChangeValue(FShowInSchedule, value);
}

void TToDo::setExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    FUserDataModified = true;
}

void TToDo::setFloating(bool value) {
    if (NetworkReadOnly()) return;
    if (value && FEndTime == 0) return;
    ChangeValue(FFloating, value);
    UpdateFloating();
}

void TToDo::setFollowUpID(int64_t value) {
    if (value == FFollowUpID) return;
    FFollowUpID = value;
    MarkChanged();
}

// ---- assignees ------------------------------------------------------------------

const QStringList& TToDo::Assignees() {
    if (!FAssigneesLoaded && FIsStored && DB()) LoadAssignees();
    return FAssignees;
}

const QString& TToDo::AssignedNames() {
    if (!FAssigneesLoaded && FIsStored && DB()) LoadAssignees();
    return FAssignedNames;
}

void TToDo::assigneesChanged() {
    FAssigneesLoaded = true;
    FAssignessChanged = true;
    MarkChanged();
}

void TToDo::setAssignees(const QStringList& value) {
    if (NetworkReadOnly()) return;
    if (value == Assignees()) return;
    DoBeforeChange();
    FAssignees = value;
    assigneesChanged();
}

void TToDo::LoadAssignees() {
    FAssignees.clear();
    QStringList names;
    TQuery sql = DB()->PrepareReadSQL(
        QStringLiteral("select A.idContact,Subject from Assignees A left join ContactEditView C on "
                       "A.idContact=C.idContact where A.idTask=:P0 and Status=0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    while (!sql->Eof()) {
        FAssignees << QString::number(sql->Fields(0).asInt64());
        names << QString::fromUtf8(sql->Fields(1).asBytes());
        sql->Next();
    }
    FAssignedNames = names.join(QStringLiteral(", "));
    FAssignessChanged = false;
    FAssigneesLoaded = true;
}

void TToDo::StoreAssignees() {
    if (!FAssignessChanged) return;
    TDB* db = DB();
    // Part of the to-do's store; on its own it makes its own transaction.
    TWriteTransaction transaction(*db);
    db->ExecWriteSQL(1, QStringLiteral("delete from Assignees where idTask=:P0"), FidItem);
    if (!FAssignees.isEmpty()) {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("insert into Assignees (idTask,idContact) values(:P0,:P1)"));
        QList<int64_t> done;
        for (const QString& text : std::as_const(FAssignees)) {
            bool ok = false;
            const int64_t contact = text.trimmed().toLongLong(&ok);
            // The pair is the key: a contact named twice is assigned once.
            if (!ok || done.contains(contact)) continue;
            done << contact;
            sql->Params(0).setAsInt64(FidItem);
            sql->Params(1).setAsInt64(contact);
            sql->ExecQuery();
        }
    }
    transaction.Commit();
    FAssignessChanged = false;
}

// ---- tree -------------------------------------------------------------------------

int TToDo::ItemCount() const {
    int count = 0;
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->Get(i)->idParent() == FidItem && FList->Get(i) != this) ++count;
    return count;
}

TToDo* TToDo::Get(int Index) const {
    for (int i = 0; i < FList->Count(); ++i) {
        TORPAItem* item = FList->Get(i);
        if (item->idParent() != FidItem || item == this) continue;
        if (Index-- == 0) return static_cast<TToDo*>(item);
    }
    return nullptr;
}

// ---- repeating --------------------------------------------------------------------

TRepeatInfo* TToDo::RepeatInfo() {
    if (!FRepeatInfo) {
        FRepeatInfo = std::make_unique<TRepeatInfo>(this);
        if (FIsStored && DB()) FRepeatInfo->Load();
    }
    return FRepeatInfo.get();
}

bool TToDo::IsRepeating() {
    if (FIsRepeatingLoaded == 0 || FLastChanged > FIsRepeatingLoaded) {
        FIsRepeating = false;
        if (TDB* db = DB()) {
            TQuery sql = db->PrepareReadSQL(QStringLiteral("select idTask from RepeatInfo where idTask=:P0"));
            sql->Params(0).setAsInt64(FidItem);
            sql->ExecQuery();
            FIsRepeating = !sql->Eof();
        }
        FIsRepeatingLoaded = Now();
    }
    return FIsRepeating;
}

void TToDo::UpdateFloating() {
    if (!FFloating || FCompletion >= 100 || FEndTime == 0) return;
    const TDateTime due = DueDate();
    const TDateTime today = Today();
    if (DateOf(due) >= today) return;
    if (FStartTime != 0) {
        const double days = today - DateOf(due);
        setEndTime(FEndTime + days);
        setStartTime(FStartTime + days);
    } else {
        setDueDate(today + TimeOf(due));
    }
}

void TToDo::CompleteRepeating() {
    TRepeatInfo* info = RepeatInfo();
    if (info->StartDate() == 0 && FStartTime == 0 && FEndTime == 0) return;
    TDateTime base = info->StartDate();
    if (base == 0) base = FStartTime;
    if (base == 0) base = hasTime(FEndTime) ? FEndTime : FEndTime - 1;

    if (info->OccurCount() > 0) {
        TDB* db = DB();
        auto* next = static_cast<TToDo*>(FList->AddNewItem());
        next->Assign(this, false);
        next->RepeatInfo()->Assign(info);
        next->FidParent = FidParent;
        next->FParent = nullptr;

        TDateTime nextDate = 0;
        const int regenerate = info->Regenerate();
        if (regenerate < 1) {
            nextDate = DateOf(base) < info->Dates(0) ? info->Dates(0) : info->Dates(1);
        } else {
            // A regenerating rule counts from the day the to-do was done.
            const TDateTime done = DateOf(next->FCompleted != 0 ? next->FCompleted : Now());
            switch (info->RepeatType()) {
            case TRepeatType::rtDaily:
                nextDate = done + regenerate;
                break;
            case TRepeatType::rtMonthly1:
            case TRepeatType::rtMonthly2:
                nextDate = addMonths(done, regenerate);
                break;
            case TRepeatType::rtYearly1:
            case TRepeatType::rtYearly2:
                nextDate = addMonths(done, 12 * regenerate);
                break;
            case TRepeatType::rtWeekly:
            case TRepeatType::rtWorkDays:
                nextDate = done + 7.0 * regenerate;
                break;
            }
        }

        TRepeatInfo* nextInfo = next->FRepeatInfo.get();
        if (FStartTime != 0) {
            next->FStartTime = nextDate + TimeOf(FStartTime);
            if (FEndTime != 0) next->FEndTime = next->FStartTime + (FEndTime - FStartTime);
            nextInfo->setStartDate(next->FStartTime);
        } else if (hasTime(FEndTime)) {
            next->FEndTime = nextDate + TimeOf(FEndTime);
            nextInfo->setStartDate(next->FEndTime);
        } else {
            next->FEndTime = nextDate + 1;
            nextInfo->setStartDate(nextDate);
        }
        next->MarkChanged();
        next->setCompletion(-1);
        next->FSetCompleted = false;

        // The reminders keep their distance to the to-do.
        const TDateTime delta = FStartTime != 0 ? next->FStartTime - FStartTime : next->FEndTime - FEndTime;
        TReminderList* own = next->HasReminderList() ? next->Reminders() : nullptr;
        std::unique_ptr<TReminderList> loaded;
        if (!own || own->isEmpty()) {
            // Completing dropped this to-do's reminders in memory; the rows are still there.
            loaded = std::make_unique<TReminderList>(this);
            if (FIsStored) loaded->Load(false);
            if (!loaded->isEmpty()) next->Reminders()->Assign(loaded.get(), false);
        }
        if (next->HasReminderList() && !next->Reminders()->isEmpty()) {
            next->Reminders()->ChangeTime(delta);
            next->FReminder->Assign(next->Reminders()->Get(0), false);
        }

        if (info->RepeatEndType() == TRepeatEndType::retOccurrence)
            nextInfo->setOccurCount(info->OccurCount() - 1);
        if (nextInfo->OccurCount() <= 1) next->FRepeatInfo.reset();

        next->Store();

        const int64_t oldId = FidItem;
        const int64_t newId = next->FidItem;
        db->ExecWriteSQL(1, QStringLiteral("update AttachmentEditView set idParent=%1 where idParent=%2")
                                .arg(newId)
                                .arg(oldId));
        next->FAttachmentNames = FAttachmentNames;
        next->FAttNamesLoaded = FAttNamesLoaded;
        FAttachmentNames.clear();
        // The moved rows must not be written back under this to-do.
        FAttachments.reset();

        if (FList->Count() > 2) {
            for (int i = 0; i < FList->Count(); ++i) {
                auto* child = static_cast<TToDo*>(FList->Get(i));
                if (child == this || child == next || child->FidParent != oldId) continue;
                child->setidParent(newId);
                child->Store();
            }
        }
        // Children that are not loaded (or could not be changed here) follow too.
        db->ExecWriteSQL(1,
                         QStringLiteral("update ToDoEditView set LastChanged=current_timestamp,idParent=%1 "
                                        "where idParent=%2")
                             .arg(newId)
                             .arg(oldId));
    }

    info->Delete();
    FRepeatInfo.reset();
    FIsRepeating = false;
    FIsRepeatingLoaded = Now();
}

// ---- load and store ---------------------------------------------------------------

void TToDo::unpackFields(const QByteArray& data) {
    FFields.clear();
    FFieldsHTML.clear();
    TTaskFieldList* fields = Fields();
    for (const TPackedField& entry : ParseContactFieldsData(data)) {
        // Values of unknown or disabled fields are dropped (and not written back).
        const int index = fields->IndexOfField(entry.idField, true);
        if (index < 0) continue;
        QString tagged;
        if (static_cast<TFieldType>(fields->Get(index)->FieldType()) == TFieldType::ftDate) {
            bool ok = false;
            const int day = QString::fromLatin1(entry.Value).trimmed().toInt(&ok);
            tagged = ok && day != 0 ? TextToTags(ContactDateText(day)) : QString();
        } else {
            tagged = QString::fromUtf8(entry.Value);
        }
        putField(index, TagsToText(tagged), tagged);
    }
    FFieldsHTMLLinksLoaded = false;
}

QByteArray TToDo::packFields() {
    TTaskFieldList* fields = Fields();
    QByteArray packed;
    const int count = std::min<int>(fields->EnabledCount(), int(FFieldsHTML.size()));
    for (int i = 0; i < count; ++i) {
        const QString& tagged = FFieldsHTML[i];
        if (tagged.isEmpty()) continue;
        const TTaskField* field = fields->Get(i);
        if (static_cast<TFieldType>(field->FieldType()) == TFieldType::ftDate) {
            TDateTime date;
            if (!ContactDateFromText(TagsToText(tagged), date)) continue;
            packed +=
                PackContactField(field->idField(), QString::number(static_cast<int64_t>(std::trunc(date))));
        } else {
            packed += PackContactField(field->idField(), LinksToIDs(tagged));
        }
    }
    return packed;
}

void TToDo::LoadFromSQL(TSQL* sql) {
    // idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,Completion,
    // Completed,Category,Expanded,ToDoIndex,ShowInSch,idEditor,ReadAccess,WriteAccess,Text2,Tags,FieldsData,
    // FieldsData2,Floating,FollowUpID, then the seven reminder columns.
    setidItem(sql->Fields(0).asInt64());
    FidParent = sql->Fields(1).asInt64();
    FParent = nullptr;
    FidList = sql->Fields(2).asInteger();
    FCreated = sql->Fields(3).asDateTime();
    FLastChanged = sql->Fields(4).asDateTime();
    FSubjectHTML = NoControlChars(QString::fromUtf8(sql->Fields(5).asBytes()));
    FSubject = TagsToText(FSubjectHTML);
    FSubjectHTMLLinksLoaded = false;
    QByteArray text = sql->Fields(6).asBytes();
    if (!sql->Fields(20).isNull()) text += sql->Fields(20).asBytes();
    FTextHTML = QString::fromUtf8(text);
    FText = TagsToText(FTextHTML);
    FTextHTMLLinksLoaded = false;
    FStartTime = sql->Fields(7).isNull() ? 0 : sql->Fields(7).asDateTime();
    FEndTime = sql->Fields(8).isNull() ? 0 : sql->Fields(8).asDateTime();
    FLocation = QString::fromUtf8(sql->Fields(9).asBytes());
    FPriority = static_cast<int8_t>(sql->Fields(10).asInteger());
    FCompletion = static_cast<int8_t>(sql->Fields(11).asInteger());
    FCompleted = sql->Fields(12).isNull() ? 0 : sql->Fields(12).asDateTime();
    {
        TCategoryEvent onChanged = FCategory->OnChanged();
        FCategory->setOnChanged(nullptr);
        FCategory->setidCategory(sql->Fields(13).asInteger());
        FCategory->setModified(false);
        FCategory->setOnChanged(std::move(onChanged));
    }
    // No user row yet: the to-do shows expanded, as a new one does.
    FExpanded = sql->Fields(14).isNull() || sql->Fields(14).asInteger() == 1;
    FIndex = sql->Fields(15).asInteger();
    FShowInSchedule = sql->Fields(16).asInteger() == 1;
    FidEditor = sql->Fields(17).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(18).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(19).asInt64());
    FTags = QString::fromUtf8(sql->Fields(21).asBytes());
    QByteArray fields = sql->Fields(22).asBytes();
    if (!sql->Fields(23).isNull()) fields += sql->Fields(23).asBytes();
    unpackFields(fields);
    FFloating = sql->Fields(24).asInteger() == 1;
    FFollowUpID = sql->Fields(25).asInt64();
    FReminder->LoadFromSQL(sql);
    FReminders.reset();
    FRepeatInfo.reset();
    FModified = false;
    FUserDataModified = false;
    FSetCompleted = false;
    FAttNamesLoaded = false;
    FAssigneesLoaded = false;
    FAssignessChanged = false;
    FAssignees.clear();
    FAssignedNames.clear();
    FCalendar = nullptr;
    FIsStored = true;
}

void TToDo::StoreAttachments() {
    // Only a list that was loaded or edited has anything to write.
    if (HasAttachmentList()) Attachments()->Store();
}

void TToDo::Store() {
    UpdateFloating();
    const bool categoryModified = FCategory->Modified();
    const bool remindersModified = FReminders && FReminders->Modified();
    const bool participantsModified = FParticipants && FParticipants->Modified();
    if (!FModified && !FUserDataModified && !categoryModified && !FAssignessChanged && !remindersModified &&
        !participantsModified)
        return;
    TDB* db = DB();
    TToDoList* list = ToDoList();
    TWriteTransaction transaction(*db);
    if (FidList == 0)
        PlaceKeepingPrivacy([&] { setidList(list ? list->DefaultidList() : DefaultToDoListID(db, 0)); });
    if (FSetCompleted && !(list && list->FBlockRepeat) &&
        ((FRepeatInfo && FRepeatInfo->StartDate() > 1) || IsRepeating()))
        CompleteRepeating();
    bool isNew = (FModified || categoryModified) && !IsStored();
    DoStore();
    if (categoryModified && FCategory->LastChanged() > FLastChanged) FLastChanged = FCategory->LastChanged();
    if (FModified || categoryModified) {
        // Links are resolved before the text-link list is rebuilt from the
        // texts; that rebuilding is no change of the to-do.
        const QString titleHTML = SubjectHTML();
        const QString textHTML = TextHTML();
        const TDateTime lastChanged = FLastChanged;
        if (HasLinks()) Links()->Clear();
        const QByteArray title = Utf8Cut(LinksToIDs(titleHTML), TaskTitleBytes);
        QByteArray text, text2;
        splitBytes(LinksToIDs(textHTML).toUtf8(), ToDoTextBytes, text, text2);
        QByteArray fields, fields2;
        splitBytes(packFields(), ToDoFieldsDataBytes, fields, fields2);
        FLastChanged = lastChanged;

        // The update and the insert take the same parameters in the same order.
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInt64(FidParent);
            sql->Params(1).setAsInteger(FidList);
            sql->Params(2).setAsDateTime(FCreated);
            sql->Params(3).setAsDateTime(FLastChanged);
            sql->Params(4).setAsBytes(title);
            sql->Params(5).setAsBytes(text);
            sql->Params(6).setAsDateTime(FStartTime);
            sql->Params(7).setAsDateTime(FEndTime);
            sql->Params(8).setAsBytes(Utf8Cut(FLocation, TaskLocationBytes));
            sql->Params(9).setAsInteger(FPriority);
            sql->Params(10).setAsInteger(FCompletion);
            sql->Params(11).setAsDateTime(FCompleted);
            sql->Params(12).setAsInteger(FCategory->idCategory());
            sql->Params(13).setAsInteger(FShowInSchedule ? 1 : 0);
            sql->Params(14).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(15).setAsInt64(static_cast<int64_t>(FWriteAccess));
            if (text2.isEmpty())
                sql->Params(16).setNull();
            else
                sql->Params(16).setAsBlob(text2);
            sql->Params(17).setAsBytes(Utf8Cut(FTags, TaskTagsBytes));
            sql->Params(18).setAsBytes(fields);
            if (fields2.isEmpty())
                sql->Params(19).setNull();
            else
                sql->Params(19).setAsBlob(fields2);
            sql->Params(20).setAsInteger(FFloating ? 1 : 0);
            sql->Params(21).setAsInt64(FFollowUpID);
            sql->Params(22).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // A to-do taken for stored whose row is gone (rolled back, or
        // deleted by another user) is inserted again rather than lost.
        if (write(QString::fromLatin1(isNew ? StoreNewSQL : StoreUpdSQL)) == 0 && !isNew) {
            isNew = true;
            write(QString::fromLatin1(StoreNewSQL));
        }
        FModified = false;
        StoreLinks(isNew);
        FLastChanged = lastChanged;
        FCategory->setModified(false);
    }
    if (FUserDataModified) {
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInteger(FExpanded ? 1 : 0);
            sql->Params(1).setAsInteger(FIndex);
            sql->Params(2).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(QString::fromLatin1(UserDataUpdSQL)) == 0) write(QString::fromLatin1(UserDataNewSQL));
        FUserDataModified = false;
    }
    FSetCompleted = false;
    if (FReminders) {
        FReminders->Store();
    } else if (isNew && FReminder->Time() == 0) {
        // A new row has no reminders to delete.
        FReminder->setModified(false);
    } else {
        FReminder->Store();
    }
    if (FParticipants) FParticipants->Store();
    StoreAssignees();
    StoreAttachments();
    if (FRepeatInfo && FRepeatInfo->StartDate() > 10000) {
        FRepeatInfo->Store();
    } else if (FRepeatInfo && FRepeatInfo->StartDate() == 0 && !isNew) {
        // The rule was cleared (Outlook ended the series): its row goes too,
        // or the next load would bring the series back.
        TQuery sql = DB()->PrepareWriteSQL(1, QStringLiteral("delete from RepeatInfo where idTask=:P0"));
        sql->Params(0).setAsInt64(FidItem);
        sql->ExecQuery();
        FIsRepeatingLoaded = 0;
    }
    transaction.Commit();
}

void TToDo::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TToDo*>(item);
    if (!source) {
        TBaseTask::Assign(item, FullCopy);
        return;
    }
    if (NetworkReadOnly() && !FullCopy) return;
    const bool wasCompleted = FCompletion == 100;
    ChangeValue(FShowInSchedule, source->FShowInSchedule);
    ChangeValue(FFloating, source->FFloating);
    ChangeValue(FFollowUpID, source->FFollowUpID);
    if (FullCopy || source->FidList != 0) ChangeValue(FidList, source->FidList);
    if (FullCopy) {
        FExpanded = source->FExpanded;
    }
    if (source->FAssigneesLoaded || source->FIsStored) {
        const QStringList& assignees = source->Assignees();
        if (assignees != Assignees()) {
            FAssignees = assignees;
            FAssignedNames = source->FAssignedNames;
            assigneesChanged();
        }
    }
    if (source->FRepeatInfo) RepeatInfo()->Assign(source->FRepeatInfo.get());
    TBaseTask::Assign(item, FullCopy);
    // Completion copied over counts as completing here: the next to-do of a
    // rule is due as when the user ticks it off.
    if (!wasCompleted && FCompletion == 100) FSetCompleted = true;
}

void TToDo::GetReferencesItemsID(TItemReferences& IDs, bool BackTextOnly) {
    TBaseTask::GetReferencesItemsID(IDs, false);
    if (BackTextOnly) return;
    for (const QString& id : Assignees()) {
        const bool known =
            std::any_of(IDs.cbegin(), IDs.cend(), [&](const TItemReference& r) { return r.ID == id; });
        if (!known) IDs.append({id, 1});
    }
}

QString TToDo::FullText() {
    QString text = FSubject + QStringLiteral("\r\n\r\n");
    auto line = [&text](int label, const QString& value) {
        text += GetText(label) + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    line(txStart, dateTimeText(FStartTime));
    line(txDue, dateTimeText(DueDate()));
    text += QStringLiteral("\r\n");
    if (!FLocation.isEmpty()) line(txLocation, FLocation);
    const QString path = Path();
    if (!path.isEmpty()) line(txPath, path);
    if (FReminder->Time() != 0 || (FReminders && !FReminders->isEmpty())) {
        TReminderList* reminders = Reminders();
        QStringList times;
        TDateTime previous = 0;
        for (int i = 0; i < reminders->Count(); ++i) {
            const TDateTime time = reminders->Get(i)->Time();
            if (time == 0) continue;
            times << (previous != 0 && DateOf(previous) == DateOf(time)
                          ? FormatDateTime(QStringLiteral("hh:mm"), time)
                          : dateTimeText(time));
            previous = time;
        }
        if (!times.isEmpty()) line(txReminders, times.join(QStringLiteral(", ")));
    }
    line(txPriority, GetTextPart(txPriorities, 3 - FPriority));
    if (FCompletion >= 0) line(txCompleted, QString::number(FCompletion) + u'%');
    if (FCategory->idCategory() != 0) line(txCategory, FCategory->Name());
    if (!AssignedNames().isEmpty()) line(txAssignedTo, FAssignedNames);
    if (FRepeatInfo ? FRepeatInfo->StartDate() != 0 : IsRepeating())
        text += RepeatInfo()->AsText() + QStringLiteral("\r\n");
    text = text.trimmed() + QStringLiteral("\r\n\r\n") + FText;
    for (const QString& value : std::as_const(FFields))
        if (!value.isEmpty()) text += QStringLiteral("\r\n") + value;
    return text.trimmed();
}

void TToDo::StoreToStream(TMemoryStream& stream) {
    TBaseTask::StoreToStream(stream);
    stream.WriteInt32(FidList);
    WriteStreamString(stream, ToCommaText(Assignees()));
    stream.WriteBool(FShowInSchedule);
    stream.WriteBool(FExpanded);
    stream.WriteInt64(FFollowUpID);
    RepeatInfo()->StoreToStream(stream);
}

void TToDo::LoadFromStream(TMemoryStream& stream) {
    TBaseTask::LoadFromStream(stream);
    FidList = stream.ReadInt32();
    const QStringList assignees = FromCommaText(ReadStreamString(stream));
    if (assignees != FAssignees) {
        FAssignees = assignees;
        FAssignedNames.clear();
        FAssignessChanged = true;
    }
    FAssigneesLoaded = true;
    FShowInSchedule = stream.ReadBool();
    FExpanded = stream.ReadBool();
    FFollowUpID = stream.ReadInt64();
    // What the stream holds is the rule, not what the database has.
    if (!FRepeatInfo) FRepeatInfo = std::make_unique<TRepeatInfo>(this);
    FRepeatInfo->LoadFromStream(stream);
    FModified = true;
    FUserDataModified = true;
}
