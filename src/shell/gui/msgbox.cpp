/*
 * Maps the platform's message-box flags onto a QMessageBox, and maps the clicked button back onto
 * the platform's result codes. buttonsOf is the one table from the button bits to standard buttons
 * and results. SetupMessageBox and MessageBoxResult both read that table, so the buttons they set
 * and the results they return stay consistent. run builds, shows and evaluates a box, centring it
 * over an owner through an event filter.
 */
#include "shell/gui/msgbox.h"

#include "shell/gui/formutil.h"
#include "shell/settings.h"
#include "shell/ui.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>

namespace {

struct TButton {
    QMessageBox::StandardButton Button;
    int Result;
};

// Unknown button bits fall back to a single OK button.
QList<TButton> buttonsOf(unsigned flags) {
    switch (flags & mbButtonsMask) {
    case mbOKCancel:
        return {{QMessageBox::Ok, mrOK}, {QMessageBox::Cancel, mrCancel}};
    case mbYesNoCancel:
        return {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::Cancel, mrCancel}};
    case mbYesNo:
        return {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}};
    default:
        return {{QMessageBox::Ok, mrOK}};
    }
}

// Centres the box over its owner once it has its final size, just before it
// appears, so that it never shows up somewhere else first.
class TCenterOnShow : public QObject {
public:
    // The filter is a child of the box, so it is deleted with the box. QPointer clears FOwner if
    // the owner goes away first, and the filter then does nothing.
    TCenterOnShow(QWidget* box, QWidget* owner) : QObject(box), FOwner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && FOwner) {
            auto* box = static_cast<QWidget*>(watched);
            CenterOn(box, FOwner);
        }
        // Returning false lets the show event go on to the box as usual.
        return false;
    }

private:
    QPointer<QWidget> FOwner;
};

int run(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    // The box is parented to the owner's top-level window, not to the owner widget itself.
    QMessageBox box(owner ? owner->window() : nullptr);
    SetupMessageBox(box, text, caption, flags);
    if (owner) box.installEventFilter(new TCenterOnShow(&box, owner));
    box.exec();
    return MessageBoxResult(box, flags);
}

} // namespace

void SetupMessageBox(QMessageBox& box, const QString& text, const QString& caption, unsigned flags) {
    // An empty caption becomes the program name.
    box.setWindowTitle(caption.isEmpty() ? QString::fromLatin1(kProgramName) : caption);
    box.setText(text);
    switch (flags & mbIconMask) {
    case mbIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case mbIconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    const QList<TButton> buttons = buttonsOf(flags);
    QMessageBox::StandardButtons set;
    for (const TButton& b : buttons)
        set |= b.Button;
    box.setStandardButtons(set);
    const int defIndex = int((flags & mbDefButtonMask) >> 8);
    // The shifted default bits index the button list. An index past its end, for example 2 on a
    // Yes/No box, falls back to the first button.
    box.setDefaultButton(buttons.value(defIndex, buttons.first()).Button);
    // Escape and the title bar's close give the safe answer; a Yes/No box
    // has no such answer but No.
    const int safe = SafeAnswer(flags);
    for (const TButton& b : buttons)
        if (b.Result == safe) box.setEscapeButton(b.Button);
}

int MessageBoxResult(const QMessageBox& box, unsigned flags) {
    const QAbstractButton* clicked = box.clickedButton();
    // Without a clicked button, or with one not found in the table, the result is the safe answer.
    if (clicked) {
        const QMessageBox::StandardButton pressed = box.standardButton(const_cast<QAbstractButton*>(clicked));
        for (const TButton& b : buttonsOf(flags))
            if (b.Button == pressed) return b.Result;
    }
    return SafeAnswer(flags);
}

int MessageBoxApp(const QString& text, const QString& caption, unsigned flags) {
    return run(nullptr, text, caption, flags);
}

int MessageBoxCentered(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    return run(owner, text, caption, flags);
}
