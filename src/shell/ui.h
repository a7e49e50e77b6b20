#pragma once

#include <QString>
#include <functional>
#include <memory>

// The only road from the engine to the user. Everything outside the window
// code asks through the current UI services: the desktop program answers with
// windows, the headless program with the console and its options, tests with
// scripted answers. Message boxes are shown only on the main thread; worker
// code raises exceptions instead.

class QWidget;        // an owner window; only the desktop services look inside
class TSyncItemsList; // the run's conflict list, owned by the synchronization engine

// Message box flags, with the values of the platform's message box so that
// callers combine them the usual way: one button set | one icon | one default.
enum TMessageBoxFlags : unsigned {
    mbOK = 0x0000,
    mbOKCancel = 0x0001,
    mbYesNoCancel = 0x0003,
    mbYesNo = 0x0004,
    mbButtonsMask = 0x000F,

    mbIconError = 0x0010,
    mbIconQuestion = 0x0020,
    mbIconWarning = 0x0030,
    mbIconInformation = 0x0040,
    mbIconMask = 0x00F0,

    mbDefButton1 = 0x0000,
    mbDefButton2 = 0x0100,
    mbDefButton3 = 0x0200,
    mbDefButtonMask = 0x0F00,
};

// The button that closed a message box or dialog (the platform's values).
enum TModalResult : int {
    mrNone = 0,
    mrOK = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

// The answer nobody can regret: Cancel when there is one, otherwise No,
// otherwise OK (a box with OK alone only informs).
int SafeAnswer(unsigned flags);
// Whether result is one of the buttons of the flags' button set.
bool IsAnswerOf(unsigned flags, int result);

// The tagged-text message dialog and its in-out value.
struct TMessageDialogRequest {
    QWidget* Owner = nullptr; // null: owned by the application
    QString Text;             // tagged text
    bool Show = true;         // in: the don't-show box starts unchecked; out: not the box's state
    int DontShowTextId = -1;  // below 0: no box; 0: the box with its own text; above: that text
    int YesTextId = 0;        // both above 0: Yes/No buttons with these texts, else OK alone
    int NoTextId = 0;
    std::function<void(const QString&)> OnURLClick; // none: links open with the shell
};

// What the progress window shows; the status service fills it on the main thread.
struct TProgressRequest {
    QString Title; // empty: the application title
    QString Text;
    int ProgressCount = -1; // above 0: a bar of ProgressCount x 100; below 0: text only
    bool ShowCancel = false;
    std::function<void()> OnCancel; // the presenter calls it when the user asks to stop
};

class IUIServices {
public:
    virtual ~IUIServices() = default;

    // A message box owned by the application; returns the button pressed.
    virtual int messageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    // A message box centred over owner; without an owner the same as messageBox.
    virtual int ownerMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
        return messageBox(text, caption, flags);
    }
    // The tagged-text message dialog; true when it closed with OK or Yes.
    virtual bool messageDialog(TMessageDialogRequest& request) = 0;
    // The login dialog; on confirmation the three values are replaced.
    virtual bool loginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                             bool& remember) = 0;
    // The conflict preview: shows the conflicts with the column captions (one
    // per line) and the explanatory text, lets the user set each record's
    // Direction, and returns true when the choices were confirmed. Not
    // confirmed means that no conflict is written, whatever the directions say.
    virtual bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
        return false;
    }

    // The progress presenter of the main thread's status. progressBegin is
    // called only while no progress is shown; the others only between it and
    // progressEnd.
    virtual void progressBegin(const TProgressRequest& request) {}
    virtual void progressText(const QString& text) {}
    // The bar at 0 with maximum max (the steps x 100).
    virtual void progressRange(int max) {}
    virtual void progressPosition(int position) {}
    virtual void progressEnd() {}
    // Lets the application handle pending events (repaint, a click on Cancel).
    virtual void processEvents() {}
};

// The current services; a silent stand-in (safe answers, messages to the log)
// until a program installs its own.
IUIServices& UI();
// Installs services and returns the previous ones; null restores the stand-in.
std::shared_ptr<IUIServices> SetUI(std::shared_ptr<IUIServices> services);

// Whether the caller runs on the application's main thread.
bool IsMainThread();

// The helpers every caller uses. Off the main thread they show nothing and
// return the safe answer.
int ShowMessageBox(const QString& text, const QString& caption, unsigned flags);
int ShowMessageBoxCentered(QWidget* owner, const QString& text, const QString& caption, unsigned flags);
bool ShowMessageDialog(QWidget* owner, const QString& text, bool& show, int dontShowTextId, int yesTextId,
                       int noTextId, std::function<void(const QString&)> onURLClick = {});
// The short form: OK alone, no check box, owned by the application.
bool ShowMessageDialog(const QString& text);
bool ShowLoginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                     bool& remember);
// The conflict preview of the current services (main thread only; elsewhere
// nothing is confirmed).
bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text);
