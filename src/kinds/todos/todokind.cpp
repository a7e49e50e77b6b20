#include "kinds/todos/todokind.h"

#include "kinds/todos/taskmap.h"
#include "model/category.h"
#include "model/todo.h"
#include "sync/reconcile.h"
#include "sync/runoptions.h"

TToDoKind::TToDoKind(TKindEnv& Env) : FEnv(Env) {}

TToDoKind::~TToDoKind() = default;

void TToDoKind::Prepare() {
    FToDos = std::make_unique<TToDoList>(&FEnv.DB);
    FEnv.Categories();
}

void TToDoKind::LoadScope(const TReconcileContext& Context) {
    TDB& db = *Context.DB;
    const int32_t idList =
        ChooseScope(db, FEnv.Options.idList, Context.DryRun, [&db]() { return DefaultToDoListID(&db, 1); });
    FToDos->LoadList(idList);
    FToDos->setDefaultidList(idList);
    // Outlook makes the next occurrence of a completed recurring task
    // itself; ORPA making one as well would leave two.
    FToDos->setBlockRepeat(true);
}

void TToDoKind::StoreLists() {
    FEnv.Categories().Store();
    FToDos->Store();
}

void TToDoKind::DeleteItem(TToDo& Item) {
    // Its sub-to-dos go to the trash with it and leave the list.
    FToDos->DeleteItem(&Item, true);
}

TIdentityKey TToDoKind::IdentityOf(TToDo& todo) {
    return TToDoCompareInfo{todo.StartTime(), todo.DueDate(), todo.Title()}.Key();
}

TIdentityKey TToDoKind::ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) {
    TToDoCompareInfo info;
    ReadToDoIdentity(*Context.MsgStore, Context.Folder, Item.ItemID().bytes(), info.StartTime, info.EndTime,
                     info.Title);
    return info.Key();
}

void TToDoKind::OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TToDo& Item) {
    OutlookToToDo(*Context.MsgStore, Context.Folder, EntryID, Item, FEnv.Categories());
}

QString TToDoKind::ItemToOutlook(const TReconcileContext& Context, TToDo& Item, const QByteArray& EntryID) {
    return ToDoToOutlook(Item, *Context.MsgStore, Context.Folder, EntryID, &FEnv.Categories());
}

// A category the Outlook version names but ORPA does not know goes to a
// throw-away list: the preview must not add it for real.
void TToDoKind::OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID,
                                    QString& Title, QString& Text) {
    TCategoryList scratch(Context.DB);
    scratch.Load();
    TemporaryTexts(
        [&](TToDo& item) { OutlookToToDo(*Context.MsgStore, Context.Folder, EntryID, item, scratch); }, Title,
        Text);
}

std::unique_ptr<TReconcileKind> MakeToDoKind(TKindEnv& Env) {
    return std::make_unique<TToDoKind>(Env);
}
