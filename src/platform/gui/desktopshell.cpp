#include "platform/gui/desktopshell.h"

#include "platform/platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace platform {
namespace {
class DesktopShell : public IShell {
public:
    bool openDocument(const QString& target) override {
        QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
        return QDesktopServices::openUrl(url);
    }
};
} // namespace

void installDesktopShell() {
    setShell(std::make_shared<DesktopShell>());
}
} // namespace platform
