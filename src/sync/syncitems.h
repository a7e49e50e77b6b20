#pragma once

#include "util/datetime.h"

#include <QString>
#include <memory>
#include <vector>

class TORPAItem;

// The directions a conflict can be written in.
enum TSyncDirection : int {
    sdORPAToOutlook = 0, // the ORPA version overwrites the Outlook one
    sdOutlookToORPA = 1, // the Outlook version overwrites the ORPA one
    sdNone = 2,          // both stay as they are
};

// One item changed on both sides since the last run. The reconciliation fills
// it, the preview lets the user choose Direction, and the writing step reads it.
struct TSyncItems {
    // The ORPA item; it stays in its loaded list until the run ends, so the
    // record only points at it.
    TORPAItem* Item1 = nullptr;
    // An object form of the Outlook version. This program never builds one;
    // the preview falls back to Title2 and Text2. Not owned either.
    TORPAItem* Item2 = nullptr;
    int Direction = sdORPAToOutlook;
    QString Title2;             // short text of the Outlook version
    QString Text2;              // full text of the Outlook version
    TDateTime LastChanged2 = 0; // the Outlook item's last modification time (local)
    QString idOutlRecord;       // the Outlook item's entry id as hexadecimal text
};

// The run's conflict list; it owns its records (not the items they point at).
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
