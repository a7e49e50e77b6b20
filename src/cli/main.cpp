#include "cli/synccmd.h"
#include "database/newdb.h"
#include "shell/language.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

void printHelp() {
    out() << "usage: orpa-sync COMMAND [OPTIONS]\n"
             "\n"
             "Keeps an ORPA database and an Outlook message store in step, without windows.\n"
             "\n"
             "commands:\n"
             "  sync [OPTIONS]  synchronize once (options below); exit code 0 finished,\n"
             "                  1 wrong options, 2 cancelled (Ctrl+C), 3 failed\n"
             "  demo [FOLDER]   create sample data in FOLDER (default: the demo folder under\n"
             "                  the user's data folder) when missing and synchronize it both ways\n"
             "  newdb FILE [--user NAME]\n"
             "                  create a new, empty ORPA database (a path, or server:path;\n"
             "                  a server password comes from ORPA_DB_PASSWORD or standard input)\n"
             "  --version       print the program version\n"
             "  --help          print this text\n"
             "\n"
             "sync options:\n"
          << SyncOptionsHelp();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp();
        return args.isEmpty() ? 1 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        out() << "orpa-sync " << ORPA_VERSION << "\n";
        return 0;
    }

    LoadSettings();
    if (!InitLanguage()) {
        err() << kNoLanguageCaption << ": " << kNoLanguageMessage << "\n";
        return 3;
    }

    const QString command = args.takeFirst();
    int result = 0;
    if (command == QLatin1String("demo")) {
        result = RunDemoCommand(args);
    } else if (command == QLatin1String("sync")) {
        result = RunSyncCommand(args);
    } else if (command == QLatin1String("newdb")) {
        result = RunNewDbCommand(args);
    } else {
        err() << "orpa-sync: unknown command \"" << command << "\" (see --help)\n";
        return 3;
    }
    out().flush();
    return result;
}
