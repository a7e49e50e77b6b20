#include "sync/gui/thrstatfrm.h"

#include "database/tdb.h"
#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/kindregistry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/textids.h"
#include "shell/ui.h"
#include "sync/runlog.h"
#include "sync/syncitems.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cmath>

// --- TSynchrThread -----------------------------------------------------------

namespace {
// Set on the main thread before a run starts; each worker takes its copy.
QMutex gProgressHookLock;
TStatusProgressHook gProgressHook;
} // namespace

void TSynchrThread::SetProgressHook(TStatusProgressHook hook) {
    QMutexLocker lock(&gProgressHookLock);
    gProgressHook = std::move(hook);
}

TSynchrThread::TSynchrThread(TDB& DB, bool DryRun) {
    FRequest.DBName = DB.DatabaseName();
    FRequest.DBParams = DB.DBParams();
    FRequest.Options = TRunOptions::FromSettings();
    if (DryRun) {
        FRequest.Options.DryRun = true;
        FRequest.Options.SyncDirection = TRunDirection::BothWays;
    }
    FRunLog = RunLogFileName();
    start();
}

TSynchrThread::~TSynchrThread() {
    if (!FFinished) Terminate();
    // The worker may be waiting in SynchrItems for the main thread; it is
    // served (and, being terminated, answered at once) until it has unwound.
    while (!wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    WriteBackRunOptions(FRequest.Options);
}

void TSynchrThread::Terminate() {
    FTerminated = true;
    requestInterruption();
    if (TThreadID id = FThreadID) StatusSetCancel(id);
    QMutexLocker lock(&FErrorLock);
    FError.clear();
}

QString TSynchrThread::Error() const {
    QMutexLocker lock(&FErrorLock);
    return FError;
}

QString TSynchrThread::TakeError() {
    QMutexLocker lock(&FErrorLock);
    return std::exchange(FError, QString());
}

std::optional<TStatus> TSynchrThread::Status() const {
    TThreadID id = FThreadID;
    if (!id) return std::nullopt;
    return StatusOf(id);
}

QString TSynchrThread::StatusText() const {
    QString error = Error();
    if (!error.isEmpty()) return error;
    std::optional<TStatus> status = Status();
    // The worker drops its status record as it ends, before it counts as
    // finished: a cancel asked for here must still read as one then.
    const bool cancelled = FTerminated || (status && status->Cancel);
    if (FFinished) return cancelled ? GetText(txCancelled) : GetText(txFinished);
    if (cancelled) return GetText(txCancelling);
    // Until the worker has said what it does, it is on its way to Outlook:
    // the window never stands there empty.
    if (!status || status->Text.isEmpty()) return GetText(txConnectingOutlook);
    return ProgressText(*status);
}

QString TSynchrThread::ProgressText(const TStatus& status) {
    QString counts;
    // Right after a step begins the position is 0 of a placeholder range;
    // counting starts with the first item.
    if (status.Pos > 0 && status.Max > 0)
        counts = FormatText(GetText(txProgressCount), {status.Pos, status.Max});
    QString second;
    if (!status.Section.isEmpty() && !counts.isEmpty())
        second = FormatText(GetText(txProgressSection), {status.Section, counts});
    else
        second = status.Section.isEmpty() ? counts : status.Section;
    return second.isEmpty() ? status.Text : status.Text + u'\n' + second;
}

bool TSynchrThread::SynchrItems(TSyncItemsList& Items, const QString& ColumnsCaption,
                                const QString& TextStr) {
    FSIItems = &Items;
    FSIColumnsCaption = ColumnsCaption;
    FSITextStr = TextStr;
    FSIResult = false;
    auto show = [this] {
        // A run that was stopped while the call was on its way shows nothing.
        FSIResult = !FTerminated && ShowSyncPreview(*FSIItems, FSIColumnsCaption, FSITextStr);
    };
    if (IsMainThread())
        show();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
    FSIItems = nullptr;
    return FSIResult;
}

bool TSynchrThread::AskMassDelete(int Kind, const TMassDeleteCheck& Check) {
    bool yes = false;
    auto ask = [&] {
        if (FTerminated) return;
        const QString text =
            FormatText(GetText(txConfirmMassDeletion),
                       {GetText(KindRegistry()[Kind].TextID), QString::number(Check.DeleteInOutlook),
                        QString::number(Check.OutlookItems), QString::number(Check.DeleteInORPA),
                        QString::number(Check.ORPAItems)});
        // No is the answer that keeps every item.
        yes = ShowMessageBox(text, GetText(txConfirmation), mbYesNo | mbIconWarning | mbDefButton2) == mrYes;
    };
    if (IsMainThread())
        ask();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
    return yes;
}

void TSynchrThread::run() {
    FThreadID = CurrentThreadID();
    {
        QMutexLocker lock(&gProgressHookLock);
        StatusSetProgressHook(gProgressHook);
    }
    const QString error = RunSyncBody(
        FRequest,
        [this](TSyncItemsList& items, const QString& captions, const QString& text) {
            return SynchrItems(items, captions, text);
        },
        FSummary, [this] { return bool(FTerminated); },
        [this](int kind, const TMassDeleteCheck& check) { return AskMassDelete(kind, check); });
    // Logged before the run counts as finished, so that the main window
    // reads this run's lines once the progress window has closed. A dry run
    // wrote nothing and is not logged.
    if (!FRequest.Options.DryRun)
        AppendRunLog(FSummary, FRequest.Options.SyncItems, FRequest.Options.SyncDirection,
                     !error.isEmpty()     ? TRunOutcome::Failed
                     : FSummary.Cancelled ? TRunOutcome::Cancelled
                                          : TRunOutcome::Finished,
                     FRunLog);
    StatusSetProgressHook({});
    if (!error.isEmpty()) {
        QMutexLocker lock(&FErrorLock);
        FError = error;
    }
    FFinished = true;
}

// --- TThreadsStatForm --------------------------------------------------------

namespace {
constexpr int kClientWidth = 257;
constexpr int kClientHeight = 96;
} // namespace

TThreadsStatForm::TThreadsStatForm(TDB& DB, QWidget* parent, bool DryRun) : QDialog(parent) {
    setObjectName(QStringLiteral("ThreadsStatForm"));
    setWindowTitle(QStringLiteral("Outlook Sync"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);

    StatusLab = new QLabel(this);
    StatusLab->setObjectName(QStringLiteral("StatusLab"));
    StatusLab->setGeometry(12, 8, 233, 33);
    StatusLab->setWordWrap(true);
    StatusLab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 45, 225, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry((kClientWidth - 75) / 2, 66, 75, 25);
    SetTag(CancelBtn, -txCancel);
    connect(CancelBtn, &QPushButton::clicked, this, &TThreadsStatForm::StopBtnClick);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Five updates a second at the least; a coarse timer may come late.
    Timer1->setInterval(150);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TThreadsStatForm::Timer1Timer);

    CenterOnScreen(this);
    FormCreate(DB, DryRun);
    Timer1->start();
}

TThreadsStatForm::~TThreadsStatForm() {
    FormDestroy();
}

void TThreadsStatForm::FormCreate(TDB& DB, bool DryRun) {
    FThread = new TSynchrThread(DB, DryRun);
}

void TThreadsStatForm::FormDestroy() {
    Timer1->stop();
    delete std::exchange(FThread, nullptr);
}

void TThreadsStatForm::StopBtnClick() {
    if (FThread) FThread->Terminate();
}

void TThreadsStatForm::Timer1Timer() {
    if (!FThread) return;
    if (FThread->Finished() && FThread->Error().isEmpty()) {
        // Stopped before many deletions because the user said No: the run
        // did not finish, and the main window must not say it did.
        done(FThread->Summary().MassDeleteKind >= 0 ? rrClosed : rrFinished);
        return;
    }
    if (!FThread->Error().isEmpty()) {
        const QString text = FThread->TakeError();
        Timer1->stop(); // no second tick while the message is up
        ShowMessageBox(text, GetText(txError), mbOK | mbIconError);
        done(rrFailed);
        return;
    }
    StatusLab->setText(FThread->StatusText());
    std::optional<TStatus> status = FThread->Status();
    double progress = status ? Progress(*status) : 0;
    ProgressBar1->setValue(progress < 0 ? 0 : int(std::lround(progress * 100)));
}

void TThreadsStatForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (result() == 0 && isVisible()) done(rrClosed);
}

void TThreadsStatForm::reject() {
    // Escape does not end the run; the title bar's close box and Cancel do.
}

// --- RunSynchronization ------------------------------------------------------

int RunSynchronization(TDB& DB) {
    TThreadsStatForm form(DB);
    TranslateForm(&form);
    return form.exec();
}
