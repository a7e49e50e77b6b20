/*
 * Entry point of the headless program. It blocks the interrupt signals before anything else, reads
 * the command word, answers --help and --version itself, and hands the remaining arguments to the
 * chosen command's function. Settings and language are loaded only once a known command has been
 * chosen, so help, version and usage errors work without them. The command's return value becomes
 * the process's exit code, after pending usage reports are finished and both streams are flushed.
 */
#include "cli/clistreams.h"
#include "cli/interrupt.h"
#include "cli/synccmd.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "usage/usage.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// The general help goes to standard output when asked for, and to standard error when no command
// was given at all. The sync options' text is shared with sync --help.
void printHelp(QTextStream& stream) {
    stream << "usage: orpa-sync COMMAND [OPTIONS]\n"
              "\n"
              "Keeps an ORPA database and an Outlook message store in step, without windows.\n"
              "\n"
              "commands:\n"
              "  sync [OPTIONS]  synchronize once (options below)\n"
              "  demo [--no-sync] [FOLDER]\n"
              "                  create sample data in FOLDER (default: the demo folder under\n"
              "                  the user's data folder) when missing and synchronize it both ways\n"
              "                  (--no-sync: only create it)\n"
              "  newdb FILE [--user NAME]\n"
              "                  create a new, empty ORPA database (a path, or server:path;\n"
              "                  a server password comes from ORPA_DB_PASSWORD or standard input)\n"
              "  --version       print the program version\n"
              "  --help          print this text (COMMAND --help: that command's)\n"
              "\n"
              "exit codes: 0 finished, 1 wrong command or options, 2 cancelled (Ctrl+C or\n"
              "SIGTERM), 3 failed, 4 stopped before a kind would delete many items\n"
              "(--allow-mass-delete), 130 a second Ctrl+C ended the program at once\n"
              "\n"
              "sync options:\n"
           << SyncOptionsHelp();
    stream.flush();
}

// Prefixes the program's name so that every usage message reads alike on the error stream. It
// returns ecUsage so that callers can write return usageError(...).
int usageError(const QString& text) {
    err() << "orpa-sync: " << text << " (see --help)\n";
    err().flush();
    return ecUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before any thread exists, so that all of them inherit the blocked signals.
    StartInterruptWatch();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program's own path, so the command word comes first.
    args.removeFirst();

    // Giving no command is a usage error, not a request for help: the text goes to the error
    // stream and the exit code is ecUsage.
    if (args.isEmpty()) {
        printHelp(err());
        return ecUsage;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        printHelp(out());
        return ecFinished;
    }
    if (command == QLatin1String("--version")) {
        if (!args.isEmpty()) return usageError(QStringLiteral("--version takes no arguments"));
        out() << "orpa-sync " << ORPA_VERSION << "\n";
        out().flush();
        return ecFinished;
    }
    using TCommand = int (*)(const QStringList&);
    // Each command takes the arguments left after its word and returns the exit code. An unknown
    // word returns here, before settings or language are touched.
    TCommand run = nullptr;
    if (command == QLatin1String("demo"))
        run = &RunDemoCommand;
    else if (command == QLatin1String("sync"))
        run = &RunSyncCommand;
    else if (command == QLatin1String("newdb"))
        run = &RunNewDbCommandLine;
    else
        return usageError(QStringLiteral("unknown command \"%1\"").arg(command));

    // Only a real command gets this far. Sync takes its defaults (database, store, kinds) from
    // these settings.
    LoadSettings();
    if (!InitLanguage()) {
        err() << kNoLanguageCaption << ": " << kNoLanguageMessage << "\n";
        err().flush();
        return ecFailed;
    }
    // From here on the command owns the run; its result is passed through unchanged.
    const int result = run(args);
    // A report still on its way is not worth a longer wait for the user.
    FinishUsageReports();
    out().flush();
    err().flush();
    return result;
}
