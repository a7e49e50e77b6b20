/*
 * Finds the build and source folders from environment variables and reads and writes whole files
 * for tests.
 */
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace testsupport {

QString binDir() {
    return qEnvironmentVariable("ORPA_BIN_DIR");
}
QString sourceDir() {
    return qEnvironmentVariable("ORPA_SOURCE_DIR");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first, so a path deep in a fresh temporary folder can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        QFAIL(qPrintable(QStringLiteral("cannot write ") + path));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array and does not fail the test.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace testsupport
