#pragma once

#include "shell/ui.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class TTagText;
class QPushButton;

// A window owned by its owner's window that can be shown "parent-modally":
// only the owner waits for it, other windows of the program stay usable.
class TParentModalForm : public QDialog {
    Q_OBJECT
public:
    explicit TParentModalForm(QWidget* owner = nullptr);
    // Without an owner the window is modal for the whole application.
    // Returns the modal result.
    int ShowParentModal();
};

// The message dialog: a tagged text with links, optionally a "don't show
// this again" box, and OK or Yes/No.
class TMessageDialog : public TParentModalForm {
    Q_OBJECT
public:
    explicit TMessageDialog(QWidget* owner = nullptr);

    // Sets the dialog up from the request: text and its height, the box,
    // the buttons, the link handler.
    void Prepare(const TMessageDialogRequest& request);
    // Shows it; true when it closed with OK or Yes. request.Show becomes
    // the opposite of the box's state.
    static bool Execute(TMessageDialogRequest& request);

    TTagText* TagText1;
    QCheckBox* DontShowCB;
    QPushButton* OKBtn;
    QPushButton* YesBtn;
    QPushButton* NoBtn;
    std::function<void(const QString&)> FOnURLClick;

private:
    void FormCreate();
    void TagText1URLClick(const QString& url);
    void placeButtons();
};
