#pragma once

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "model/memorystream.h"
#include "util/datetime.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TDB;
class TSQL;
class TBaseFieldList;

// A user-configurable field definition (contact fields build on it). Ids
// below 10000 are built-in fields; user fields draw random ids from 10000 up.
class TBaseField {
    friend class TBaseFieldList;

public:
    explicit TBaseField(TBaseFieldList* list);
    virtual ~TBaseField() = default;
    TBaseField(const TBaseField&) = delete;
    TBaseField& operator=(const TBaseField&) = delete;

    TBaseFieldList* List() const { return FList; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }
    bool UserDataModified() const { return FUserDataModified; }
    void setUserDataModified(bool value) { FUserDataModified = value; }
    int32_t idField() const { return FidField; }
    void setidField(int32_t value) { FidField = value; }
    TDateTime LastChanged() const { return FLastChanged; }
    void setLastChanged(TDateTime value) { FLastChanged = value; }
    int8_t Enabled() const { return FEnabled; }
    void setEnabled(int8_t value) { FEnabled = value; }
    int32_t Index() const { return FIndex; }
    void setIndex(int32_t value);
    const QStringList& Values() const { return FValues; }
    void setValues(const QStringList& values);

    virtual uint8_t FieldType() const { return FType; }
    virtual void setFieldType(uint8_t value);
    virtual QString Name() const { return FName; }
    virtual void setName(const QString& value);
    // The name as stored, whatever the Name getter makes of it.
    const QString& StoredName() const { return FName; }

    virtual void LoadFromSQL(TSQL* sql) = 0;
    // Sets the parameters of the list's update or insert text and executes it.
    virtual void SetStoreParams(TSQL* sql) = 0;
    virtual void LoadFromStream(TMemoryStream& stream);
    virtual void StoreToStream(TMemoryStream& stream);
    virtual void Assign(const TBaseField* field);

protected:
    static bool Refused();
    TBaseFieldList* FList;
    bool FModified = true;
    bool FUserDataModified = false;
    int32_t FidField = 0;
    TDateTime FLastChanged = 0;
    int8_t FEnabled = 0;
    QString FName;
    int32_t FIndex = 0;
    uint8_t FType = 0;
    QStringList FValues;
};

// The field definitions of one kind. The first EnabledCount entries are the
// enabled fields in display order, the rest the disabled ones.
class TBaseFieldList {
public:
    explicit TBaseFieldList(TDB* db);
    virtual ~TBaseFieldList();
    TBaseFieldList(const TBaseFieldList&) = delete;
    TBaseFieldList& operator=(const TBaseFieldList&) = delete;

    TDB* DB() const { return FDB; }
    int EnabledCount() const { return FEnabledCount; }
    int32_t idNoteField() const { return FidNoteField; }

    int Count() const { return int(FItems.size()); }
    TBaseField* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TBaseField* operator[](int index) const { return Get(index); }
    QString GetEnabledID() const;
    int IndexOfField(int32_t id, bool EnabledOnly) const;
    TBaseField* FindField(int32_t id) const;
    virtual int IndexOfFieldByName(const QString& name) const;
    int AddField(const QString& name, int32_t id);
    int AddField(const TBaseField* field);
    void Delete(int index);
    virtual void DeleteField(int32_t idField, bool DeleteInDB);
    void Move(int from, int to);
    void Clear();
    void LoadAll();
    void LoadEnabled();
    virtual void LoadFromSQL(TQuery sql);
    void Store();
    virtual void LoadFromStream(TMemoryStream& stream);
    virtual void StoreToStream(TMemoryStream& stream);
    // A new field of the list's class, appended (disabled, new id).
    virtual TBaseField* AddNewField() = 0;

protected:
    // Derived constructors set the texts, then call this to build the load
    // text and load (a base constructor cannot reach AddNewField).
    void Initialize();
    // Enables a disabled field and moves it to the end of the enabled block.
    int EnableField(int index);
    void Append(std::unique_ptr<TBaseField> field);

    TDB* FDB;
    QString FLoadTable;
    QString FLoadFields;
    QString FSelectStr;
    QString FLoadSQL;
    QString FUpdateSQL;
    QString FInsertSQL;
    QString FUserDataTable;
    QString FDeleteTable;
    int FEnabledCount = 0;
    int32_t FidNoteField = 0;

private:
    std::vector<std::unique_ptr<TBaseField>> FItems;
};

// A new user field id: random, at least 10000.
int32_t NewFieldID();
