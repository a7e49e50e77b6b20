// Storing and loading the Outlook pairing rows of one folder, on their own:
// a first run writes one row per item it pairs, and the time that takes
// must grow with the number of rows and no faster.
//
// For each size it creates a throw-away ORPA database (embedded Firebird),
// stores that many new rows in one go as a run does, loads them back, and
// prints rows per second by the clock and by processor time, and how much
// longer the larger sizes took than the first.
//
// Usage: bench_syncrows [SIZE...]   (default 10000 100000)

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/syncinfo.h"

#include "../processtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// An entry id as the provider gives them: 4 zero bytes, the store's 16-byte
// uid, the message number in 4 bytes, little-endian.
QString entryIdText(uint32_t num) {
    QString text = QStringLiteral("00000000") + QStringLiteral("6C6F63616C6D6170692D73746F726531");
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("%1").arg((num >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

struct TFigures {
    double storeWall = 0, storeCpu = 0, storeUser = 0, loadWall = 0, loadCpu = 0;
};

TFigures measure(int count) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.orpa"));
    CreateORPADatabase(path, QStringLiteral("SYSDBA"), QString());
    TDB db;
    db.setDBParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    db.Open(path);
    const QString folder =
        QStringLiteral("00000000") + QStringLiteral("6C6F63616C6D6170692D73746F72653102000000");
    TFigures f;
    QElapsedTimer t;
    {
        TOutlSyncInfoList rows(&db);
        rows.Load(folder);
        for (int i = 0; i < count; ++i)
            rows.Add(entryIdText(uint32_t(100 + i)), int64_t(1000 + i));
        t.start();
        const double cpu = cpuSeconds(), user = userSeconds();
        rows.Store(false);
        f.storeCpu = cpuSeconds() - cpu;
        f.storeUser = userSeconds() - user;
        f.storeWall = double(t.nsecsElapsed()) / 1e9;
    }
    {
        t.restart();
        const double cpu = cpuSeconds();
        TOutlSyncInfoList rows(&db);
        rows.Load(folder);
        f.loadCpu = cpuSeconds() - cpu;
        f.loadWall = double(t.nsecsElapsed()) / 1e9;
        if (rows.Count() != count) std::fprintf(stderr, "loaded %d rows of %d\n", rows.Count(), count);
    }
    db.Close();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    TFigures first;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const TFigures f = measure(sizes[i]);
        if (i == 0) first = f;
        const double n = sizes[i];
        std::printf("%7d rows: store %7.2f s (%9.0f/s), cpu %6.2f s (%9.0f/s, user %5.2f s); "
                    "load %6.2f s, cpu %6.2f s (%9.0f/s)\n",
                    sizes[i], f.storeWall, n / f.storeWall, f.storeCpu, n / f.storeCpu, f.storeUser,
                    f.loadWall, f.loadCpu, n / f.loadCpu);
        if (i > 0)
            std::printf("        growth over %d rows: store %.2fx (cpu %.2fx), load cpu %.2fx; size %.1fx\n",
                        sizes[0], f.storeWall / first.storeWall, f.storeCpu / first.storeCpu,
                        f.loadCpu / first.loadCpu, n / sizes[0]);
    }
    return 0;
}
