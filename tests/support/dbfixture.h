#pragma once

#include "database/tdb.h"
#include "util/exceptions.h"

#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Runs a statement and fails the test with the program's message (for a
// database error, the server's) on error.
#define DB_TRY(expr)                                                                                         \
    do {                                                                                                     \
        try {                                                                                                \
            expr;                                                                                            \
        } catch (const EORPAError& e) {                                                                      \
            QFAIL(qPrintable(QStringLiteral("%1\n  in: %2").arg(e.message(), QStringLiteral(#expr))));       \
        }                                                                                                    \
    } while (0)

namespace testsupport {

// A new ORPA database at path: a copy of one created once per test program,
// since creating the schema is the slow part.
void createDatabase(const QString& path);

// A TDB connection for setting up and inspecting test databases. The
// embedded engine trusts the user name, so any user can attach to a local file.
std::unique_ptr<TDB> connectDB(const QString& name, const QString& user = QStringLiteral("SYSDBA"),
                               const QString& password = QString());

void exec(TDB& db, const QString& script);
// A text parameter written in one statement of its own transaction.
void execText(TDB& db, const QString& sqlText, const QString& value);

// Turns forced writes off in the database file at path, for tests that
// commit thousands of transactions: waiting for each page to reach the disk
// tells nothing about what they test and costs most of their time. A
// failure leaves forced writes on and says so as a warning.
void writeAsynchronously(const QString& path);

// The Firebird server of the network tests on 127.0.0.1:3050, started by
// .ci/start-services when this runs as root and none listens. Returns why it
// cannot be used (empty when it can) and puts the SYSDBA password into
// password (from ORPA_FB_PASSWORD or the server's own password file).
QString firebirdServer(QString& password);

} // namespace testsupport

// A throw-away ORPA database in a temp folder of its own, opened through the
// embedded engine as SYSDBA.
struct TTempDatabase {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TDB> db;

    explicit TTempDatabase(const QString& fileName = QStringLiteral("test.orpa"));
    std::unique_ptr<TDB> open(const QString& user) const;
};
