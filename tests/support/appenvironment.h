#pragma once

#include "platformsandbox.h"
#include "scriptedui.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace testsupport {

// What the program has once it started: sandboxed folders with the English
// texts loaded, scripted UI answers and fresh login values. One per test
// function.
class TAppEnvironment {
public:
    TAppEnvironment();
    TAppEnvironment(const TAppEnvironment&) = delete;
    TAppEnvironment& operator=(const TAppEnvironment&) = delete;

    QString folder() const { return box.root(); }
    QStringList shownTexts() const { return scripted.shownTexts(); }

    TPlatformSandbox box;
    TScriptedUIScope scripted;
    const std::shared_ptr<TScriptedUI> ui = scripted.ui;
};

} // namespace testsupport
