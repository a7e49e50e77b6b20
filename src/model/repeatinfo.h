#pragma once

#include "model/memorystream.h"
#include "model/repeatrule.h"
#include "util/datetime.h"

#include <QString>
#include <cstdint>
#include <vector>

class TBaseTask;
class TTask;

// The recurrence rule of a series master (an event or a to-do) as stored in
// RepeatInfo under the master's id, with the dates it produces. The dates
// are recomputed after every change, so Dates always matches the fields.
class TRepeatInfo {
public:
    explicit TRepeatInfo(TBaseTask* parent);
    virtual ~TRepeatInfo();
    TRepeatInfo(const TRepeatInfo&) = delete;
    TRepeatInfo& operator=(const TRepeatInfo&) = delete;

    TBaseTask* Parent() const { return FParent; }

    // The fields as one record, for the Outlook pattern code.
    const TRepeatRule& Rule() const { return FRule; }
    // Copies every field of the rule (Number at least 1) and recomputes the
    // dates; the parent is touched when anything changed.
    void AssignRule(const TRepeatRule& rule);

    // 0: the parent has no rule.
    TDateTime StartDate() const { return FRule.StartDate; }
    void setStartDate(TDateTime value);
    TRepeatType RepeatType() const { return FRule.RepeatType; }
    void setRepeatType(TRepeatType value);
    TRepeatEndType RepeatEndType() const { return FRule.RepeatEndType; }
    void setRepeatEndType(TRepeatEndType value);
    int32_t OccurCount() const { return FRule.OccurCount; }
    void setOccurCount(int32_t value);
    TDateTime EndDate() const { return FRule.EndDate; }
    void setEndDate(TDateTime value);
    uint8_t Number() const { return FRule.Number; }
    void setNumber(uint8_t value);
    uint8_t Day() const { return FRule.Day; }
    void setDay(uint8_t value);
    uint8_t WeekMask() const { return FRule.WeekMask; }
    void setWeekMask(uint8_t value);
    uint8_t WeekNumber() const { return FRule.WeekNumber; }
    void setWeekNumber(uint8_t value);
    uint8_t WeekDay() const { return FRule.WeekDay; }
    void setWeekDay(uint8_t value);
    uint8_t Month() const { return FRule.Month; }
    void setMonth(uint8_t value);
    int32_t Regenerate() const { return FRule.Regenerate; }
    void setRegenerate(int32_t value);

    // The occurrence dates, ascending; 0 for an index outside them.
    int DateCount() const { return int(FDates.size()); }
    TDateTime Dates(int index) const;
    const std::vector<TDateTime>& DateList() const { return FDates; }

    // The type-specific fields taken from StartDate again.
    void Reset();
    void Assign(const TRepeatInfo* info);

    virtual void Delete();
    virtual void Load();
    virtual void Store();
    // Writes the row (update, else insert) in the caller's transaction.
    void StoreInfo();

    // The rule in words ("Repeats every 2 week(s) on Monday. From ... to ...").
    QString AsText() const;

    void StoreToStream(TMemoryStream& stream) const;
    void LoadFromStream(TMemoryStream& stream);

protected:
    void recompute();
    void touchParent();

    TBaseTask* FParent;
    TRepeatRule FRule;
    std::vector<TDateTime> FDates;
    QString FStoreUpdSQL;
    QString FStoreNewSQL;
};

// The rule of a calendar event: storing it regenerates the rows of the
// series' generated occurrences.
class TTaskRepeatInfo : public TRepeatInfo {
public:
    explicit TTaskRepeatInfo(TTask* parent);

    TTask* Task() const;

    void Delete() override;
    void Store() override;
};
