#pragma once

class TDB;

// Results of a run, as the main window shows them.
enum TRunResult : int {
    rrFinished = 1, // the worker ended without error (text 1717)
    rrClosed = 2,   // the user closed the progress window first (text 1719)
    rrFailed = 3,   // the worker ended with an error, already shown
};

// Runs one synchronization of the main window's open database with the
// settings' choices (store, kinds, direction, deletions) behind the modal
// progress window, and returns its result.
int RunSynchronization(TDB& DB);
