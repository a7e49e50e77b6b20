#pragma once

#include "sync/reconcilekind.h"

#include <memory>

class TNoteList;

// Notes: the notes of account 1 with their tabs. An Outlook note without a
// row pairs with an ORPA note without one by its creation time alone.
class TNoteKind final : public TReconcileKind {
public:
    TNoteKind(TKindEnv& Env);
    ~TNoteKind() override;

    TNoteList& Notes() const { return *FNotes; }

    void Prepare() override;
    void StoreLists() override;
    int StatusTextID() const override { return 1031; }
    TOutlookItemTypes OutlookItemTypes() const override { return {TOutlookItemType::itNote}; }
    TORPAItemList& Items() override;
    TORPAItem* AddNew() override;
    void DeleteItem(TORPAItem& Item) override;
    TIdentityKey IdentityOf(TORPAItem& Item) override;
    TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) override;
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TORPAItem& Item) override;
    QString ItemToOutlook(const TReconcileContext& Context, TORPAItem& Item,
                          const QByteArray& EntryID) override;
    void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID, QString& Title,
                             QString& Text) override;

private:
    TKindEnv& FEnv;
    std::unique_ptr<TNoteList> FNotes;
};

std::unique_ptr<TReconcileKind> MakeNoteKind(TKindEnv& Env);
