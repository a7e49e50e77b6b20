/*
 * Gives programs a test starts a private home, config, data and profile folder under one temporary
 * folder. It also runs them there and collects their output and exit code.
 */
#include "processsandbox.h"

#include <QDir>
#include <QProcess>

namespace testsupport {

TProcessSandbox::TProcessSandbox() {
    for (const char* sub : {"home", "config", "data", "profiles"})
        QDir().mkpath(FDir.filePath(QString::fromLatin1(sub)));
}

QProcessEnvironment TProcessSandbox::environment() const {
    // Starts from the test's own environment, so PATH and the rest still reach the child; only the
    // entries below are redirected or removed.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), FDir.filePath(QStringLiteral("home")));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
    e.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("data")));
    e.insert(QStringLiteral("LOCALMAPI_PROFILE_DIR"), FDir.filePath(QStringLiteral("profiles")));
    e.remove(QStringLiteral("ORPA_DB_PASSWORD"));
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return e;
}

TProcessResult TProcessSandbox::run(const QString& Program, const QStringList& Args,
                                    const QByteArray& Input) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(Program, Args);
    // The input is written whole, then the channel is closed so a program reading to the end of
    // its input sees it end.
    if (!Input.isEmpty()) p.write(Input);
    p.closeWriteChannel();
    // After 240000 ms the program is killed; a killed or crashed program has no normal exit, so
    // the result reports -1 instead of its code.
    if (!p.waitForFinished(240000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace testsupport
