// Stores 10 000 new contacts, loads them back, changes and stores them again,
// in a throw-away database. Prints contacts per second for each step.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/contacts.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void report(const char* what, int count, qint64 nsecs) {
    std::printf("%-36s %8d contacts  %10.0f per second\n", what, count,
                nsecs > 0 ? double(count) * 1e9 / double(nsecs) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.orpa"));
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB db;
        db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db.Open(path);

        QElapsedTimer timer;
        {
            TContactList list(&db, false);
            for (int i = 0; i < n; ++i) {
                TContact* c = list.AddNew();
                c->SetFieldByID(fidFirstName, QStringLiteral("First%1").arg(i));
                c->SetFieldByID(fidLastName, QStringLiteral("Last%1").arg(i));
                c->SetFieldByID(fidCompany, QStringLiteral("Company %1").arg(i % 97));
                c->SetFieldByID(3, QStringLiteral("+1 555 %1").arg(i, 6, 10, QLatin1Char('0')));
                c->SetFieldByID(5, QStringLiteral("first%1@example.org").arg(i));
                c->SetFieldByID(7, QStringLiteral("Springfield"));
                c->SetFieldByID(
                    fidBirthday,
                    QStringLiteral("%1.%2.19%3").arg(i % 28 + 1).arg(i % 12 + 1).arg(50 + i % 40));
                c->SetFieldByID(fidNotes, QStringLiteral("Met at the fair.\r\nLikes tea."));
            }
            timer.start();
            list.Store();
            report("store new", n, timer.nsecsElapsed());
        }
        TContactList list(&db, false);
        timer.restart();
        list.LoadAccount(1);
        report("load account", list.Count(), timer.nsecsElapsed());

        for (int i = 0; i < list.Count(); ++i)
            list.Get(i)->SetFieldByID(4, QStringLiteral("+1 666 %1").arg(i));
        timer.restart();
        list.Store();
        report("store changed", list.Count(), timer.nsecsElapsed());
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
