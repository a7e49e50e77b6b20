#pragma once

#include "util/datetime.h"

#include <QByteArray>
#include <QString>

class TMsgStore;
class TTask;
class TCategoryList;
class IMAPIFolder;

// The two conversions between an ORPA calendar event and an Outlook
// appointment. Both raise the MAPI exception of a failing call; the caller
// (the reconciliation) decides what the run does with it. Exceptions of a
// series, attendees and time-zone definitions do not cross.

// Fills Event from the Outlook appointment EntryID of Folder (the item must
// exist). Its first category is looked up in Categories, which may gain it.
// A recurrence is only set on the event's rule (AssignRule): nothing is
// stored here, so an event filled for a look (a conflict record) leaves no
// rows behind. The caller stores the rule with the event. A pattern no rule
// can carry leaves the rule as it is, with a note to the run's log.
void OutlookToEvent(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TTask& Event,
                    TCategoryList& Categories);

// Writes Event into the Outlook appointment EntryID, or into a new item of
// Folder when EntryID is empty. Returns the new item's entry id (hexadecimal text),
// read from the saved message itself; empty when EntryID was given.
// The event holds only the id of its category; its name is taken from
// Categories when given, else from the event's own category.
QString EventToOutlook(TTask& Event, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID,
                       const TCategoryList* Categories = nullptr);

// What pairs an appointment with an ORPA event when neither has a partner
// yet: its start and end (local time, as OutlookToEvent reads them) and its
// subject. Missing values read as 0 and empty.
void ReadEventIdentity(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TDateTime& Start,
                       TDateTime& End, QString& Subject);
