#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Message boxes with the platform's flags and results (see shell/ui.h).

// A message box owned by the application.
int MessageBoxApp(const QString& text, const QString& caption, unsigned flags);
// A message box centred over owner's window; without an owner, MessageBoxApp.
int MessageBoxCentered(QWidget* owner, const QString& text, const QString& caption, unsigned flags);

// Builds the box for the flags (buttons, icon, default and escape buttons);
// exposed so that the pieces can be checked without showing anything.
void SetupMessageBox(QMessageBox& box, const QString& text, const QString& caption, unsigned flags);
// The result for the button that closed the box.
int MessageBoxResult(const QMessageBox& box, unsigned flags);
