/*
 * Exercises the status window that StatusBegin opens and StatusEnd closes, reached through
 * TStatusForm::Current and the per-thread record from StatusOf. Each test first opens a
 * TDesktopScope, so a language file and desktop UI services are in place, and the scope's
 * destructor ends any status still open. The tests drive the form only through the Status* free
 * functions and then read its widgets. They check the bar range and value, the text, the Cancel
 * button, the window height and whether other windows are disabled.
 */
#include "app/gui/desktopui.h"
#include "languagefixture.h"
#include "platformsandbox.h"
#include "shell/gui/statusfrm.h"
#include "shell/language.h"
#include "shell/status.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using testsupport::TPlatformSandbox;

namespace {
// Installs a language and the desktop UI services for one test, keeping the previous services in
// old so they can be put back on destruction.
struct TDesktopScope {
    TPlatformSandbox box;
    std::shared_ptr<IUIServices> old;
    TDesktopScope() {
        testsupport::installLanguage(box, testsupport::dialogLanguageFile("English", "09"));
        old = SetUI(std::make_shared<TDesktopUI>());
    }
    ~TDesktopScope() {
        // Ends the status before restoring the old services, so a window left open by a test, as
        // in cancelButtonAndClosingAskToStop, is closed while the desktop services are still
        // installed.
        StatusEnd();
        SetUI(old);
    }
};
} // namespace

class TestStatusForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void barFollowsTheSteps();
    void endlessBarWhenTheTextEndsWithDots();
    void withoutCancelTheWindowCannotBeClosed();
    void cancelButtonAndClosingAskToStop();
    void otherWindowsWaitWhileItShows();
    void barComesInWithLaterSteps();
};

void TestStatusForm::barFollowsTheSteps() {
    TDesktopScope scope;
    StatusBegin(QStringLiteral("Upgrade"), QStringLiteral("Converting tables"), 2, true);
    TStatusForm* form = TStatusForm::Current();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Upgrade"));
    QCOMPARE(form->StatusLab->text(), QStringLiteral("Converting tables"));
    QCOMPARE(form->CancelBtn->text(), QStringLiteral("Cancel"));
    // Two steps give a range of 2 × 100 = 200, because each step takes 100 units of the bar.
    QCOMPARE(form->ProgressBar1->maximum(), 200);

    StatusSetSteps(6);
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 600);
    QCOMPARE(form->ProgressBar1->value(), 0);
    StatusNextStep();
    StatusNextStep();
    StatusNextStep();
    // Three StatusNextStep calls after StatusSetSteps bring the bar to 200, two full steps of 100.
    QCOMPARE(form->ProgressBar1->value(), 200);
    StatusProgress(1, 2);
    // Half of the current step (1 of 2) adds 50, so 200 + 50 = 250.
    QCOMPARE(form->ProgressBar1->value(), 250);
    StatusText(QStringLiteral("Converting indices"));
    // Changing the text leaves the bar value where it was.
    QCOMPARE(form->ProgressBar1->value(), 250);
    QCOMPARE(form->StatusLab->text(), QStringLiteral("Converting indices"));
    QCOMPARE(StatusOf(CurrentThreadID())->ProgressStep, 4);
    // The bar stands below the text.
    QVERIFY(form->ProgressBar1->y() > form->StatusLab->y());

    StatusEnd();
    // After StatusEnd neither the form nor the thread's status record remains.
    QVERIFY(!TStatusForm::Current());
    QVERIFY(!StatusOf(CurrentThreadID()).has_value());
}

void TestStatusForm::endlessBarWhenTheTextEndsWithDots() {
    TDesktopScope scope;
    StatusBegin(QStringLiteral("Check"), QStringLiteral("Validating the database..."), 3, false);
    TStatusForm* form = TStatusForm::Current();
    // A text ending in "..." makes the bar endless, and later steps and progress leave its range
    // at 0.
    QVERIFY(form->isEndless());
    QVERIFY(form->ProgressBar1->isVisible());
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 0); // Qt's busy indicator
    StatusSetSteps(3);
    StatusNextStep();
    StatusProgress(1, 2);
    QCOMPARE(form->ProgressBar1->maximum(), 0);
    StatusEnd();

    // The first "..." not at the end: an ordinary bar.
    StatusBegin(QStringLiteral("Check"), QStringLiteral("Wait... then go"), 3, false);
    QVERIFY(!TStatusForm::Current()->isEndless());
    QCOMPARE(TStatusForm::Current()->ProgressBar1->maximum(), 300);
}

void TestStatusForm::withoutCancelTheWindowCannotBeClosed() {
    TDesktopScope scope;
    // Called without a step count, which gives a window with text only and no bar.
    StatusBegin(QStringLiteral("Restore"), QStringLiteral("Restoring the backup"), false);
    TStatusForm* form = TStatusForm::Current();
    QVERIFY(!form->CancelBtn->isVisible());
    QVERIFY(!form->ProgressBar1->isVisible());
    QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(form->height(), 76); // text only: no room for the bar
    // Without Cancel, close() is refused and Escape does nothing, and the status is not marked
    // cancelled.
    QVERIFY(!form->close());
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(form->isVisible());
    QCOMPARE(TStatusForm::Current(), form);
    QVERIFY(!StatusCancelled());

    // No steps at all (count 0) keeps the full height.
    StatusEnd();
    StatusBegin(QStringLiteral("Restore"), QStringLiteral("Restoring"), 0, false);
    // A count of 0 keeps the 100-pixel height, while no count, or -1 as in
    // barComesInWithLaterSteps, gives 76.
    QCOMPARE(TStatusForm::Current()->height(), 100);
}

void TestStatusForm::cancelButtonAndClosingAskToStop() {
    TDesktopScope scope;
    StatusBegin(QStringLiteral("Sync"), QStringLiteral("Contacts"), 4, true);
    TStatusForm* form = TStatusForm::Current();
    QVERIFY(form->CancelBtn->isVisible());
    QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);
    QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
    // A Cancel click sets the flag that StatusCancelled reads.
    QVERIFY(StatusCancelled());

    // A second StatusBegin while the form shows keeps the same form, as the later checks on form
    // show.
    StatusBegin(QStringLiteral("Sync"), QStringLiteral("Contacts"), 4, true); // clears the flag
    QVERIFY(!StatusCancelled());
    // Closing asks to stop; the window stays until the operation ends.
    QVERIFY(!form->close());
    QVERIFY(StatusCancelled());
    QVERIFY(form->isVisible());
}

void TestStatusForm::otherWindowsWaitWhileItShows() {
    TDesktopScope scope;
    QMainWindow main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    main.activateWindow();
    QWidget other;
    other.show();
    // An empty caption is accepted, and while the status shows, main and other are disabled and
    // only the form stays enabled.
    StatusBegin(QString(), QStringLiteral("Opening"), true);
    TStatusForm* form = TStatusForm::Current();
    QVERIFY(form->isEnabled());
    QVERIFY(!main.isEnabled());
    QVERIFY(!other.isEnabled());
    // A text update keeps the other windows disabled.
    StatusText(QStringLiteral("Still opening"));
    QVERIFY(!main.isEnabled());
    StatusEnd();
    // StatusEnd enables them again.
    QVERIFY(main.isEnabled());
    QVERIFY(other.isEnabled());
}

void TestStatusForm::barComesInWithLaterSteps() {
    TDesktopScope scope;
    StatusBegin(QStringLiteral("Upgrade"), QStringLiteral("Preparing"), -1, false);
    TStatusForm* form = TStatusForm::Current();
    // Passing -1 steps starts the window as text only, at the 76-pixel height.
    QCOMPARE(form->height(), 76);
    StatusSetSteps(5);
    QVERIFY(form->ProgressBar1->isVisible());
    QCOMPARE(form->ProgressBar1->maximum(), 500);
    // Setting steps later shows the bar with a range of 5 × 100 = 500 and makes the window tall
    // enough to hold the bar.
    QVERIFY(form->height() >= form->ProgressBar1->geometry().bottom());
}

QTEST_MAIN(TestStatusForm)
#include "test_statusform.moc"
