#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A throw-away home, config, data and provider profile folder for the
// programs a test starts, so that they touch none of the user's files and
// find no display and no password handed in from outside.
// What a program started by a test said and how it ended (-1: it crashed
// or was stopped).
struct TProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class TProcessSandbox {
public:
    TProcessSandbox();

    bool isValid() const { return FDir.isValid(); }
    QString path() const { return FDir.path(); }
    QString filePath(const QString& name) const { return FDir.filePath(name); }
    QProcessEnvironment environment() const;
    // Runs Program in the sandbox with Input on its standard input and waits
    // for it (a hung program is killed after four minutes).
    TProcessResult run(const QString& Program, const QStringList& Args, const QByteArray& Input = {}) const;

private:
    QTemporaryDir FDir;
};

} // namespace testsupport
