#include "database/edberror.h"
#include "database/newdb.h"
#include "dbfixture.h"
#include "opendb/upgrade.h"

#include <QSet>
#include <unistd.h>

using namespace testsupport;

// Grant on the Firebird server, for a user whose name could end or extend
// the statement if it were pasted in unquoted.
class TestGrantNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FName;
    QString FPassword;
    // A double quote and a semicolon, and letters of both cases.
    const QString FUser = QStringLiteral("Or\"pa;Grant%1").arg(getpid());
    bool FUserMade = false;

    std::unique_ptr<TDB> connect(const QString& user, const QString& password) {
        auto db = std::make_unique<TDB>();
        db->setDBParam(QStringLiteral("User_Name"), user);
        db->setDBParam(QStringLiteral("Password"), password);
        db->Open(FName);
        return db;
    }

    // The rights the grant script and the flags promise, as the server
    // records them: privilege letter and object.
    static QSet<QString> promised(bool editCategory) {
        QStringList lines = GrantScriptLines();
        if (editCategory) lines << QStringLiteral("ALL ON CATEGORIES");
        QSet<QString> result;
        for (const QString& line : lines) {
            const QString rights = line.section(QStringLiteral(" ON "), 0, 0);
            const QString object = line.section(u' ', -1);
            for (const QString& right : rights.split(u',')) {
                if (right == QLatin1String("ALL")) {
                    for (const char* letter : {"S", "I", "U", "D", "R"})
                        result << QLatin1String(letter) + u' ' + object;
                } else {
                    result << right.left(1).replace(u'E', u'X') + u' ' + object;
                }
            }
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase() {
        // A missing server is a failure, not a reason to skip.
        const QString problem = firebirdServer(FPassword);
        if (!problem.isEmpty()) QFAIL(qPrintable(problem));
        // The server runs as its own user and must be able to write here.
        QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther);
        FName = QStringLiteral("127.0.0.1:") + FDir.filePath(QStringLiteral("grant.orpa"));
        DB_TRY({
            CreateORPADatabase(FName, QStringLiteral("SYSDBA"), FPassword);
            auto db = connect(QStringLiteral("SYSDBA"), FPassword);
            // CREATE USER takes no parameters; the name goes in quoted as Grant sends it.
            db->ExecWriteSQL(1,
                             QStringLiteral("CREATE USER %1 PASSWORD 'gr4nt'").arg(QuotedIdentifier(FUser)));
            FUserMade = true;
        });
    }

    void cleanupTestCase() {
        if (!FUserMade) return;
        try {
            auto db = connect(QStringLiteral("SYSDBA"), FPassword);
            db->ExecWriteSQL(1, QStringLiteral("DROP USER %1").arg(QuotedIdentifier(FUser)));
        } catch (const EORPAError& e) {
            qWarning("the test user could not be dropped: %s", qPrintable(e.message()));
        }
    }

    void userGetsExactlyTheListedRights() {
        DB_TRY({
            auto db = connect(QStringLiteral("SYSDBA"), FPassword);
            Grant(*db, FUser, true, false, false);
            QSet<QString> granted;
            TQuery sql = db->PrepareReadSQL(QStringLiteral(
                "select trim(RDB$PRIVILEGE)||' '||trim(RDB$RELATION_NAME) from RDB$USER_PRIVILEGES "
                "where RDB$USER=:P0"));
            sql->Params(0).setAsString(FUser);
            sql->ExecQuery();
            for (; !sql->Eof(); sql->Next())
                granted << sql->Fields(0).asString();
            sql.reset();
            QCOMPARE(granted, promised(true));
            // Nobody else got anything: no piece of the name became a user of its own.
            QCOMPARE(db->ReadFieldAsInteger(QStringLiteral(
                         "select count(*) from RDB$USER_PRIVILEGES where RDB$USER starting with 'Or' "
                         "or RDB$USER starting with 'OR' or RDB$USER starting with 'pa'")),
                     int(granted.size()));
        });

        // The user works with what was granted and nothing more.
        std::unique_ptr<TDB> user;
        DB_TRY(user = connect(QuotedIdentifier(FUser), QStringLiteral("gr4nt")));
        DB_TRY(QCOMPARE(user->ReadFieldAsInteger(QStringLiteral("select count(*) from Categories")), 7));
        DB_TRY(user->ReadFieldAsInteger(QStringLiteral("select count(*) from TaskEditView")));
        try {
            user->ReadFieldAsInteger(QStringLiteral("select count(*) from HistContacts"));
            QFAIL("a table outside the grant script was readable");
        } catch (const EDBError& e) {
            QVERIFY2(e.message().contains(QLatin1String("no permission"), Qt::CaseInsensitive),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestGrantNetwork)
#include "test_grant_network.moc"
