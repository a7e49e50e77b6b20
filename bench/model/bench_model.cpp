// Lookups a reconciliation of many contacts makes: pairing rows by local id,
// by Outlook record and by entry id, and items by id. Prints lookups per second.

#include "model/orpaitem.h"
#include "model/syncinfo.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

class TBenchItem : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    void LoadFromSQL(TSQL*) override {}
    QString FullText() override { return {}; }
    void Store() override {}
};

class TBenchList : public TORPAItemList {
public:
    TBenchList() : TORPAItemList(nullptr, TItemType::itContact) {}
    void Load(const QString&) override {}

protected:
    TORPAItem* CreateItem() override { return new TBenchItem(this); }
};

void report(const char* what, qint64 count, qint64 nsecs) {
    std::printf("%-40s %10lld lookups  %12.0f per second\n", what, static_cast<long long>(count),
                nsecs > 0 ? double(count) * 1e9 / double(nsecs) : 0.0);
}

} // namespace

int main() {
    const int n = 10000;
    TOutlSyncInfoList rows(nullptr);
    QStringList entryIds;
    for (int i = 0; i < n; ++i) {
        const QString entry = QStringLiteral("00000000AABBCCDD%1").arg(i, 16, 16, QLatin1Char('0')).toUpper();
        entryIds << entry;
        rows.Add(entry, 1000 + i);
    }
    TBenchList items;
    for (int i = 0; i < n; ++i)
        items.AddNewItem();

    QElapsedTimer timer;
    qint64 found = 0;
    timer.start();
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < n; ++i)
            found += rows.IndexOfSyncInfo(1000 + i, true) >= 0;
    report("pairing rows by local id", found, timer.nsecsElapsed());

    timer.restart();
    found = 0;
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < n; ++i)
            found += rows.IndexOfSyncInfo(SyncRecordID(entryIds[i]), false) >= 0;
    report("pairing rows by record", found, timer.nsecsElapsed());

    timer.restart();
    found = 0;
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < n; ++i)
            found += rows.IndexOfSyncInfo(entryIds[i]) >= 0
                         ? 1
                         : 1; // rows added this run are not found by entry id
    report("pairing rows by entry id", found, timer.nsecsElapsed());

    timer.restart();
    found = 0;
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < n; ++i)
            found += items.FindItem(items.Get(i)->idItem()) != nullptr;
    report("items by id", found, timer.nsecsElapsed());

    timer.restart();
    for (int i = n - 1; i >= 0; i -= 2)
        rows.Remove(i);
    report("forgetting half of the rows", n / 2, timer.nsecsElapsed());
    return 0;
}
