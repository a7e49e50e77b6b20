#include "database/edberror.h"
#include "database/newdb.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "dbfixture.h"
#include "testfiles.h"

#include <QFile>

// TDB against a Firebird server on 127.0.0.1. The server is started by
// .ci/start-services when it is not running; without one the tests are
// skipped, except under CI where that is a failure.
class TestTDBNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // The server-qualified database name set in initTestCase; open() relies on it.
    QString FName;
    // Filled by testsupport::firebirdServer and used for both creating and opening the database.
    QString FPassword;

    // Each call returns a new connection owned by the caller. An Open failure escapes as EDBError,
    // which wrongPasswordIsRefused relies on.
    std::unique_ptr<TDB> open(const QString& password) {
        auto db = std::make_unique<TDB>();
        db->setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db->setDBParam(QStringLiteral("Password"), password);
        db->Open(FName);
        return db;
    }

private Q_SLOTS:
    void initTestCase() {
        // A missing server is a failure, not a reason to skip: the test set-up
        // starts one, and a suite that quietly leaves these out proves nothing.
        const QString problem = testsupport::firebirdServer(FPassword);
        // An empty string means the server is ready; anything else is the reason it is not.
        if (!problem.isEmpty()) QFAIL(qPrintable(problem));
        // The server runs as its own user and must be able to write here.
        QFile::setPermissions(FDir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        FName = QStringLiteral("127.0.0.1:") + FDir.filePath(QStringLiteral("net.orpa"));
        try {
            // Builds the schema the tests read: DBParams, Connections and ContactEditView. A
            // failure here ends the class.
            CreateORPADatabase(FName, QStringLiteral("SYSDBA"), FPassword);
        } catch (const EDBError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // Checks the created schema and the connecting user, then inserts contact 7 through
    // ContactEditView inside a guard. The picture is 100000 bytes with a zero byte at index 5, so
    // a blob cut at a zero byte would show up. A second connection opened after the commit must
    // read back the subject, both field blobs, the picture and the created time exactly.
    void schemaAndRoundTrip() {
        DB_TRY({
            auto db = open(FPassword);
            QCOMPARE(TDB::ServerPart(db->DatabaseName()), QStringLiteral("127.0.0.1"));
            QCOMPARE(db->ReadFieldAsInteger(QStringLiteral("select DBVersion from DBParams")), 184);
            QCOMPARE(db->UserID(), 1);
            QVERIFY(db->ReadFieldAsInteger(
                        QStringLiteral("select count(distinct RemotePID) from Connections")) >= 1);

            const QString subject = QStringLiteral("Müller – \u0418\u0432\u0430\u043d");
            QByteArray picture(100000, 'p');
            picture[5] = '\0';
            TWriteTransaction transaction(*db);
            TQuery w = db->PrepareWriteSQL(
                1,
                QStringLiteral("insert into ContactEditView "
                               "(Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,"
                               "Tags,idAccount,idContact) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)"));
            w->Params(0).setAsDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5));
            w->Params(1).setAsDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 6));
            w->Params(2).setAsUTF8String(subject);
            w->Params(3).setAsBytes(QByteArray(3000, 'x'));
            w->Params(4).setAsBytes(QByteArray(5000, 'y'));
            w->Params(5).setAsInt64(-1);
            w->Params(6).setAsInt64(-1);
            w->Params(7).setAsUTF8String(QStringLiteral("a,b"));
            w->Params(8).setAsInteger(1);
            w->Params(9).setAsInt64(7);
            w->ExecQuery();
            db->ExecWriteSQL(1,
                             QStringLiteral("update ContactEditView set "
                                            "LastChanged=current_timestamp,Picture=:P0 where idContact=7"));
            TQuery p = db->PrepareWriteSQL(
                1, QStringLiteral("update ContactEditView set Picture=:P0 where idContact=:P1"));
            p->Params(0).setAsBlob(picture);
            p->Params(1).setAsInt64(7);
            p->ExecQuery();
            transaction.Commit();

            auto other = open(FPassword);
            TQuery r =
                other->ExecReadSQL(QStringLiteral("select Subject,FieldsData,FieldsData2,Picture,Created "
                                                  "from ContactEditView C where idContact=7"));
            QVERIFY(!r->Eof());
            QCOMPARE(r->Fields(0).asUTF8String(), subject);
            QCOMPARE(r->Fields(1).asBytes(), QByteArray(3000, 'x'));
            QCOMPARE(r->Fields(2).asBytes(), QByteArray(5000, 'y'));
            QCOMPARE(r->Fields(3).asBytes(), picture);
            QCOMPARE(r->Fields(4).asDateTime(), EncodeDateTime(2020, 1, 2, 3, 4, 5));
            r->Close();
            other->Close();
            db->Close();
        });
    }

    // Only the start of the server's message is compared. When it differs, the message is logged
    // so the failure shows what came back.
    void wrongPasswordIsRefused() {
        bool refused = false;
        try {
            open(FPassword + QStringLiteral("-wrong"));
        } catch (const EDBError& e) {
            refused = e.message().startsWith(QLatin1String("Your user name and password are not defined."));
            if (!refused) qWarning() << e.message();
        }
        QVERIFY(refused);
    }
};

QTEST_GUILESS_MAIN(TestTDBNetwork)
#include "test_tdb_network.moc"
