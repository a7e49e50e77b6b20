#pragma once

#include "model/todo.h"
#include "shell/textids.h"
#include "sync/reconcilekind.h"
#include "util/datetime.h"

#include <QString>
#include <memory>

// What pairs an Outlook task without a row with an ORPA to-do without one:
// the same start date, due date and title. Outlook keeps only the dates of a
// task, so the to-do's times count by their day.
struct TToDoCompareInfo {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0; // the due date
    QString Title;
    TIdentityKey Key() const { return TIdentityKey() << DateOf(StartTime) << DateOf(EndTime) << Title; }
};

// To-dos: the to-dos of one to-do list, the one "idList" names while it
// exists, otherwise the account's default list, which then becomes the
// setting.
class TToDoKind final : public TReconcileKindOf<TToDo, TToDoList> {
public:
    TToDoKind(TKindEnv& Env);
    ~TToDoKind() override;

    TToDoList& ToDos() const { return *FToDos; }
    TToDoList& List() const override { return *FToDos; }

    void Prepare() override;
    void StoreLists() override;
    int StatusTextID() const override { return txSyncingToDos; }
    TOutlookItemTypes OutlookItemTypes() const override { return {TOutlookItemType::itTask}; }
    void LoadScope(const TReconcileContext& Context) override;
    void DeleteItem(TToDo& Item) override;
    TIdentityKey IdentityOf(TToDo& Item) override;
    TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) override;
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TToDo& Item) override;
    QString ItemToOutlook(const TReconcileContext& Context, TToDo& Item, const QByteArray& EntryID) override;
    void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID, QString& Title,
                             QString& Text) override;

private:
    TKindEnv& FEnv;
    std::unique_ptr<TToDoList> FToDos;
};

std::unique_ptr<TReconcileKind> MakeToDoKind(TKindEnv& Env);
