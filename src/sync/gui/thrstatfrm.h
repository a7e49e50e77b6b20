#pragma once

#include "shell/status.h"
#include "sync/gui/runsync.h"
#include "sync/outlsync.h"
#include "sync/runbody.h"

#include <QDialog>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TDB;
class TSyncItemsList;

// The worker of one run: its own connection to the main window's database,
// the run's body, and the way back to the main thread for the preview.
class TSynchrThread : public QThread {
    Q_OBJECT
public:
    // Starts at once. The database's name and connection parameters and the
    // settings' choices are copied here, on the main thread.
    explicit TSynchrThread(TDB& DB, bool DryRun = false);
    // Terminates a thread still running and waits for it, serving its calls
    // into the main thread meanwhile.
    ~TSynchrThread() override;

    // Asks the run to stop at its next check point; clears the error.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    QString Error() const;
    // Takes the error, leaving it empty.
    QString TakeError();
    // The worker's status record, once its run has begun one.
    std::optional<TStatus> Status() const;
    // The text the progress window shows for the worker.
    QString StatusText() const;
    // A running worker's lines: what it does, then the kind and how far it
    // has got ("Contacts: 12 of 300").
    static QString ProgressText(const TStatus& status);
    // What the run counted (valid once Finished).
    const TRunSummary& Summary() const { return FSummary; }

    // Called on the worker thread of every run that starts afterwards, after
    // each item it reports; empty: none. Tests stop a run there to read the
    // progress window at a known item instead of at a timer's whim.
    static void SetProgressHook(TStatusProgressHook hook);

    // Shows the conflict preview on the main thread and waits for it.
    bool SynchrItems(TSyncItemsList& Items, const QString& ColumnsCaption, const QString& TextStr);
    // Asks on the main thread whether a kind may delete as many items as it
    // is about to; the default answer is No.
    bool AskMassDelete(int Kind, const TMassDeleteCheck& Check);

protected:
    void run() override;

private:
    mutable QMutex FErrorLock; // a text cannot be read while it is written
    QString FError;
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<TThreadID> FThreadID{0};
    TRunRequest FRequest;
    QString FRunLog; // settled on the main thread, like the request
    TRunSummary FSummary;
    TSyncItemsList* FSIItems = nullptr;
    QString FSIColumnsCaption;
    QString FSITextStr;
    bool FSIResult = false;
};

// The modal progress window of a run: owns the worker, mirrors its status
// five times a second and closes when it ends.
class TThreadsStatForm : public QDialog {
    Q_OBJECT
public:
    // DryRun: the run only works out what it would write (both ways).
    explicit TThreadsStatForm(TDB& DB, QWidget* parent = nullptr, bool DryRun = false);
    ~TThreadsStatForm() override;

    TSynchrThread* Thread() const { return FThread; }

    QLabel* StatusLab;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;
    QTimer* Timer1;

    // One tick of the timer: mirrors the worker's status into the window.
    // Public so that tests can tick it at a point of the run they choose.
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormCreate(TDB& DB, bool DryRun);
    void FormDestroy();
    void StopBtnClick();

    TSynchrThread* FThread = nullptr;
};
