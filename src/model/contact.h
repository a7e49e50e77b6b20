#pragma once

#include "model/basefield.h"
#include "model/contactfield.h"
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
    // A date field's value as the date itself, 0 when it holds none; the
    // year 1900 stands for a date without year. Other programs' data passes
    // this way rather than as text, which the locale would shape.
    TDateTime GetDateByID(int32_t idField);
    void SetDateByID(int32_t idField, TDateTime Date);

    // Null for a group; read from the database on first use.
    TContactPicture* Picture();
    void SetPicture(const TContactPicture* picture);
    void StorePicture();

    // The packed values as they are stored (item links become link ids).
    QByteArray PackFields();

    QString ShortText() override;
    QString FullText() override;
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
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
    virtual void storeGroupData() {}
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
