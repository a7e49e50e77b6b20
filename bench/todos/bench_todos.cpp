// Stores 10 000 new to-dos in trees of depth 3 (a root, three children, two
// grandchildren each: ten to-dos a tree), the root of every tree repeating
// weekly, in a throw-away database; loads the list back as the
// synchronization does, with and without assignees; completes the repeating
// roots (each making its next to-do and moving its children) and stores.
// Prints to-dos per second for each step and the peak memory.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/todo.h"
#include "util/datetime.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int32_t List1 = 218103809; // the to-do list of a new database

void report(const char* what, int count, qint64 nsecs) {
    std::printf("%-44s %8d to-dos  %10.0f per second\n", what, count,
                nsecs > 0 ? double(count) * 1e9 / double(nsecs) : 0.0);
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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

        const TDateTime day0 = Today() + 1;
        QElapsedTimer timer;
        int repeating = 0;
        {
            TToDoList todos(&db);
            todos.setDefaultidList(List1);
            for (int i = 0; i < n;) {
                TToDo* root = todos.AddNew();
                root->setTitle(QStringLiteral("Project %1").arg(i));
                root->setStartTime(day0 + (i % 30) + 9.0 / 24);
                root->setEndTime(root->StartTime() + 1.0 / 24);
                root->RepeatInfo()->setStartDate(root->StartTime());
                root->RepeatInfo()->setRepeatType(TRepeatType::rtWeekly);
                root->RepeatInfo()->setOccurCount(10);
                ++repeating;
                ++i;
                for (int c = 0; c < 3 && i < n; ++c) {
                    TToDo* child = todos.AddNew();
                    child->setTitle(QStringLiteral("Step %1").arg(i));
                    child->setidParent(root->idItem());
                    child->setDueDate(day0 + (i % 30));
                    ++i;
                    for (int g = 0; g < 2 && i < n; ++g) {
                        TToDo* leaf = todos.AddNew();
                        leaf->setTitle(QStringLiteral("Detail %1").arg(i));
                        leaf->setText(
                            QStringLiteral("What is to be done for detail %1.\r\nA second line.").arg(i));
                        leaf->setidParent(child->idItem());
                        ++i;
                    }
                }
            }
            timer.start();
            todos.Store();
            report("store new (depth 3, 1 in 10 repeating)", todos.Count(), timer.nsecsElapsed());
        }
        {
            TToDoList todos(&db);
            timer.restart();
            todos.LoadList(List1);
            report("load list", todos.Count(), timer.nsecsElapsed());
            timer.restart();
            todos.LoadAssignees();
            report("load assignees", todos.Count(), timer.nsecsElapsed());

            for (int i = 0; i < todos.Count(); ++i)
                if (todos.Get(i)->idParent() == 0) todos.Get(i)->setCompletion(100);
            timer.restart();
            todos.Store();
            report("complete repeating roots (next made)", repeating, timer.nsecsElapsed());
        }
        {
            TToDoList todos(&db);
            timer.restart();
            todos.LoadRepeat();
            report("load repeating", todos.Count(), timer.nsecsElapsed());
        }
        std::printf("peak memory %ld KiB\n", peakKiB());
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
