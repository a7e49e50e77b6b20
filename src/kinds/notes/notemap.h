#pragma once

#include "util/datetime.h"

#include <QByteArray>
#include <QString>

class TMsgStore;
class TNote;
class IMAPIFolder;

// The two conversions between an ORPA note and an Outlook sticky note. A
// sticky note has only a body: the note's title and its first tab travel in
// it, joined by a line break; further tabs stay in ORPA. Both raise the MAPI
// exception of a failing call to the caller (the reconciliation).

// Fills Note from the Outlook item EntryID of Folder (the item must exist).
// A note without tabs gets one.
void OutlookToNote(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TNote& Note);

// Writes Note into the Outlook item EntryID, or into a new item of Folder
// when EntryID is empty. Returns the new item's entry id (hexadecimal text),
// read from the saved message itself; empty when EntryID was given.
QString NoteToOutlook(TNote& Note, TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID);

// What pairs a sticky note with an ORPA note when neither has a partner
// yet: its creation time (local time), 0 when it has none.
TDateTime ReadNoteCreated(IMAPIFolder* Folder, const QByteArray& EntryID);

// The longest body versions before this one gave a sticky note; longer
// notes were cut there. Bodies are now written whole: long values go through
// their streams.
constexpr qsizetype OlderNoteBodyLimit = 65536;

// The body NoteToOutlook writes for Note: the title alone when the note has
// no tabs, else the title, CR LF and the first tab's text, whole.
QString NoteToBody(TNote& Note);
