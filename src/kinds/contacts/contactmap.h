#pragma once

#include <QByteArray>
#include <QString>

class TMsgStore;
class TContact;
class TContactList;
class IMAPIFolder;

// The two conversions between an ORPA contact and an Outlook contact item.
// Both raise the MAPI exception of a failing call; the caller (the
// reconciliation) decides what the run does with it.

// Fills Contact from the Outlook item EntryID of Folder (the item must
// exist). Its categories become the contact's groups in Contacts. A field
// whose property the store cannot hand over at all keeps its value.
void OutlookToContact(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TContact& Contact,
                      TContactList& Contacts);

// Writes Contact into the Outlook item EntryID, or into a new item of Folder
// when EntryID is empty. Returns the new item's entry id (hexadecimal text),
// read from the saved message itself; empty when EntryID was given.
QString ContactToOutlook(TContact& Contact, TMsgStore& MsgStore, IMAPIFolder* Folder,
                         const QByteArray& EntryID);
