#include "fuzzdb.h"

#include "database/newdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace fuzz {

TDB& Database() {
    static QTemporaryDir dir;
    static std::unique_ptr<TDB> db;
    if (!db) {
        const QString path = dir.filePath(QStringLiteral("fuzz.orpa"));
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        db = std::make_unique<TDB>();
        db->setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db->setDBParam(QStringLiteral("Password"), QString());
        db->Open(path);
    }
    return *db;
}

bool WritingSeeds() {
    const char* folder = std::getenv("ORPA_FUZZ_WRITE_SEEDS");
    return folder && *folder;
}

void WriteSeed(const QString& name, const QByteArray& bytes) {
    const QString folder = QString::fromLocal8Bit(std::getenv("ORPA_FUZZ_WRITE_SEEDS"));
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

} // namespace fuzz
