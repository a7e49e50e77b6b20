#include "dbfixture.h"

#include "database/newdb.h"

#include "database/twritetransaction.h"
#include "testfiles.h"

#include <firebird/Interface.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool serverListening() {
    // Only tries a TCP connection to loopback port 3050 and closes it at once; nothing is sent.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(3050);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

QString sysdbaPassword() {
    const QString env = qEnvironmentVariable("ORPA_FB_PASSWORD");
    if (!env.isEmpty()) return env;
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Matches lines of the form ISC_PASSWORD=value, with optional quotes; the multiline option
    // makes ^ and $ match at each line.
    static const QRegularExpression re(QStringLiteral("^ISC_PASSWORD=\"?([^\"\\n]*)\"?\\s*$"),
                                       QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = re.globalMatch(QString::fromUtf8(file.readAll()));
    QString last;
    // If the file sets the password more than once, the last match wins; with no match the result
    // is an empty string.
    while (it.hasNext())
        last = it.next().captured(1);
    return last;
}

} // namespace

QString firebirdServer(QString& password) {
    // Only a root process tries the start script, and only when nothing listens; the probe is
    // repeated afterwards because the script may not succeed.
    if (!serverListening() && geteuid() == 0) {
        const QString script = sourceDir() + QStringLiteral("/.ci/start-services");
        if (QFile::exists(script)) QProcess::execute(QStringLiteral("bash"), {script});
    }
    password = sysdbaPassword();
    if (!serverListening())
        return QStringLiteral(
            "no Firebird server listens on 127.0.0.1:3050 (run .ci/start-services as root)");
    if (password.isEmpty())
        return QStringLiteral("no SYSDBA password: set ORPA_FB_PASSWORD or run .ci/start-services as root");
    return {};
}

void createDatabase(const QString& path) {
    // Static, so the template lives in one temporary folder until the program ends and is created
    // only on the first call.
    static QTemporaryDir templateDir;
    static QString templatePath;
    if (templatePath.isEmpty()) {
        const QString name = templateDir.filePath(QStringLiteral("template.orpa"));
        CreateORPADatabase(name, QStringLiteral("SYSDBA"), QString());
        templatePath = name;
    }
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    if (!QFile::copy(templatePath, path))
        throw EFileError(QStringLiteral("cannot copy the template database to ") + path);
    // Leaves only owner read and write, whatever permissions the copy brought along.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

std::unique_ptr<TDB> connectDB(const QString& name, const QString& user, const QString& password) {
    auto db = std::make_unique<TDB>();
    db->setDBParam(QStringLiteral("User_Name"), user);
    db->setDBParam(QStringLiteral("Password"), password);
    db->Open(name);
    return db;
}

void writeAsynchronously(const QString& path) {
    using namespace Firebird;
    ThrowStatusWrapper status(TDB::Master()->getStatus());
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = TDB::Master()->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        // Attaching with force write 0 switches forced writes off in the file itself; the
        // attachment is detached right away because only that setting matters.
        dpb->insertInt(&status, isc_dpb_force_write, 0);
        IAttachment* attachment = TDB::Provider()->attachDatabase(
            &status, path.toUtf8().constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        attachment->detach(&status);
    } catch (const FbException& e) {
        char text[512];
        TDB::Master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        qWarning("forced writes stay on: %s", text);
    }
    // Disposed after the try so the builder is released whether or not the attach threw.
    if (dpb) dpb->dispose();
    status.dispose();
}

void exec(TDB& db, const QString& script) {
    db.ExecSQLStrings(1, script, false);
}

void execText(TDB& db, const QString& sqlText, const QString& value) {
    TWriteTransaction transaction(db);
    TQuery sql = db.PrepareWriteSQL(1, sqlText);
    // Binds value to the first parameter of sqlText.
    sql->Params(0).setAsString(value);
    sql->ExecQuery();
    transaction.Commit();
}

} // namespace testsupport

// Creates the schema fresh in dir instead of copying the template, then keeps a SYSDBA connection
// in db.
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
