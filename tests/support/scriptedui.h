#pragma once

#include "shell/ui.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// UI services for tests: every message, dialog and login shown is recorded
// with its texts and flags, and answered from a queue. An empty queue gives
// the safe answer (Cancel, No, or false), so an unexpected question never
// confirms anything.
class TScriptedUI : public IUIServices {
public:
    enum class TKind { kMessageBox, kMessageDialog, kLogin, kSyncPreview };

    struct TShown {
        TKind Kind = TKind::kMessageBox;
        QWidget* Owner = nullptr;
        QString Text;    // message text, dialog text, login prompt
        QString Caption; // message box or login caption
        unsigned Flags = 0;
        bool Show = true; // message dialog: the Show value handed in
        int DontShowTextId = -1;
        int YesTextId = 0;
        int NoTextId = 0;
        int Result = mrNone; // what was answered
        // Conflict preview: the captions are in Caption, the explanation in
        // Text; one "ORPA short text|Outlook title" per record, and the
        // directions the records had when the preview opened (the defaults).
        QStringList Rows;
        QList<int> Directions;
    };

    struct TAnswer {
        int Result = mrNone;
        bool Show = true; // message dialog: the Show value handed back
        QString Login;    // login dialog
        QString Password;
        bool Remember = false;
        QList<int> Directions; // conflict preview: the choices set, by record
    };

    // Queues the button pressed for the next question (message box, message dialog).
    void queueAnswer(int result);
    // The next message dialog closes with OK/Yes (ok) or Cancel/No, handing back show.
    void queueDialogAnswer(bool ok, bool show);
    // The next login dialog is confirmed with these values.
    void queueLogin(const QString& login, const QString& password, bool remember);
    // The next conflict preview closes with OK (ok) or Cancel after setting
    // the given directions on the first records (the rest keep their defaults).
    void queuePreview(bool ok, const QList<int>& directions = {});
    // The next question (of any kind) is refused.
    void queueCancel();
    bool hasPendingAnswers() const { return !FAnswers.isEmpty(); }

    // Everything shown so far, in order.
    QList<TShown> Shown;
    // The progress presenter's calls, one line each ("begin <title>|<text>|<count>|<cancel>",
    // "text <text>", "range <max>", "position <pos>", "end").
    QStringList ProgressLog;
    bool ProgressShown = false;
    TProgressRequest CurrentProgress;
    int ProgressMax = 0;
    int ProgressPosition = 0;
    // Presses Cancel on the shown progress; false when none is shown or it has no Cancel.
    bool pressProgressCancel();
    // Called from processEvents, so a test can act while a main-thread operation runs.
    std::function<void()> OnProcessEvents;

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
    bool takeAnswer(TAnswer& answer);
    QList<TAnswer> FAnswers;
};

// Installs a TScriptedUI for the life of the object and puts the previous
// services back afterwards.
class TScriptedUIScope {
public:
    TScriptedUIScope() : ui(std::make_shared<TScriptedUI>()), FPrevious(SetUI(ui)) {}
    ~TScriptedUIScope() { SetUI(FPrevious); }
    TScriptedUIScope(const TScriptedUIScope&) = delete;
    TScriptedUIScope& operator=(const TScriptedUIScope&) = delete;

    // The texts of everything shown so far, in order.
    QStringList shownTexts() const;

    const std::shared_ptr<TScriptedUI> ui;

private:
    std::shared_ptr<IUIServices> FPrevious;
};
