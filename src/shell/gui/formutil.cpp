/*
 * Finds the main window and moves already-sized windows to the centre of another window or of the
 * screen. It uses frame geometry, so the title bar counts.
 */
#include "shell/gui/formutil.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

QWidget* MainForm() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (qobject_cast<QMainWindow*>(window)) return window;
    return nullptr;
}

void CenterOn(QWidget* form, const QWidget* over) {
    if (!over) {
        CenterOnScreen(form);
        return;
    }
    const QRect area = over->window()->frameGeometry();
    const QSize size = form->frameGeometry().size();
    // For example, an owner centred at x 500 and a form 201 wide give x 500 - 100 + 1 = 401.
    form->move(area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1);
}

void CenterOnScreen(QWidget* form) {
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    // The form's own screen wins; if it has none and there is no primary screen either, the form
    // stays where it is.
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = form->frameGeometry().size();
    form->move(area.center().x() - size.width() / 2 + 1, area.center().y() - size.height() / 2 + 1);
}
