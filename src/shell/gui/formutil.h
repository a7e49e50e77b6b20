#pragma once

class QWidget;

// Window placement shared by the dialogs.

// The program's main window: the first top-level main window, or null.
QWidget* MainForm();
// Moves form (a window, already sized) so that it is centred over over's
// window; without one, centred on the screen.
void CenterOn(QWidget* form, const QWidget* over);
void CenterOnScreen(QWidget* form);
