#pragma once

#include "shell/ui.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>
#include <memory>

class QIODevice;

// UI services of the headless program: every message goes to stderr, and a
// question is answered by the options the program was started with. Without
// such an answer the safe choice is taken (Cancel, or No), so a run without a
// user never agrees to something it was not told to.
class TConsoleUI : public IUIServices {
public:
    // How the conflict preview is answered: asked on the terminal, or settled
    // by the options (the newer side, as the preview proposes; always ORPA;
    // always Outlook; never written).
    enum class TConflictChoice { ccAsk, ccNewer, ccORPA, ccOutlook, ccSkip };

    // Writes to out, or to stderr when none is given.
    explicit TConsoleUI(QIODevice* out = nullptr);
    ~TConsoleUI() override;

    // Questions are answered Yes (or OK) instead of the safe choice.
    bool AssumeYes = false;
    // No progress lines (messages are still written).
    bool Quiet = false;
    // The login a login prompt is answered with; none given refuses the prompt.
    void setLogin(const QString& login, const QString& password);
    TConflictChoice Conflicts = TConflictChoice::ccAsk;
    // Where the preview's choices are read from, and whether it is a terminal
    // (only a terminal is asked). By default standard input.
    void setInput(QIODevice* in, bool terminal);

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    bool messageDialog(TMessageDialogRequest& request) override;
    bool loginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                     bool& remember) override;
    bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) override;

    void progressBegin(const TProgressRequest& request) override;
    void progressText(const QString& text) override;
    void progressRange(int max) override;
    void progressPosition(int position) override;
    void progressEnd() override;

private:
    void writeLine(const QString& line);
    // Lines of progress come at most once a second, so that a long run does
    // not flood the log.
    bool progressDue();

    std::unique_ptr<QIODevice> FOwnDevice;
    std::unique_ptr<QIODevice> FOwnInput;
    QIODevice* FInput = nullptr;
    bool FInputTerminal = false;
    QTextStream FOut;
    QString FLogin;
    QString FPassword;
    bool FHasLogin = false;
    QElapsedTimer FLastProgress;
    QString FTitle;
    int FMax = 0;
    int FLastPercent = -1;
};
