#pragma once

#include "model/memorystream.h"
#include "util/datetime.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TDB;
class TSQL;
class TCategoryList;

// The kind of a category; kept in the stored name as a prefix.
enum class TCategoryType : uint8_t { ctCategory = 0, ctSubscriptionCat = 1, ctGoogleShared = 2 };

// A set of category kinds (which rows a load keeps).
class TCategoryTypes {
public:
    constexpr TCategoryTypes() = default;
    constexpr TCategoryTypes(std::initializer_list<TCategoryType> types) {
        for (TCategoryType t : types)
            FBits = uint8_t(FBits | (1u << unsigned(t)));
    }
    constexpr bool contains(TCategoryType t) const { return (FBits & (1u << unsigned(t))) != 0; }
    static constexpr TCategoryTypes All() {
        return {TCategoryType::ctCategory, TCategoryType::ctSubscriptionCat, TCategoryType::ctGoogleShared};
    }

private:
    uint8_t FBits = 0;
};

// The platform's "no colour": the record has no colour of its own.
constexpr int32_t NoColor = 536870911;

// Prefixes of the stored name that carry the kind; both are 16 characters.
inline constexpr const char* SubscriptionCatPrefix = "_$subscription$_";
inline constexpr const char* GoogleSharedCatPrefix = "_$googleshared$_";
constexpr int CategoryNameBytes = 60; // Categories.Name, prefix included

// The kind named by a stored name's prefix.
TCategoryType CategoryTypeOfName(const QString& storedName);
// The prefix of a kind ("" for plain categories).
QString CategoryTypePrefix(TCategoryType type);
// The name as it is stored behind the kind's prefix: cut on a character
// boundary to what the Name column holds.
QString CategoryFitName(const QString& name, TCategoryType type);

using TCategoryEvent = std::function<void(class TCategory* category)>;

// A coloured label of events and to-dos. Ids below 100 are the built-in
// categories, whose empty names show the language's texts.
class TCategory {
    friend class TCategoryList;

public:
    explicit TCategory(TCategoryList* list = nullptr);
    TCategory(const TCategory&) = delete;
    TCategory& operator=(const TCategory&) = delete;

    TCategoryList* List() const { return FList; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int32_t idCategory() const { return FidCategory; }
    // 0 also drops colour and kind: no category.
    void setidCategory(int32_t value);
    TDateTime LastChanged() const { return FLastChanged; }
    void setLastChanged(TDateTime value);
    // The display name: the stored one, or the built-in category's text.
    QString Name() const;
    void setName(const QString& value);
    // The name as held, without the kind's prefix (empty for untouched built-ins).
    const QString& StoredName() const { return FName; }
    int32_t Color() const { return FColor; }
    void setColor(int32_t value);
    int32_t Index() const { return FIndex; }
    void setIndex(int32_t value);
    TCategoryType CategoryType() const { return FType; }
    void setCategoryType(TCategoryType value);
    // Subscription and shared categories belong to someone else.
    bool ReadOnly() const { return FType != TCategoryType::ctCategory; }

    const TCategoryEvent& OnChanged() const { return FOnChanged; }
    void setOnChanged(TCategoryEvent e) { FOnChanged = std::move(e); }

    // Columns idCategory,LastChanged,Name,Color,CategoryIndex of the row.
    void LoadFromSQL(TSQL* sql);
    // Writes through the list's connection; a category without list needs the other form.
    void Store();
    void Store(TDB& db);
    void Assign(const TCategory* category, bool FullCopy);
    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) const;

private:
    void changed();

    TCategoryList* FList;
    bool FModified = true;
    int32_t FidCategory = 0;
    TDateTime FLastChanged = 0;
    QString FName;
    int32_t FColor = NoColor;
    int32_t FIndex = -1;
    TCategoryType FType = TCategoryType::ctCategory;
    TCategoryEvent FOnChanged;
};

// The categories of the database, owned, in display order.
class TCategoryList {
public:
    explicit TCategoryList(TDB* db);
    ~TCategoryList();
    TCategoryList(const TCategoryList&) = delete;
    TCategoryList& operator=(const TCategoryList&) = delete;

    TDB* DB() const { return FDB; }
    int Count() const { return int(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    TCategory* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TCategory* operator[](int index) const { return Get(index); }
    void Delete(int index);
    void Clear();

    // Loads the rows whose kind is in types and repairs the display order.
    void Load(TCategoryTypes types = {TCategoryType::ctCategory});
    // The id for a display name: 0 for none or the no-category text; adds a
    // category when allowed and nothing matches.
    int32_t FindCategory(const QString& AName, bool AllowAdd);
    TCategory* FindCategory(int32_t id) const;
    int IndexOfCategory(int32_t id) const;
    int IndexOfCategory(const QString& AName) const;
    // A new category (random id of at least 100) appended after the last one.
    TCategory* AddNew();
    // Adds a copy of a category the list does not have yet.
    void AddCategory(const TCategory* category);
    void DeleteCategory(int32_t idCategory);
    void Store();

    void LoadFromStream(TMemoryStream& stream);
    void StoreToStream(TMemoryStream& stream) const;

private:
    TDB* FDB;
    std::vector<std::unique_ptr<TCategory>> FItems;
};
