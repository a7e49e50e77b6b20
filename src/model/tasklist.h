#pragma once

#include "model/basetask.h"
#include "model/task.h"

#include <QString>
#include <cstdint>

// Which rows DeleteEvent removes.
enum class TDeleteEventMode : int {
    demThis = 0,      // this event only (a master hands the series on)
    demFollowing = 1, // this occurrence and every later one of its series
    demSeries = 2,    // the whole series
};

class TTaskList : public TBaseTaskList {
    friend class TTask;

public:
    explicit TTaskList(TDB* db, bool Deleted = false);
    ~TTaskList() override;

    TTask* Get(int index) const { return static_cast<TTask*>(TORPAItemList::Get(index)); }
    TTask* FindTask(int64_t id) { return static_cast<TTask*>(FindItem(id)); }
    TTask* AddNew();

    // Setting the account forgets the default calendar.
    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value);
    int32_t DefaultidCalendar() override;
    void setDefaultidCalendar(int32_t value);
    // The to-dos calendar, fetched on first use.
    int32_t ToDosidCalendar();

    void Load(const QString& IDs) override;
    void LoadCalendar(int32_t idCalendar);
    void LoadForContactField(int64_t idContact, int32_t idField);
    void LoadSerie(int64_t idParent);
    // Reduces the loaded occurrences to their series: masters that are not
    // loaded are read, and with DeleteChild (or All) the occurrences go.
    void LoadRepeating(bool DeleteChild, bool All);
    void LoadFromSQL(TQuery sql) override;

    void Store(bool ShowStatus = false);
    void DeleteEvent(TTask* Event, TDeleteEventMode Mode, bool ToTrash);
    void DeleteItems(const QString& IDs, bool ToTrash) override;

    void LoadFromStream(TMemoryStream& stream);

protected:
    TORPAItem* CreateItem() override;
    // The read mask an event in that calendar gets.
    uint64_t CalendarAccess(int32_t idCalendar);
    // Loads the rows whose keyColumn is one of ids, a bounded number per statement.
    void loadByKeys(const QString& keyColumn, const QList<int64_t>& ids);

private:
    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidCalendar = 0;
    uint64_t FDefaultCalendarAccess = AllAccess;
    int32_t FLastidCalendar = 0;
    uint64_t FLastCalendarAccess = AllAccess;
    int32_t FToDosidCalendar = 0;
};
