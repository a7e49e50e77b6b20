#pragma once

#include "database/loginrights.h"
#include "database/newdb.h"
#include "database/tdatabase.h"
#include "shell/language.h"
#include "shell/scriptedui.h"
#include "shell/settings.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Runs a statement and fails the test with the server's message on error.
#define OPENDB_TRY(expr)                                                                                     \
    do {                                                                                                     \
        try {                                                                                                \
            expr;                                                                                            \
        } catch (const EORPAError& e) {                                                                      \
            QFAIL(qPrintable(QStringLiteral("%1\n  in: %2").arg(e.message(), QStringLiteral(#expr))));       \
        }                                                                                                    \
    } while (0)

namespace opendbtest {

// Sandboxed folders with the English texts loaded, scripted UI answers and
// fresh login values. One per test function.
struct TEnvironment {
    testsupport::TPlatformSandbox box;
    std::shared_ptr<TScriptedUI> ui = std::make_shared<TScriptedUI>();
    std::shared_ptr<IUIServices> previousUI;

    TEnvironment() {
        testsupport::writeFile(
            box.folders->program + QStringLiteral("/Languages/English.lng"),
            testsupport::readFile(testsupport::sourceDir() + QStringLiteral("/languages/English.lng")));
        LoadSettings();
        InitLanguage();
        previousUI = SetUI(ui);
        LoginRights() = TLoginRights();
        Settings().DBLogin.clear();
        Settings().DBPassword.clear();
    }
    ~TEnvironment() { SetUI(previousUI); }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

    QString folder() const { return box.root(); }
    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& shown : ui->Shown)
            texts << shown.Text;
        return texts;
    }
};

// A TDB connection for setting up and inspecting test databases.
inline std::unique_ptr<TDB> connectDB(const QString& name, const QString& user = QStringLiteral("SYSDBA"),
                                      const QString& password = QString()) {
    auto db = std::make_unique<TDB>();
    db->setDBParam(QStringLiteral("User_Name"), user);
    db->setDBParam(QStringLiteral("Password"), password);
    db->Open(name);
    return db;
}

// A new ORPA database at path: a copy of one created once per test program,
// since creating the schema is the slow part.
inline void createDatabase(const QString& path) {
    static QTemporaryDir templateDir;
    static QString templatePath;
    if (templatePath.isEmpty()) {
        const QString name = templateDir.filePath(QStringLiteral("template.orpa"));
        CreateORPADatabase(name, QStringLiteral("SYSDBA"), QString());
        templatePath = name;
    }
    QFile::remove(path);
    if (!QFile::copy(templatePath, path))
        throw EFileError(QStringLiteral("cannot copy the template database to ") + path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

inline void exec(TDB& db, const QString& script) {
    db.ExecSQLStrings(1, script, false, false);
}

// A text parameter written in one statement of its own transaction.
inline void execText(TDB& db, const QString& sqlText, const QString& value) {
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(1, sqlText);
    sql->Params(0).setAsString(value);
    sql->ExecQuery();
    transaction.Commit();
}

} // namespace opendbtest
