#pragma once

#include "model/task.h"
#include "model/tasklist.h"
#include "shell/textids.h"
#include "sync/reconcilekind.h"
#include "util/datetime.h"

#include <QString>
#include <memory>
#include <unordered_set>

class TCategoryList;

// What pairs an Outlook appointment without a row with an ORPA event without
// one: the same start, end and title.
struct TTaskCompareInfo {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    QString Title;
    TIdentityKey Key() const { return TIdentityKey() << StartTime << EndTime << Title; }
};

// Calendar events: the events of one calendar, the one "idCalendar" names
// while it exists, otherwise the account's default calendar, which then
// becomes the setting. A series takes part as its master alone.
class TEventKind final : public TReconcileKindOf<TTask, TTaskList> {
public:
    TEventKind(TKindEnv& Env);
    ~TEventKind() override;

    TTaskList& Events() const { return *FEvents; }
    TTaskList& List() const override { return *FEvents; }

    void Prepare() override;
    void StoreLists() override;
    int StatusTextID() const override { return txSyncingEvents; }
    TOutlookItemTypes OutlookItemTypes() const override { return {TOutlookItemType::itAppointment}; }
    TLoadOrder LoadOrder() const override { return TLoadOrder::RowsScopeItems; }
    void LoadScope(const TReconcileContext& Context) override;
    void DeleteItem(TTask& Item) override;
    TIdentityKey IdentityOf(TTask& Item) override;
    TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) override;
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TTask& Item) override;
    QString ItemToOutlook(const TReconcileContext& Context, TTask& Item, const QByteArray& EntryID) override;
    void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID, QString& Title,
                             QString& Text) override;

private:
    TKindEnv& FEnv;
    std::unique_ptr<TTaskList> FEvents;
    // Events whose rule came from Outlook in this run: storing the rule is
    // what regenerates the series' occurrences, so it is done on its own
    // after the events are stored.
    std::unordered_set<int64_t> FRulesToStore;
};

std::unique_ptr<TReconcileKind> MakeEventKind(TKindEnv& Env);
