/*
 * Exercises the status service: the Progress fraction, detection of texts that end in three dots,
 * per-thread status records with their cancel flag, the main thread's progress window as logged by
 * the scripted UI, and the answers that questions get with and without scripted replies. A worker
 * thread has a record only after StatusBegin, and the record stays readable after StatusEnd. The
 * main thread's record and window go away at StatusEnd. Each test owns a TScriptedScope, whose
 * destructor ends the main thread's status so that a failed check cannot carry it into the next
 * test.
 */
#include "scriptedui.h"
#include "shell/status.h"

#include <QtTest>
#include <atomic>
#include <thread>

namespace {
// Scripted UI services for one test.
struct TScriptedScope : TScriptedUIScope {
    // A failed check must not leave the main thread's status behind.
    ~TScriptedScope() { StatusEnd(); }
};

// Waits without a time assertion: a hang is caught by the test's time-out.
template <typename Pred> bool waitFor(Pred pred) {
    // Polls up to 10000 times about a millisecond apart, so it gives up after at least ten
    // seconds; it returns true as soon as pred holds and false after the last poll.
    for (int i = 0; i < 10000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
} // namespace

// Each private slot is one Qt Test function; a slot ending in _data supplies the rows that the
// slot of the same name reads with QFETCH.
class TestStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progress_data();
    void progress();
    void endlessText_data();
    void endlessText();
    void workerWithoutRecordDoesNothing();
    void workerRecordIsPolledCancelledAndKept();
    void mainThreadDrivesThePresenter();
    void cancelFromThePresenter();
    void beginAgainKeepsStepsAndShowsOnce();
    void questionsOffTheMainThreadGetTheSafeAnswer();
    void scriptedAnswers();
};

void TestStatus::progress_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<double>("expected");
    QTest::newRow("no steps") << 1 << 0 << 1 << 2 << false << -1.0;
    // A count of -1 marks a text-only status, which is expected to give -1 just like having no
    // steps.
    QTest::newRow("text only") << 1 << -1 << 1 << 2 << false << -1.0;
    // A Max of 0 leaves no range to divide by, so -1 is expected even with steps.
    QTest::newRow("no range yet") << 1 << 4 << 0 << 0 << false << -1.0;
    // The expected 0.375 is one finished step plus half of step 2, out of 4: (2 - 1 + 1/2) / 4.
    QTest::newRow("half of step 2 of 4") << 2 << 4 << 1 << 2 << false << 0.375;
    QTest::newRow("finished") << 2 << 4 << 1 << 2 << true << 1.0;
    // Finished gives 1.0 when there are steps, but with a count of 0 the expected result stays -1.
    QTest::newRow("finished without steps") << 2 << 0 << 1 << 2 << true << -1.0;
}

void TestStatus::progress() {
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(int, pos);
    QFETCH(int, max);
    QFETCH(bool, finished);
    QFETCH(double, expected);
    TStatus status;
    status.ProgressStep = step;
    status.ProgressCount = count;
    status.Pos = pos;
    status.Max = max;
    status.Finished = finished;
    QCOMPARE(Progress(status), expected);
}

void TestStatus::endlessText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("endless");
    QTest::newRow("ends with dots") << "Reading contacts..." << true;
    QTest::newRow("only dots") << "..." << true;
    QTest::newRow("no dots") << "Reading contacts" << false;
    // The text ends in three dots but is expected not to be endless, because its first three dots
    // are inside it.
    QTest::newRow("first dots inside") << "Wait... reading..." << false;
    QTest::newRow("two dots") << "Reading.." << false;
    QTest::newRow("empty") << "" << false;
}

void TestStatus::endlessText() {
    QFETCH(QString, text);
    QFETCH(bool, endless);
    QCOMPARE(IsEndlessStatusText(text), endless);
}

void TestStatus::workerWithoutRecordDoesNothing() {
    TScriptedScope scope;
    TThreadID id = 0;
    // Starts as true so that the check below proves StatusCancelled really answered false for a
    // thread without a record.
    bool cancelled = true;
    std::optional<TStatus> seen;
    std::thread worker([&] {
        id = CurrentThreadID();
        // The worker never calls StatusBegin, so each of these calls finds no record and is
        // expected to change nothing.
        StatusText(QStringLiteral("ignored"));
        StatusNextStep();
        StatusProgress(1, 2);
        StatusSetSteps(3);
        StatusEnd();
        cancelled = StatusCancelled();
        seen = StatusOf(id);
    });
    worker.join();
    QVERIFY(!cancelled);
    QVERIFY(!seen.has_value());
    // Cancelling a thread that has no record reports failure.
    QVERIFY(!StatusSetCancel(id));
    QVERIFY(scope.ui->ProgressLog.isEmpty());
}

void TestStatus::workerRecordIsPolledCancelledAndKept() {
    TScriptedScope scope;
    // Atomic because the worker writes these while the main thread polls them.
    std::atomic<TThreadID> id{0};
    std::atomic<bool> sawCancel{false};
    std::thread worker([&] {
        StatusBegin(QStringLiteral("Run"), QStringLiteral("Contacts"), 4, true);
        StatusNextStep();
        StatusNextStep();
        StatusProgress(1, 2);
        // Published only after the steps are set, so once the main thread sees a non-zero id the
        // record already holds step 2 and half a step of progress.
        id = CurrentThreadID();
        // The worker blocks here until the main thread cancels it through StatusSetCancel.
        sawCancel = waitFor([] { return StatusCancelled(); });
        StatusEnd();
    });
    QVERIFY(waitFor([&] { return id != 0; }));
    const std::optional<TStatus> running = StatusOf(id);
    QVERIFY(running.has_value());
    QCOMPARE(running->Title, QStringLiteral("Run"));
    QCOMPARE(running->ProgressStep, 2);
    // Same numbers as the "half of step 2 of 4" row, hence 0.375.
    QCOMPARE(Progress(*running), 0.375);
    QVERIFY(!running->Finished);
    // Returns true because the worker's record exists; the worker then sees the flag through
    // StatusCancelled and ends.
    QVERIFY(StatusSetCancel(id));
    worker.join();
    QVERIFY(sawCancel);

    // The owner still reads the ended worker's record.
    const std::optional<TStatus> ended = StatusOf(id);
    QVERIFY(ended.has_value());
    QVERIFY(ended->Finished);
    // StatusEnd marks the record Finished, which turns its progress into 1.0.
    QCOMPARE(Progress(*ended), 1.0);
    // Nothing of a worker reaches the main thread's window.
    QVERIFY(scope.ui->ProgressLog.isEmpty());
}

void TestStatus::mainThreadDrivesThePresenter() {
    TScriptedScope scope;
    int events = 0;
    // Counts each time the status code lets pending UI events run.
    scope.ui->OnProcessEvents = [&] { ++events; };
    StatusBegin(QStringLiteral("Upgrade"), QStringLiteral("Loading"), 2, true);
    // Raises the step count from 2 to 6 after the window is shown; the log expects this as a range
    // of 600, that is, 100 per step.
    StatusSetSteps(6);
    StatusNextStep();
    StatusNextStep();
    StatusNextStep();
    QCOMPARE(scope.ui->ProgressPosition, 200);
    // Half of the current step's 100, on top of 200, gives the expected 250.
    StatusProgress(1, 2);
    QCOMPARE(scope.ui->ProgressPosition, 250);
    StatusProgress(1, 0); // no range: the bar stays
    StatusText(QStringLiteral("Tables"));
    // Neither the empty range nor the text change moves the bar.
    QCOMPARE(scope.ui->ProgressPosition, 250);
    const std::optional<TStatus> status = StatusOf(CurrentThreadID());
    QVERIFY(status.has_value());
    QCOMPARE(status->ProgressStep, 4);
    QCOMPARE(status->ProgressCount, 6);
    QCOMPARE(status->Text, QStringLiteral("Tables"));
    StatusEnd();
    QCOMPARE(scope.ui->ProgressLog,
             QStringList({"begin Upgrade|Loading|2|1", "range 600", "position 0", "position 100",
                          "position 200", "position 250", "text Tables", "end"}));
    // Every call that changed the window let events through.
    QCOMPARE(events, 7);
    // The main thread's record is gone with its window.
    QVERIFY(!StatusOf(CurrentThreadID()).has_value());
    // With no main-thread record left, this call adds nothing to the log, which keeps its 8
    // entries.
    StatusText(QStringLiteral("after the end"));
    QCOMPARE(scope.ui->ProgressLog.size(), 8);
}

void TestStatus::cancelFromThePresenter() {
    TScriptedScope scope;
    // The final true lets the window offer cancelling.
    StatusBegin(QStringLiteral("Check"), QStringLiteral("Validating"), true);
    QVERIFY(!StatusCancelled());
    // The click arrives while the operation lets events through.
    scope.ui->OnProcessEvents = [&] { scope.ui->pressProgressCancel(); };
    // Any call that lets events through can deliver the scripted click, so the cancel flag is set
    // by the time StatusText returns.
    StatusText(QStringLiteral("Pages"));
    QVERIFY(StatusCancelled());
    StatusEnd();

    // Begun with cancelling not allowed: the flag starts clear and pressing the cancel button is
    // refused.
    StatusBegin(QStringLiteral("Check"), QStringLiteral("Validating"), false);
    QVERIFY(!StatusCancelled());
    QVERIFY(!scope.ui->pressProgressCancel());
}

void TestStatus::beginAgainKeepsStepsAndShowsOnce() {
    TScriptedScope scope;
    // The first begin has a title and 3 steps but no text, hence the empty field in "begin
    // One||3|1".
    StatusBegin(QStringLiteral("One"), 3, true);
    StatusNextStep();
    StatusProgress(1, 4);
    // Sets the cancel flag so that the next StatusBegin can be seen clearing it.
    StatusSetCancel(CurrentThreadID());
    // A begin on a thread that already has a record replaces the title, text, step count and
    // cancel state. It keeps the current step and the Pos/Max progress, and the window is not
    // shown a second time.
    StatusBegin(QStringLiteral("Two"), QStringLiteral("again"), 5, false);
    const std::optional<TStatus> status = StatusOf(CurrentThreadID());
    QVERIFY(status.has_value());
    QCOMPARE(status->Title, QStringLiteral("Two"));
    QCOMPARE(status->Text, QStringLiteral("again"));
    QCOMPARE(status->ProgressCount, 5);
    QVERIFY(!status->Cancel);
    QCOMPARE(status->ProgressStep, 1);
    QCOMPARE(status->Pos, 1);
    QCOMPARE(status->Max, 4);
    QCOMPARE(scope.ui->ProgressLog.filter(QStringLiteral("begin")).size(), 1);
    QCOMPARE(scope.ui->ProgressLog.first(), QStringLiteral("begin One||3|1"));
}

void TestStatus::questionsOffTheMainThreadGetTheSafeAnswer() {
    TScriptedScope scope;
    // This queued answer is expected to stay unused, because questions from a worker never reach
    // the scripted UI.
    scope.ui->queueAnswer(mrYes);
    int box = 0;
    bool dialog = true;
    bool login = true;
    std::thread worker([&] {
        box = ShowMessageBox(QStringLiteral("Delete?"), QStringLiteral("Sync"), mbYesNo | mbIconQuestion);
        bool show = true;
        dialog = ShowMessageDialog(nullptr, QStringLiteral("Go on?"), show, 0, 25, 26);
        QString name, password;
        bool remember = false;
        login = ShowLoginDialog(QStringLiteral("Login"), QStringLiteral("Server"), name, password, remember);
    });
    worker.join();
    // Off the main thread a yes/no box gets No, and both dialogs return false, with nothing shown.
    QCOMPARE(box, int(mrNo));
    QVERIFY(!dialog);
    QVERIFY(!login);
    QVERIFY(scope.ui->Shown.isEmpty());
    QVERIFY(scope.ui->hasPendingAnswers());
}

void TestStatus::scriptedAnswers() {
    TScriptedScope scope;
    // Empty queue: the safe choice for every button set.
    QCOMPARE(ShowMessageBox("a", "c", mbOK | mbIconInformation), int(mrOK));
    QCOMPARE(ShowMessageBox("b", "c", mbOKCancel), int(mrCancel));
    QCOMPARE(ShowMessageBox("c", "c", mbYesNo), int(mrNo));
    QCOMPARE(ShowMessageBox("d", "c", mbYesNoCancel | mbDefButton1), int(mrCancel));

    scope.ui->queueAnswer(mrYes);
    scope.ui->queueAnswer(mrYes); // not a button of an OK/Cancel box
    QCOMPARE(ShowMessageBoxCentered(nullptr, "e", "c", mbYesNo), int(mrYes));
    // The second queued Yes is not a button of this box, so the box falls back to Cancel.
    QCOMPARE(ShowMessageBox("f", "c", mbOKCancel), int(mrCancel));
    // Index 4 because the four boxes above were also recorded in Shown.
    QCOMPARE(scope.ui->Shown[4].Text, QStringLiteral("e"));
    QCOMPARE(scope.ui->Shown[4].Flags, unsigned(mbYesNo));

    bool show = true;
    // Both queued values are false: the dialog is expected to return false and to write false back
    // into show.
    scope.ui->queueDialogAnswer(false, false);
    QVERIFY(!ShowMessageDialog(nullptr, "<b>Again?</b>", show, 8912, 25, 26));
    QVERIFY(!show);
    QCOMPARE(scope.ui->Shown.last().Result, int(mrNo));
    QCOMPARE(scope.ui->Shown.last().YesTextId, 25);
    QVERIFY(!ShowMessageDialog("info")); // nothing queued

    // The starting values show whether a refused dialog leaves the caller's strings unchanged.
    QString login = "old", password = "secret";
    bool remember = true;
    scope.ui->queueLogin("new", "", false); // the dialog cannot be confirmed so
    QVERIFY(!ShowLoginDialog("Login", "Server", login, password, remember));
    QCOMPARE(login, QStringLiteral("old"));
    // With a password the dialog confirms and writes login, password and remember back.
    scope.ui->queueLogin("new", "pw", false);
    QVERIFY(ShowLoginDialog("Login", "Server", login, password, remember));
    QCOMPARE(login, QStringLiteral("new"));
    QCOMPARE(password, QStringLiteral("pw"));
    QVERIFY(!remember);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestStatus)
#include "test_status.moc"
