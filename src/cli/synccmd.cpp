/*
 * Runs one synchronization from the command line. RunSyncCommand builds TSyncOptions from the
 * arguments and the desktop program's settings, resolves the password and the store, installs a
 * console UI, and calls RunSynchronizationHeadless. That function opens the database and fills a
 * TRunRequest for a TSyncWorker thread. It then runs an event loop on the main thread until the
 * worker finishes, printing status changes and showing the worker's preview there. A
 * TInterruptScope lets a signal reach the worker's cancel flags for the whole run. The exit code
 * comes from the worker's error and the summary's cancel and mass-delete fields, and the summary
 * is printed afterwards.
 */
#include "cli/synccmd.h"

#include "cli/clistreams.h"
#include "cli/interrupt.h"
#include "database/tdb.h"
#include "opendb/tdatabase.h"
#include "outlook/mapisession.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/ui.h"
#include "sync/runbody.h"
#include "sync/runlog.h"
#include "sync/syncitems.h"
#include "usage/usage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>

#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Test aids: each names an item of the run (its Nth progress report, counted
// over all kinds and phases) where something happens, so that tests of
// cancelling know where the run stands instead of guessing from timing.
struct TTestAids {
    // Each aid is a 1-based item number counted by the progress hook, and 0 means off.
    int CancelAfter = 0; // ORPA_SYNC_CANCEL_AFTER: cancel as Ctrl+C would
    int PauseAt = 0;     // ORPA_SYNC_PAUSE_AT: say so and wait until cancelled
    int HangAt = 0;      // ORPA_SYNC_HANG_AT: say so and never go on

    static TTestAids FromEnvironment() {
        auto item = [](const char* name) {
            bool ok = false;
            const int n = qEnvironmentVariableIntValue(name, &ok);
            // A variable that is missing, unparsable or not positive turns the aid off:
            // ORPA_SYNC_PAUSE_AT=abc and =-3 both give 0.
            return ok && n > 0 ? n : 0;
        };
        return {item("ORPA_SYNC_CANCEL_AFTER"), item("ORPA_SYNC_PAUSE_AT"), item("ORPA_SYNC_HANG_AT")};
    }
    // Decides whether the worker installs the progress hook at all, so a run without aids does no
    // counting.
    bool any() const { return CancelAfter || PauseAt || HangAt; }
};

void note(const QString& text) {
    // Straight to the file: the worker must not share the main thread's stream.
    std::fputs(qPrintable(text + u'\n'), stderr);
    // Flushed at once, so that a test watching stderr sees the note before the worker starts to
    // wait.
    std::fflush(stderr);
}

// The run's worker: a connection of its own, opened from the name and
// parameters of the one the options opened, like the desktop program's.
class TSyncWorker : public QThread {
public:
    // The summary is filled through the reference while the worker runs, so the caller's object
    // must outlive the worker.
    TSyncWorker(TRunSummary& Summary, const TTestAids& Aids) : FSummary(Summary), FAids(Aids) {}

    TRunRequest Request; // set before start

    // Raises the run's cancel flags: the one its start looks at, and its
    // status record's, which it checks at every item and before the preview.
    // Called from the thread that takes the signals.
    void Cancel() {
        // Set first so that the start check and the preview see it even before the worker has
        // recorded its thread id. The status record is marked only once ThreadID is non-zero.
        Terminated = true;
        if (TThreadID id = ThreadID) StatusSetCancel(id);
    }

    // Stays 0 until run() stores the worker's id. Both Cancel and the main thread's poll do
    // nothing with the status record while it is 0.
    std::atomic<TThreadID> ThreadID{0};
    std::atomic<bool> Terminated{false};
    QString Error; // read after the thread has finished

protected:
    void run() override {
        // Recorded first, so that from here on Cancel can mark the status record and the poll can
        // show its text.
        ThreadID = CurrentThreadID();
        // The counter lives inside the mutable lambda, so the first progress report of the run is
        // item 1 and the count goes on across kinds and phases.
        if (FAids.any()) StatusSetProgressHook([this, items = 0](int, int) mutable { testAid(++items); });
        Error = RunSyncBody(
            Request,
            [this](TSyncItemsList& items, const QString& captions, const QString& text) {
                // The preview runs on the main thread. BlockingQueuedConnection makes the worker
                // wait until it is answered, which keeps the captured locals valid, and it relies
                // on the main thread running loop.exec meanwhile. A cancel that came earlier
                // leaves confirmed false, without showing anything.
                bool confirmed = false;
                // The console services read the terminal on the main thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [&] { confirmed = !Terminated && ShowSyncPreview(items, captions, text); },
                    Qt::BlockingQueuedConnection);
                return confirmed;
            },
            FSummary, [this] { return bool(Terminated); });
        // Removes the hook, which refers to this worker, once the run is over.
        StatusSetProgressHook({});
    }

private:
    // The checks run in order. With CancelAfter and PauseAt both 5, the cancel is raised at item 5
    // before the wait there begins.
    void testAid(int item) {
        if (item == FAids.CancelAfter) RequestInterrupt();
        if (item == FAids.PauseAt) {
            note(QStringLiteral("orpa-sync: writing; waiting at item %1 until the run is cancelled "
                                "(ORPA_SYNC_PAUSE_AT)")
                     .arg(item));
            // Polls every 5 ms; only a cancel, from a signal or the CancelAfter aid, ends the
            // wait.
            while (!StatusCancelled())
                QThread::msleep(5);
        }
        if (item == FAids.HangAt) {
            note(QStringLiteral("orpa-sync: writing; stuck at item %1 for good (ORPA_SYNC_HANG_AT)")
                     .arg(item));
            // Never returns, so only a second signal ends the process.
            for (;;)
                QThread::sleep(1);
        }
    }

    // The main thread reads the summary only after wait(), once the worker no longer writes it.
    TRunSummary& FSummary;
    TTestAids FAids;
};

// True for a name with a server part after normalization, such as server:path. It decides whether
// a login and password are needed or the path is made absolute.
bool isNetworkName(const QString& name) {
    return !TDB::ServerPart(TDB::NormalizeDatabaseName(name)).isEmpty();
}

// A password typed on the terminal, not shown.
std::optional<QString> promptPassword(const QString& prompt) {
#ifndef _WIN32
    // Without a terminal there is nobody to ask, so the caller reports a missing password rather
    // than blocking on piped input.
    if (!isatty(fileno(stdin))) return std::nullopt;
    err() << prompt;
    err().flush();
    termios old{};
    tcgetattr(fileno(stdin), &old);
    termios silent = old;
    // Only echo is switched off. TCSAFLUSH also drops input typed before the prompt, and the old
    // settings come back right after one line.
    silent.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fileno(stdin), TCSAFLUSH, &silent);
    QTextStream in(stdin);
    const QString password = in.readLine();
    tcsetattr(fileno(stdin), TCSAFLUSH, &old);
    // The Enter the user typed was not echoed, so a newline is written to keep the next output on
    // its own line.
    err() << "\n";
    err().flush();
    return password;
#else
    // Windows has no hidden prompt here, so the password must come from the file or the variable.
    return std::nullopt;
#endif
}

// Maps a --kinds word to its settings bit by an exact, case-sensitive match with the registry's
// command words. It returns -1 for an unknown word.
int kindBit(const QString& word) {
    for (const TKindDescriptor& kind : KindRegistry())
        if (word == QLatin1String(kind.CommandWord)) return kind.SettingsBit;
    return -1;
}

// The words "--kinds" takes, joined by Separator.
QString kindWords(const char* Separator) {
    QStringList words;
    for (const TKindDescriptor& kind : KindRegistry())
        words << QString::fromLatin1(kind.CommandWord);
    return words.join(QLatin1String(Separator));
}

void printSyncUsage() {
    out() << "usage: orpa-sync sync [OPTIONS]\n"
             "\n"
             "Synchronizes an ORPA database with an Outlook message store once.\n"
             "Exit code: 0 finished, 1 wrong options, 2 cancelled (Ctrl+C), 3 failed,\n"
             "4 stopped before a kind would delete many items (see --allow-mass-delete).\n"
             "\n"
          << SyncOptionsHelp();
    out().flush();
}

// Same shape as the program's other usage errors, with the command in the prefix.
int usageError(const QString& text) {
    err() << "orpa-sync sync: " << text << " (see --help)\n";
    return ecUsage;
}

} // namespace

// Used by both the general help and sync --help, so the two texts cannot differ.
QString SyncOptionsHelp() {
    return QStringLiteral(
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
        "  --direction both|to-outlook|to-orpa\n"
        "                          both ways (default), or one way only. A one-way run\n"
        "                          makes the target a copy of the source for the chosen\n"
        "                          kinds: to-outlook makes the store a copy of the ORPA\n"
        "                          database, to-orpa the database a copy of the store. The\n"
        "                          target's own changes are overwritten, and its items the\n"
        "                          source does not have are DELETED (all of them in a target\n"
        "                          never synchronized with this source) unless --no-delete\n"
        "                          is given. Nothing is asked first.\n"
        "  --kinds LIST            the kinds of items to synchronize, comma-separated in\n"
        "                          any order: contacts, events (calendar), todos, notes\n"
        "                          (default: the kinds chosen in the desktop program)\n"
        "  --no-delete             never delete on either side; a one-way run then only\n"
        "                          adds to the target and overwrites its changed items\n"
        "  --conflicts ask|newer|orpa|outlook|skip\n"
        "                          items changed on both sides: asked on the terminal (without\n"
        "                          one nothing is written), the newer side, always ORPA,\n"
        "                          always Outlook, or left as they are (default: ask)\n"
        "  --dry-run               write nothing to either side: print the figures the run\n"
        "                          would make (conflicts are not asked about: with --conflicts\n"
        "                          ask they are counted as found, otherwise as answered);\n"
        "                          exit code 4 and a line for each kind the guard of\n"
        "                          --allow-mass-delete would stop\n"
        "  --verbose, -v           with --dry-run, one more line per item after the\n"
        "                          figures: KIND<TAB>SIDE<TAB>ACTION<TAB>SUBJECT\n"
        "  --allow-mass-delete     let a kind delete many items. Without it a kind that\n"
        "                          would delete more than half of one side's items (and\n"
        "                          at least 10; settings MassDeletePercent and\n"
        "                          MassDeleteMinimum), or carry over the emptiness of a\n"
        "                          folder or scope that was synchronized before, stops\n"
        "                          before it writes anything: kinds already finished keep\n"
        "                          their writes, later kinds do not run, exit code 4\n"
        "  --quiet, -q             no progress lines\n"
        "  --help, -h              print this text\n"
        "\n"
        "Ctrl+C or SIGTERM stops a run at its next item: the ORPA changes of the kind\n"
        "under way are rolled back, the summary is printed, and the exit code is 2.\n"
        "A second Ctrl+C ends the program at once (exit code 130).\n"
        "\n"
        "Test aids (environment variables; N counts the items of a run, all kinds):\n"
        "  ORPA_SYNC_CANCEL_AFTER=N  cancel the run after its Nth item, as Ctrl+C does\n"
        "  ORPA_SYNC_PAUSE_AT=N      say so at the Nth item and wait there until the run\n"
        "                            is cancelled\n"
        "  ORPA_SYNC_HANG_AT=N       say so at the Nth item and never go on (only a second\n"
        "                            Ctrl+C ends the program)\n");
}

// Prints one line per processed kind in registry order. Then, for a verbose dry run only, it
// prints each planned change, and last the run's notes.
void WriteRunSummary(QTextStream& stream, const TRunSummary& Summary, bool Verbose) {
    bool any = false;
    for (int k = 0; k < KindCount(); ++k) {
        if (!Summary.Processed[k]) continue;
        any = true;
        stream << KindSummaryLine(k, Summary.Counts[k]) << "\n";
    }
    // A run cancelled or stopped before any kind was processed still prints a line.
    if (!any) stream << "nothing was synchronized\n";
    // Per-item lines exist only for a dry run; --verbose alone adds nothing.
    if (Verbose && Summary.DryRun) {
        for (int k = 0; k < KindCount(); ++k) {
            for (const TPlannedChange& c : Summary.Changes[k]) {
                // One change a line, whatever the subject holds.
                QString subject = c.Subject;
                // A subject "a\tb\nc" becomes "a b c", so a script that splits on tabs and lines
                // always gets four fields.
                subject.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
                stream << KindRegistry()[k].Name << '\t' << TPlannedChange::SideName(c.Side) << '\t'
                       << TPlannedChange::ActionName(c.Action) << '\t' << subject << '\n';
            }
        }
    }
    for (const QString& note : Summary.Notes)
        stream << "note: " << note << "\n";
    stream.flush();
}

// Opens the database on the main thread, then runs the sync body on a worker with its own
// connection. The main thread meanwhile shows the worker's preview and prints its status. It
// returns the exit code and leaves the details in Summary.
int RunSynchronizationHeadless(const TSyncOptions& Options, TRunSummary& Summary) {
    // A signal from here on cancels the run, the database's opening and the
    // store's included; the worker is reached through its flags even before
    // it starts.
    TSyncWorker worker(Summary, TTestAids::FromEnvironment());
    // Declared after the worker so that it is destroyed first: once Cancel could reach a destroyed
    // worker, the scope is already gone.
    TInterruptScope interrupt([&worker] { worker.Cancel(); });

    TDatabase db;
    try {
        // The login and password go into the settings before Open, which is given only the name.
        Settings().DBLogin = Options.User;
        Settings().DBPassword = Options.Password;
        QString name = Options.DBName;
        if (!db.Open(name)) return ecFailed; // the console services wrote why
    } catch (const EORPAError& e) {
        err() << (e.message().isEmpty() ? QString::fromLatin1(e.className()) : e.message()) << "\n";
        return ecFailed;
    }
    // A signal during the open stops the run before anything is read from the store. The database
    // is closed again, and the summary says cancelled.
    if (interrupt.requested()) {
        Summary.Cancelled = true;
        db.Close();
        return ecCancelled;
    }

    PostUsageEvent(QStringLiteral("Outlook"));
    // The worker opens its own connection from this name and these parameters. db stays open on
    // the main thread until the worker is done.
    worker.Request.DBName = db.DatabaseName();
    worker.Request.DBParams = db.DBParams();
    // The settings' choices, overridden by the command line's.
    worker.Request.Options = TRunOptions::FromSettings();
    worker.Request.Options.OutlFileName = Options.OutlFileName;
    worker.Request.Options.OutlProfileName = Options.OutlProfileName;
    worker.Request.Options.SyncItems = Options.SyncItems;
    worker.Request.Options.SyncDirection = Options.SyncDirection;
    worker.Request.Options.DeleteItems = Options.DeleteItems;
    worker.Request.Options.DryRun = Options.DryRun;
    if (Options.DryRun && Options.Conflicts != TConsoleUI::TConflictChoice::ccAsk) {
        // An answer given on the command line is applied as the run's own
        // preview would apply it, so that the dry run's figures include what
        // it writes; a dry run never asks.
        auto answer = std::make_shared<TConsoleUI>();
        answer->Conflicts = Options.Conflicts;
        worker.Request.Options.DryRunConflictAnswer = [answer](TSyncItemsList& items) {
            return answer->ShowSyncPreview(items, QString(), QString());
        };
    }
    worker.Request.Options.AllowMassDelete = Options.AllowMassDelete;

    // The loop quits on finished; until then it serves the poll timer and the worker's blocking
    // preview calls.
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    QString lastText;
    // Every 100 ms, the worker's status text is printed when it has changed. An empty text updates
    // lastText but prints nothing, and --quiet suppresses all of it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Options.Quiet) return;
        if (TThreadID id = worker.ThreadID) {
            if (std::optional<TStatus> status = StatusOf(id); status && status->Text != lastText) {
                lastText = status->Text;
                if (!lastText.isEmpty()) err() << lastText << "\n";
                err().flush();
            }
        }
    });
    poll.start(100);
    worker.start();
    loop.exec();
    // After wait, the worker's Error and the summary can be read on this thread.
    worker.wait();
    WriteBackRunOptions(worker.Request.Options);
    poll.stop();
    // Closed only after the worker's own connection is finished.
    db.Close();

    // A worker error outranks a cancel: a run that failed after Ctrl+C is reported as failed.
    if (!worker.Error.isEmpty()) {
        err() << worker.Error << "\n";
        err().flush();
        return ecFailed;
    }
    // A signal that came once the work was done changes nothing: the run
    // finished. One that kept the preview from being shown (or answered)
    // did stop the run.
    if (Summary.Cancelled || (worker.Terminated && Summary.PreviewShown && !Summary.PreviewConfirmed)) {
        // Set here too, so that the run log and the printed summary also show a run whose preview
        // the signal refused as cancelled.
        Summary.Cancelled = true;
        return ecCancelled;
    }
    // A real run stopped by the guard gives ecMassDelete, even though kinds that finished before
    // it kept their writes.
    if (Summary.MassDeleteKind >= 0) return ecMassDelete;
    // A dry run ends as the run it stands for would.
    for (const std::optional<TMassDeleteCheck>& stop : Summary.MassDeleteWouldStop)
        if (stop) return ecMassDelete;
    return ecFinished;
}

// Starts from the desktop program's kinds and delete setting and lets each option override them.
// It then resolves the database, password and store, runs with a console UI in place of the
// current one, and prints the outcome.
int RunSyncCommand(const QStringList& args) {
    TSyncOptions options;
    TSettings& settings = Settings();
    options.SyncItems = settings.SyncItems;
    options.DeleteItems = settings.DeleteItems;
    QString pst, profile, store, passwordFile;

    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the next argument whatever it looks like, so "--db --quiet" makes the database
        // name "--quiet".
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return true;
        };
        QString v;
        if (arg == QLatin1String("--db") || arg == QLatin1String("--database")) {
            if (!value(options.DBName)) return usageError(arg + QStringLiteral(" needs a value"));
        } else if (arg == QLatin1String("--user")) {
            if (!value(options.User)) return usageError(QStringLiteral("--user needs a value"));
        } else if (arg == QLatin1String("--password-file")) {
            if (!value(passwordFile)) return usageError(QStringLiteral("--password-file needs a value"));
        } else if (arg == QLatin1String("--pst")) {
            if (!value(pst)) return usageError(QStringLiteral("--pst needs a value"));
        } else if (arg == QLatin1String("--profile")) {
            if (!value(profile)) return usageError(QStringLiteral("--profile needs a value"));
        } else if (arg == QLatin1String("--store")) {
            if (!value(store)) return usageError(QStringLiteral("--store needs a value"));
        } else if (arg == QLatin1String("--direction")) {
            if (!value(v)) return usageError(QStringLiteral("--direction needs a value"));
            if (v == QLatin1String("both"))
                options.SyncDirection = TRunDirection::BothWays;
            else if (v == QLatin1String("to-outlook"))
                options.SyncDirection = TRunDirection::ToOutlook;
            else if (v == QLatin1String("to-orpa"))
                options.SyncDirection = TRunDirection::ToORPA;
            else
                return usageError(QStringLiteral("unknown direction \"%1\"").arg(v));
        } else if (arg == QLatin1String("--kinds")) {
            if (!value(v)) return usageError(QStringLiteral("--kinds needs a value"));
            // --kinds replaces the settings' kinds rather than adding to them, and when it is
            // given twice the last one wins.
            options.SyncItems = 0;
            // Empty entries are skipped and words are trimmed, so "contacts, ,notes" selects two
            // kinds.
            for (const QString& word : v.split(u',', Qt::SkipEmptyParts)) {
                const int bit = kindBit(word.trimmed());
                if (bit < 0)
                    return usageError(QStringLiteral("unknown kind \"%1\" (the kinds are %2)")
                                          .arg(word.trimmed(), kindWords(", ")));
                options.SyncItems |= bit;
            }
            // An empty list would make a run that does nothing and says it
            // finished.
            if (options.SyncItems == 0)
                return usageError(QStringLiteral("--kinds needs at least one of %1").arg(kindWords(",")));
        } else if (arg == QLatin1String("--no-delete")) {
            options.DeleteItems = false;
        } else if (arg == QLatin1String("--conflicts")) {
            if (!value(v)) return usageError(QStringLiteral("--conflicts needs a value"));
            using C = TConsoleUI::TConflictChoice;
            if (v == QLatin1String("ask"))
                options.Conflicts = C::ccAsk;
            else if (v == QLatin1String("newer"))
                options.Conflicts = C::ccNewer;
            else if (v == QLatin1String("orpa"))
                options.Conflicts = C::ccORPA;
            else if (v == QLatin1String("outlook"))
                options.Conflicts = C::ccOutlook;
            else if (v == QLatin1String("skip"))
                options.Conflicts = C::ccSkip;
            else
                return usageError(QStringLiteral("unknown conflict choice \"%1\"").arg(v));
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            printSyncUsage();
            return ecFinished;
        } else if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q")) {
            options.Quiet = true;
        } else if (arg == QLatin1String("--dry-run")) {
            options.DryRun = true;
        } else if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) {
            options.Verbose = true;
        } else if (arg == QLatin1String("--allow-mass-delete")) {
            options.AllowMassDelete = true;
        } else if (arg.startsWith(QLatin1String("--password"))) {
            return usageError(QStringLiteral("a password is never taken from the command line; use "
                                             "--password-file, the terminal or ORPA_DB_PASSWORD"));
        } else {
            return usageError(QStringLiteral("unknown option \"%1\"").arg(arg));
        }
    }

    // The database: the option, or the one the desktop program last used.
    if (options.DBName.isEmpty()) {
        // The desktop program's choice: with DBType 1 and a server set, server:NetFile, otherwise
        // the local file. Its login is used only when --db was absent too.
        if (settings.DBType == 1 && !settings.Server.isEmpty())
            options.DBName = settings.Server + u':' + settings.NetFile;
        else
            options.DBName = settings.LocDBFile;
        if (options.User.isEmpty()) options.User = settings.NetLogin;
    }
    if (options.DBName.isEmpty()) return usageError(QStringLiteral("no database given (--db)"));
    if (isNetworkName(options.DBName)) {
        if (options.User.isEmpty()) return usageError(QStringLiteral("a server database needs --user"));
        // Password sources in order: the file, the variable, the terminal. Only the file's first
        // line is used, trimmed. The variable is used even when empty, because only whether it is
        // set is checked.
        if (!passwordFile.isEmpty()) {
            QFile file(passwordFile);
            if (!file.open(QIODevice::ReadOnly)) {
                err() << "orpa-sync sync: cannot read " << passwordFile << "\n";
                return ecFailed;
            }
            options.Password = QString::fromUtf8(file.readLine()).trimmed();
        } else if (qEnvironmentVariableIsSet("ORPA_DB_PASSWORD")) {
            options.Password = qEnvironmentVariable("ORPA_DB_PASSWORD");
        } else if (auto typed = promptPassword(QStringLiteral("Password for %1: ").arg(options.User))) {
            options.Password = *typed;
        } else {
            return usageError(
                QStringLiteral("no password: use --password-file, a terminal or ORPA_DB_PASSWORD"));
        }
        // Upper-cased after the prompt, which shows the name as it was typed.
        options.User = options.User.toUpper();
    } else {
        // A local file is made absolute against the current directory.
        options.DBName = QFileInfo(options.DBName).absoluteFilePath();
    }

    // The store. A file path always contains a separator once made absolute,
    // which is how the run tells it from a store's display name.
    if (!pst.isEmpty() && (!profile.isEmpty() || !store.isEmpty()))
        return usageError(QStringLiteral("--pst excludes --profile and --store"));
    if (!pst.isEmpty()) {
        // Made absolute, so the name contains a separator and the run takes it as a file.
        options.OutlFileName = QFileInfo(pst).absoluteFilePath();
    } else if (!store.isEmpty() || !profile.isEmpty()) {
        if (store.isEmpty() || profile.isEmpty())
            return usageError(QStringLiteral("--profile and --store go together"));
        // A store name with a separator would be taken as a file, so it is refused.
        if (IsStoreFilePath(store))
            return usageError(
                QStringLiteral("a store name must not contain \"/\" or \"\\\"; use --pst for a file"));
        options.OutlFileName = store;
        options.OutlProfileName = profile;
    } else {
        // With neither option, the desktop program's store and profile are used.
        options.OutlFileName = settings.OutlFileName;
        options.OutlProfileName = settings.OutlProfileName;
    }
    if (options.OutlFileName.isEmpty())
        return usageError(QStringLiteral("no store given (--pst or --profile/--store)"));

    // The console UI answers conflicts and prints progress according to the options; the previous
    // UI is put back after the run.
    auto ui = std::make_shared<TConsoleUI>();
    ui->Conflicts = options.Conflicts;
    ui->Quiet = options.Quiet;
    auto previous = SetUI(ui);
    TRunSummary summary;
    const int result = RunSynchronizationHeadless(options, summary);
    SetUI(previous);
    // Usage errors never get here; everything else that was tried is logged.
    // A dry run wrote nothing, so it is not a run the log should show.
    if (!summary.DryRun)
        AppendRunLog(summary, options.SyncItems, options.SyncDirection,
                     result == ecFinished    ? TRunOutcome::Finished
                     : result == ecCancelled ? TRunOutcome::Cancelled
                                             : TRunOutcome::Failed);
    // A failed run prints only its error. A cancelled or guarded run still shows what the finished
    // kinds did.
    if (result == ecFinished || result == ecCancelled || result == ecMassDelete)
        WriteRunSummary(out(), summary, options.Verbose);
    if (result == ecCancelled) {
        err() << "orpa-sync sync: cancelled\n";
        err().flush();
    }
    // Gives text such as "delete 30 of 40 items in Outlook and 0 of 40 in ORPA (pairing rows:
    // 40)".
    auto deletions = [](const TMassDeleteCheck& m) {
        return QStringLiteral("delete %1 of %2 items in Outlook and %3 of %4 in ORPA (pairing rows: %5)")
            .arg(m.DeleteInOutlook)
            .arg(m.OutlookItems)
            .arg(m.DeleteInORPA)
            .arg(m.ORPAItems)
            .arg(m.Rows);
    };
    // Only a real run sets MassDeleteKind; the stops a dry run would hit are listed below, for
    // every kind.
    if (result == ecMassDelete && summary.MassDeleteKind >= 0) {
        err() << "orpa-sync sync: stopped before " << KindRegistry()[summary.MassDeleteKind].Name
              << ": the run would " << deletions(summary.MassDelete)
              << ". Nothing of that kind or the later ones was written. If this is what you want, "
                 "run again with --allow-mass-delete.\n";
        err().flush();
    }
    if (options.DryRun) {
        // Every kind the guard would stop, not only the first: the user
        // learns from one dry run what letting the run through would delete.
        for (int k = 0; k < KindCount(); ++k) {
            if (const std::optional<TMassDeleteCheck>& stop = summary.MassDeleteWouldStop[k])
                err() << "orpa-sync sync: dry run: the run would stop before " << KindRegistry()[k].Name
                      << ": it would " << deletions(*stop)
                      << ". Nothing of that kind or the later ones would be written; its figures are "
                         "what a run with --allow-mass-delete would do.\n";
        }
        err().flush();
    }
    // A dry run that was cancelled or failed gets no such line.
    if ((result == ecFinished || result == ecMassDelete) && options.DryRun) {
        err() << "orpa-sync sync: dry run, nothing was written\n";
        err().flush();
    }
    // Reached on every path where the run was attempted. The earlier returns for usage errors or
    // an unreadable password file leave before it.
    FinalizeMAPI();
    return result;
}
