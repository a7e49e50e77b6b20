/*
 * Packs identity fields into byte keys, builds preview texts from a throwaway ORPA item, loads the
 * run's shared category list on first use and picks the calendar or to-do list a run works on. A
 * TIdentityKey only grows by its two operators and is then hashed or compared as a whole, so field
 * order and encoding must match between IdentityOf and ReadIdentity of a kind.
 */
#include "sync/reconcilekind.h"

#include "database/tdb.h"
#include "database/twritetransaction.h"
#include "model/category.h"
#include "model/itemlinks.h"
#include "model/orpaitemlist.h"

#include <cmath>
#include <cstring>

TIdentityKey& TIdentityKey::operator<<(const QString& Text) {
    // The length first, so that ("ab", "c") and ("a", "bc") stay apart.
    const qint64 size = Text.size();
    // Raw bytes in the machine's order; the key is never parsed, only hashed and compared.
    FBytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    FBytes.append(reinterpret_cast<const char*>(Text.utf16()), Text.size() * qsizetype(sizeof(char16_t)));
    return *this;
}

TIdentityKey& TIdentityKey::operator<<(TDateTime Time) {
    // TDateTime counts days, so 0.5 gives 43200 seconds; rounding makes 12:00:00.3 and 12:00:00.4
    // the same key.
    const qint64 seconds = std::llround(double(Time) * SecsPerDay);
    FBytes.append(reinterpret_cast<const char*>(&seconds), sizeof seconds);
    return *this;
}

TKindEnv::TKindEnv(TDB& ADB, TRunOptions& AOptions) : DB(ADB), Options(AOptions) {}

TKindEnv::~TKindEnv() = default;

TCategoryList& TKindEnv::Categories() {
    // Made once; later calls, from either kind, get the same list.
    if (!FCategories) {
        FCategories = std::make_unique<TCategoryList>(&DB);
        FCategories->Load();
    }
    return *FCategories;
}

void TemporaryItemTexts(TORPAItemList& List, TORPAItem* Item, const std::function<void(TORPAItem&)>& Fill,
                        QString& Title, QString& Text) {
    try {
        Fill(*Item);
        Title = Item->ShortText();
        Text = Item->FullText();
    } catch (...) {
        // Removed before the rethrow too, so a failing Fill leaves no half-filled item for
        // StoreLists to store.
        List.Remove(Item);
        throw;
    }
    List.Remove(Item);
}

int32_t ChooseScope(TDB& DB, int& Setting, bool DryRun, const std::function<int32_t()>& Default) {
    if (Setting != 0 && ItemExists(&DB, Setting)) return Setting;
    if (!DryRun) {
        Setting = Default();
        return Setting;
    }
    // The transaction is destroyed without commit, so what Default created is rolled back while
    // Setting keeps its id; WriteBackRunOptions drops that id for a dry run.
    TWriteTransaction transaction(DB); // never committed
    Setting = Default();
    return Setting;
}
