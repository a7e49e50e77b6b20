/*
 * Holds one row of database names per item kind and answers lookups from it, and draws item ids
 * from a process-wide pseudo-random sequence. Every id carries its kind: NewItemID puts the kind
 * above the random part and ItemTypeOfID reads it back. For that reason these two and IsItemType32
 * must agree on which kinds are 32-bit. The seed is made on first use from the steady clock's tick
 * count, and RandomSeed can overwrite it.
 */
#include "model/itemtypes.h"

#include <chrono>
#include <iterator>

namespace {

// Indexed by TItemType.
const TItemKindInfo kKinds[] = {
    {"ContactEditView", "idContact", "ContactEditView C",
     "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,"
     "idAccount,Picture",
     "HistContactView", "contacts"},
    {"GroupEditView", "idContact", "GroupFullView C",
     "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,"
     "idAccount,idParent,"
     "GroupIndex,Expanded",
     "HistGroupView", "contacts"},
    {"NoteEditView", "idNote", "NoteFullView",
     "idNote,idParent,idNoteTree,Created,LastChanged,Title,Expanded,IconIndex,SelectedTab,NoteIndex,idEditor,"
     "ReadAccess,"
     "WriteAccess,Tags,Favorite,LastViewed",
     "HistNoteView", "notes"},
    {"TaskEditView", "idTask", "TaskFullView",
     "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Completion,"
     "Exclusive,Repeating,"
     "AllDay,Completed,Category,idContact,idField,idEditor,ReadAccess,WriteAccess,Text2,Tags,TaskIndex,"
     "Calendar,"
     "GoogleMeeting,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram",
     "HistTaskView", "tasks"},
    {"ToDoEditView", "idToDo", "ToDoFullView",
     "idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,Completion,"
     "Completed,"
     "Category,Expanded,ToDoIndex,ShowInSch,idEditor,ReadAccess,WriteAccess,Text2,Tags,FieldsData,"
     "FieldsData2,Floating,"
     "FollowUpID,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram",
     "HistToDoView", "todos"},
    {"AttachmentEditView", "idAttachment", "", "", "", ""},
    {"NoteTabEditView", "idNoteTab", "NoteTabFullView",
     "idNoteTab,LastChanged,Name,Text,FormatedText,CarPos,Color,TabIndex,idEditor,ReadAccess,WriteAccess,"
     "Text2,BackColor,"
     "ResizedImages",
     "HistNoteTabView", ""},
    {"", "", "", "", "", ""}, // itMessage
    {"", "", "", "", "", ""}, // itMailFolder
    {"", "", "", "", "", ""}, // itMailAccount
    {"", "", "", "", "", ""}, // itPassEntry
    {"", "", "", "", "", ""}, // itPassGroup
    {"NoteTreeEditView", "idNoteTree", "NoteTreeFullView",
     "idNoteTree,LastChanged,Name,Color,SelectedNote,TreeIndex,idEditor,ReadAccess,WriteAccess,idAccount", "",
     ""},
    {"ToDoListEditView", "idToDoList", "ToDoListFullView",
     "idToDoList,LastChanged,Name,Color,SelectedToDo,ListIndex,idEditor,ReadAccess,WriteAccess,idAccount", "",
     ""},
    {"", "", "", "", "", ""}, // itMailIdentity
    {"", "", "", "", "", ""}, // itSMTPServer
    {"AnchorEditView", "idAnchor", "AnchorFullView", "idAnchor,idParent,Name,ItemNo", "", ""},
    {"CalendarEditView", "idCalendar", "CalendarFullView",
     "idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,CalendarIndex,Selected,idEditor,ReadAccess,"
     "WriteAccess,Reminder,"
     "DisableReminders",
     "", ""},
};
// Rows follow the enum order, so a new kind needs its row at the same position. This check catches
// only a wrong count, not a wrong order.
static_assert(std::size(kKinds) == ItemTypeCount, "one row of kKinds for every item kind");

// A function-local static, so the seed is created on first use, whether RandomValue or RandomSeed
// comes first.
uint64_t& seedRef() {
    static uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed;
}

} // namespace

const TItemKindInfo& ItemKindInfo(TItemType type) {
    int k = static_cast<int>(type);
    // An out-of-range kind falls back to row 0, the contact row, instead of reading past the
    // table.
    if (k < 0 || k >= ItemTypeCount) k = 0;
    return kKinds[k];
}

QString ItemEditView(TItemType type) {
    return QString::fromLatin1(ItemKindInfo(type).EditView);
}

QString ItemIdColumn(TItemType type) {
    return QString::fromLatin1(ItemKindInfo(type).IdColumn);
}

QString ItemLinkWord(TItemType type) {
    return QString::fromLatin1(ItemKindInfo(type).LinkWord);
}

bool IsItemType32(TItemType type) {
    // These must be the same kinds, by number 8, 12, 13, 16 and 17, that ItemTypeOfID tests for
    // 32-bit ids.
    switch (type) {
    case TItemType::itMailFolder:
    case TItemType::itNoteTree:
    case TItemType::itToDoList:
    case TItemType::itAnchor:
    case TItemType::itCalendar:
        return true;
    default:
        return false;
    }
}

bool ItemTypeHasChildren(TItemType type) {
    switch (type) {
    case TItemType::itContGroup:
    case TItemType::itNote:
    case TItemType::itToDo:
    case TItemType::itMailFolder:
    case TItemType::itPassGroup:
        return true;
    default:
        return false;
    }
}

double RandomValue() {
    uint64_t& seed = seedRef();
    // Unsigned arithmetic wraps, so the state steps modulo 2^64, and dividing by 2^64 maps it to a
    // fraction.
    seed = seed * 6364136223846793005ULL + 1ULL;
    return static_cast<double>(seed) / 18446744073709551616.0;
}

int64_t RandomBelow(int64_t n) {
    // A zero or negative bound gives 0 without drawing, so the sequence does not advance.
    if (n <= 0) return 0;
    // A double close to 1 times a bound near 2^63 may round up to the bound.
    const double v = RandomValue() * static_cast<double>(n);
    if (v >= static_cast<double>(n)) return n - 1;
    return static_cast<int64_t>(v);
}

void RandomSeed(uint64_t seed) {
    seedRef() = seed;
}

int64_t NewItemID(TItemType type) {
    const int64_t t = static_cast<int64_t>(type);
    const int64_t r = RandomBelow(MaxRandomID);
    // Example: itAnchor (16) gives 0x10000000 plus a random value below 2^24, so every anchor id
    // lies in 0x10000000..0x10FFFFFF and fits an int32. The other kinds keep 56 random bits under
    // the kind byte, so itTask ids start at 3 << 56.
    if (IsItemType32(type)) return (t << 24) + (r % (int64_t(1) << 24));
    return (t << 56) + (r % (int64_t(1) << 56));
}

TItemType ItemTypeOfID(int64_t id) {
    // Negative ids shift in ones and land outside the kinds, giving 0.
    int64_t k;
    // Ids above 32 bits can only belong to 64-bit kinds, read from the top byte. Smaller ids are
    // tried as 32-bit first: 0x10000005 gives 16, an anchor. If bits 24 and up name no 32-bit
    // kind, the top byte is used, which is 0 here, so a small contact id still reads as itContact.
    if (id > 0xFFFFFFFFLL) {
        k = id >> 56;
    } else {
        k = id >> 24;
        const bool is32 = k == 8 || k == 12 || k == 13 || k == 16 || k == 17;
        if (!is32) k = id >> 56;
    }
    if (k < 0 || k >= ItemTypeCount) return TItemType::itContact;
    return static_cast<TItemType>(k);
}
