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
             "  --db NAME               the ORPA database: a local file, or server:path\n"
             "                          (default: the desktop program's last database)\n"
             "  --user NAME             login of a server database; its password is read from\n"
             "  --password-file FILE    the first line of FILE, else ORPA_DB_PASSWORD, else the\n"
             "                          terminal (not shown); never from the command line\n"
             "  --pst PATH              the Outlook data file (anything containing \"/\" or \"\\\"\n"
             "                          is taken as a file, anything else as a store name)\n"
             "  --profile NAME --store NAME\n"
             "                          the store of that display name in that MAPI profile\n"
             "                          (default for both: the desktop program's choice)\n"
             "  --direction both|to-outlook|to-orpa   (default: both)\n"
             "  --kinds LIST            comma list of contacts,events,todos,notes\n"
             "                          (default: the \"SyncItems\" setting)\n"
             "  --no-delete             never delete on either side\n"
             "  --conflicts ask|newer|orpa|outlook|skip\n"
             "                          items changed on both sides: asked on the terminal (without\n"
             "                          one nothing is written), the newer side, always ORPA,\n"
             "                          always Outlook, or left as they are (default: ask)\n"
             "  --quiet                 no progress lines\n";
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
