#pragma once

#include "sync/outlsync.h"
#include "sync/runoptions.h"

#include <QString>
#include <QStringList>

// What one run works on, copied from the owner's open database and choices
// before the worker starts, so that the worker never reads the owner's
// objects while they may change.
struct TRunRequest {
    QString DBName;       // as the owner's connection names it
    QStringList DBParams; // the owner's connection parameters (login included)
    TRunOptions Options;  // what the run may change comes back here
};

// The body of a run's worker thread, shared by the desktop and the headless
// program: a connection of its own from the request, the synchronization, and
// every failure turned into its text. Returns that text, empty when the run
// ended without one (finished or cancelled; Summary tells which). Nothing
// escapes: a worker thread must not end with an exception in flight.
//
// The connection closes before it returns; ORPA writes not committed by
// then (a cancelled or failed kind) are rolled back with it.
QString RunSyncBody(TRunRequest& Request, const TPreviewCall& Preview, TRunSummary& Summary,
                    const TTerminatedCall& Terminated, const TRunMassDeleteCall& AskMassDelete = {});
