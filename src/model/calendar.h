#pragma once

#include "model/category.h"
#include "model/orpaitem.h"

#include <QString>
#include <cstdint>

class TCalendarList;

// What a calendar holds. The birthdays and to-dos calendars of the local
// account are filled by the PIM itself.
enum class TCalendarType : uint8_t { ctTasks = 0, ctBirthdays = 1, ctToDos = 2, ctSubscription = 3 };

constexpr int CalendarNameBytes = 100; // Calendars.Name, UTF-8
constexpr int32_t LocalAccountID = 1;

// A named container of calendar events (32-bit ids). The subject is its
// stored name, Index its display order.
class TCalendar : public TORPAItem {
    friend class TCalendarList;

public:
    explicit TCalendar(TORPAItemList* list);

    TCalendarList* List() const;

    int32_t idCalendar() const { return int32_t(FidItem); }
    int32_t idAccount() const { return FidAccount; }
    void setidAccount(int32_t value);
    // The display name: the stored one, or the language's name of the
    // birthdays and other special calendars.
    QString Name() const;
    void setName(const QString& value);
    int32_t Color() const { return FColor; }
    void setColor(int32_t value);
    // The calendar's own read-only mark (ReadOnly() adds the user's rights).
    bool CalendarReadOnly() const { return FReadOnly; }
    void setReadOnly(bool value);
    bool Selected() const { return FSelected; }
    void setSelected(bool value);
    TCalendarType CalendarType() const { return FType; }
    // Only ctTasks and ctSubscription can be chosen.
    void setCalendarType(TCalendarType value);
    // Default reminder offset of new events; -1 none.
    int32_t ReminderMinutesBefore() const { return FReminderMinutesBefore; }
    void setReminderMinutesBefore(int32_t value);
    bool DisableReminders() const { return FDisableReminders; }
    void setDisableReminders(bool value);

    bool NetworkReadOnly() const override;
    QString ShortText() override { return Name(); }
    QString FullText() override { return Name(); }
    // The thirteen columns of the list's load text, in order.
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;

    // The ReadOnly column: its two meanings depend on the account.
    static void DecodeReadOnly(int32_t idAccount, int32_t column, bool& readOnly, TCalendarType& type);
    static int32_t EncodeReadOnly(int32_t idAccount, bool readOnly, TCalendarType type);

private:
    int32_t FidAccount = LocalAccountID;
    int32_t FColor = NoColor;
    bool FReadOnly = false;
    bool FSelected = true;
    TCalendarType FType = TCalendarType::ctTasks;
    int32_t FReminderMinutesBefore = -1;
    bool FDisableReminders = false;
};

class TCalendarList : public TORPAItemList {
public:
    explicit TCalendarList(TDB* db);

    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value) { FDefaultidAccount = value; }
    // The name of new calendars up to their number ("Calendar ").
    const QString& NewName() const { return FNewName; }

    TCalendar* Get(int index) const { return static_cast<TCalendar*>(TORPAItemList::Get(index)); }
    TCalendar* FindCalendar(int64_t id) { return static_cast<TCalendar*>(FindItem(id)); }
    // The last calendar whose display name is AName.
    int IndexOfCalendar(const QString& AName) const;
    TCalendar* FindCalendar(const QString& AName) const;
    // A new calendar of the default account, numbered after the others.
    TCalendar* AddNew();

    void LoadAccount(int32_t idAccount);
    // Comma-separated calendar ids.
    void Load(const QString& IDs) override;
    void Store();

protected:
    TORPAItem* CreateItem() override;

private:
    QString FNewName;
    int32_t FDefaultidAccount = LocalAccountID;
};

// The first writable plain calendar of the account (any account for 0); one
// is made when there is none.
int32_t DefaultCalendarID(TDB* DB, int32_t idAccount);
// The local account's birthdays and to-dos calendars, made when missing.
int32_t BirthdaysCalendarID(TDB* DB);
int32_t ToDosCalendarID(TDB* DB);

// Whether the calendar is a birthdays calendar (the yearly events of
// contact dates, which follow their contacts).
bool IsBirthdaysCalendar(TDB* DB, int32_t idCalendar);
