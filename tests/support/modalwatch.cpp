/*
 * Polls the active modal widget every five milliseconds; on the first match the timer stops and is
 * scheduled for deletion before act runs, so act fires once.
 */
#include "modalwatch.h"

#include <QApplication>
#include <QTimer>

namespace testsupport {

void onModalWidget(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, matches, act] {
        QWidget* window = QApplication::activeModalWidget();
        if (window && matches(window)) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start();
}

} // namespace testsupport
