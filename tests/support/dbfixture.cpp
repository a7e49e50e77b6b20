#include "dbfixture.h"

#include "database/newdb.h"

#include <QFile>

namespace testsupport {

void createDatabase(const QString& path) {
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

std::unique_ptr<TDB> connectDB(const QString& name, const QString& user, const QString& password) {
    auto db = std::make_unique<TDB>();
    db->setDBParam(QStringLiteral("User_Name"), user);
    db->setDBParam(QStringLiteral("Password"), password);
    db->Open(name);
    return db;
}

void exec(TDB& db, const QString& script) {
    db.ExecSQLStrings(1, script, false, false);
}

void execText(TDB& db, const QString& sqlText, const QString& value) {
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(1, sqlText);
    sql->Params(0).setAsString(value);
    sql->ExecQuery();
    transaction.Commit();
}

} // namespace testsupport

TTempDatabase::TTempDatabase(const QString& fileName) {
    path = dir.filePath(fileName);
    CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
    db = open(QStringLiteral("SYSDBA"));
}

std::unique_ptr<TDB> TTempDatabase::open(const QString& user) const {
    auto d = std::make_unique<TDB>();
    d->setDBParam(QStringLiteral("User_Name"), user);
    d->Open(path);
    return d;
}
