#pragma once

#include "model/note.h"
#include "shell/textids.h"
#include "sync/reconcilekind.h"

#include <memory>

// Notes: the notes of account 1 with their tabs. An Outlook note without a
// row pairs with an ORPA note without one by its creation time alone.
class TNoteKind final : public TReconcileKindOf<TNote, TNoteList> {
public:
    TNoteKind(TKindEnv& Env);
    ~TNoteKind() override;

    TNoteList& Notes() const { return *FNotes; }
    TNoteList& List() const override { return *FNotes; }

    void Prepare() override;
    void StoreLists() override;
    int StatusTextID() const override { return txSyncingNotes; }
    TOutlookItemTypes OutlookItemTypes() const override { return {TOutlookItemType::itNote}; }
    void DeleteItem(TNote& Item) override;
    TIdentityKey IdentityOf(TNote& Item) override;
    TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) override;
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TNote& Item) override;
    QString ItemToOutlook(const TReconcileContext& Context, TNote& Item, const QByteArray& EntryID) override;
    void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID, QString& Title,
                             QString& Text) override;

private:
    TKindEnv& FEnv;
    std::unique_ptr<TNoteList> FNotes;
};

std::unique_ptr<TReconcileKind> MakeNoteKind(TKindEnv& Env);
