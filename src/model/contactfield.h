#pragma once

#include "model/basefield.h"
#include "model/contactpicture.h"
#include "model/contactvalues.h"
#include "model/orpaitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TContactFieldList;

// One contact or group field definition.
class TContactField : public TBaseField {
    friend class TContactFieldList;

public:
    explicit TContactField(TContactFieldList* list);

    TContactFieldList* FieldList() const;
    // The kind the program works with: fixed for built-in ids.
    uint8_t FieldType() const override;
    TFieldType Kind() const { return static_cast<TFieldType>(FieldType()); }
    uint8_t StoredFieldType() const { return FType; }
    TFieldType StoredKind() const { return static_cast<TFieldType>(FType); }

    QString Name() const override;
    void setName(const QString& value) override;
    // The name the field shows when nothing is stored for it.
    QString DefaultName() const;

    // The address block the field belongs to (its first field's id); 0 for
    // fields that are not address fields and have no stored block.
    int32_t idParent() const;
    bool IsBlockFirst() const;
    // The name of the field's address block ("Home address", or what the user
    // called it); kept as the stored name of the block's first field.
    QString AddressName() const;
    void setAddressName(const QString& value);

    int32_t TaskCategory() const { return FTaskCategory; }
    void setTaskCategory(int32_t value);
    bool ShowAtBottom() const { return FShowAtBottom; }
    void setShowAtBottom(bool value);

    void LoadFromSQL(TSQL* sql) override;
    void SetStoreParams(TSQL* sql) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;
    void Assign(const TBaseField* field) override;

private:
    void changed();
    int32_t FTaskCategory = 0; // category of the yearly event of a date field; -1 keeps none
    bool FShowAtBottom = false;
    mutable int32_t FidParent = 0; // 0: not yet worked out
};

class TContactFieldList : public TBaseFieldList {
public:
    TContactFieldList(TDB* db, bool Group);

    bool Group() const { return FGroup; }
    TContactField* Get(int index) const { return static_cast<TContactField*>(TBaseFieldList::Get(index)); }
    TContactField* FindField(int32_t id) const {
        return static_cast<TContactField*>(TBaseFieldList::FindField(id));
    }
    using TBaseFieldList::IndexOfField;
    // The first field of the kind whose name (for addresses: address name) is name.
    int IndexOfField(const QString& name, TFieldType type, bool EnabledOnly) const;
    using TBaseFieldList::AddField;
    // Finds or creates the field and enables it; -1 under ContactFieldsReadOnly.
    int AddField(const QString& name, TFieldType type);
    // Finds (by block id, else by address name) or creates a block of five
    // address fields and enables it; the index of its first field.
    int AddAddress(const QString& name, int32_t idBlock);
    int IndexOfAddressField(const QString& name, int32_t idBlock, bool EnabledOnly) const;
    // An address field beyond the five of a block.
    int AddAddressField(const QString& name, int32_t idBlock, int32_t id);
    void DeleteField(int32_t idField, bool DeleteInDB) override;
    TBaseField* AddNewField() override;

    // Told when the field at an enabled position stops being enabled, so that
    // the contacts, which hold values by position, can drop theirs.
    std::function<void(int index)> OnFieldDisabled;

private:
    bool idFree(int32_t id) const { return TBaseFieldList::FindField(id) == nullptr; }
    TContactField* newField(int32_t id, TFieldType type, int32_t idParent);
    bool FGroup;
};
