#pragma once

// What the reconciliation tests share: a throw-away ORPA database and a store
// file through the provider library, a clock a day ahead of the real one, and
// a cancel pressed when a run reaches a given point.

#include "database/tdb.h"
#include "outlook/mapiholder.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "storefixture.h"
#include "sync/reconcile.h"
#include "sync/runoptions.h"
#include "util/clock.h"
#include "util/datetime.h"

#include <QList>
#include <QString>
#include <memory>

class TScriptedUI;
class IUIServices;

namespace testsupport {

// The six write counters in one list, for comparing with a table row:
// created, updated, deleted in Outlook; created, updated, deleted in ORPA.
QList<int> writes(const TReconcileCounts& c);
inline const QList<int> NoWrites{0, 0, 0, 0, 0, 0};

// Times read back from the database may differ from the written ones in the
// last bits of the fraction; a millisecond is far below what the runs tell apart.
bool sameTimes(const QList<TDateTime>& a, const QList<TDateTime>& b);

// A local time as the admin tool takes it: UTC, whole seconds.
QString isoUTC(TDateTime local);

// Both sides of a reconciliation. The clock stands a day ahead of the real
// one, in whole seconds: Outlook stamps its writes with the real clock, so
// they are older than every pairing row unless a test places them later.
class TSyncFixture {
public:
    TSyncFixture();
    ~TSyncFixture();
    TSyncFixture(const TSyncFixture&) = delete;
    TSyncFixture& operator=(const TSyncFixture&) = delete;

    // The store's default folder of that kind, and its entry id as the
    // pairing rows key it.
    TMAPIPtr<IMAPIFolder> openFolder(TOutlookDefFolder kind, QString& folderID);
    // What one reconciliation of the folder needs, with its pairing rows'
    // key folderID; new conflicts go to conflicts.
    TReconcileContext context(IMAPIFolder* folder, const QString& folderID, TSyncItemsList* conflicts,
                              int direction, bool allowDelete, bool conflictReplace = false) const;
    // One two-way run, deletions allowed, of the part Make makes over the
    // store's default folder of that kind.
    TReconcileCounts runKind(TMakeKindPart Make, TOutlookDefFolder Kind, TRunOptions& Options);
    // The one item of types Types in the store's default folder of that kind
    // and its entry id; empty when the folder holds none or several.
    TMAPIPtr<IMessage> onlyItem(TOutlookDefFolder Kind, TOutlookItemTypes Types, QString& idHex);
    // Places the Outlook item's modification time, as an edit at that time would.
    void touch(const QString& itemIDHex, TDateTime when);
    // Time passes between runs.
    void later(double seconds = 60) { clock->advanceSeconds(seconds); }

    std::unique_ptr<TMAPITestEnv> env;
    std::unique_ptr<orpa::clock::TFixedClock> clock;
    std::unique_ptr<TDB> db;
    std::unique_ptr<TMAPIOpenScope> open;
    std::unique_ptr<TMsgStore> store;
    QString pst;
    TDateTime start = 0; // the clock's time when the fixture was made
};

// A status record on this thread, as a run's progress window keeps it, whose
// cancel is pressed once the run reports progress Pos or beyond in progress
// step Step. The record and the test's UI services go when it does.
class TCancelAt {
public:
    TCancelAt(int Step, int Pos);
    ~TCancelAt();
    TCancelAt(const TCancelAt&) = delete;
    TCancelAt& operator=(const TCancelAt&) = delete;

    // Whether the run saw the cancel.
    bool cancelled() const;

private:
    std::shared_ptr<TScriptedUI> FUI;
    std::shared_ptr<IUIServices> FOldUI;
};

} // namespace testsupport
