#pragma once

#include <QString>
#include <cstdint>

class TDB;

// Kinds of ORPA records. The number is kept in the top byte of every item id
// and indexes the per-kind tables below. Kinds 7 to 11, 14 and 15 exist only so
// that the numbers match the database; this program never loads or stores them.
enum class TItemType : int {
    itContact = 0,
    itContGroup = 1,
    itNote = 2,
    itTask = 3,
    itToDo = 4,
    itAttachment = 5,
    itNoteTab = 6,
    itMessage = 7,
    itMailFolder = 8,
    itMailAccount = 9,
    itPassEntry = 10,
    itPassGroup = 11,
    itNoteTree = 12,
    itToDoList = 13,
    itMailIdentity = 14,
    itSMTPServer = 15,
    itAnchor = 16,
    itCalendar = 17,
};
constexpr int ItemTypeCount = 18;
static_assert(static_cast<int>(TItemType::itCalendar) + 1 == ItemTypeCount,
              "ItemTypeCount must follow the last kind");

// The user-facing form of an item's read mask.
enum class TItemStatus { isPublic = 0, isPrivate = 1, isCustom = 2 };

// What the database calls each kind. Empty texts: the kind has no such view.
struct TItemKindInfo {
    const char* EditView; // store, delete and existence checks
    const char* IdColumn;
    const char* LoadTable;  // default load view (FLoadTable)
    const char* LoadFields; // default load columns (FLoadFields)
    const char* HistoryView;
    const char* LinkWord; // kind word of item links
};

const TItemKindInfo& ItemKindInfo(TItemType type);
QString ItemEditView(TItemType type);
QString ItemIdColumn(TItemType type);
QString ItemLinkWord(TItemType type);

// Kinds whose ids are 32-bit (trees, lists, anchors, calendars, mail folders).
bool IsItemType32(TItemType type);
// Kinds whose items form trees inside their list (deleted with their children).
bool ItemTypeHasChildren(TItemType type);

// The process-wide id generator: a 64-bit linear congruential sequence seeded
// from the high-resolution clock. Not guarded: ids are drawn by one thread at
// a time. RandomSeed lets tests repeat a sequence.
double RandomValue(); // [0, 1)
int64_t RandomBelow(int64_t n);
void RandomSeed(uint64_t seed);

constexpr int64_t MaxRandomID = INT64_MAX; // 2^63 - 1, the bound of item, link and participant ids

// A new id of the kind: the kind in bits 24..31 of a 32-bit id for the 32-bit
// kinds, in the top byte of a 64-bit id for the others. Never checked for
// collisions; the random part makes them unlikely.
int64_t NewItemID(TItemType type);
TItemType ItemTypeOfID(int64_t id);
