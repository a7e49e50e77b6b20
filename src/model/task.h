#pragma once

#include "model/basetask.h"
#include "model/repeatinfo.h"

#include <QString>
#include <cstdint>
#include <memory>

class TTaskList;

// Column sizes of the event-only texts, in UTF-8 bytes.
constexpr int TaskTextBytes = 2000; // Text; the rest of the description goes to Text2
constexpr int TaskGoogleMeetingBytes = 1000;

// How an event belongs to a repeating series (Tasks.Repeating).
constexpr int8_t RepeatingNone = 0;      // a single event
constexpr int8_t RepeatingGenerated = 1; // master or occurrence made from the rule
constexpr int8_t RepeatingChanged = 2;   // occurrence the user changed: survives regeneration

// A calendar event (a row of Tasks). A series is its master (idParent = its
// own id, holding the rule) and one row per further occurrence (idParent =
// the master); an occurrence the user deleted has no row.
class TTask : public TBaseTask {
    friend class TTaskList;
    friend class TTaskRepeatInfo;
    friend class TContact; // the yearly events of its date fields

public:
    explicit TTask(TORPAItemList* list);
    ~TTask() override;

    TTaskList* List() const;

    void setStartTime(TDateTime value) override;
    void setEndTime(TDateTime value) override;
    bool AllDay() const override { return FAllDay; }
    void setAllDay(bool value);
    bool Exclusive() const { return FExclusive; }
    void setExclusive(bool value);
    // 0 whenever the event has no parent.
    int8_t Repeating() const { return FidParent == 0 ? 0 : FRepeating; }
    void setRepeating(int8_t value);
    const QString& GoogleMeeting() const { return FGoogleMeeting; }
    void setGoogleMeeting(const QString& value);
    int64_t idContact() const { return FidContact; }
    void setidContact(int64_t value) { ChangeValue(FidContact, value); }
    int32_t idField() const { return FidField; }
    void setidField(int32_t value) { ChangeValue(FidField, value); }
    void setidCalendar(int32_t value) override;

    // The event's own rule (the series' rule for a master).
    TTaskRepeatInfo* RepeatInfo() const { return FRepeatInfo.get(); }
    bool IsSeriesMaster() const { return FidParent != 0 && FidParent == FidItem; }

    QString FullText() override;
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;

protected:
    void ContentChanged() override { SeriesTouch(); }
    // An occurrence whose content changed is the user's own from now on, and
    // its series counts as changed.
    void SeriesTouch();
    // The one place where the event's attachments are written.
    void StoreAttachments();
    // The rule's text for FullText: the master's, read when it is not here.
    QString seriesRuleText();

    bool FExclusive = false;
    int8_t FRepeating = RepeatingNone;
    bool FAllDay = false;
    int64_t FidContact = 0;
    int32_t FidField = 0;
    std::unique_ptr<TTaskRepeatInfo> FRepeatInfo;
    QString FGoogleMeeting;
};

// The Text and Text2 columns of a description: its first TaskTextBytes
// UTF-8 bytes and the rest, as raw bytes (a character may be split).
void SplitTaskText(const QString& text, QByteArray& first, QByteArray& rest);
