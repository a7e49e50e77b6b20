#pragma once

#include <QString>
#include <QStringList>

// The complete schema of a new ORPA database (version 184, sub-version 0),
// as a script for TDB::ExecSQLStrings.
QString NewDBScript();

// Creates a database (page size 4096, no default character set) at a local
// path or at server:path and runs the schema script in it (another script
// when one is given, such as an older version's schema). A local path goes
// through the embedded engine, a server name through that server. Raises
// EDBError with the server's message on failure.
void CreateORPADatabase(const QString& fileName, const QString& userName, const QString& password,
                        const QString& script = QString());
