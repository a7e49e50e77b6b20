/*
 * Owns items in order as unique pointers and finds them by id through a multimap index built on
 * first search. Add, Insert, Delete, DeleteMarked and Extract report to Notify, which keeps the
 * index in step; every removal also bumps a generation counter that items use to distrust their
 * cached parent pointers. Loading creates each item with the virtual CreateItem and fills it with
 * the item's LoadFromSQL. Deletion writes to the database in a write transaction, either removing
 * the row or moving it to the trash together with its children, and then drops the item from the
 * list.
 */
#include "model/orpaitemlist.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/links.h"
#include "shell/language.h"
#include "tagged_text/taggedtext.h"
#include "util/text.h"

#include <algorithm>

namespace {

// The Path column of every kind holds 200 bytes.
constexpr int DeletedPathBytes = 200;

// A blank line, 25 dashes and a blank line separate the texts of two items.
QString fullTextSeparator() {
    return QStringLiteral("\r\n\r\n") + QString(25, u'-') + QStringLiteral("\r\n\r\n");
}

} // namespace

TORPAItemList::TORPAItemList(TDB* db, TItemType itemType) : FItemType(itemType), FDB(db) {
    const TItemKindInfo& info = ItemKindInfo(itemType);
    FLoadTable = QString::fromLatin1(info.LoadTable);
    FLoadFields = QString::fromLatin1(info.LoadFields);
    // Private items are loaded unless FLoadPrivate is cleared.
    FLoadPrivate = true;
}

TORPAItemList::~TORPAItemList() {
    // The index goes before the items it points to are destroyed.
    FIDs.reset();
    FItems.clear();
}

void TORPAItemList::indexAdd(TORPAItem* item) {
    // A multimap, so several items may share an id.
    if (FIDs) FIDs->emplace(item->FidItem, item);
}

void TORPAItemList::indexRemove(TORPAItem* item) {
    if (!FIDs) return;
    // Only the entry that points to this very item is removed, leaving others with the same id.
    auto range = FIDs->equal_range(item->FidItem);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == item) {
            FIDs->erase(it);
            return;
        }
    }
}

void TORPAItemList::Notify(TORPAItem* item, TListNotification action) {
    if (action == TListNotification::lnAdded) {
        indexAdd(item);
    } else {
        // Every notification other than lnAdded removes the item from the index and bumps the
        // generation.
        indexRemove(item);
        ++FRemoveGeneration;
    }
}

int TORPAItemList::Add(std::unique_ptr<TORPAItem> item) {
    TORPAItem* added = item.get();
    FItems.push_back(std::move(item));
    // While FListed is set, setidItem keeps the index up to date.
    added->FListed = true;
    Notify(added, TListNotification::lnAdded);
    // Returns the new item's position.
    return Count() - 1;
}

int TORPAItemList::Add(TORPAItem* item) {
    // The list takes ownership of the raw pointer.
    return Add(std::unique_ptr<TORPAItem>(item));
}

void TORPAItemList::Insert(int index, TORPAItem* item) {
    // The index is not range-checked here.
    FItems.insert(FItems.begin() + index, std::unique_ptr<TORPAItem>(item));
    item->FListed = true;
    Notify(item, TListNotification::lnAdded);
}

void TORPAItemList::Delete(int index) {
    // Freed only after the list is told, which still reads the item.
    std::unique_ptr<TORPAItem> item = std::move(FItems.at(size_t(index)));
    FItems.erase(FItems.begin() + index);
    item->FListed = false;
    Notify(item.get(), TListNotification::lnDeleted);
}

int TORPAItemList::DeleteMarked(const std::vector<bool>& marked) {
    std::vector<std::unique_ptr<TORPAItem>> removed;
    size_t kept = 0;
    // One pass that keeps the order. For A, B, C marked true, false, true the list becomes B and 2
    // is returned; items past the end of marked are kept.
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i < marked.size() && marked[i])
            removed.push_back(std::move(FItems[i]));
        else if (kept++ != i)
            FItems[kept - 1] = std::move(FItems[i]);
    }
    FItems.resize(kept);
    // Freed only after the list is told, which still reads the items.
    for (auto& item : removed) {
        item->FListed = false;
        Notify(item.get(), TListNotification::lnDeleted);
    }
    return int(removed.size());
}

std::unique_ptr<TORPAItem> TORPAItemList::Extract(int index) {
    std::unique_ptr<TORPAItem> item = std::move(FItems.at(size_t(index)));
    FItems.erase(FItems.begin() + index);
    item->FListed = false;
    // Ownership goes to the caller, but the list still counts it as a removal.
    Notify(item.get(), TListNotification::lnExtracted);
    return item;
}

int TORPAItemList::Remove(TORPAItem* item) {
    const int i = IndexOf(item);
    // Returns the former position, or -1 when the item is not held.
    if (i >= 0) Delete(i);
    return i;
}

int TORPAItemList::IndexOf(const TORPAItem* item) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)].get() == item) return i;
    return -1;
}

// Membership does not change, so the index is untouched; to is a position in the list after the
// item has been taken out.
void TORPAItemList::Move(int from, int to) {
    if (from == to) return;
    std::unique_ptr<TORPAItem> item = std::move(FItems.at(size_t(from)));
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

void TORPAItemList::Exchange(int a, int b) {
    std::swap(FItems.at(size_t(a)), FItems.at(size_t(b)));
}

void TORPAItemList::Clear() {
    // The hook is called only when there are items.
    if (!FItems.empty() && FOnClear) FOnClear();
    FIDs.reset();
    std::vector<std::unique_ptr<TORPAItem>> items;
    // The list is already empty while the old items are destroyed; the index is rebuilt by the
    // next FindItem.
    items.swap(FItems);
    ++FRemoveGeneration;
    items.clear();
}

TORPAItem* TORPAItemList::AddNewItem() {
    // CreateItem is the kind's factory; the list keeps ownership.
    std::unique_ptr<TORPAItem> item(CreateItem());
    TORPAItem* added = item.get();
    Add(std::move(item));
    return added;
}

QString TORPAItemList::GetID() const {
    QStringList ids;
    ids.reserve(Count());
    for (const auto& item : FItems)
        ids << QString::number(item->idItem());
    return ids.join(u',');
}

int TORPAItemList::IndexOfItem(int64_t id) const {
    // Searching from the end makes the last match win.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)]->idItem() == id) return i;
    return -1;
}

int TORPAItemList::IndexOfItem(const QString& subject) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)]->Subject() == subject) return i;
    return -1;
}

TORPAItem* TORPAItemList::FindItem(int64_t id) {
    // 0 and -1 are never found, and an empty list builds no index.
    if (id == 0 || id == -1 || FItems.empty()) return nullptr;
    if (!FIDs) {
        FIDs = std::make_unique<std::unordered_multimap<int64_t, TORPAItem*>>();
        FIDs->reserve(FItems.size());
        for (const auto& item : FItems)
            FIDs->emplace(item->idItem(), item.get());
    }
    auto it = FIDs->find(id);
    // With duplicate ids any one of the matching items may be returned.
    return it == FIDs->end() ? nullptr : it->second;
}

TORPAItem* TORPAItemList::FindItem(const QString& subject) {
    const int i = IndexOfItem(subject);
    return i < 0 ? nullptr : Get(i);
}

QString TORPAItemList::FullText() {
    QStringList texts;
    for (const auto& item : FItems)
        texts << item->FullText();
    return texts.join(fullTextSeparator());
}

void TORPAItemList::LoadAll() {
    Clear();
    QString condition;
    // The selection and order texts are put into the SQL as they are.
    if (!FSelectStr.isEmpty()) condition += QStringLiteral(" where ") + FSelectStr;
    if (!FOrderBy.isEmpty()) condition += QStringLiteral(" order by ") + FOrderBy;
    LoadFromSQL(
        FDB->ExecReadSQL(QStringLiteral("select %1 from %2%3").arg(FLoadFields, FLoadTable, condition)));
}

void TORPAItemList::LoadHistory(int64_t idHistory) {
    Clear();
    const QString view = QString::fromLatin1(ItemKindInfo(FItemType).HistoryView);
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where idHistory=%3").arg(HistoryFields(), view).arg(idHistory)));
    // Only the first loaded item is flagged as a history copy.
    if (!FItems.empty()) FItems.front()->FHistory = true;
}

void TORPAItemList::LoadFromSQL(TQuery sql) {
    while (!sql->Eof()) {
        std::unique_ptr<TORPAItem> item(CreateItem());
        item->LoadFromSQL(sql.get());
        // Without FLoadPrivate a private item (read mask 0) is freed instead of added.
        if (FLoadPrivate || item->ReadAccess() != 0) Add(std::move(item));
        sql->Next();
    }
}

// Creates each item's attachment list when it has none.
void TORPAItemList::LoadAttachments(bool LoadData) {
    for (const auto& item : FItems)
        item->Attachments()->Load(LoadData);
}

void TORPAItemList::ClearAttNamesLoaded() {
    for (const auto& item : FItems)
        item->FAttNamesLoaded = false;
}

bool TORPAItemList::SoftDeletes(bool ToTrash) const {
    // Only a list whose selection mentions "Status" moves items to the trash; every other delete
    // removes the row.
    return ToTrash && FSelectStr.contains(QStringLiteral("Status"));
}

TQuery TORPAItemList::PrepareDeleteSQL(bool soft) {
    const QString view = ItemEditView(FItemType);
    const QString column = ItemIdColumn(FItemType);
    // Soft statement: P0 path, P1 id. Hard statement: P0 id.
    if (soft)
        return FDB->PrepareWriteSQL(
            1, QStringLiteral("update %1 set Status=1,Deleted=current_timestamp,Path=:P0 where %2=:P1")
                   .arg(view, column));
    return FDB->PrepareWriteSQL(1, QStringLiteral("delete from %1 where %2=:P0").arg(view, column));
}

void TORPAItemList::DeleteItem(int64_t idItem, bool ToTrash, TSQL* SQL) {
    TORPAItem* item = FindItem(idItem);
    if (item) DeleteItem(item, ToTrash, SQL);
}

void TORPAItemList::DeleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL) {
    deleteItem(item, ToTrash, SQL);
}

void TORPAItemList::deleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL) {
    // Read-only items are left alone.
    if (!item || item->ReadOnly()) return;
    if (std::find(FDeleting.begin(), FDeleting.end(), item) != FDeleting.end())
        return; // a cyclic parent chain came back to an item already on its way out
    item->DoDelete();
    TWriteTransaction transaction(*FDB);
    const bool soft = SoftDeletes(ToTrash);
    // Children share the statement of their parent's deletion.
    TQuery own;
    // Only the outermost call prepares a statement.
    if (!SQL) own = PrepareDeleteSQL(soft);
    TSQL* sql = SQL ? SQL : own.get();
    if (soft) {
        FDeleting.push_back(item);
        try {
            // Only soft deletion recurses; children are collected first because each recursive
            // call removes an item and shifts positions.
            if (ItemTypeHasChildren(FItemType)) {
                std::vector<TORPAItem*> children;
                for (int i = Count() - 1; i >= 0; --i) {
                    TORPAItem* child = Get(i);
                    if (child != item && child->idParent() == item->idItem()) children.push_back(child);
                }
                for (TORPAItem* child : children)
                    if (IndexOf(child) >= 0) DeleteItem(child, ToTrash, sql);
            }
        } catch (...) {
            // Keeps FDeleting balanced when a child's deletion throws.
            FDeleting.pop_back();
            throw;
        }
        FDeleting.pop_back();
        // The path is only a reminder of where the item was; a deep tree or a
        // long title must not make the deletion fail.
        sql->Params(0).setAsBytes(Utf8Cut(item->Path(), DeletedPathBytes));
        sql->Params(1).setAsInt64(item->idItem());
    } else {
        sql->Params(0).setAsInt64(item->idItem());
    }
    sql->ExecQuery();
    transaction.Commit();
    // Remove frees the item, so the pointer must not be used afterwards.
    Remove(item);
}

void TORPAItemList::DeleteItems(const QString& IDs, bool ToTrash) {
    if (IDs.isEmpty()) return;
    // One transaction and one statement serve every id; unknown ids and text that does not parse
    // as a number find no item and are skipped.
    const QStringList ids = FromCommaText(IDs);
    TWriteTransaction transaction(*FDB);
    TQuery sql = PrepareDeleteSQL(SoftDeletes(ToTrash));
    for (const QString& id : ids)
        DeleteItem(id.toLongLong(), ToTrash, sql.get());
    transaction.Commit();
}

void TORPAItemList::SortByLevel(bool Desc) {
    // Levels first: asking for a level may cut a broken parent chain.
    std::vector<std::pair<std::pair<int, int>, size_t>> keyed;
    keyed.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        keyed.push_back({{FItems[i]->Level(), FItems[i]->Index()}, i});
    std::stable_sort(keyed.begin(), keyed.end(), [Desc](const auto& a, const auto& b) {
        return Desc ? b.first < a.first : a.first < b.first;
    });
    std::vector<std::unique_ptr<TORPAItem>> sorted;
    sorted.reserve(FItems.size());
    for (const auto& entry : keyed)
        sorted.push_back(std::move(FItems[entry.second]));
    FItems.swap(sorted);
}

void TORPAItemList::StoreToStream(TMemoryStream& stream) {
    // A 32-bit count, then each item's own stream form.
    stream.WriteInt32(Count());
    for (const auto& item : FItems)
        item->StoreToStream(stream);
}
