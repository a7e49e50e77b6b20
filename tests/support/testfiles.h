#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// Folders of the build: bin/ with the programs, libraries and Languages/, and
// the source tree (both handed in by ctest's environment).
QString binDir();
QString sourceDir();

// Writes text to a file, creating folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace testsupport
