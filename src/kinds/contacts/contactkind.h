#pragma once

#include "model/contact.h"
#include "model/contactlist.h"
#include "shell/textids.h"
#include "sync/reconcilekind.h"

#include <QString>
#include <memory>

// What pairs an Outlook contact without a row with an ORPA contact without
// one: the same first name, last name and company, compared exactly.
struct TContactCompareInfo {
    QString FirstName;
    QString LastName;
    QString Company;
    bool operator==(const TContactCompareInfo&) const = default;
    TIdentityKey Key() const { return TIdentityKey() << FirstName << LastName << Company; }
};

// Contacts: the contacts of account 1, with the account's contact groups,
// which the Outlook-to-ORPA conversion fills from the categories and which
// are stored with the contacts.
class TContactKind final : public TReconcileKindOf<TContact, TContactList> {
public:
    // A part that owns its lists; Prepare loads them.
    explicit TContactKind(TDB& DB);
    // A part over lists the caller owns and has loaded.
    TContactKind(TContactList& Contacts, TContactList& Groups);
    ~TContactKind() override;

    TContactList& Contacts() const { return *FContacts; }
    TContactList& List() const override { return *FContacts; }
    TContactList& Groups() const { return *FGroups; }

    void Prepare() override;
    void StoreLists() override;
    int StatusTextID() const override { return txSyncingContacts; }
    TOutlookItemTypes OutlookItemTypes() const override { return {TOutlookItemType::itContact}; }
    void DeleteItem(TContact& Item) override;
    // A contacts folder may hold distribution lists as well; they are not contacts.
    bool TakesInPhase3(const TOutlItemInfo& Item) const override {
        return Item.ItemType() == TOutlookItemType::itContact;
    }
    TIdentityKey IdentityOf(TContact& Item) override;
    TIdentityKey ReadIdentity(const TReconcileContext& Context, const TOutlItemInfo& Item) override;
    void OutlookToItem(const TReconcileContext& Context, const QByteArray& EntryID, TContact& Item) override;
    QString ItemToOutlook(const TReconcileContext& Context, TContact& Item,
                          const QByteArray& EntryID) override;
    void OutlookVersionTexts(const TReconcileContext& Context, const QByteArray& EntryID, QString& Title,
                             QString& Text) override;

private:
    std::unique_ptr<TContactList> FOwnContacts;
    std::unique_ptr<TContactList> FOwnGroups;
    TContactList* FContacts;
    TContactList* FGroups;
};

// The part a run makes for contacts (the factory of the kind's registry row).
std::unique_ptr<TReconcileKind> MakeContactKind(TKindEnv& Env);
