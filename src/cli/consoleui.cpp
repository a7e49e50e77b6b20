/*
 * Turns every message, question and progress report of the headless program into a line on one
 * text stream, stderr unless another device is given, and answers each question from the object's
 * own settings instead of asking a user. writeLine is the single output path, and it flushes after
 * each line. The conflict preview is settled by Conflicts. Only ccAsk reads choices, from a device
 * set by setInput or from stdin opened on first need. progressText and progressPosition share one
 * timer through progressDue, so between them they write at most one progress line a second.
 */
#include "cli/consoleui.h"

#include "sync/consolepreview.h"
#include "sync/syncitems.h"
#include "tagged_text/taggedtext.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
// The Windows runtime names these functions with a leading underscore, so the stdin terminal check
// below compiles unchanged on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Only the icon bits of the flags count. An icon not listed here, or none, gives an empty word,
// and messageBox then shows the caption alone.
QString iconWord(unsigned flags) {
    switch (flags & mbIconMask) {
    case mbIconError:
        return QStringLiteral("error");
    case mbIconWarning:
        return QStringLiteral("warning");
    case mbIconQuestion:
        return QStringLiteral("question");
    case mbIconInformation:
        return QStringLiteral("information");
    default:
        return QString();
    }
}

// A result without a word, such as a custom button, is written as its number, so the log still
// shows what was returned.
QString answerWord(int result) {
    switch (result) {
    case mrOK:
        return QStringLiteral("OK");
    case mrCancel:
        return QStringLiteral("Cancel");
    case mrYes:
        return QStringLiteral("Yes");
    case mrNo:
        return QStringLiteral("No");
    default:
        return QString::number(result);
    }
}

// One message on one line per text line, carriage returns of language texts included.
QString oneText(QString text) {
    // "\r\n" must be replaced before lone "\r", or "a\r\nb" would become "a\n\nb" with an empty
    // line in between.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

// When no device is given, stderr is wrapped in an unbuffered QFile owned by FOwnDevice. If that
// open fails, out ends up null, FOut gets no device, and writeLine drops every line.
TConsoleUI::TConsoleUI(QIODevice* out) {
    if (!out) {
        auto file = std::make_unique<QFile>();
        if (file->open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) FOwnDevice = std::move(file);
        out = FOwnDevice.get();
    }
    if (out) FOut.setDevice(out);
}

TConsoleUI::~TConsoleUI() {
    // Writes out anything the stream still holds before it and an owned device go away.
    FOut.flush();
}

void TConsoleUI::setLogin(const QString& login, const QString& password) {
    FLogin = login;
    FPassword = password;
    // A login is only offered when both parts are non-empty. One of them alone leaves loginDialog
    // refusing, as if none were given.
    FHasLogin = !login.isEmpty() && !password.isEmpty();
}

void TConsoleUI::writeLine(const QString& line) {
    if (!FOut.device()) return;
    FOut << line << '\n';
    // Flushed per line, so each message reaches the device at once and does not sit in the
    // stream's buffer while other output is written.
    FOut.flush();
}

int TConsoleUI::messageBox(const QString& text, const QString& caption, unsigned flags) {
    const QString icon = iconWord(flags);
    QString head = caption;
    // Example: caption "Sync" with a warning icon gives "Sync (warning)". No caption gives
    // "warning", and no icon keeps "Sync".
    if (!icon.isEmpty()) head = head.isEmpty() ? icon : head + QStringLiteral(" (") + icon + u')';
    writeLine((head.isEmpty() ? QString() : head + QStringLiteral(": ")) + oneText(text));
    // An OK-only box offers no choice, so it returns mrOK at once and writes no answer line.
    if ((flags & mbButtonsMask) == mbOK) return mrOK;
    // With AssumeYes, an OK/Cancel box gets OK and every other button set gets Yes. Without it,
    // SafeAnswer picks from the flags.
    const int answer = AssumeYes ? ((flags & mbButtonsMask) == mbOKCancel ? mrOK : mrYes) : SafeAnswer(flags);
    writeLine(QStringLiteral("  -> ") + answerWord(answer) +
              (AssumeYes ? QStringLiteral(" (assumed)") : QStringLiteral(" (no answer given)")));
    return answer;
}

bool TConsoleUI::messageDialog(TMessageDialogRequest& request) {
    writeLine(oneText(TagsToText(request.Text)));
    // Only a request naming both a Yes and a No text is a question. Anything else just shows its
    // text.
    const bool yesNo = request.YesTextId > 0 && request.NoTextId > 0;
    if (!yesNo) return true; // OK alone only informs
    writeLine(QStringLiteral("  -> ") +
              (AssumeYes ? QStringLiteral("Yes (assumed)") : QStringLiteral("No (no answer given)")));
    return AssumeYes;
}

bool TConsoleUI::loginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                             bool& remember) {
    if (!FHasLogin) {
        writeLine(caption + QStringLiteral(": ") + oneText(prompt) + QStringLiteral(" -> no login given"));
        return false;
    }
    login = FLogin;
    password = FPassword;
    // The login given on the command line is never offered for saving.
    remember = false;
    return true;
}

void TConsoleUI::setInput(QIODevice* in, bool terminal) {
    // Drops a stdin file opened earlier by ShowSyncPreview. The terminal flag only holds when a
    // device is given.
    FOwnInput.reset();
    FInput = in;
    FInputTerminal = in && terminal;
}

bool TConsoleUI::ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
    auto setAll = [&](int direction) {
        for (int i = 0; i < items.Count(); ++i)
            items.Items(i)->Direction = direction;
    };
    // Every choice but ccAsk settles all items without reading any input. ccSkip marks each item
    // sdNone and returns false, while the others return true.
    switch (Conflicts) {
    case TConflictChoice::ccNewer:
        SetDefaultDirections(items);
        return true;
    case TConflictChoice::ccORPA:
        setAll(sdORPAToOutlook);
        return true;
    case TConflictChoice::ccOutlook:
        setAll(sdOutlookToORPA);
        return true;
    case TConflictChoice::ccSkip:
        setAll(sdNone);
        return false;
    case TConflictChoice::ccAsk:
        break;
    }
    // Standard input is opened once and kept in FOwnInput for later previews. If opening fails,
    // FInput stays null and the preview is handed a stream without a device.
    if (!FInput) {
        auto file = std::make_unique<QFile>();
        if (file->open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            FInput = file.get();
            FOwnInput = std::move(file);
            FInputTerminal = isatty(fileno(stdin)) != 0;
        }
    }
    QTextStream in(FInput);
    QString unused;
    QTextStream nowhere(&unused);
    // Without an output device, the preview's text goes into a string that is thrown away.
    QTextStream& out = FOut.device() ? FOut : nowhere;
    // Choices are read only when the input exists and is a terminal.
    return ConsolePreview(items, captions, text, in, out, FInput && FInputTerminal);
}

bool TConsoleUI::progressDue() {
    // The first call, before the timer was ever started, is always due. After that, a call is due
    // only when a second has passed since the last due one.
    if (FLastProgress.isValid() && FLastProgress.elapsed() < 1000) return false;
    FLastProgress.restart();
    return true;
}

void TConsoleUI::progressBegin(const TProgressRequest& request) {
    FTitle = request.Title;
    // The count is scaled by 100, so 5 steps give a range of 500. A count of zero or less leaves
    // no range, and positions then write nothing.
    FMax = request.ProgressCount > 0 ? request.ProgressCount * 100 : 0;
    FLastPercent = -1;
    // A quiet run still records the title and range, but writes no line and does not start the
    // timer.
    if (Quiet) return;
    // Restarting here makes the first progress line wait a second after the title line.
    FLastProgress.restart();
    QString line = request.Title;
    if (!request.Text.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(": ")) + oneText(request.Text);
    if (!line.isEmpty()) writeLine(line);
}

void TConsoleUI::progressText(const QString& text) {
    if (Quiet || text.isEmpty() || !progressDue()) return;
    writeLine(QStringLiteral("  ") + oneText(text));
}

void TConsoleUI::progressRange(int max) {
    FMax = max;
    FLastPercent = -1;
}

void TConsoleUI::progressPosition(int position) {
    if (Quiet || FMax <= 0) return;
    // Tens of percent only.
    const int percent = std::clamp(position * 10 / FMax, 0, 10) * 10;
    // A step that repeats the last written ten is not written again. A step held back by the timer
    // leaves FLastPercent unchanged, so it can still appear later.
    if (percent == FLastPercent || !progressDue()) return;
    FLastPercent = percent;
    writeLine(QStringLiteral("  %1%").arg(percent));
}

void TConsoleUI::progressEnd() {
    // After the end, positions write nothing until a new range or a new progressBegin.
    FMax = 0;
    FLastPercent = -1;
}
