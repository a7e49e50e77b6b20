#pragma once

#include "shell/ui.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of a long operation on the main thread. It is not
// modal in the usual sense: the operation keeps running on the main thread
// and lets events through now and then, while every other window of the
// application stays disabled until the window goes away.
class TStatusForm : public QDialog {
    Q_OBJECT
public:
    // Remembers the active window, disables all others and shows the form.
    explicit TStatusForm(const TProgressRequest& request);
    ~TStatusForm() override;

    // The one window of the main thread's status, or null.
    static TStatusForm* Current();

    void setText(const QString& text);
    void setRange(int max);
    void setPosition(int position);
    // Hides and re-activates the window that was active before.
    void finish();

    bool isEndless() const { return FEndless; }

    QLabel* StatusLab;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void FormShow();
    void FormHide();
    void CancelBtnClick();
    void layoutControls();

    TProgressRequest FRequest;
    bool FEndless = false;
    QPointer<QWidget> FActiveWindow;
    QList<QPointer<QWidget>> FDisabled;
};
