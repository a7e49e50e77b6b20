#include "kinds/events/eventkind.h"

#include "kinds/events/appointmentmap.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/repeatinfo.h"
#include "model/tasklist.h"
#include "sync/reconcile.h"
#include "sync/runoptions.h"

TEventKind::TEventKind(TKindEnv& Env) : FEnv(Env) {}

TEventKind::~TEventKind() = default;

void TEventKind::Prepare() {
    FEvents = std::make_unique<TTaskList>(&FEnv.DB);
    FEnv.Categories();
}

void TEventKind::LoadScope(const TReconcileContext& Context) {
    TDB& db = *Context.DB;
    // The yearly events of contact dates follow their contacts; synchronizing
    // them as events would make a second copy of every birthday in Outlook.
    if (IsBirthdaysCalendar(&db, FEnv.Options.idCalendar)) FEnv.Options.idCalendar = 0;
    const int32_t idCalendar = ChooseScope(db, FEnv.Options.idCalendar, Context.DryRun,
                                           [&db]() { return DefaultCalendarID(&db, 1); });
    FEvents->LoadCalendar(idCalendar);
    FEvents->setDefaultidCalendar(idCalendar);
    // A series takes part as its master: the occurrences are made from its
    // rule on each side.
    FEvents->LoadRepeating(true, false);
}

void TEventKind::StoreLists() {
    FEnv.Categories().Store();
    FEvents->Store();
    for (const int64_t id : FRulesToStore)
        if (TTask* event = FEvents->FindTask(id); event && event->RepeatInfo()->StartDate() != 0)
            event->RepeatInfo()->Store();
    FRulesToStore.clear();
}

void TEventKind::DeleteItem(TTask& event) {
    // A master stands for its whole series here; deleting it alone would
    // hand the series on to its next occurrence, and the series would come
    // back on the next run.
    const TDeleteEventMode mode =
        event.IsSeriesMaster() ? TDeleteEventMode::demSeries : TDeleteEventMode::demThis;
    FRulesToStore.erase(event.idItem());
    FEvents->DeleteEvent(&event, mode, true);
    FEvents->Remove(&event);
}

TIdentityKey TEventKind::IdentityOf(TTask& event) {
    return TTaskCompareInfo{event.StartTime(), event.EndTime(), event.Title()}.Key();
}

TIdentityKey TEventKind::ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) {
    TTaskCompareInfo info;
    ReadEventIdentity(*Context.MsgStore, Context.Folder, Item.ItemID().bytes(), info.StartTime, info.EndTime,
                      info.Title);
    return info.Key();
}

void TEventKind::OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TTask& event) {
    TTaskRepeatInfo* repeat = event.RepeatInfo();
    // The stored rule first, so that a rule Outlook hands back unchanged is
    // seen as no change.
    if (event.IsSeriesMaster() && event.IsStored() && repeat->StartDate() == 0) repeat->Load();
    const TRepeatRule before = repeat->Rule();
    OutlookToEvent(*Context.MsgStore, Context.Folder, EntryID, event, FEnv.Categories());
    if (!(repeat->Rule() == before)) FRulesToStore.insert(event.idItem());
}

QString TEventKind::ItemToOutlook(const TReconcileContext& Context, TTask& Item, const QByteArray& EntryID) {
    return EventToOutlook(Item, *Context.MsgStore, Context.Folder, EntryID, &FEnv.Categories());
}

// A category the Outlook version names but ORPA does not know goes to a
// throw-away list: the preview must not add it for real.
void TEventKind::OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID,
                                     QString& Title, QString& Text) {
    TCategoryList scratch(Context.DB);
    scratch.Load();
    TemporaryTexts(
        [&](TTask& item) { OutlookToEvent(*Context.MsgStore, Context.Folder, EntryID, item, scratch); },
        Title, Text);
}

std::unique_ptr<TReconcileKind> MakeEventKind(TKindEnv& Env) {
    return std::make_unique<TEventKind>(Env);
}
