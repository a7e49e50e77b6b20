// Converts calendar events to Outlook appointments and back through the
// provider library beside this program: a throw-away ORPA database (embedded
// Firebird) for the events and categories, and a new store file. One in ten
// events is a weekly series, so its pattern is built and parsed. Prints items
// per second for each direction.
//
// Usage: bench_appointments [COUNT]   (default: 10000)

#include "database/newdb.h"
#include "database/tdb.h"
#include "kinds/events/appointmentmap.h"
#include "model/category.h"
#include "model/task.h"
#include "model/tasklist.h"
#include "outlook/mapi/mapi.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "sync/storefolder.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct TMAPIScope {
    TMAPIScope() { MAPIOpen(ORPAProfileName); }
    ~TMAPIScope() {
        try {
            MAPIClose(true);
        } catch (...) {
        }
    }
};

void report(const char* what, int items, qint64 nsecs) {
    std::printf("  %-32s %8d items %10.0f items/s\n", what, items,
                nsecs > 0 ? double(items) * 1e9 / double(nsecs) : 0.0);
    std::fflush(stdout);
}

void bench(int count) {
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.orpa"));
    CreateORPADatabase(dbPath, QStringLiteral("SYSDBA"), QString());
    TDB db;
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(dbPath);
    db.setUserID(1);
    TCategoryList categories(&db);
    categories.Load();
    const int32_t idCategory = categories.FindCategory(QStringLiteral("Bench"), true);

    TMAPIScope mapi;
    TMsgStore store(MAPISession(), dir.filePath(QStringLiteral("bench.pst")), true, std::nullopt, false);
    TMAPIPtr<IMAPIFolder> folder = OpenDefaultFolder(store, TOutlookDefFolder::olFolderCalendar);

    TTaskList events(&db);
    int recurring = 0;
    for (int i = 0; i < count; ++i) {
        TTask* e = events.AddNew();
        const TDateTime start = EncodeDateTime(2025, 1 + i % 12, 1 + i % 28, 8 + i % 9, (i % 4) * 15, 0);
        e->setTitle(QStringLiteral("Meeting %1").arg(i));
        e->setText(QStringLiteral("Agenda item %1.\r\nMinutes follow.").arg(i));
        e->setLocation(QStringLiteral("Room %1").arg(i % 40));
        e->setStartTime(start);
        e->setEndTime(start + 1.0 / 24);
        e->setPriority(i % 3 - 1);
        if (i % 2) e->Reminder()->setTime(start - 15.0 / 1440);
        if (i % 3 == 0) e->Category()->setidCategory(idCategory);
        if (i % 10 == 0) {
            TRepeatRule rule;
            rule.StartDate = DateOf(start);
            rule.RepeatType = TRepeatType::rtWeekly;
            rule.WeekMask = uint8_t(1 << ((IsoWeekDay(start) + 6) % 7));
            rule.RepeatEndType = TRepeatEndType::retOccurrence;
            rule.OccurCount = 20;
            e->RepeatInfo()->AssignRule(rule);
            e->setidParent(e->idItem());
            ++recurring;
        }
    }
    std::printf("%d appointments, %d of them recurring\n", count, recurring);

    std::vector<QByteArray> ids;
    ids.reserve(size_t(count));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        EventToOutlook(*events.Get(i), store, folder.get(), QByteArray(), &categories);
        ids.push_back(HexStrToBin(GetLastIDStr(folder.get())).bytes());
    }
    report("ORPA to Outlook (new items)", count, timer.nsecsElapsed());

    TTaskList back(&db);
    timer.restart();
    for (const QByteArray& id : ids)
        OutlookToEvent(store, folder.get(), id, *back.AddNew(), categories);
    report("Outlook to ORPA", count, timer.nsecsElapsed());

    timer.restart();
    for (int i = 0; i < count; ++i)
        EventToOutlook(*events.Get(i), store, folder.get(), ids[size_t(i)], &categories);
    report("ORPA to Outlook (over items)", count, timer.nsecsElapsed());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir profiles;
    qputenv("LOCALMAPI_PROFILE_DIR", QFile::encodeName(profiles.path()));
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    try {
        if (count > 0) bench(count);
    } catch (const EORPAError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        FinalizeMAPI();
        return 1;
    }
    FinalizeMAPI();
    return 0;
}
