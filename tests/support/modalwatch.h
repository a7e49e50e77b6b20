#pragma once

#include <QObject>
#include <QWidget>
#include <functional>

namespace testsupport {

// Runs act on the first modal window that matches once it is shown; call it
// before the code that shows the window modally.
void onModalWidget(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act);

// Runs action on the first modal window of type T once it is shown.
template <typename T> void onModal(std::function<void(T*)> action) {
    onModalWidget([](QWidget* widget) { return qobject_cast<T*>(widget) != nullptr; },
                  [action](QWidget* widget) { action(qobject_cast<T*>(widget)); });
}

} // namespace testsupport
