/*
 * Declares the desktop implementation of IUIServices, which shows its dialogs and progress in real
 * windows. Only a forward declaration of the status form is needed, since it is held by pointer.
 */
#pragma once

#include "shell/ui.h"

#include <memory>

class TStatusForm;

// The desktop program's UI services: real windows.
class TDesktopUI : public IUIServices {
public:
    TDesktopUI();
    ~TDesktopUI() override;

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    int ownerMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) override;
    bool messageDialog(TMessageDialogRequest& request) override;
    bool loginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                     bool& remember) override;
    bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) override;

    void progressBegin(const TProgressRequest& request) override;
    void progressText(const QString& text) override;
    void progressRange(int max) override;
    void progressPosition(int position) override;
    void progressEnd() override;
    void processEvents() override;

private:
    // Set only between progressBegin and progressEnd; while it is null, the progress updates have
    // no effect.
    std::unique_ptr<TStatusForm> FStatusForm;
};

// Installs the desktop services as the current ones.
void InstallDesktopUI();
