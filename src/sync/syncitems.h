#pragma once

#include "util/datetime.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TORPAItem;
class TORPAItemList;

// An ORPA item of a loaded list, named by its list and its id and looked up
// on every use. Items leave their lists during a run (deleted to the trash,
// dropped from memory, the temporary item of a conflict's texts); a
// reference then reports the item gone instead of reaching a freed object.
// The list itself must outlive the reference.
class TItemRef {
public:
    TItemRef() = default;
    // Implicit, so a record is filled as it always was: Item1 = item.
    TItemRef(TORPAItem* item);
    TItemRef& operator=(TORPAItem* item) { return *this = TItemRef(item); }

    // The item, or null when there is none or it has left its list.
    TORPAItem* get() const;
    TORPAItem* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

    // The list the item was in when the reference was made.
    TORPAItemList* List() const { return FList; }
    int64_t idItem() const { return FidItem; }

private:
    TORPAItemList* FList = nullptr;
    int64_t FidItem = 0;
};

// The directions a conflict can be written in.
enum TSyncDirection : int {
    sdORPAToOutlook = 0, // the ORPA version overwrites the Outlook one
    sdOutlookToORPA = 1, // the Outlook version overwrites the ORPA one
    sdNone = 2,          // both stay as they are
};

// One item changed on both sides since the last run. The reconciliation fills
// it, the preview lets the user choose Direction, and the writing step reads it.
struct TSyncItems {
    // The ORPA item, in one of the run's loaded lists.
    TItemRef Item1;
    // An object form of the Outlook version. This program never builds one;
    // the preview falls back to Title2 and Text2.
    TItemRef Item2;
    int Direction = sdORPAToOutlook;
    QString Title2;             // short text of the Outlook version
    QString Text2;              // full text of the Outlook version
    TDateTime LastChanged2 = 0; // the Outlook item's last modification time (local)
    QString idOutlRecord;       // the Outlook item's entry id as hexadecimal text
};

// The run's conflict list; it owns its records (not the items they name).
class TSyncItemsList {
public:
    TSyncItemsList() = default;
    TSyncItemsList(const TSyncItemsList&) = delete;
    TSyncItemsList& operator=(const TSyncItemsList&) = delete;

    int Count() const { return int(FItems.size()); }
    bool isEmpty() const { return FItems.empty(); }
    TSyncItems* Items(int index) const { return FItems.at(size_t(index)).get(); }
    TSyncItems* operator[](int index) const { return Items(index); }
    // Takes ownership; returns the record as held by the list.
    TSyncItems* Add(std::unique_ptr<TSyncItems> item);
    // A new empty record appended.
    TSyncItems* Add();
    void Clear() { FItems.clear(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TSyncItems>> FItems;
};

// The direction the preview starts with: the newer side wins, and on equal
// times the ORPA version does.
int DefaultDirection(const TSyncItems& item);
// Sets every record's Direction to its default.
void SetDefaultDirections(TSyncItemsList& items);

// The cell texts the preview shows for a record: the short text, then a line
// with the change time ("Changed:" and the date and time). The Outlook side
// has no time line when its time is unknown (0).
QString SyncTimeText(TDateTime value);
QString PreviewORPAText(const TSyncItems& item);
QString PreviewOutlookText(const TSyncItems& item);
