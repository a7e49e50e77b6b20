/*
 * Declares the group item: a contact with an expanded flag and a member list that is loaded lazily
 * and stored apart from the contact row.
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

class TContactGroup : public TContact {
public:
    explicit TContactGroup(TORPAItemList* list);

    bool Expanded() const { return FExpanded; }
    void setExpanded(bool value);
    // Member contact ids in decimal, sorted; loaded on first use.
    const QStringList& Contacts();
    // Replaces the members and stores them at once (own transaction).
    void setContacts(const QStringList& ids);
    bool ContactsModified() const { return FContactsModified; }
    void AddContact(const QString& id);
    void AddContacts(const QString& ids);
    void DeleteContact(const QString& id);
    bool HasContact(const QString& id);
    void LoadContacts();
    void StoreContacts();

    void LoadFromSQL(TSQL* sql) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;
    void Assign(TORPAItem* item, bool FullCopy) override;

protected:
    void storeUserData() override;
    void storeGroupData() override;
    // Lets the base class see pending member changes.
    bool groupDataModified() const override { return FContactsModified; }

private:
    void membersChanged();
    bool FExpanded = false;
    QStringList FContacts;
    // Set by LoadContacts, LoadFromStream and a full Assign; cleared by LoadFromSQL.
    bool FContactsLoaded = false;
    // Set by each member change; cleared by LoadContacts, LoadFromSQL and StoreContacts.
    bool FContactsModified = false;
};
