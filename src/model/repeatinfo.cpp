#include "model/repeatinfo.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "model/basetask.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "shell/language.h"
#include "shell/textids.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// The RepeatInfo columns are SMALLINT; a value from outside must not make
// the row fail to store.
int16_t toSmallInt(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

uint8_t atLeastOne(uint8_t value) {
    return value < 1 ? 1 : value;
}

QString longMonthName(int month) {
    if (month < 1 || month > 12) return {};
    return FormatDateTime(QStringLiteral("MMMM"), EncodeDate(2001, month, 1));
}

// 1 Monday ... 7 Sunday; 1 January 2001 was a Monday.
QString longDayName(int weekDay) {
    if (weekDay < 1 || weekDay > 7) return {};
    return FormatDateTime(QStringLiteral("dddd"), EncodeDate(2001, 1, weekDay));
}

int64_t dayNumber(TDateTime value) {
    return static_cast<int64_t>(std::floor(value));
}

} // namespace

TRepeatInfo::TRepeatInfo(TBaseTask* parent) : FParent(parent) {
    FRule.OccurCount = 10;
    FStoreUpdSQL = QStringLiteral(
        "update RepeatInfo set StartDate=:P0,RepeatType=:P1,RepeatEndType=:P2,OccurCount=:P3,EndDate=:P4,"
        "Number=:P5,NDay=:P6,WeekMask=:P7,WeekNumber=:P8,NWeekDay=:P9,NMonth=:P10,Regenerate=:P11 "
        "where idTask=:P12");
    FStoreNewSQL = QStringLiteral(
        "insert into RepeatInfo (StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,"
        "WeekNumber,NWeekDay,NMonth,Regenerate,idTask) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)");
    Reset();
}

TRepeatInfo::~TRepeatInfo() = default;

void TRepeatInfo::recompute() {
    // Without a start there is no rule, and nothing to count from.
    if (FRule.StartDate <= 0) {
        FDates.clear();
        return;
    }
    FRule.Number = atLeastOne(FRule.Number);
    FDates = ComputeRepeatDates(FRule, Today());
}

void TRepeatInfo::touchParent() {
    if (FParent) FParent->setLastChanged(Now());
}

TDateTime TRepeatInfo::Dates(int index) const {
    return index >= 0 && index < DateCount() ? FDates[size_t(index)] : 0;
}

void TRepeatInfo::AssignRule(const TRepeatRule& rule) {
    TRepeatRule wanted = rule;
    wanted.Number = atLeastOne(wanted.Number);
    wanted.StartDate = wanted.StartDate > 0 ? DateOf(wanted.StartDate) : 0;
    wanted.EndDate = DateOf(wanted.EndDate);
    // Compared in the normalised form the rule is held in, so that the same
    // rule given again is no change.
    std::vector<TDateTime> dates;
    if (wanted.StartDate > 0) dates = ComputeRepeatDates(wanted, Today());
    if (wanted == FRule) return;
    FRule = wanted;
    FDates = std::move(dates);
    touchParent();
}

void TRepeatInfo::Reset() {
    ResetRepeatRule(FRule);
    recompute();
}

void TRepeatInfo::setStartDate(TDateTime value) {
    const TDateTime date = DateOf(value);
    if (date == FRule.StartDate) return;
    const TDateTime old = FRule.StartDate;
    FRule.StartDate = date;
    if (old == 0) {
        Reset();
        return;
    }
    // Weekly series keep their weekdays relative to the start.
    const int64_t moved = dayNumber(date) - dayNumber(old);
    FRule.WeekMask = RotateWeekMask(FRule.WeekMask, static_cast<int>(((moved % 7) + 7) % 7));
    recompute();
    touchParent();
}

void TRepeatInfo::setRepeatType(TRepeatType value) {
    if (value == FRule.RepeatType) return;
    FRule.RepeatType = value;
    Reset();
}

void TRepeatInfo::setRepeatEndType(TRepeatEndType value) {
    if (value == FRule.RepeatEndType) return;
    FRule.RepeatEndType = value;
    recompute();
    touchParent();
}

void TRepeatInfo::setOccurCount(int32_t value) {
    if (value == FRule.OccurCount && FRule.RepeatEndType == TRepeatEndType::retOccurrence) return;
    FRule.OccurCount = value;
    FRule.RepeatEndType = TRepeatEndType::retOccurrence;
    recompute();
    touchParent();
}

void TRepeatInfo::setEndDate(TDateTime value) {
    const TDateTime date = DateOf(value);
    if (date == FRule.EndDate && FRule.RepeatEndType == TRepeatEndType::retDate) return;
    FRule.EndDate = date;
    FRule.RepeatEndType = TRepeatEndType::retDate;
    recompute();
    touchParent();
}

namespace {

template <typename T> bool setField(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace

void TRepeatInfo::setNumber(uint8_t value) {
    if (!setField(FRule.Number, atLeastOne(value))) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setDay(uint8_t value) {
    if (!setField(FRule.Day, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setWeekMask(uint8_t value) {
    if (!setField(FRule.WeekMask, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setWeekNumber(uint8_t value) {
    if (!setField(FRule.WeekNumber, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setWeekDay(uint8_t value) {
    if (!setField(FRule.WeekDay, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setMonth(uint8_t value) {
    if (!setField(FRule.Month, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::setRegenerate(int32_t value) {
    if (!setField(FRule.Regenerate, value)) return;
    recompute();
    touchParent();
}

void TRepeatInfo::Assign(const TRepeatInfo* info) {
    if (!info) return;
    FRule = info->FRule;
    recompute();
}

void TRepeatInfo::Load() {
    TDB* db = FParent ? FParent->DB() : nullptr;
    if (!db) return;
    TQuery sql = db->PrepareReadSQL(QStringLiteral(
        "select StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,WeekNumber,"
        "NWeekDay,NMonth,Regenerate from RepeatInfo where idTask=:P0"));
    sql->Params(0).setAsInt64(FParent->idItem());
    sql->ExecQuery();
    if (sql->Eof()) {
        FRule.StartDate = 0;
    } else {
        FRule.StartDate = sql->Fields(0).isNull() ? 0 : DateOf(sql->Fields(0).asDateTime());
        FRule.RepeatType = static_cast<TRepeatType>(std::clamp(sql->Fields(1).asInteger(), 0, 6));
        FRule.RepeatEndType = static_cast<TRepeatEndType>(std::clamp(sql->Fields(2).asInteger(), 0, 2));
        FRule.OccurCount = sql->Fields(3).asInteger();
        FRule.EndDate = sql->Fields(4).isNull() ? 0 : DateOf(sql->Fields(4).asDateTime());
        FRule.Number = static_cast<uint8_t>(std::clamp(sql->Fields(5).asInteger(), 1, 255));
        FRule.Day = static_cast<uint8_t>(sql->Fields(6).asInteger());
        FRule.WeekMask = static_cast<uint8_t>(sql->Fields(7).asInteger());
        FRule.WeekNumber = static_cast<uint8_t>(sql->Fields(8).asInteger());
        FRule.WeekDay = static_cast<uint8_t>(sql->Fields(9).asInteger());
        FRule.Month = static_cast<uint8_t>(sql->Fields(10).asInteger());
        FRule.Regenerate = sql->Fields(11).asInteger();
    }
    sql.reset();
    recompute();
}

void TRepeatInfo::StoreInfo() {
    TDB* db = FParent->DB();
    if (FRule.StartDate == 0) {
        const TDateTime from = FParent->StartTime() != 0 ? FParent->StartTime() : FParent->EndTime();
        FRule.StartDate = DateOf(from);
        recompute();
    }
    auto write = [&](const QString& text) {
        TQuery sql = db->PrepareWriteSQL(1, text);
        sql->Params(0).setAsDateTime(FRule.StartDate);
        sql->Params(1).setAsInteger(static_cast<int>(FRule.RepeatType));
        sql->Params(2).setAsInteger(static_cast<int>(FRule.RepeatEndType));
        sql->Params(3).setAsInteger(toSmallInt(FRule.OccurCount));
        sql->Params(4).setAsDateTime(FRule.EndDate);
        sql->Params(5).setAsInteger(FRule.Number);
        sql->Params(6).setAsInteger(FRule.Day);
        sql->Params(7).setAsInteger(FRule.WeekMask);
        sql->Params(8).setAsInteger(FRule.WeekNumber);
        sql->Params(9).setAsInteger(FRule.WeekDay);
        sql->Params(10).setAsInteger(FRule.Month);
        sql->Params(11).setAsInteger(toSmallInt(FRule.Regenerate));
        sql->Params(12).setAsInt64(FParent->idItem());
        sql->ExecQuery();
        return sql->RowsAffected();
    };
    if (write(FStoreUpdSQL) == 0) write(FStoreNewSQL);
}

void TRepeatInfo::Store() {
    TWriteTransaction transaction(*FParent->DB());
    StoreInfo();
    transaction.Commit();
}

void TRepeatInfo::Delete() {
    TDB* db = FParent ? FParent->DB() : nullptr;
    if (db && FParent->idItem() != 0) {
        TWriteTransaction transaction(*db);
        TQuery sql = db->PrepareWriteSQL(1, QStringLiteral("delete from RepeatInfo where idTask=:P0"));
        sql->Params(0).setAsInt64(FParent->idItem());
        sql->ExecQuery();
        const bool deleted = sql->RowsAffected() > 0;
        sql.reset();
        transaction.Commit();
        if (deleted) touchParent();
    }
    FRule.StartDate = 0;
    recompute();
}

QString TRepeatInfo::AsText() const {
    const int type = static_cast<int>(FRule.RepeatType);
    QString text;
    if (FRule.Regenerate > 0) {
        text = FormatText(GetText(txRegenerates),
                          {QString::number(FRule.Regenerate) + u' ' + GetTextPart(txRepeatUnits, type)});
    } else {
        QString every;
        switch (FRule.RepeatType) {
        case TRepeatType::rtYearly1:
            every = longMonthName(FRule.Month) + u' ' + QString::number(FRule.Day);
            break;
        case TRepeatType::rtYearly2:
            every = GetTextPart(txWeekOfMonth, FRule.WeekNumber - 1) + u' ' + longDayName(FRule.WeekDay) +
                    u' ' + FormatText(GetText(txRepeatOfMonth), {longMonthName(FRule.Month)});
            break;
        case TRepeatType::rtWorkDays:
            every = GetTextPart(txRepeatUnits, 6);
            break;
        default:
            every = QString::number(FRule.Number) + u' ' + GetTextPart(txRepeatUnits, type);
            break;
        }
        text = FormatText(GetText(txRepeatsEvery), {every});
        QString detail;
        switch (FRule.RepeatType) {
        case TRepeatType::rtWeekly: {
            QStringList days;
            for (int i = 0; i < 7; ++i)
                if (FRule.WeekMask & (1u << i)) days << GetTextPart(txWeekDays, i);
            detail = days.join(QStringLiteral(", "));
            break;
        }
        case TRepeatType::rtMonthly1:
            detail = FormatText(GetText(txRepeatDay), {int(FRule.Day)});
            break;
        case TRepeatType::rtMonthly2:
            detail = GetTextPart(txWeekOfMonth, FRule.WeekNumber - 1) + u' ' + longDayName(FRule.WeekDay);
            break;
        default:
            break;
        }
        if (!detail.isEmpty()) text += u' ' + FormatText(GetText(txRepeatsOn), {detail});
    }
    text += QStringLiteral(". ");
    if (FRule.RepeatEndType == TRepeatEndType::retNoEnd)
        text += GetText(txNoEndDate);
    else
        text += FormatText(GetText(txRepeatFromTo), {DateToStr(FRule.StartDate), DateToStr(FRule.EndDate)});
    return text;
}

void TRepeatInfo::StoreToStream(TMemoryStream& stream) const {
    stream.WriteUInt8(static_cast<uint8_t>(FRule.RepeatType));
    stream.WriteUInt8(static_cast<uint8_t>(FRule.RepeatEndType));
    stream.WriteInt32(FRule.OccurCount);
    stream.WriteDouble(FRule.EndDate);
    stream.WriteUInt8(FRule.Number);
    stream.WriteUInt8(FRule.Day);
    stream.WriteUInt8(FRule.WeekMask);
    stream.WriteUInt8(FRule.WeekNumber);
    stream.WriteUInt8(FRule.WeekDay);
    stream.WriteUInt8(FRule.Month);
    stream.WriteInt32(FRule.Regenerate);
    stream.WriteDouble(FRule.StartDate);
}

void TRepeatInfo::LoadFromStream(TMemoryStream& stream) {
    FRule.RepeatType = static_cast<TRepeatType>(std::min<uint8_t>(stream.ReadUInt8(), 6));
    FRule.RepeatEndType = static_cast<TRepeatEndType>(std::min<uint8_t>(stream.ReadUInt8(), 2));
    FRule.OccurCount = stream.ReadInt32();
    FRule.EndDate = stream.ReadDouble();
    FRule.Number = atLeastOne(stream.ReadUInt8());
    FRule.Day = stream.ReadUInt8();
    FRule.WeekMask = stream.ReadUInt8();
    FRule.WeekNumber = stream.ReadUInt8();
    FRule.WeekDay = stream.ReadUInt8();
    FRule.Month = stream.ReadUInt8();
    FRule.Regenerate = stream.ReadInt32();
    FRule.StartDate = stream.ReadDouble();
    recompute();
}

TTaskRepeatInfo::TTaskRepeatInfo(TTask* parent) : TRepeatInfo(parent) {}

TTask* TTaskRepeatInfo::Task() const {
    return static_cast<TTask*>(FParent);
}

void TTaskRepeatInfo::Store() {
    TTask* master = Task();
    TDB* db = master->DB();
    TWriteTransaction transaction(*db);
    const int64_t id = master->idItem();

    if (master->FRepeating != RepeatingGenerated) {
        master->DoBeforeChange();
        master->FRepeating = RepeatingGenerated;
        master->MarkChanged();
    }
    setStartDate(master->StartTime());
    {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral(
                   "delete from TaskEditView where idParent=:P0 and idTask<>idParent and Repeating<>2"));
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
    }
    if (master->FidParent != id) {
        master->DoBeforeChange();
        master->FidParent = id;
        master->FParent = nullptr;
        master->MarkChanged();
    }
    const TDateTime masterStart = master->StartTime();
    const TDateTime duration = master->EndTime() - masterStart;
    StoreInfo();
    // The master's row carries the series marks the occurrences hang on.
    master->Store();

    // Days the user has an occurrence of their own on get no second one.
    std::unordered_set<int64_t> keptDays;
    {
        TQuery sql =
            db->PrepareWriteSQL(1, QStringLiteral("select StartTime from TaskEditView where idParent=:P0 and "
                                                  "idTask<>idParent and Repeating=2"));
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
        while (!sql->Eof()) {
            if (!sql->Fields(0).isNull()) keptDays.insert(dayNumber(sql->Fields(0).asDateTime()));
            sql->Next();
        }
    }

    TTaskList occurrences(db);
    occurrences.setCalendars(master->List()->Calendars());
    const TDateTime timeOfDay = masterStart - DateOf(masterStart);
    for (size_t i = 1; i < FDates.size(); ++i) {
        const TDateTime date = FDates[i];
        if (keptDays.count(dayNumber(date)) != 0) continue;
        TTask* occurrence = occurrences.AddNew();
        // Its parent first: a copy from its own master does not take the rule.
        occurrence->FidParent = id;
        occurrence->Assign(master, false);
        const TDateTime start = date + timeOfDay;
        occurrence->FStartTime = start;
        occurrence->FEndTime = start + duration;
        occurrence->FRepeating = RepeatingGenerated;
        const TDateTime delta = start - masterStart;
        if (occurrence->FReminder->Time() != 0)
            occurrence->FReminder->setTime(occurrence->FReminder->Time() + delta);
        if (occurrence->FReminders) occurrence->FReminders->ChangeTime(delta);
    }
    occurrences.Store();
    transaction.Commit();
}

void TTaskRepeatInfo::Delete() {
    TTask* master = Task();
    TDB* db = master->DB();
    if (db) {
        const int64_t series = master->idParent() != 0 ? master->idParent() : master->idItem();
        TWriteTransaction transaction(*db);
        db->ExecWriteSQL(1, QStringLiteral("delete from RepeatInfo where idTask=:P0"), series);
        db->ExecWriteSQL(
            1,
            QStringLiteral(
                "delete from TaskEditView where idParent=:P0 and idTask<>idParent and Repeating<>2"),
            series);
        transaction.Commit();
    }
    FRule.StartDate = 0;
    recompute();
}
