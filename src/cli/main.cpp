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
             "  demo [FOLDER]   run the demonstration on sample data\n"
             "  newdb FILE [--user NAME]\n"
             "                  create a new, empty ORPA database (a path, or server:path;\n"
             "                  a server password comes from ORPA_DB_PASSWORD or standard input)\n"
             "  --version       print the program version\n"
             "  --help          print this text\n";
}

// Until synchronization is wired in, the demo shows what the program found.
int runDemo() {
    out() << "orpa-sync " << ORPA_VERSION << "\n";
    out() << "settings file: " << Settings().SettingsFile << "\n";
    out() << "languages found:\n";
    for (const LanguageInfo& language : Languages())
        out() << "  " << language.LanguageName << " (" << language.FileName << ")\n";
    return 0;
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
        result = runDemo();
    } else if (command == QLatin1String("newdb")) {
        result = RunNewDbCommand(args);
    } else {
        err() << "orpa-sync: unknown command \"" << command << "\" (see --help)\n";
        return 3;
    }
    out().flush();
    return result;
}
