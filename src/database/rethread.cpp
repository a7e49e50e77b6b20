/*
 * Rebuilds the thread links and the address index of all stored messages from their raw headers.
 * RethreadMessages lists the folders that hold messages, switches two triggers and four indexes
 * off, and starts two worker threads. Each worker opens its own connection and takes folders from
 * a shared queue, doing each folder in one write transaction. The main thread waits on the shared
 * condition variable and reports progress. It rethrows the first worker error only after both
 * threads have ended, by when the triggers and indexes are on again.
 */
#include "database/rethread.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/textids.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

const char* const kIndexesOff =
    "ALTER TRIGGER MESSAGES_BU0 INACTIVE;ALTER TRIGGER MESSAGEEMAILS_BI0 INACTIVE;"
    "ALTER INDEX MESSAGES_IDX3 INACTIVE;ALTER INDEX MESSAGES_IDX4 INACTIVE;"
    "ALTER INDEX MESSAGEEMAILS_IDX1 INACTIVE;ALTER INDEX MESSAGEEMAILS_IDX2 INACTIVE;";
const char* const kIndexesOn = "ALTER TRIGGER MESSAGES_BU0 ACTIVE;ALTER TRIGGER MESSAGEEMAILS_BI0 ACTIVE;"
                               "ALTER INDEX MESSAGES_IDX3 ACTIVE;ALTER INDEX MESSAGES_IDX4 ACTIVE;"
                               "ALTER INDEX MESSAGEEMAILS_IDX1 ACTIVE;ALTER INDEX MESSAGEEMAILS_IDX2 ACTIVE;";

// Guards the folder hook, which SetRethreadFolderHook may replace while workers read it.
std::mutex& hookLock() {
    static std::mutex lock;
    return lock;
}

TRethreadFolderHook& folderHook() {
    static TRethreadFolderHook hook;
    return hook;
}

// The ids between angle brackets of a header value, in order; a value
// without brackets counts as one id.
QStringList idsOf(const QString& value) {
    QStringList ids;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = value.indexOf(u'<', pos);
        if (open < 0) break;
        const qsizetype close = value.indexOf(u'>', open + 1);
        if (close < 0) break;
        const QString id = value.mid(open + 1, close - open - 1).trimmed();
        if (!id.isEmpty()) ids << id;
        // Scanning resumes after each closing bracket, so an unclosed "<" stops the scan with the
        // ids found so far.
        pos = close + 1;
    }
    // Fallback for a bare id: "abc@host" gives ["abc@host"], while "some text", holding a space,
    // gives nothing; "<a@x> <b@y>" gives ["a@x", "b@y"] through the loop above.
    if (ids.isEmpty() && !value.trimmed().isEmpty() && !value.contains(u' ')) ids << value.trimmed();
    return ids;
}

// The addresses of an address list: what stands in angle brackets, or a bare
// word holding "@"; display names (quoted or not) and comments are dropped.
QStringList addressesOf(const QString& value) {
    QStringList result;
    QString current;
    bool quoted = false;
    int comment = 0;
    // Turns one comma- or semicolon-separated part into at most one lowercased address: the text
    // in its last angle brackets, else its last word holding "@". A part without "@" adds nothing.
    auto finish = [&result](const QString& part) {
        const qsizetype open = part.lastIndexOf(u'<');
        QString address;
        if (open >= 0) {
            const qsizetype close = part.indexOf(u'>', open);
            address = part.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        } else {
            for (const QString& word : part.split(u' ', Qt::SkipEmptyParts))
                if (word.contains(u'@')) address = word;
        }
        if (address.contains(u'@')) result << address.toLower();
    };
    for (const QChar c : value) {
        if (quoted) {
            if (c == u'"') quoted = false;
            continue;
        }
        if (comment > 0) {
            if (c == u'(') ++comment;
            if (c == u')') --comment;
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            comment = 1;
        } else if (c == u',' || c == u';') {
            finish(current);
            current.clear();
        } else {
            current += c;
        }
    }
    finish(current);
    return result;
}

// One message of a folder, read before any write: its key, its owner and its parsed headers.
struct TWorkItem {
    int64_t idMessage;
    int idUser;
    TMessageHeaders headers;
};

// The folders still to do and the workers' results, shared under one lock.
struct TShared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> folders;
    int running = 0;
    std::exception_ptr error;
    std::atomic<int> done{0};

    bool take(int& idFolder) {
        std::lock_guard<std::mutex> guard(lock);
        // Once any worker has stored an error, the others get no more folders and end after the
        // one they hold.
        if (error || folders.empty()) return false;
        idFolder = folders.front();
        folders.pop_front();
        return true;
    }
};

// Reads the whole folder before writing, then writes it in one transaction that is committed only
// after its last message.
void rethreadFolder(TDB& db, int idFolder, TShared& shared) {
    std::vector<TWorkItem> items;
    {
        TQuery sql = db.PrepareReadSQL(QStringLiteral(
            "select idMessage,Headers,idUser from Messages where idFolder=:P0 order by Created"));
        sql->Params(0).setAsInteger(idFolder);
        sql->ExecQuery();
        for (; !sql->Eof(); sql->Next())
            items.push_back({sql->Fields(0).asInt64(), sql->Fields(2).asInteger(),
                             ParseMessageHeaders(sql->Fields(1).asBytes())});
    }
    QHash<QString, int64_t> byId; // message ids of this folder, for parents that lie beside
    for (const TWorkItem& item : items)
        if (!item.headers.MessageID.isEmpty()) byId.insert(item.headers.MessageID, item.idMessage);

    TWriteTransaction transaction(db);
    TQuery update = db.PrepareWriteSQL(
        1,
        QStringLiteral("update Messages set idMessageStr=:P0,idThread=:P1,idParent=:P2 where idMessage=:P3"));
    TQuery emails = db.PrepareWriteSQL(
        1, QStringLiteral(
               "insert into MessageEmails (idUser,idMessage,Email,EmailType) values(:P0,:P1,:P2,:P3)"));
    TQuery elsewhere = db.PrepareReadSQL(
        QStringLiteral("select first 1 idMessage from Messages where idMessageStr=:P0 and idUser=:P1"));
    for (const TWorkItem& item : items) {
        const TMessageHeaders& h = item.headers;
        // The thread is named after the oldest known ancestor, so a reply and its root share one
        // hash: the first References id, else In-Reply-To, else the message's own id.
        const QString root = !h.References.isEmpty()  ? h.References.front()
                             : !h.InReplyTo.isEmpty() ? h.InReplyTo
                                                      : h.MessageID;
        int64_t thread = ThreadIdOf(root);
        // A message with none of these ids gets a thread of its own key.
        if (thread == 0) thread = item.idMessage;
        // The parent is the direct predecessor: In-Reply-To, else the last References id.
        const QString parentId = !h.InReplyTo.isEmpty()    ? h.InReplyTo
                                 : !h.References.isEmpty() ? h.References.back()
                                                           : QString();
        int64_t parent = 0;
        if (!parentId.isEmpty()) {
            parent = byId.value(parentId, 0);
            // A parent outside this folder is looked up by its stored id string among all messages
            // of the same user; if none is found, the parent stays 0.
            if (parent == 0) {
                elsewhere->Params(0).setAsString(parentId.left(255));
                elsewhere->Params(1).setAsInteger(item.idUser);
                elsewhere->ExecQuery();
                if (!elsewhere->Eof()) parent = elsewhere->Fields(0).asInt64();
                elsewhere->Close();
            }
        }
        // Ids are cut to 255 characters, as when they are searched above; a missing id is stored
        // as null.
        if (h.MessageID.isEmpty())
            update->Params(0).setNull();
        else
            update->Params(0).setAsString(h.MessageID.left(255));
        update->Params(1).setAsInt64(thread);
        update->Params(2).setAsInt64(parent);
        update->Params(3).setAsInt64(item.idMessage);
        update->ExecQuery();
        // Types 0 to 3 are From, To, Cc and Bcc, in the order ParseMessageHeaders fills Addresses.
        for (int type = 0; type < 4; ++type)
            for (const QString& address : h.Addresses[type]) {
                emails->Params(0).setAsInteger(item.idUser);
                emails->Params(1).setAsInt64(item.idMessage);
                emails->Params(2).setAsString(address.left(200));
                emails->Params(3).setAsInteger(type);
                emails->ExecQuery();
            }
        shared.done.fetch_add(1, std::memory_order_relaxed);
    }
    transaction.Commit();
}

// Runs on its own thread, with a connection opened from the main connection's name and parameters.
// An exception is stored instead of leaving the thread, and only the first one is kept.
void worker(const QString& databaseName, const QStringList& params, TShared& shared) {
    try {
        TDB db;
        db.DBParams() = params;
        db.Open(databaseName);
        int idFolder = 0;
        while (shared.take(idFolder)) {
            TRethreadFolderHook hook;
            {
                std::lock_guard<std::mutex> guard(hookLock());
                // The hook is copied under its lock and called outside it, so a hook that blocks
                // never holds up SetRethreadFolderHook.
                hook = folderHook();
            }
            if (hook) hook(idFolder);
            rethreadFolder(db, idFolder, shared);
        }
        db.Close();
    } catch (...) {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (!shared.error) shared.error = std::current_exception();
    }
    // Last: the main thread may go on as soon as it sees this.
    std::lock_guard<std::mutex> guard(shared.lock);
    --shared.running;
    shared.changed.notify_all();
}

} // namespace

TMessageHeaders ParseMessageHeaders(const QByteArray& headers) {
    TMessageHeaders result;
    // Headers are 7-bit text; anything else is kept byte for byte.
    const QString text = QString::fromLatin1(headers);
    QStringList lines;
    // Lines may end in CRLF or LF. Leading blank lines are skipped, the first blank line after a
    // header ends the block, and indented lines join the previous header with one space.
    for (const QString& raw : text.split(u'\n')) {
        QString line = raw;
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) {
            if (!lines.isEmpty()) break; // the blank line ends the header block
            continue;
        }
        if ((line[0] == u' ' || line[0] == u'\t') && !lines.isEmpty())
            lines.back() += u' ' + line.trimmed();
        else
            lines << line;
    }
    // Only the first occurrence of each header is used; the order of kNames fixes the Addresses
    // index, From at 0 to Bcc at 3.
    bool seen[7] = {};
    static const char* const kNames[7] = {"message-id", "in-reply-to", "references", "from",
                                          "to",         "cc",          "bcc"};
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        // A line without a colon, or one that starts with a colon, is not a header.
        if (colon <= 0) continue;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        for (int i = 0; i < 7; ++i) {
            if (name != QLatin1String(kNames[i]) || seen[i]) continue;
            seen[i] = true;
            if (i == 0) {
                const QStringList ids = idsOf(value);
                if (!ids.isEmpty()) result.MessageID = ids.front();
            } else if (i == 1) {
                const QStringList ids = idsOf(value);
                if (!ids.isEmpty()) result.InReplyTo = ids.front();
            } else if (i == 2) {
                result.References = idsOf(value);
            } else {
                result.Addresses[i - 3] = addressesOf(value);
            }
        }
    }
    return result;
}

int64_t ThreadIdOf(const QString& rootMessageID) {
    if (rootMessageID.isEmpty()) return 0;
    // The first 8 MD5 bytes are read as a big-endian number with the top bit cleared, so the id is
    // never negative. A result of 0 becomes 1, which keeps 0 for an empty id.
    const QByteArray digest = QCryptographicHash::hash(rootMessageID.toUtf8(), QCryptographicHash::Md5);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    value &= 0x7FFFFFFFFFFFFFFFULL;
    return value == 0 ? 1 : static_cast<int64_t>(value);
}

void SetRethreadFolderHook(TRethreadFolderHook hook) {
    std::lock_guard<std::mutex> guard(hookLock());
    folderHook() = std::move(hook);
}

void RethreadMessages(TDB& db) {
    const int total = db.ReadFieldAsInteger(QStringLiteral("select count(idMessage) from Messages"));
    // An empty table returns before the triggers and indexes are touched.
    if (total == 0) return;
    TScopedStatus status(QString(), GetText(txUpdatingMessageIndex), 1, false);
    StatusNextStep();
    TShared shared;
    {
        TQuery sql = db.ExecReadSQL(QStringLiteral(
            "select distinct idFolder from Messages where idFolder is not null order by idFolder"));
        for (; !sql->Eof(); sql->Next())
            shared.folders.push_back(sql->Fields(0).asInteger());
    }
    // Declared before the switch-off runs, so its destructor turns everything on again even if
    // switching off fails partway or a worker error is rethrown.
    struct TIndexesBack {
        TDB& db;
        ~TIndexesBack() {
            try {
                db.ExecSQLStrings(1, QString::fromLatin1(kIndexesOn), true);
            } catch (...) {
                // Every statement was tried; nothing more can be done here.
            }
        }
    } indexesBack{db};
    db.ExecSQLStrings(1, QString::fromLatin1(kIndexesOff), false);

    const QString name = db.DatabaseName();
    const QStringList params = db.DBParams();
    constexpr int kWorkers = 2;
    // Set before the threads start, since each worker decrements it when it ends and the wait
    // below runs until it reaches 0.
    shared.running = kWorkers;
    std::vector<std::thread> threads;
    threads.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        threads.emplace_back(worker, name, params, std::ref(shared));
    {
        std::unique_lock<std::mutex> guard(shared.lock);
        while (shared.running > 0) {
            // Wakes when a worker ends, or after 500 ms at most, then drops the lock while
            // reporting so that workers are not held up.
            shared.changed.wait_for(guard, std::chrono::milliseconds(500));
            guard.unlock();
            StatusProgress(shared.done.load(std::memory_order_relaxed), total);
            guard.lock();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    // The guard above switches the triggers and indexes on again while the
    // error leaves, so the caller gets it with the database usable.
    if (shared.error) std::rethrow_exception(shared.error);
}
