/*
 * Plays the user's part in tests. Answers queued by the queue calls are taken first in, first out
 * by each message box, message dialog, login or sync preview. Every such window is appended to
 * Shown with what it was asked and what it returned. Progress calls update the current request and
 * append a text line to ProgressLog. processEvents hands control to an optional hook, which is how
 * a test presses the progress cancel at a chosen moment.
 */
#include "scriptedui.h"

#include "model/orpaitem.h"
#include "sync/syncitems.h"

void TScriptedUI::queueAnswer(int result) {
    TAnswer answer;
    answer.Result = result;
    FAnswers.append(answer);
}

void TScriptedUI::queueDialogAnswer(bool ok, bool show) {
    TAnswer answer;
    // A declined dialog is queued as mrNo; messageDialog treats anything but mrOK or mrYes as
    // declined.
    answer.Result = ok ? mrOK : mrNo;
    answer.Show = show;
    FAnswers.append(answer);
}

void TScriptedUI::queueLogin(const QString& login, const QString& password, bool remember) {
    TAnswer answer;
    answer.Result = mrOK;
    answer.Login = login;
    answer.Password = password;
    answer.Remember = remember;
    FAnswers.append(answer);
}

void TScriptedUI::queuePreview(bool ok, const QList<int>& directions) {
    TAnswer answer;
    // A declined preview is queued as mrCancel, which ShowSyncPreview reports as a cancel while
    // still applying the queued directions.
    answer.Result = ok ? mrOK : mrCancel;
    answer.Directions = directions;
    FAnswers.append(answer);
}

void TScriptedUI::queueCancel() {
    queueAnswer(mrCancel);
}

bool TScriptedUI::takeAnswer(TAnswer& answer) {
    // An empty queue leaves each window to its declined or safe answer, so an unscripted window
    // never confirms anything.
    if (FAnswers.isEmpty()) return false;
    answer = FAnswers.takeFirst();
    return true;
}

int TScriptedUI::messageBox(const QString& text, const QString& caption, unsigned flags) {
    // Routed through ownerMessageBox with no owner, so both kinds of box are recorded and answered
    // the same way.
    return ownerMessageBox(nullptr, text, caption, flags);
}

int TScriptedUI::ownerMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                 unsigned flags) {
    TShown shown;
    shown.Kind = TKind::kMessageBox;
    shown.Owner = owner;
    shown.Text = text;
    shown.Caption = caption;
    shown.Flags = flags;
    TAnswer answer;
    // A queued "Cancel" on a Yes/No box means the safe No; anything else
    // foreign to the box is an error of the test and answered safely too.
    shown.Result = takeAnswer(answer) && IsAnswerOf(flags, answer.Result) ? answer.Result : SafeAnswer(flags);
    Shown.append(shown);
    return shown.Result;
}

bool TScriptedUI::messageDialog(TMessageDialogRequest& request) {
    TShown shown;
    shown.Kind = TKind::kMessageDialog;
    shown.Owner = request.Owner;
    shown.Text = request.Text;
    shown.Show = request.Show;
    shown.DontShowTextId = request.DontShowTextId;
    shown.YesTextId = request.YesTextId;
    shown.NoTextId = request.NoTextId;
    // Yes/No buttons need both text ids above zero; with either at zero or below the box reports
    // OK or Cancel.
    const bool yesNo = request.YesTextId > 0 && request.NoTextId > 0;
    TAnswer answer;
    bool ok = false;
    if (takeAnswer(answer)) {
        // Without a queued answer the dialog is declined and Show stays as the request had it.
        ok = answer.Result == mrOK || answer.Result == mrYes;
        // Without the box the user cannot change Show.
        if (request.DontShowTextId >= 0) request.Show = answer.Show;
    }
    // A confirmed Yes/No dialog records mrYes and a declined one mrNo; a confirmed plain dialog
    // records mrOK and a declined one mrCancel.
    shown.Result = ok ? (yesNo ? mrYes : mrOK) : (yesNo ? mrNo : mrCancel);
    Shown.append(shown);
    return ok;
}

bool TScriptedUI::loginDialog(const QString& caption, const QString& prompt, QString& login,
                              QString& password, bool& remember) {
    TShown shown;
    shown.Kind = TKind::kLogin;
    shown.Caption = caption;
    shown.Text = prompt;
    TAnswer answer;
    // The real dialog cannot be confirmed with an empty login or password.
    const bool ok =
        takeAnswer(answer) && answer.Result == mrOK && !answer.Login.isEmpty() && !answer.Password.isEmpty();
    if (ok) {
        login = answer.Login;
        password = answer.Password;
        remember = answer.Remember;
    }
    shown.Result = ok ? mrOK : mrCancel;
    Shown.append(shown);
    return ok;
}

bool TScriptedUI::ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
    TShown shown;
    shown.Kind = TKind::kSyncPreview;
    shown.Caption = captions;
    shown.Text = text;
    // The window opens with the newer side winning; so does the script.
    SetDefaultDirections(items);
    for (int i = 0; i < items.Count(); ++i) {
        const TSyncItems& item = *items.Items(i);
        // A row is the ORPA item's short text, a bar, then the Outlook title; with no ORPA item it
        // starts with the bar, as in "|Title".
        shown.Rows << (item.Item1 ? item.Item1->ShortText() : QString()) + u'|' + item.Title2;
        shown.Directions << item.Direction;
    }
    TAnswer answer;
    const bool answered = takeAnswer(answer);
    if (answered) {
        // Directions are applied by position; extra entries beyond the item count are ignored, and
        // values outside sdORPAToOutlook to sdNone leave that row at its default.
        for (int i = 0; i < answer.Directions.size() && i < items.Count(); ++i) {
            const int direction = answer.Directions.at(i);
            if (direction >= sdORPAToOutlook && direction <= sdNone) items.Items(i)->Direction = direction;
        }
    }
    const bool ok = answered && answer.Result == mrOK;
    shown.Result = ok ? mrOK : mrCancel;
    Shown.append(shown);
    return ok;
}

void TScriptedUI::progressBegin(const TProgressRequest& request) {
    CurrentProgress = request;
    ProgressShown = true;
    // The maximum is a hundred per step: three steps give 300; a count of zero or less gives 0.
    ProgressMax = request.ProgressCount > 0 ? request.ProgressCount * 100 : 0;
    ProgressPosition = 0;
    // Logged as "begin Title|Text|count|cancel", with cancel written as 1 or 0.
    ProgressLog << QStringLiteral("begin %1|%2|%3|%4")
                       .arg(request.Title, request.Text)
                       .arg(request.ProgressCount)
                       .arg(request.ShowCancel ? 1 : 0);
}

void TScriptedUI::progressText(const QString& text) {
    CurrentProgress.Text = text;
    ProgressLog << QStringLiteral("text ") + text;
}

void TScriptedUI::progressRange(int max) {
    ProgressMax = max;
    // A new range starts the position over at 0.
    ProgressPosition = 0;
    ProgressLog << QStringLiteral("range %1").arg(max);
}

void TScriptedUI::progressPosition(int position) {
    ProgressPosition = position;
    ProgressLog << QStringLiteral("position %1").arg(position);
}

void TScriptedUI::progressEnd() {
    ProgressShown = false;
    // The request is cleared, so a later pressProgressCancel finds no cancel handler and returns
    // false.
    CurrentProgress = TProgressRequest();
    ProgressLog << QStringLiteral("end");
}

void TScriptedUI::processEvents() {
    if (OnProcessEvents) OnProcessEvents();
}

bool TScriptedUI::pressProgressCancel() {
    // False when no progress is shown, it offers no cancel, or it has no handler; only then is
    // OnCancel called.
    if (!ProgressShown || !CurrentProgress.ShowCancel || !CurrentProgress.OnCancel) return false;
    CurrentProgress.OnCancel();
    return true;
}

QStringList TScriptedUIScope::shownTexts() const {
    QStringList texts;
    // Collects the text of every recorded window in the order shown, including login prompts and
    // preview texts.
    for (const auto& shown : ui->Shown)
        texts << shown.Text;
    return texts;
}
