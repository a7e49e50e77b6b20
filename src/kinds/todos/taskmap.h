#pragma once

#include "util/datetime.h"

#include <QByteArray>
#include <QString>

class TMsgStore;
class TToDo;
class TCategoryList;
class IMAPIFolder;

// The two conversions between an ORPA to-do and an Outlook task. Both raise
// the MAPI exception of a failing call; the caller (the reconciliation)
// decides what the run does with it. Start and due dates cross as dates of
// the calendar, without a time-zone shift, as Outlook keeps them.

// Fills ToDo from the Outlook task EntryID of Folder (the item must exist).
// Its first category is looked up in Categories, which may gain it.
//
// A task without a completion percentage counts as 100 % when its status
// says complete, else 0 %; a to-do that holds a negative completion (not
// started) keeps it, because Outlook writes no percentage for either. A
// task without an importance is of normal priority.
//
// The recurrence is only set on the to-do's rule (AssignRule), never stored:
// a to-do filled for a look (a conflict record) leaves no rows behind. A task
// that no longer repeats, or whose last occurrence Outlook has already made,
// clears the rule in memory; the caller stores the to-do and deletes the
// rule's row. A pattern no rule can carry leaves the rule as it is, with a
// note to the run's log.
void OutlookToToDo(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TToDo& ToDo,
                   TCategoryList& Categories);

// Writes ToDo into the Outlook task EntryID, or into a new item of Folder
// when EntryID is empty. Returns the new item's entry id (hexadecimal text),
// read from the saved message itself; empty when EntryID was given. The
// to-do holds only the id of its category; its name is taken from
// Categories when given, else from the to-do's own category.
QString ToDoToOutlook(TToDo& ToDo, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                      const TCategoryList* Categories = nullptr);

// What pairs a task with an ORPA to-do when neither has a partner yet: its
// start and due dates (as OutlookToToDo reads them, dates without a time)
// and its subject. Missing values read as 0 and empty.
void ReadToDoIdentity(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                      TDateTime& StartDate, TDateTime& DueDate, QString& Subject);
