#pragma once

#include "model/basetask.h"
#include "model/repeatinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TToDoList;

// Column sizes of the to-do-only texts, in UTF-8 bytes.
constexpr int ToDoTextBytes = 2000;       // Text; the rest of the description goes to Text2
constexpr int ToDoFieldsDataBytes = 1000; // FieldsData; the rest of the packed values goes to FieldsData2

// A to-do (a row of ToDos). To-dos form trees inside their to-do list. The
// due time is EndTime; a due date without time of day is held as the
// following midnight, so that "due on the 10th" sorts after everything of
// that day.
class TToDo : public TBaseTask {
    friend class TToDoList;

public:
    explicit TToDo(TORPAItemList* list);
    ~TToDo() override;

    // Null when the to-do lives in some other kind of list.
    TToDoList* ToDoList() const;

    void setStartTime(TDateTime value) override;
    void setEndTime(TDateTime value) override;
    // Neither time has a time of day.
    bool AllDay() const override;
    TDateTime DueDate() const;
    void setDueDate(TDateTime value);
    void setCompletion(int value) override;

    // What the calendar shows of the to-do; 0 unless it is shown there.
    TDateTime CalendarStartTime() const override;
    TDateTime CalendarEndTime() const override;

    int32_t idList() const { return FidList; }
    void setidList(int32_t value);
    void setidParent(int64_t value) override;
    bool ShowInSchedule() const { return FShowInSchedule; }
    void setShowInSchedule(bool value);
    // Per user.
    bool Expanded() const { return FExpanded; }
    void setExpanded(bool value);
    // An overdue floating to-do moves forward to today when stored.
    bool Floating() const { return FFloating; }
    void setFloating(bool value);
    int64_t FollowUpID() const { return FFollowUpID; }
    void setFollowUpID(int64_t value);

    // The assigned contacts (decimal ids) and their names; loaded on first use.
    const QStringList& Assignees();
    void setAssignees(const QStringList& value);
    const QString& AssignedNames();
    void LoadAssignees();
    void StoreAssignees();
    bool AssigneesLoaded() const { return FAssigneesLoaded; }

    // The children of this to-do among the loaded ones, in list order.
    int ItemCount() const;
    TToDo* Get(int Index) const;

    // The rule; created on first use (and read, for a stored to-do).
    TRepeatInfo* RepeatInfo();
    bool HasRepeatInfo() const { return FRepeatInfo != nullptr; }
    // Whether a rule is stored for the to-do; cached until the to-do changes.
    bool IsRepeating();

    // Moves an overdue floating to-do to today.
    void UpdateFloating();
    // The to-do was completed: the next one of its rule is made and stored,
    // and this one loses the rule. Runs inside the store's transaction.
    void CompleteRepeating();

    QString FullText() override;
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;
    void GetReferencesItemsID(TItemReferences& IDs, bool BackTextOnly) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;

protected:
    // The one place where the to-do's attachments are written.
    void StoreAttachments();
    // The user field values in their stored form and back.
    QByteArray packFields();
    void unpackFields(const QByteArray& data);
    void assigneesChanged();

    int32_t FidList = 0;
    bool FExpanded = true;
    bool FShowInSchedule = false;
    QStringList FAssignees;
    QString FAssignedNames;
    std::unique_ptr<TRepeatInfo> FRepeatInfo;
    bool FSetCompleted = false;
    bool FAssignessChanged = false;
    bool FAssigneesLoaded = false;
    bool FIsRepeating = false;
    TDateTime FIsRepeatingLoaded = 0;
    bool FFloating = false;
    int64_t FFollowUpID = 0;
};

class TToDoList : public TBaseTaskList {
    friend class TToDo;

public:
    explicit TToDoList(TDB* db, bool Deleted = false);
    ~TToDoList() override;

    TToDo* Get(int index) const { return static_cast<TToDo*>(TORPAItemList::Get(index)); }
    TToDo* FindToDo(int64_t id) { return static_cast<TToDo*>(FindItem(id)); }
    TToDo* AddNew();

    // Storing a completed repeating to-do makes no next one while set.
    bool BlockRepeat() const { return FBlockRepeat; }
    void setBlockRepeat(bool value) { FBlockRepeat = value; }
    // Setting another account forgets the default list.
    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value);
    // The list new to-dos go to; chosen (and made, if need be) on first use.
    int32_t DefaultidList();
    void setDefaultidList(int32_t value);

    void Load(const QString& IDs) override;
    void LoadList(int32_t idList);
    void LoadAccount(int32_t idAccount);
    void LoadRepeat();
    void LoadFloating();
    void LoadFollowUpFor(int64_t idItem);
    void LoadFromSQL(TQuery sql) override;
    void LoadAssignees();
    void ClearAssigneesLoaded();

    // Parents first, so that a child never names a parent not yet there.
    void Store();

    void LoadFromStream(TMemoryStream& stream);

protected:
    TORPAItem* CreateItem() override;
    // The read mask a to-do in that list gets.
    uint64_t ListAccess(int32_t idList);

private:
    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidList = 0;
    uint64_t FDefaultListAccess = AllAccess;
    bool FBlockRepeat = false;
    int32_t FLastidList = 0;
    uint64_t FLastListAccess = AllAccess;
};

// The first to-do list of the account (of every account for 0) this user
// may write; one is made and stored when there is none.
int32_t DefaultToDoListID(TDB* db, int32_t idAccount);
// Brings deleted to-dos back (into idList when theirs is gone, 0 = the
// default list), uncompleted, and cuts parents that are not there.
void RestoreToDos(TDB* db, const QString& IDs, int32_t idList);
// The insert (New) or update text of a to-do row, and of its user row.
QString ToDoStoreSQL(bool New);
QString ToDoUserDataSQL(bool New);
