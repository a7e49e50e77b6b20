#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TDB;

// What the message index needs from a message's header block.
struct TMessageHeaders {
    QString MessageID;      // without the angle brackets
    QString InReplyTo;      // the first id of In-Reply-To
    QStringList References; // oldest first
    // Addresses of From, To, Cc and Bcc (index = EmailType), lower-cased.
    QStringList Addresses[4];
};

// Reads the headers of an Internet message: folded lines are joined, names
// compare without regard to case, the first occurrence of a header counts.
TMessageHeaders ParseMessageHeaders(const QByteArray& headers);

// The thread of a message: a positive 63-bit number derived from the id of
// the first message of its thread (the oldest reference, else the message it
// answers, else its own id), so that every message of one conversation gets
// the same number whichever folder it lies in. 0 for an empty id.
int64_t ThreadIdOf(const QString& rootMessageID);

// Rebuilds the thread columns of every message and the address index
// (MessageEmails) from the stored headers. Two workers with connections of
// their own share the folders; the message triggers and indexes are off
// meanwhile and are switched on again on every way out. An error of a worker
// is raised here once both have finished and the indexes are back. Nothing
// happens when there are no messages.
void RethreadMessages(TDB& db);

// Test hook: called by a worker before it takes on a folder; an exception
// thrown here is that worker's failure. An empty function removes it.
using TRethreadFolderHook = std::function<void(int idFolder)>;
void SetRethreadFolderHook(TRethreadFolderHook hook);
