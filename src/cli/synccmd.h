#pragma once

#include "cli/consoleui.h"
#include "sync/outlsync.h"
#include "sync/runbody.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// Exit codes of the headless program's runs.
enum TSyncExitCode : int {
    ecFinished = 0,
    ecUsage = 1,
    ecCancelled = 2,
    ecFailed = 3,
    ecMassDelete = 4, // a kind would delete many items; stopped before it wrote
};

// Everything one headless run needs, settled from the options and the
// settings before anything is opened.
struct TSyncOptions {
    QString DBName;       // a local path or server:path
    QString User;         // network database only
    QString Password;     // network database only; never from the command line
    QString OutlFileName; // a store file (contains "/" or "\") or a store's display name
    QString OutlProfileName;
    int SyncItems = 0;
    TRunDirection SyncDirection = TRunDirection::BothWays;
    bool DeleteItems = true;
    TConsoleUI::TConflictChoice Conflicts = TConsoleUI::TConflictChoice::ccAsk;
    bool Quiet = false;
    bool DryRun = false;
    bool Verbose = false; // a dry run lists its changes item by item
    bool AllowMassDelete = false;
};

// Opens the database through the console UI services (installed by the
// caller), runs the synchronization on a worker thread while the main thread
// serves the preview and Ctrl+C, and fills Summary. Messages go to stderr.
// Returns one of TSyncExitCode.
int RunSynchronizationHeadless(const TSyncOptions& Options, TRunSummary& Summary);

// One line per reconciled kind: created, updated, deleted on each side,
// conflicts found and written; with Verbose, a dry run's changes follow, one
// line each: kind, side, action and subject, separated by tabs.
void WriteRunSummary(QTextStream& out, const TRunSummary& Summary, bool Verbose = false);

// The option lines of "orpa-sync sync", shared by both help texts.
QString SyncOptionsHelp();

// "orpa-sync sync ...": args are the words after "sync".
int RunSyncCommand(const QStringList& args);
// "orpa-sync demo [FOLDER]".
int RunDemoCommand(const QStringList& args);
// "orpa-sync newdb FILE [--user NAME]".
int RunNewDbCommandLine(const QStringList& args);
