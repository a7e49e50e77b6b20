#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A throw-away home, config, data and provider profile folder for the
// programs a test starts, so that they touch none of the user's files and
// find no display and no password handed in from outside.
class TProcessSandbox {
public:
    TProcessSandbox();

    bool isValid() const { return FDir.isValid(); }
    QString path() const { return FDir.path(); }
    QString filePath(const QString& name) const { return FDir.filePath(name); }
    QProcessEnvironment environment() const;

private:
    QTemporaryDir FDir;
};

} // namespace testsupport
