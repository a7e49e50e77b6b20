/*
 * Shows a progress window for a long operation on the main thread and keeps the rest of the
 * application disabled while it is up. The constructor disables every visible, enabled top-level
 * window, builds the controls, picks an endless or measured bar from the request, sizes the form
 * and shows it at once; setText, setRange and setPosition then update it while the work runs.
 * Hiding or destroying the form re-enables exactly the windows it disabled. Cancel, Escape and the
 * close box only forward to the request's OnCancel and never close the form themselves.
 */
#include "shell/gui/statusfrm.h"

#include "shell/gui/formutil.h"
#include "shell/gui/translate.h"
#include "shell/status.h"
#include "shell/textids.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {
// The most recently constructed form; its destructor clears this only if no newer form has
// replaced it.
TStatusForm* gCurrent = nullptr;
constexpr int kClientWidth = 257;
constexpr int kClientHeight = 100;
constexpr int kTextOnlyHeight = 76; // without the bar's room
} // namespace

TStatusForm* TStatusForm::Current() {
    return gCurrent;
}

TStatusForm::TStatusForm(const TProgressRequest& request) : QDialog(nullptr), FRequest(request) {
    setObjectName(QStringLiteral("StatusForm"));
    // The owner deletes the form, and closing is ignored anyway, so the form never deletes itself.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // 1. Everything else waits while the operation runs.
    FActiveWindow = QApplication::activeWindow();
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Only windows that are visible and enabled now are disabled and recorded, so a window
        // disabled for another reason stays disabled after FormHide.
        if (window != this && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            FDisabled << window;
        }
    }

    // 2. Controls and texts.
    StatusLab = new QLabel(this);
    StatusLab->setObjectName(QStringLiteral("StatusLab"));
    StatusLab->setGeometry(12, 8, 233, 33);
    StatusLab->setWordWrap(true);
    StatusLab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 45, 225, 16);
    ProgressBar1->setTextVisible(false);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    SetTag(CancelBtn, -txCancel);
    connect(CancelBtn, &QPushButton::clicked, this, &TStatusForm::CancelBtnClick);
    TranslateForm(this);

    setWindowTitle(request.Title.isEmpty() ? QApplication::applicationDisplayName() : request.Title);
    StatusLab->setText(request.Text);

    // 3. The bar: endless while the text says the work has no measure.
    FEndless = IsEndlessStatusText(request.Text);
    if (FEndless) {
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setVisible(true);
    } else {
        // Each announced step is worth 100 units of the bar: a ProgressCount of 3 gives a range of
        // 0 to 300. Without a positive count the bar stays hidden until setRange announces steps.
        ProgressBar1->setRange(0, request.ProgressCount > 0 ? request.ProgressCount * 100 : 0);
        ProgressBar1->setVisible(request.ProgressCount > 0);
        ProgressBar1->setValue(0);
    }

    // 5. Without Cancel the user cannot stop the work, not even by closing.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    // The close box is offered only together with Cancel; closeEvent ignores the close either way.
    if (request.ShowCancel) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    CancelBtn->setVisible(request.ShowCancel);
    layoutControls();

    // 6. Over the window that was active, in front.
    CenterOn(this, FActiveWindow ? FActiveWindow.data() : MainForm());
    gCurrent = this;
    show();
    // The form is shown and painted before the constructor returns, because the caller's work then
    // blocks the event loop.
    QCoreApplication::processEvents();
}

TStatusForm::~TStatusForm() {
    // Re-enables the windows in case the form is destroyed while still shown.
    if (gCurrent == this) gCurrent = nullptr;
    FormHide();
}

void TStatusForm::layoutControls() {
    int height = kClientHeight;
    // The shorter height is used only for a measured bar with a negative ProgressCount that is
    // still hidden; a count of 0 keeps the full height.
    if (!FEndless && FRequest.ProgressCount < 0 && !ProgressBar1->isVisibleTo(this)) height = kTextOnlyHeight;
    if (ProgressBar1->isVisibleTo(this)) {
        // 4. The bar follows the text: a short text leaves no gap.
        const QRect used = StatusLab->fontMetrics().boundingRect(QRect(0, 0, StatusLab->width(), 10000),
                                                                 Qt::TextWordWrap, StatusLab->text() + u' ');
        // The bar sits 8 pixels below the text as wrapped at the label's width; the form then
        // grows to fit it, plus 33 pixels when Cancel is shown, and never shrinks below
        // kClientHeight.
        ProgressBar1->move(ProgressBar1->x(), StatusLab->y() + used.height() + 8);
        height = std::max(height, ProgressBar1->y() + ProgressBar1->height() + 8 +
                                      (CancelBtn->isVisibleTo(this) ? 33 : 0));
    }
    setFixedSize(kClientWidth, height);
    // Cancel is 75 pixels wide and centred, with its top 33 pixels above the bottom edge.
    CancelBtn->setGeometry((kClientWidth - 75) / 2, height - 33, 75, 25);
}

void TStatusForm::setText(const QString& text) {
    StatusLab->setText(text);
    // Paints at once, because the busy main thread may not reach the event loop before the next
    // update.
    StatusLab->repaint();
}

void TStatusForm::setRange(int max) {
    // An endless bar ignores ranges and positions.
    if (FEndless) return;
    ProgressBar1->setRange(0, std::max(max, 0));
    ProgressBar1->setValue(0);
    // Steps announced later bring the bar in.
    if (max > 0 && !ProgressBar1->isVisibleTo(this)) {
        ProgressBar1->setVisible(true);
        // Lays out again so the newly shown bar gets its place below the text.
        layoutControls();
    }
}

void TStatusForm::setPosition(int position) {
    if (FEndless) return;
    // Positions out of range are clamped, so a position past the end shows a full bar.
    ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

void TStatusForm::finish() {
    // Hiding first lets hideEvent re-enable the disabled windows before the previously active one
    // is activated.
    hide();
    if (FActiveWindow) FActiveWindow->activateWindow();
}

void TStatusForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TStatusForm::FormShow() {
    raise();
    activateWindow();
}

void TStatusForm::hideEvent(QHideEvent* event) {
    FormHide();
    QDialog::hideEvent(event);
}

void TStatusForm::FormHide() {
    // Windows destroyed while disabled show up as null QPointers and are skipped; clearing the
    // list makes a second call, as from the destructor after a hide, do nothing.
    for (const QPointer<QWidget>& window : std::as_const(FDisabled))
        if (window) window->setEnabled(true);
    FDisabled.clear();
}

void TStatusForm::CancelBtnClick() {
    if (FRequest.OnCancel) FRequest.OnCancel();
}

void TStatusForm::closeEvent(QCloseEvent* event) {
    // The window lives as long as the operation; closing it only asks the
    // operation to stop, and only when stopping is offered.
    event->ignore();
    if (FRequest.ShowCancel) CancelBtnClick();
}

void TStatusForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape is consumed even without Cancel, so QDialog never turns it into reject.
        if (FRequest.ShowCancel) CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TStatusForm::reject() {
    // QDialog's own reject would close the form; here it only asks the operation to stop, and only
    // when Cancel is offered.
    if (FRequest.ShowCancel) CancelBtnClick();
}
