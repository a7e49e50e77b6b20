/*
 * Declares the list of contacts or contact groups. It loads, stores and streams its items, owns
 * the field definitions they share, and fills each contact's group names on request.
 */
#pragma once

#include "model/basefield.h"
#include "model/contact.h"
#include "model/contactpicture.h"
#include "model/orpaitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TContactList : public TORPAItemList {
    friend class TContact;

public:
    TContactList(TDB* db, bool Group, bool CollectedAdr = false, bool Deleted = false);
    ~TContactList() override;

    // A list built with Group set has the group item type, and that type is what this reports.
    bool Group() const { return FItemType == TItemType::itContGroup; }
    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value) { FDefaultidAccount = value; }
    TContactFieldList* Fields() const { return FFields.get(); }
    int32_t BirthdaysCalendar() const { return FBirthdaysCalendar; }
    bool GrNamesLoaded() const { return FGrNamesLoaded; }

    TContact* Get(int index) const { return static_cast<TContact*>(TORPAItemList::Get(index)); }
    TContact* FindContact(int64_t id) { return static_cast<TContact*>(FindItem(id)); }
    TContact* AddNew();

    void LoadAll() override;
    void Load(const QString& IDs) override;
    void LoadAccount(int32_t idAccount);
    void LoadGroupNames();
    // The names are the complete set of groups of the contact (see the .cpp).
    void SetGroupNames(int64_t idContact, const QStringList& names);
    void SetGroupNames(int64_t idContact, const QString& names);
    void Store();

    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) override;

protected:
    TORPAItem* CreateItem() override;

private:
    // Account given to items made by AddNew; LoadAccount replaces it.
    int32_t FDefaultidAccount = 1;
    std::unique_ptr<TContactFieldList> FFields;
    // Set by LoadGroupNames and cleared by LoadAll, Load and LoadAccount.
    bool FGrNamesLoaded = false;
    int32_t FBirthdaysCalendar = 0;
};
