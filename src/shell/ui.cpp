#include "shell/ui.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <mutex>

namespace {

// Until a program installs its services nothing can be shown; the messages
// still reach the log so that they are not lost.
class TSilentUI : public IUIServices {
public:
    int messageBox(const QString& text, const QString& caption, unsigned flags) override {
        qWarning().noquote() << caption << ":" << text;
        // Example: mbYesNo | mbIconQuestion answers mrNo.
        return SafeAnswer(flags);
    }
    bool messageDialog(TMessageDialogRequest& request) override {
        qWarning().noquote() << request.Text;
        // False means not confirmed; request.Show is left as it came in.
        return false;
    }
    // The login is never confirmed, so login, password and remember stay unchanged.
    bool loginDialog(const QString&, const QString&, QString&, QString&, bool&) override { return false; }
};

std::mutex gUILock;
std::shared_ptr<IUIServices>& current() {
    static std::shared_ptr<IUIServices> services = std::make_shared<TSilentUI>();
    return services;
}

// A caller keeps the services alive while it waits for the user, even if
// they are replaced meanwhile.
std::shared_ptr<IUIServices> hold() {
    std::lock_guard<std::mutex> guard(gUILock);
    return current();
}

} // namespace

int SafeAnswer(unsigned flags) {
    // Example: 0x0133 (Yes/No/Cancel, warning icon, second default button) masks to 3 and gives
    // mrCancel. An unlisted set such as 2 falls to mrOK.
    switch (flags & mbButtonsMask) {
    case mbOKCancel:
    case mbYesNoCancel:
        return mrCancel;
    case mbYesNo:
        return mrNo;
    default:
        return mrOK;
    }
}

bool IsAnswerOf(unsigned flags, int result) {
    switch (flags & mbButtonsMask) {
    case mbOKCancel:
        return result == mrOK || result == mrCancel;
    case mbYesNoCancel:
        return result == mrYes || result == mrNo || result == mrCancel;
    case mbYesNo:
        return result == mrYes || result == mrNo;
    default:
        return result == mrOK;
    }
}

IUIServices& UI() {
    std::lock_guard<std::mutex> guard(gUILock);
    // The reference outlives the lock, so it stays valid only until SetUI replaces these services
    // and the caller drops the returned previous ones.
    return *current();
}

std::shared_ptr<IUIServices> SetUI(std::shared_ptr<IUIServices> services) {
    std::lock_guard<std::mutex> guard(gUILock);
    // Null is never stored, so UI() and hold() always have something to call.
    if (!services) services = std::make_shared<TSilentUI>();
    // After the swap, services holds the previous ones, and the caller decides when they are
    // released.
    std::swap(current(), services);
    return services;
}

bool IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // This is false before the application object exists or after it is gone, so every helper then
    // answers safely.
    return app && QThread::currentThread() == app->thread();
}

int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) {
    if (!IsMainThread()) return SafeAnswer(flags);
    return hold()->messageBox(text, caption, flags);
}

int ShowMessageBoxCentered(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    if (!IsMainThread()) return SafeAnswer(flags);
    const std::shared_ptr<IUIServices> services = hold();
    if (!owner) return services->messageBox(text, caption, flags);
    return services->ownerMessageBox(owner, text, caption, flags);
}

bool ShowMessageDialog(QWidget* owner, const QString& text, bool& show, int dontShowTextId, int yesTextId,
                       int noTextId, std::function<void(const QString&)> onURLClick) {
    if (!IsMainThread()) return false;
    TMessageDialogRequest request;
    request.Owner = owner;
    request.Text = text;
    request.Show = show;
    request.DontShowTextId = dontShowTextId;
    request.YesTextId = yesTextId;
    request.NoTextId = noTextId;
    request.OnURLClick = std::move(onURLClick);
    const bool result = hold()->messageDialog(request);
    // Copied back so the caller learns the don't-show choice.
    show = request.Show;
    return result;
}

bool ShowMessageDialog(const QString& text) {
    bool show = true;
    // -1 means no check box and 0, 0 means OK alone; the local show value is discarded.
    return ShowMessageDialog(nullptr, text, show, -1, 0, 0);
}

bool ShowLoginDialog(const QString& caption, const QString& prompt, QString& login, QString& password,
                     bool& remember) {
    if (!IsMainThread()) return false;
    return hold()->loginDialog(caption, prompt, login, password, remember);
}

bool ShowSyncPreview(TSyncItemsList& items, const QString& captions, const QString& text) {
    if (!IsMainThread()) return false;
    // The base implementation returns false, so services without a preview confirm nothing.
    return hold()->ShowSyncPreview(items, captions, text);
}
