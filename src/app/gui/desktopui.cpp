/*
 * Provides the desktop program's UI services with real Qt windows. Each dialog call forwards to
 * the matching form's own Execute or box function and returns its answer. The progress calls drive
 * at most one status window: progressBegin creates it, progressText, progressRange and
 * progressPosition update it, and progressEnd finishes and destroys it. InstallDesktopUI makes a
 * shared instance the current services.
 */
#include "app/gui/desktopui.h"

#include "shell/gui/logindlg.h"
#include "shell/gui/msgbox.h"
#include "shell/gui/msgdlg.h"
#include "shell/gui/statusfrm.h"
#include "sync/gui/synchrform.h"

#include <QCoreApplication>

TDesktopUI::TDesktopUI() = default;
TDesktopUI::~TDesktopUI() = default;

int TDesktopUI::messageBox(const QString& text, const QString& caption, unsigned flags) {
    return MessageBoxApp(text, caption, flags);
}

int TDesktopUI::ownerMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    return MessageBoxCentered(owner, text, caption, flags);
}

bool TDesktopUI::messageDialog(TMessageDialogRequest& request) {
    return TMessageDialog::Execute(request);
}

bool TDesktopUI::loginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                             bool& remember) {
    return TLoginDialog::Execute(caption, prompt, login, password, remember);
}

bool TDesktopUI::ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
    return TSynchrForm::ShowSyncPreview(items, captions, text);
}

void TDesktopUI::progressBegin(const TProgressRequest& request) {
    // A second begin while a window is open is ignored, so nested progress shares the first window
    // and its request.
    if (FStatusForm) return;
    FStatusForm = std::make_unique<TStatusForm>(request);
}

void TDesktopUI::progressText(const QString& text) {
    // Without an open window, the progress updates do nothing.
    if (FStatusForm) FStatusForm->setText(text);
}

void TDesktopUI::progressRange(int max) {
    if (FStatusForm) FStatusForm->setRange(max);
}

void TDesktopUI::progressPosition(int position) {
    if (FStatusForm) FStatusForm->setPosition(position);
}

void TDesktopUI::progressEnd() {
    if (!FStatusForm) return;
    // The form is told to finish before it is destroyed, and is then released so that the next
    // begin opens a fresh window.
    FStatusForm->finish();
    FStatusForm.reset();
}

void TDesktopUI::processEvents() {
    // Lets pending window events run from inside a long operation that does not return to the
    // event loop.
    QCoreApplication::processEvents();
}

void InstallDesktopUI() {
    SetUI(std::make_shared<TDesktopUI>());
}
