#include "platform/gui/desktopshell.h"
#include "shell/language.h"
#include "shell/settings.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    platform::installDesktopShell();

    // Settings and language come before any window: every caption is a text.
    LoadSettings();
    if (!InitLanguage()) {
        QMessageBox::critical(nullptr, QString::fromLatin1(kNoLanguageCaption),
                              QString::fromLatin1(kNoLanguageMessage));
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ORPA-Outlook Sync"));
    window.show();
    const int result = app.exec();

    SaveSettings();
    return result;
}
