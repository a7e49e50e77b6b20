// Stores a calendar of 10 000 events, 1 000 of them masters of a series of
// 20 dates (so 19 000 more occurrence rows), loads it back as the
// synchronization does (the calendar, then the series by their masters),
// and stores and loads one series of 4 000 dates, in a throw-away database.
// Prints items per second for each step and the peak memory.

#include "database/newdb.h"
#include "database/tdb.h"
#include "database/twritetransaction.h"
#include "model/tasklist.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int32_t Calendar1 = 285212673; // the writable calendar of a new database

void report(const char* what, int count, qint64 nsecs) {
    std::printf("%-40s %8d items  %10.0f per second\n", what, count,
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
    const int events = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int series = events / 10;
    const int perSeries = 20;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bench.orpa"));
        CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
        TDB db;
        db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        db.Open(path);

        QElapsedTimer timer;
        const TDateTime first = EncodeDateTime(2025, 1, 6, 9, 0, 0);
        {
            TTaskList list(&db);
            list.setDefaultidCalendar(Calendar1);
            for (int i = 0; i < events; ++i) {
                TTask* event = list.AddNew();
                event->setTitle(QStringLiteral("Event %1").arg(i));
                event->setText(QStringLiteral("Agenda for event %1.\r\nBring the notes.").arg(i));
                event->setLocation(QStringLiteral("Room %1").arg(i % 40));
                event->setStartTime(first + i % 365 + (i % 9) / 24.0);
                event->setEndTime(event->StartTime() + 1.0 / 24.0);
                event->Reminder()->setTime(event->StartTime() - 0.25 / 24.0);
                if (i % 10 == 0) {
                    event->RepeatInfo()->setStartDate(event->StartTime());
                    event->RepeatInfo()->setRepeatType(TRepeatType::rtWeekly);
                    event->RepeatInfo()->setOccurCount(perSeries);
                }
            }
            timer.start();
            {
                TWriteTransaction transaction(db);
                list.Store();
                for (int i = 0; i < list.Count(); ++i)
                    if (list.Get(i)->RepeatInfo()->StartDate() != 0) list.Get(i)->RepeatInfo()->Store();
                transaction.Commit();
            }
            report("store events and series", events + series * (perSeries - 1), timer.nsecsElapsed());
        }
        {
            TTaskList list(&db);
            timer.restart();
            list.LoadCalendar(Calendar1);
            report("load calendar", list.Count(), timer.nsecsElapsed());
            timer.restart();
            list.LoadRepeating(true, false);
            report("reduce to series masters", list.Count(), timer.nsecsElapsed());
        }
        {
            TTaskList list(&db);
            list.setDefaultidCalendar(Calendar1);
            TTask* master = list.AddNew();
            master->setTitle(QStringLiteral("Daily"));
            master->setStartTime(first);
            master->setEndTime(first + 0.5 / 24.0);
            master->RepeatInfo()->setStartDate(first);
            master->RepeatInfo()->setOccurCount(MaxRepeatDates);
            master->Store();
            timer.restart();
            master->RepeatInfo()->Store();
            report("store a series of 4000 dates", master->RepeatInfo()->DateCount(), timer.nsecsElapsed());
            const int64_t id = master->idItem();
            TTaskList serie(&db);
            timer.restart();
            serie.LoadSerie(id);
            report("load that series", serie.Count(), timer.nsecsElapsed());
            timer.restart();
            master->RepeatInfo()->Store();
            report("store it again", master->RepeatInfo()->DateCount(), timer.nsecsElapsed());
        }
        std::printf("peak memory %ld KiB\n", peakKiB());
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
