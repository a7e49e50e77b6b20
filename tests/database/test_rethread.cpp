/*
 * Tests the rebuild of message threads in two parts. ParseMessageHeaders is fed raw header blocks,
 * and its fields are joined into one pipe-separated string that is compared with each data row.
 * RethreadMessages runs on a fresh temporary database filled by addMessage, and its results are
 * read back through row and the MessageEmails table. indexesActive then confirms that the triggers
 * and indexes the rebuild switches off are on again. The last test installs a per-folder hook that
 * throws for one folder, and clears it on both the throwing and the returning path.
 */
#include "appenvironment.h"
#include "database/edberror.h"
#include "database/rethread.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"

using namespace testsupport;

namespace {

// Whether the message triggers and indexes that the rebuild switches off are all on.
bool indexesActive(TDB& db) {
    // Both counts must be exact, 2 triggers and 4 indexes; coalesce treats a null inactive flag as
    // active, and a missing object lowers the count just as an inactive one does.
    return db.ReadFieldAsInteger(QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME in "
                                                "('MESSAGES_BU0','MESSAGEEMAILS_BI0') "
                                                "and coalesce(RDB$TRIGGER_INACTIVE,0)=0")) == 2 &&
           db.ReadFieldAsInteger(QStringLiteral(
               "select count(*) from RDB$INDICES where RDB$INDEX_NAME in ('MESSAGES_IDX3','MESSAGES_IDX4',"
               "'MESSAGEEMAILS_IDX1','MESSAGEEMAILS_IDX2') and coalesce(RDB$INDEX_INACTIVE,0)=0")) == 4;
}

// Commits each message on its own; idUser is always 1, and minute sets Created (minute 3 gives
// 10:03), which orders the messages in time.
void addMessage(TDB& db, int id, int folder, int minute, const QByteArray& headers) {
    TWriteTransaction transaction(db);
    TQuery sql =
        db.PrepareWriteSQL(1, QStringLiteral("insert into Messages (idMessage,idUser,idFolder,Created,"
                                             "Headers) values(:P0,1,:P1,:P2,:P3)"));
    sql->Params(0).setAsInteger(id);
    sql->Params(1).setAsInteger(folder);
    sql->Params(2).setAsDateTime(EncodeDateTime(2020, 5, 1, 10, minute, 0));
    sql->Params(3).setAsBytes(headers);
    sql->ExecQuery();
    transaction.Commit();
}

// Gives idMessageStr, idThread and idParent separated by spaces, with '-' for a null idMessageStr.
QString row(TDB& db, int id) {
    TQuery sql = db.ExecReadSQL(
        QStringLiteral("select coalesce(idMessageStr,'-'),idThread,idParent from Messages where idMessage=%1")
            .arg(id));
    return QStringLiteral("%1 %2 %3")
        .arg(sql->Fields(0).asString())
        .arg(sql->Fields(1).asInt64())
        .arg(sql->Fields(2).asInt64());
}

} // namespace

// The rebuild of the message thread index: what it reads from the headers,
// what it writes, and a worker that fails.
class TestRethread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headersAreRead_data();
    void headersAreRead();
    void threadsParentsAndAddresses();
    void failingWorkerIsRaisedWithIndexesBack();
};

void TestRethread::headersAreRead_data() {
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("expected"); // id | reply | references | from | to | cc | bcc

    QTest::newRow("plain") << QByteArray("Message-ID: <a@x>\r\nFrom: Ann <Ann@X.org>\r\nTo: b@y.org\r\n")
                           << "a@x|||ann@x.org|b@y.org||";
    // Header names match in any case, a repeated Message-ID keeps the first value, and the
    // parenthesised comment after In-Reply-To is not part of the id.
    QTest::newRow("names in any case, first one counts")
        << QByteArray("message-id: <a@x>\nMESSAGE-ID: <z@x>\nin-reply-to: <p@x> (sent by Ann)\n")
        << "a@x|p@x|||||";
    // Continuation lines that begin with a space or a tab belong to the header above them, so
    // three ids come out of one References field.
    QTest::newRow("folded references")
        << QByteArray("References: <r1@x>\r\n <r2@x>\r\n\t<r3@x>\r\nMessage-ID: <a@x>\r\n")
        << "a@x||r1@x,r2@x,r3@x||||";
    QTest::newRow("quoted names and comments hold commas")
        << QByteArray(
               "To: \"Doe, John\" <JD@x.org>, c@y.org (Carl, at home), <e@z.org>\nCc: Group: g@x.org;\n"
               "Bcc: hidden@x.org\n")
        << "|||"
           "|jd@x.org,c@y.org,e@z.org|g@x.org|hidden@x.org";
    // The first empty line ends the header block, so the Message-ID and From below it are ignored.
    QTest::newRow("the body is not read")
        << QByteArray("Subject: hi\r\n\r\nMessage-ID: <body@x>\r\nFrom: body@x.org\r\n") << "||||||";
    // Text with no @ yields no address.
    QTest::newRow("words without an address are dropped")
        << QByteArray("From: undisclosed-recipients:;\nTo: nobody\n") << "||||||";
}

void TestRethread::headersAreRead() {
    QFETCH(QByteArray, headers);
    QFETCH(QString, expected);
    // The expected strings fix the order of the four Addresses lists: From, To, Cc, Bcc.
    const TMessageHeaders h = ParseMessageHeaders(headers);
    const QString actual =
        QStringList({h.MessageID, h.InReplyTo, h.References.join(u','), h.Addresses[0].join(u','),
                     h.Addresses[1].join(u','), h.Addresses[2].join(u','), h.Addresses[3].join(u',')})
            .join(u'|');
    QCOMPARE(actual, expected);
}

void TestRethread::threadsParentsAndAddresses() {
    TAppEnvironment env;
    TTempDatabase temp;
    TDB& db = *temp.db;
    DB_TRY({
        // A conversation over two folders, and one message without headers.
        addMessage(db, 1, 10, 1, "Message-ID: <a@x>\r\nFrom: \"Doe, John\" <John@X.org>\r\nTo: b@y.org\r\n");
        addMessage(db, 2, 10, 2, "Message-ID: <b@x>\r\nIn-Reply-To: <a@x>\r\nReferences: <a@x>\r\n");
        addMessage(db, 3, 20, 3, "Message-ID: <c@x>\r\nReferences: <a@x>\r\n <b@x>\r\nCc: C@Y.org\r\n");
        addMessage(db, 4, 20, 4, "");
        addMessage(db, 5, 30, 5, "Message-ID: <other@x>\r\nBcc: d@y.org\r\n");
        RethreadMessages(db);
    });
    // The thread id comes from ThreadIdOf on the root's Message-ID a@x; the root itself has parent
    // 0.
    const QString thread = QString::number(ThreadIdOf(QStringLiteral("a@x")));
    QCOMPARE(row(db, 1), QStringLiteral("a@x %1 0").arg(thread));
    // Its In-Reply-To a@x names message 1, so idParent is 1.
    QCOMPARE(row(db, 2), QStringLiteral("b@x %1 1").arg(thread));
    // Its parent lies in another folder, which the other worker may not have
    // written yet: only the thread is certain.
    QVERIFY(row(db, 3).startsWith(QStringLiteral("c@x %1 ").arg(thread)));
    // With no Message-ID the message joins no thread, and it takes its own id 4 as the thread.
    QCOMPARE(row(db, 4), QStringLiteral("- 4 0"));
    QCOMPARE(row(db, 5), QStringLiteral("other@x %1 0").arg(ThreadIdOf(QStringLiteral("other@x"))));

    // EmailType follows the order of Addresses, from 0 for From to 3 for Bcc; messages 2 and 4
    // give no rows, and the quoted name in message 1's From is dropped.
    TQuery emails = db.ExecReadSQL(QStringLiteral(
        "select idMessage||':'||EmailType||':'||Email from MessageEmails order by idMessage,EmailType"));
    QStringList rows;
    for (; !emails->Eof(); emails->Next())
        rows << emails->Fields(0).asString();
    emails.reset();
    QCOMPARE(rows, QStringList({"1:0:john@x.org", "1:1:b@y.org", "3:2:c@y.org", "5:3:d@y.org"}));
    QVERIFY(indexesActive(db));
}

void TestRethread::failingWorkerIsRaisedWithIndexesBack() {
    TAppEnvironment env;
    TTempDatabase temp;
    TDB& db = *temp.db;
    DB_TRY({
        for (int folder = 1; folder <= 4; ++folder)
            addMessage(db, folder, folder, folder,
                       QByteArray("Message-ID: <m") + QByteArray::number(folder) + "@x>\r\nTo: t@x.org\r\n");
    });
    // The hook is called with each folder's id; throwing for folder 2 fails one worker.
    SetRethreadFolderHook([](int idFolder) {
        if (idFolder == 2) throw EDBError(QStringLiteral("disk full"));
    });
    try {
        RethreadMessages(db);
        // QFAIL returns from the slot at once, so the hook is cleared before it.
        SetRethreadFolderHook({});
        QFAIL("the worker's failure was not raised");
    } catch (const EDBError& e) {
        SetRethreadFolderHook({});
        // The worker's EDBError reaches the caller with its message unchanged.
        QCOMPARE(e.message(), QStringLiteral("disk full"));
    }
    DB_TRY(QVERIFY(indexesActive(db)));
    // The failing folder wrote nothing; the index still answers for what was written.
    DB_TRY(QCOMPARE(db.ReadFieldAsInteger(QStringLiteral("select count(*) from Messages where idFolder=2 and "
                                                         "idMessageStr is not null")),
                    0));
    DB_TRY(QCOMPARE(
        db.ReadFieldAsInteger(QStringLiteral("select count(*) from MessageEmails where idMessage=2")), 0));
}

QTEST_GUILESS_MAIN(TestRethread)
#include "test_rethread.moc"
