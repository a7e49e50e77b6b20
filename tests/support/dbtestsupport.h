#pragma once

#include "database/newdb.h"
#include "database/tdb.h"
#include "util/exceptions.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A throw-away ORPA database in a temp folder, opened through the embedded
// engine as SYSDBA.
struct TTempDatabase {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TDB> db;

    explicit TTempDatabase(const QString& fileName = QStringLiteral("test.orpa")) {
        path = dir.filePath(fileName);
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        db = open(QStringLiteral("SYSDBA"));
    }
    // The embedded engine trusts the user name, so any user can attach.
    std::unique_ptr<TDB> open(const QString& user) const {
        auto d = std::make_unique<TDB>();
        d->setDBParam(QStringLiteral("User_Name"), user);
        d->Open(path);
        return d;
    }
};

// Runs a statement and fails the test with the program's message on error.
#define DB_TRY(expr)                                                                                         \
    do {                                                                                                     \
        try {                                                                                                \
            expr;                                                                                            \
        } catch (const EORPAError& e) {                                                                      \
            QFAIL(qPrintable(QStringLiteral("%1\n  in: %2").arg(e.message(), QStringLiteral(#expr))));       \
        }                                                                                                    \
    } while (0)
