#pragma once

#include "model/memorystream.h"
#include "util/datetime.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TDB;
class TSQL;
class TORPAItem;

// Column sizes of Reminders, in bytes (SoundFile and RunProgram hold 8-bit text).
constexpr int ReminderSoundFileBytes = 100;
constexpr int ReminderMessageTextBytes = 1000;
constexpr int ReminderRunProgramBytes = 200;

// A moment at which the PIM alerts about its item (event, to-do, contact),
// with the sound, message and program that go with it. This program only
// carries these values between the database and Outlook.
class TReminder {
public:
    explicit TReminder(TORPAItem* parentItem = nullptr);
    TReminder(const TReminder&) = delete;
    TReminder& operator=(const TReminder&) = delete;

    TORPAItem* ParentItem() const { return FParentItem; }
    void setParentItem(TORPAItem* item) { FParentItem = item; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int64_t idReminder() const { return FidReminder; }
    void setidReminder(int64_t value);
    // 0: no reminder.
    TDateTime Time() const { return FTime; }
    void setTime(TDateTime value);
    int8_t SoundType() const { return FSoundType; }
    void setSoundType(int8_t value);
    const QString& SoundFile() const { return FSoundFile; }
    void setSoundFile(const QString& value);
    int8_t MessageType() const { return FMessageType; }
    void setMessageType(int8_t value);
    const QString& MessageText() const { return FMessageText; }
    void setMessageText(const QString& value);
    const QString& RunProgram() const { return FRunProgram; }
    void setRunProgram(const QString& value);
    const QString& Email() const { return FEmail; }
    void setEmail(const QString& value);

    // No reminder: time 0 and the default sound and message.
    void Reset();
    // The reminder is in the last seven columns of the row (idReminder, time,
    // SoundType, SoundFile, MessageType, MessageText, RunProgram), so that an
    // item's load view can append them; without them it is Reset.
    void LoadFromSQL(TSQL* sql);
    // Time 0 deletes every reminder of the parent item.
    void Store();
    void Assign(const TReminder* reminder, bool FullCopy);
    // The RunProgram column: the program, then TAB and the address when there is one.
    QString RunProgramColumn() const;

    // idReminder and time, and the rest only for a set time; reading marks it modified.
    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) const;

private:
    void changed();

    int64_t FidReminder;
    TORPAItem* FParentItem;
    bool FModified = true;
    TDateTime FTime = 0;
    int8_t FSoundType = 0;
    QString FSoundFile;
    int8_t FMessageType = 1;
    QString FMessageText;
    QString FRunProgram;
    QString FEmail;
};

// A new reminder id: random, 63 bits.
int64_t NewReminderID();

// All reminders of one item, owned, in time order when loaded.
class TReminderList {
public:
    explicit TReminderList(TORPAItem* parentItem);
    ~TReminderList();
    TReminderList(const TReminderList&) = delete;
    TReminderList& operator=(const TReminderList&) = delete;

    TORPAItem* ParentItem() const { return FParentItem; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int Count() const { return int(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    TReminder* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TReminder* operator[](int index) const { return Get(index); }
    int IndexOfReminder(int64_t idReminder) const;
    TReminder* FindReminder(int64_t idReminder) const;
    TReminder* AddNew();
    void Delete(int index);
    // Removes and frees; the index it had, or -1.
    int Remove(TReminder* reminder);
    void Clear();

    // With IncludeViewed also the reminders the user has dismissed, at the
    // user's own show time.
    void Load(bool IncludeViewed);
    // Reminders without a time are dropped, not stored.
    void Store();
    // Moves every reminder by delta days.
    void ChangeTime(double Delta);
    void Assign(const TReminderList* reminders, bool FullCopy);

    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) const;

private:
    TORPAItem* FParentItem;
    bool FModified = false;
    std::vector<std::unique_ptr<TReminder>> FItems;
};
