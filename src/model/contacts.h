#pragma once

// Contacts and contact groups with their user-configurable fields. A contact
// keeps its values not in a column each but packed into one byte string
// (FieldsData, continued in FieldsData2) keyed by field id; the field
// definitions (ContactFields) say which fields exist, their order and kind.

#include "model/basefield.h"
#include "model/contactpicture.h"
#include "model/orpaitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TContactList;
class TContactFieldList;

enum class TFieldType : uint8_t {
    ftText = 0,
    ftDate = 1,
    ftComboBox = 2,
    ftYesNo = 3,
    ftCheckBox = 4,
    ftPhone = 5,
    ftInternet = 6,
    ftAddress = 7,
    ftCheckList = 8,
};

// Fields with a fixed role.
constexpr int32_t fidFirstName = 1;
constexpr int32_t fidLastName = 2;
constexpr int32_t fidBirthday = 15;
constexpr int32_t fidCompany = 21;
constexpr int32_t fidAnniversary = 60;
constexpr int32_t fidGroupName = 80;
constexpr int32_t fidNotes = 99;
// Ids that read values which are not fields.
constexpr int32_t fidGroupNames = 90;
constexpr int32_t fidAttachmentNames = 92;
constexpr int32_t fidCreated = 93;
constexpr int32_t fidLastChanged = 94;
constexpr int32_t fidTags = 95;

// The packed form: 8 hex digits of field id, 4 hex digits of byte length,
// then the UTF-8 bytes. The first FieldsDataSize bytes go to FieldsData.
constexpr int FieldsDataSize = 3000;
constexpr int MaxPackedValueBytes = 65535;

struct TPackedField {
    int32_t idField = 0;
    QByteArray Value;
    bool operator==(const TPackedField&) const = default;
};
// Reads a packed byte string. Outside bytes: a digit that is not hexadecimal
// counts as 0, and an entry running past the end keeps the bytes there are.
QList<TPackedField> ParseContactFieldsData(const QByteArray& data);
// One entry; the value is cut to MaxPackedValueBytes at a character boundary.
QByteArray PackContactField(int32_t idField, const QString& value);
// The UTF-8 form of text, cut at a character boundary to at most maxBytes.
QByteArray Utf8Cut(const QString& text, int maxBytes);

// Date values. Reading accepts a full date in the user's short date format,
// else a day and a month (in the order of that format) of the year 1900,
// which stands for a date without year. Texts show 1900 dates without year.
bool ContactDateFromText(const QString& text, TDateTime& date);
QString ContactDateText(TDateTime date);

// The field kind of a built-in id, or -1 when the stored kind decides.
int BuiltInFieldType(int32_t idField);
// The first id of the built-in address block holding idField, or 0.
int32_t BuiltInAddressBlock(int32_t idField);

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
    void DeleteField(int32_t idField, bool DeleteInDB, bool InTransaction) override;
    TBaseField* AddNewField() override;

    // Told when the field at an enabled position stops being enabled, so that
    // the contacts, which hold values by position, can drop theirs.
    std::function<void(int index)> OnFieldDisabled;

private:
    bool idFree(int32_t id) const { return TBaseFieldList::FindField(id) == nullptr; }
    TContactField* newField(int32_t id, TFieldType type, int32_t idParent);
    bool FGroup;
};

class TContact : public TORPAItem {
    friend class TContactList;

public:
    explicit TContact(TORPAItemList* list);
    ~TContact() override;

    TContactList* List() const;
    TContactFieldList* Fields() const;
    bool IsGroup() const;

    int32_t idAccount() const { return FidAccount; }
    void setidAccount(int32_t value);
    // The display name other parts show and write: the subject.
    const QString& FullName() const { return FSubject; }
    bool HasPicture() const { return FHasPicture; }
    bool PictureChanged() const { return FPictureChanged; }
    bool SubjectChanged() const { return FSubjectChanged; }
    const QStringList& DateFieldChanged() const { return FDateFieldChanged; }

    // The subjects of the groups the contact belongs to, ", "-separated;
    // the list loads them for all its contacts on first use.
    QString GroupNames();
    void setGroupNames(const QString& value) { FGroupNames = value; }

    // Values by position in the list's enabled fields, as plain and as tagged text.
    int ValueCount() const { return int(FFields.size()); }
    QString GetField(int Index) const;
    void SetField(int Index, const QString& Value);
    QString GetFieldHTML(int Index);
    void SetFieldHTML(int Index, const QString& Value);
    // Values by field id; reading also knows the ids 90 and 92 to 95.
    QString GetFieldByID(int32_t idField);
    void SetFieldByID(int32_t idField, const QString& Value);
    QString GetFieldByIDHTML(int32_t idField);
    void SetFieldByIDHTML(int32_t idField, const QString& Value);

    // Null for a group; read from the database on first use.
    TContactPicture* Picture();
    void SetPicture(const TContactPicture* picture);
    void StorePicture(bool InTransaction);

    // The packed values as they are stored (item links become link ids).
    QByteArray PackFields();

    QString ShortText() override;
    QString FullText() override;
    void LoadFromSQL(TSQL* sql) override;
    void Store(bool InTransaction) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;
    void Assign(TORPAItem* item, bool FullCopy) override;

    // Keeps the yearly calendar event of one date field in step.
    void StoreDateField(int Index);

protected:
    void UnpackFields(const QByteArray& data);
    void putValue(int Index, const QString& plain, const QString& tagged);
    void removeValue(int Index);
    void updateSubject(int32_t idField, const QString& value);
    void ensureFieldLinks();
    QString normalise(TContactField* field, const QString& value) const;
    void pictureChanged();
    // Call points of the kinds of data stored with a contact elsewhere.
    void StoreDateEvents();
    void StoreAttachments();
    // What only groups keep: the per-user row and the member list.
    virtual void storeUserData() {}
    virtual void storeGroupData(bool /*InTransaction*/) {}
    virtual bool groupDataModified() const { return false; }
    TContactPicture* pictureObject();

    int32_t FidAccount = 1;
    QStringList FFields;
    QStringList FFieldsHTML;
    bool FFieldsHTMLLinksLoaded = true;
    bool FHasPicture = false;
    std::unique_ptr<TContactPicture> FPicture;
    bool FPictureLoaded = false;
    QString FGroupNames;
    bool FSubjectChanged = false;
    QStringList FDateFieldChanged; // sorted, no duplicates
    bool FPictureChanged = false;
};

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
    void StoreContacts(bool InTransaction);

    void LoadFromSQL(TSQL* sql) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;
    void Assign(TORPAItem* item, bool FullCopy) override;

protected:
    void storeUserData() override;
    void storeGroupData(bool InTransaction) override;
    bool groupDataModified() const override { return FContactsModified; }

private:
    void membersChanged();
    bool FExpanded = false;
    QStringList FContacts;
    bool FContactsLoaded = false;
    bool FContactsModified = false;
};

class TContactList : public TORPAItemList {
    friend class TContact;

public:
    TContactList(TDB* db, bool Group, bool CollectedAdr = false, bool Deleted = false);
    ~TContactList() override;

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
    void Store(bool InTransaction);

    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) override;

protected:
    TORPAItem* CreateItem() override;

private:
    int32_t FDefaultidAccount = 1;
    std::unique_ptr<TContactFieldList> FFields;
    bool FGrNamesLoaded = false;
    int32_t FBirthdaysCalendar = 0;
};
