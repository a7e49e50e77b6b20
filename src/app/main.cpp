#include "app/gui/desktopui.h"
#include "app/gui/mainform.h"
#include "app/maindm.h"
#include "app/mainscreens.h"
#include "outlook/mapisession.h"
#include "platform/gui/desktopshell.h"
#include "shell/gui/optionsdlg.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "usage/usage.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Ties the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("orpa-outlook-sync"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orpa-outlook-sync")));
    platform::installDesktopShell();

    // Settings and language come before any window: every caption is a text.
    // The services come first all the same, so that a refused language file
    // is reported in a message box rather than lost.
    InstallDesktopUI();
    LoadSettings();
    if (!InitLanguage()) {
        QMessageBox::critical(nullptr, QString::fromLatin1(kNoLanguageCaption),
                              QString::fromLatin1(kNoLanguageMessage));
        return 1;
    }

    int result = 0;
    {
        auto mainForm = std::make_unique<TMainForm>();
        TDM dm;
        // Created once, owned by the main window; every show reads the
        // settings afresh.
        auto* optionsDialog = new TOptionsDialog(mainForm.get());
        mainForm->setOptionsDialog(optionsDialog);
        mainForm->show();
        StartScreenshotsIfAsked(*mainForm, *optionsDialog);
        result = QApplication::exec();
        // The window copies its fields into the settings as it goes.
        mainForm.reset();
    }

    SaveSettings();
    // A report still on its way is not worth a longer wait for the user.
    FinishUsageReports();
    FinalizeMAPI();
    return result;
}
