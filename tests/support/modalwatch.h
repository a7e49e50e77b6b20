#pragma once

#include "shell/language.h"
#include "shell/settings.h"
#include "testsupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Shared pieces of the window tests: a language file with the texts the
// dialogs use, and a way to act on a modal window once it is up.
namespace dialogtesting {

inline QByteArray languageFile(const char* name, const char* id, const char* translator = "",
                               const char* translatorUrl = "") {
    return QByteArray("[Info]\nLanguageName=") + name + "\nLanguageID=" + id +
           "\nTranslatorName=" + translator + "\nTranslatorURL=" + translatorUrl +
           "\n[Texts]\n"
           "1=Translated by\n10=OK\n11=Cancel\n25=Yes\n26=No\n"
           "91=Password\n94=Remember password\n97=Login\n"
           "121=Calendar events\n122=To-dos\n123=Notes\n124=Contacts\n"
           "1400=Options\n1471=Synchronize\n1472=Kinds to synchronize\n"
           "4225=Carry deletions over\n5011=About\n8912=Do not show this again\n8913=Never again\n";
}

// Settings from a fresh folder and the one language file given.
inline void installLanguage(testsupport::TPlatformSandbox& box, const QByteArray& file) {
    testsupport::writeFile(box.folders->program + QStringLiteral("/Languages/Test.lng"), file);
    LoadSettings();
    InitLanguage();
}

// Runs action on the first modal window of type T once it is shown; call it
// before the code that shows the window modally.
template <typename T> void onModal(std::function<void(T*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(window);
        }
    });
    timer->start();
}

} // namespace dialogtesting
