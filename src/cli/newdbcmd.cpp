/*
 * Parses the arguments of "newdb", reads a password only when the database name has a server part,
 * and creates the database. On success it prints the normalized name; a failure of the creation is
 * printed as one line with exit code ecFailed.
 */
#include "cli/clistreams.h"
#include "cli/synccmd.h"

#include "database/newdb.h"
#include "database/tdb.h"
#include "util/exceptions.h"

// "orpa-sync newdb FILE [--user NAME]".

namespace {

void printNewDbUsage(QTextStream& stream) {
    stream << "usage: orpa-sync newdb FILE [--user NAME]\n"
              "\n"
              "Creates a new, empty ORPA database: a local path, or server:path. The owner is\n"
              "NAME (default SYSDBA); a server database's password comes from ORPA_DB_PASSWORD,\n"
              "else from the first line of standard input, never from the command line.\n"
              "Exit code: 0 created, 1 wrong options, 3 failed.\n";
    stream.flush();
}

int usageError(const QString& text) {
    err() << "orpa-sync newdb: " << text << " (see --help)\n";
    err().flush();
    return ecUsage;
}

} // namespace

int RunNewDbCommandLine(const QStringList& args) {
    QString fileName;
    QString user = QStringLiteral("SYSDBA");
    // Arguments are taken strictly in order, so the first error or --help decides the outcome; for
    // example, "a b --help" fails with "one database file only" before --help is reached.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            printNewDbUsage(out());
            return ecFinished;
        }
        if (arg == QLatin1String("--user")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return usageError(QStringLiteral("--user needs a value"));
            // The owner is upper-cased, so --user alice creates a database owned by ALICE. An
            // empty value counts as missing.
            user = args[++i].toUpper();
        } else if (arg.startsWith(u'-')) {
            return usageError(QStringLiteral("unknown option \"%1\"").arg(arg));
        } else if (!fileName.isEmpty()) {
            return usageError(QStringLiteral("one database file only"));
        } else if (arg.isEmpty()) {
            return usageError(QStringLiteral("the database file name is empty"));
        } else {
            fileName = arg;
        }
    }
    if (fileName.isEmpty()) return usageError(QStringLiteral("no database file given"));

    QString password;
    // Only a name with a server part after normalization, such as server:path, needs a password; a
    // local file is created with an empty one.
    if (!TDB::ServerPart(TDB::NormalizeDatabaseName(fileName)).isEmpty()) {
        password = qEnvironmentVariable("ORPA_DB_PASSWORD");
        // An empty variable counts as unset, and one line of standard input is read instead; with
        // no input the password stays empty.
        if (password.isEmpty()) {
            QTextStream in(stdin);
            password = in.readLine();
        }
    }
    try {
        CreateORPADatabase(fileName, user, password);
    } catch (const EORPAError& e) {
        // An error without a message is reported by its class name, so the line is never blank.
        err() << (e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message()) << "\n";
        err().flush();
        return ecFailed;
    }
    // The name is printed normalized, as the creation saw it, not as typed.
    out() << "Created " << TDB::NormalizeDatabaseName(fileName) << "\n";
    out().flush();
    return ecFinished;
}
