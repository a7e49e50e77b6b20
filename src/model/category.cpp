/*
 * Categories are rows of the Categories table whose Name column carries the kind as a prefix. The
 * free functions map a kind to and from that prefix and fit names into the column. TCategory holds
 * one row: each setter that changes a value marks it modified and calls its OnChanged callback,
 * and Store writes it with an update followed, when needed, by an insert. TCategoryList owns the
 * categories. It loads them in CategoryIndex order filtered by kind, finds or adds them by name or
 * id, stores them all in one write transaction, and streams them as a count followed by each
 * category. The write paths check the login's CategoriesReadOnly right first.
 */
#include "model/category.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/itemtypes.h"
#include "shell/language.h"
#include "shell/textids.h"

#include <algorithm>

namespace {

// The length of both stored-name prefixes; LoadFromSQL drops this many characters from a prefixed
// name so that FName never holds a prefix.
constexpr int CategoryPrefixLength = 16;
// Ids below this are built-in categories: Name() falls back to the language text for them, and
// AddNew never draws one.
constexpr int32_t FirstUserCategoryID = 100;

// The right is asked for on each call and not cached here, so every store, add or delete checks it
// anew.
bool categoriesReadOnly() {
    return LoginRights().CategoriesReadOnly;
}

} // namespace

// The subscription prefix is tested first, and a name with neither prefix is plain, e.g. "Work"
// gives ctCategory and "_$googleshared$_Team" gives ctGoogleShared.
TCategoryType CategoryTypeOfName(const QString& storedName) {
    if (storedName.startsWith(QLatin1String(SubscriptionCatPrefix))) return TCategoryType::ctSubscriptionCat;
    if (storedName.startsWith(QLatin1String(GoogleSharedCatPrefix))) return TCategoryType::ctGoogleShared;
    return TCategoryType::ctCategory;
}

// A plain category, and any value the switch does not list, gets an empty prefix, so prefix plus
// name is just the name.
QString CategoryTypePrefix(TCategoryType type) {
    switch (type) {
    case TCategoryType::ctSubscriptionCat:
        return QLatin1String(SubscriptionCatPrefix);
    case TCategoryType::ctGoogleShared:
        return QLatin1String(GoogleSharedCatPrefix);
    default:
        return {};
    }
}

// The room is counted in bytes of the column less the prefix, which is ASCII so its character
// count equals its byte count: 60 − 16 = 44 bytes for a subscription category, the whole 60 for a
// plain one.
QString CategoryFitName(const QString& name, TCategoryType type) {
    const int room = CategoryNameBytes - int(CategoryTypePrefix(type).size());
    return QString::fromUtf8(Utf8Cut(name, room));
}

// ---------------------------------------------------------------------------
// TCategory

TCategory::TCategory(TCategoryList* list) : FList(list), FLastChanged(Now()) {}

// The common tail of the setters: it stamps the change time, marks the category for Store, then
// hands the changed category to the listener.
void TCategory::changed() {
    FLastChanged = Now();
    FModified = true;
    if (FOnChanged) FOnChanged(this);
}

// Setting 0 resets colour and kind, so an emptied category keeps no leftovers; its name and index
// stay as they were.
void TCategory::setidCategory(int32_t value) {
    if (value == FidCategory) return;
    FidCategory = value;
    if (value == 0) {
        FColor = NoColor;
        FType = TCategoryType::ctCategory;
    }
    changed();
}

// Unlike changed(), this keeps the given time instead of overwriting it with Now().
void TCategory::setLastChanged(TDateTime value) {
    if (value == FLastChanged) return;
    FLastChanged = value;
    FModified = true;
    if (FOnChanged) FOnChanged(this);
}

// Only an empty name under id 100 falls back, so a built-in the user renamed shows its own name;
// the id serves as the part index of the built-in categories text.
QString TCategory::Name() const {
    // The built-in categories keep no name of their own, so that they follow
    // the language the user chose.
    if (FName.isEmpty() && FidCategory < FirstUserCategoryID)
        return GetTextPart(txBuiltInCategories, FidCategory);
    return FName;
}

// The value is compared with the display name, so setting a built-in to its language text changes
// nothing and its name stays empty.
void TCategory::setName(const QString& value) {
    if (value == Name()) return;
    FName = value;
    changed();
}

void TCategory::setColor(int32_t value) {
    if (value == FColor) return;
    FColor = value;
    changed();
}

void TCategory::setIndex(int32_t value) {
    if (value == FIndex) return;
    FIndex = value;
    changed();
}

void TCategory::setCategoryType(TCategoryType value) {
    if (value == FType) return;
    FType = value;
    changed();
}

// A row with id 0 leaves the other fields as they were. Either way the category ends unmodified. A
// null Color gives NoColor and a null CategoryIndex gives -1.
void TCategory::LoadFromSQL(TSQL* sql) {
    FidCategory = sql->Fields(0).asInteger();
    if (FidCategory != 0) {
        FLastChanged = sql->Fields(1).asDateTime();
        const QString stored = sql->Fields(2).asUTF8String();
        FType = CategoryTypeOfName(stored);
        FName = FType == TCategoryType::ctCategory ? stored : stored.mid(CategoryPrefixLength);
        FColor = sql->Fields(3).isNull() ? NoColor : sql->Fields(3).asInteger();
        FIndex = sql->Fields(4).isNull() ? -1 : sql->Fields(4).asInteger();
    }
    FModified = false;
}

// Without a list or connection nothing is written and FModified stays set.
void TCategory::Store() {
    if (!FList || !FList->DB()) return;
    Store(*FList->DB());
}

// An unmodified category, or a login without category rights, returns before any transaction is
// opened.
void TCategory::Store(TDB& db) {
    if (!FModified || categoriesReadOnly()) return;
    TWriteTransaction transaction(db);
    // A name from outside (Outlook) may be longer than the column; the
    // prefix is ASCII, so cutting the whole keeps the kind intact.
    const QByteArray name = Utf8Cut(CategoryTypePrefix(FType) + FName, CategoryNameBytes);
    // Both statements bind the same five parameters with the id last, so one lambda serves both
    // and returns the affected row count.
    auto write = [&](const QString& text) {
        TQuery sql = db.PrepareWriteSQL(1, text);
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsBytes(name);
        sql->Params(2).setAsInteger(FColor);
        sql->Params(3).setAsInteger(FIndex);
        sql->Params(4).setAsInteger(FidCategory);
        sql->ExecQuery();
        return sql->RowsAffected();
    };
    // The update comes first; if no row matched, because the category was never stored or was
    // deleted, the same values are inserted under the same id.
    if (write(QStringLiteral("update Categories set LastChanged=:P0,Name=:P1,Color=:P2,CategoryIndex=:P3 "
                             "where idCategory=:P4")) == 0)
        write(QStringLiteral("insert into Categories (LastChanged,Name,Color,CategoryIndex,idCategory) "
                             "values(:P0,:P1,:P2,:P3,:P4)"));
    FModified = false;
    transaction.Commit();
}

// differs is taken before copying, so OnChanged fires only on a real change. FullCopy also copies
// the index, change time and modified flag and fires OnChanged without stamping a time. A partial
// copy goes through changed(), which stamps Now() and marks the category modified.
void TCategory::Assign(const TCategory* category, bool FullCopy) {
    if (!category || category == this) return;
    const bool differs = FidCategory != category->FidCategory || FName != category->FName ||
                         FColor != category->FColor || FType != category->FType ||
                         (FullCopy && FIndex != category->FIndex);
    FidCategory = category->FidCategory;
    FName = category->FName;
    FColor = category->FColor;
    FType = category->FType;
    if (FullCopy) {
        FIndex = category->FIndex;
        FLastChanged = category->FLastChanged;
        FModified = category->FModified;
        if (differs && FOnChanged) FOnChanged(this);
    } else if (differs) {
        changed();
    }
}

// The layout is the id, then only for a non-zero id the name, colour and one kind byte; change
// time and index are not streamed.
void TCategory::StoreToStream(TMemoryStream& stream) const {
    stream.WriteInt32(FidCategory);
    if (FidCategory == 0) return;
    WriteStreamString(stream, FName);
    stream.WriteInt32(FColor);
    stream.WriteUInt8(uint8_t(FType));
}

// A kind byte above ctGoogleShared throws EStreamError. Id 0 resets name, colour and kind. Every
// loaded category is marked modified, so the next Store writes it.
void TCategory::LoadFromStream(TMemoryStream& stream) {
    FidCategory = stream.ReadInt32();
    if (FidCategory != 0) {
        FName = ReadStreamString(stream);
        FColor = stream.ReadInt32();
        const uint8_t type = stream.ReadUInt8();
        if (type > uint8_t(TCategoryType::ctGoogleShared))
            throw EStreamError(QStringLiteral("Stream read error"));
        FType = TCategoryType(type);
    } else {
        FName.clear();
        FColor = NoColor;
        FType = TCategoryType::ctCategory;
    }
    FModified = true;
}

// ---------------------------------------------------------------------------
// TCategoryList

TCategoryList::TCategoryList(TDB* db) : FDB(db) {}

TCategoryList::~TCategoryList() = default;

// The index is not checked here; callers pass 0 to Count()-1.
void TCategoryList::Delete(int index) {
    FItems.erase(FItems.begin() + index);
}

void TCategoryList::Clear() {
    FItems.clear();
}

// Every row is read and built; rows whose kind is not in types are dropped at once.
void TCategoryList::Load(TCategoryTypes types) {
    Clear();
    TQuery sql = FDB->ExecReadSQL(
        QStringLiteral("select idCategory,LastChanged,Name,Color,CategoryIndex from Categories order by "
                       "CategoryIndex"));
    while (!sql->Eof()) {
        auto category = std::make_unique<TCategory>(this);
        category->LoadFromSQL(sql.get());
        if (types.contains(category->FType)) FItems.push_back(std::move(category));
        sql->Next();
    }
    // The query is released before the order repair below. For example, indices 0,5,5,3 become
    // 0,5,6,7, while the first two entries are never compared with each other.
    sql.reset();
    // Older databases hold duplicate display positions; from the third entry
    // on each one follows its predecessor.
    for (size_t i = 2; i < FItems.size(); ++i)
        FItems[i]->FIndex = std::max(FItems[i]->FIndex, FItems[i - 1]->FIndex + 1);
}

// The lookup tries the exact display name, then the name cut to fit the column (a 70-byte name is
// tried again as its first 60 bytes). Only then does it add a category, when AllowAdd is set and
// the rights allow it. The new category takes the cut name and is written only by a later Store.
// Every other case returns 0.
int32_t TCategoryList::FindCategory(const QString& AName, bool AllowAdd) {
    if (AName.isEmpty() || AName == GetText(txNoCategory)) return 0;
    int index = IndexOfCategory(AName);
    // A name longer than the column was added cut to fit; the same outside
    // name must find that category again rather than add one more each time.
    const QString fitted = CategoryFitName(AName, TCategoryType::ctCategory);
    if (index < 0 && fitted != AName) index = IndexOfCategory(fitted);
    if (index >= 0) return Get(index)->idCategory();
    if (!AllowAdd || categoriesReadOnly()) return 0;
    TCategory* category = AddNew();
    category->setName(fitted);
    return category->idCategory();
}

TCategory* TCategoryList::FindCategory(int32_t id) const {
    const int index = IndexOfCategory(id);
    return index < 0 ? nullptr : Get(index);
}

// The search runs from the end, so when ids repeat the last entry wins; -1 when none matches.
int TCategoryList::IndexOfCategory(int32_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idCategory() == id) return i;
    return -1;
}

// This compares display names, so a built-in is found by its language text; when names repeat the
// last one wins.
int TCategoryList::IndexOfCategory(const QString& AName) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Name() == AName) return i;
    return -1;
}

// The id is drawn below 2^31 and drawn again while under 100, so it stays a positive int32 outside
// the built-in range. The new category follows the last one in display order, keeps -1 in an empty
// list, and starts modified.
TCategory* TCategoryList::AddNew() {
    auto category = std::make_unique<TCategory>(this);
    int64_t id;
    do
        id = RandomBelow(int64_t(1) << 31);
    while (id < FirstUserCategoryID);
    category->FidCategory = int32_t(id);
    if (!FItems.empty()) category->FIndex = FItems.back()->FIndex + 1;
    FItems.push_back(std::move(category));
    return FItems.back().get();
}

// Null input, missing rights, id 0 or an id already listed add nothing. The copy takes id, name,
// colour and kind but its own next index, and is marked modified for Store.
void TCategoryList::AddCategory(const TCategory* category) {
    if (!category || categoriesReadOnly() || category->idCategory() == 0 ||
        IndexOfCategory(category->idCategory()) >= 0)
        return;
    auto copy = std::make_unique<TCategory>(this);
    copy->FidCategory = category->FidCategory;
    copy->FName = category->FName;
    copy->FColor = category->FColor;
    copy->FType = category->FType;
    if (!FItems.empty()) copy->FIndex = FItems.back()->FIndex + 1;
    copy->FModified = true;
    FItems.push_back(std::move(copy));
}

// The row is deleted in the database even when this list does not hold it; the list entry is
// removed afterwards.
void TCategoryList::DeleteCategory(int32_t idCategory) {
    if (categoriesReadOnly()) return;
    FDB->ExecWriteSQL(1, QStringLiteral("delete from Categories where idCategory=:P0"), idCategory);
    const int index = IndexOfCategory(idCategory);
    if (index >= 0) Delete(index);
}

// All categories are written in one transaction, and each one skips itself when unmodified; an
// empty list opens no transaction.
void TCategoryList::Store() {
    if (FItems.empty()) return;
    TWriteTransaction transaction(*FDB);
    for (const auto& category : FItems)
        category->Store(*FDB);
    transaction.Commit();
}

// The count comes first, matching what LoadFromStream reads back.
void TCategoryList::StoreToStream(TMemoryStream& stream) const {
    stream.WriteInt32(Count());
    for (const auto& category : FItems)
        category->StoreToStream(stream);
}

// A negative count throws. The streamed categories replace the list, and each arrives marked
// modified.
void TCategoryList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i) {
        auto category = std::make_unique<TCategory>(this);
        category->LoadFromStream(stream);
        FItems.push_back(std::move(category));
    }
}
