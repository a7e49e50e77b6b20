#pragma once

#include "model/itemtypes.h"
#include "outlook/mapi/mapi.h"
#include "outlook/msgstore.h"
#include "sync/reconcilekind.h"
#include "util/datetime.h"

#include <functional>
#include <memory>
#include <vector>

class TDB;
class TMAPIProps;
class TORPAItem;
class TORPAItemList;

namespace testsupport {

// A field of a kind that crosses to the other side, besides the title, as a
// test reads and writes it on each side. Values are one-line texts in a form
// both sides share: free text, "0" or "1" for a flag, a level for a scale.
struct TCrossingField {
    const char* name;
    // The value an edit gives a field that holds Current; none for free
    // text, which an edit gives a new text of its own.
    std::function<QString(const QString& current)> next;
    std::function<QString(TORPAItem&)> get;
    std::function<void(TORPAItem&, const QString&)> set;
    std::function<QString(TMsgStore&, IMessage*)> outlookGet;
    // Sets the value in Props, the properties of Message, without saving.
    std::function<void(TMsgStore&, IMessage*, TMAPIProps&, const QString&)> outlookSet;
};

// What differs between the synchronized kinds for tests that run all of
// them the same way: where their items live on each side and how an item
// with a given title is made. Titles tell a test's items apart; what else a
// kind needs is the same for every item.
struct TKindCase {
    const char* name; // as the summary and --kinds name it
    int syncBit;      // the kind's bit in the SyncItems setting
    TMakeKindPart makePart;
    TOutlookDefFolder folder;
    TOutlookItemType outlookType;
    const char16_t* messageClass;
    ULONG titleTag; // the Outlook property whose first line is the title
    TItemType itemType;
    // The kind's ORPA items that a run synchronizes, or those of that scope in the trash.
    std::function<std::unique_ptr<TORPAItemList>(TDB&, bool trash)> load;
    std::function<void(TORPAItemList&)> store;
    // A new item in the list with what the kind needs besides its title;
    // events and to-dos take their times from Start.
    std::function<TORPAItem*(TORPAItemList&, TDateTime start)> addNew;
    std::function<QString(TORPAItem&)> title;
    std::function<void(TORPAItem&, const QString&)> setTitle;
    // What a new Outlook item needs besides its class and title: the times
    // of an ORPA item made at Start, and for a note the creation time it
    // pairs by (none when Created is 0).
    std::function<void(TMsgStore&, TMAPIProps&, TDateTime start, TDateTime created)> fillOutlook;
    // Fields that cross besides the title: one the kind pairs by, where it
    // has one, and a free text.
    std::vector<TCrossingField> fields;
};

// Contacts, events, to-dos and notes, in that order.
const std::vector<TKindCase>& kindCases();

// The time cut to its whole second, as Outlook keeps it.
TDateTime wholeSecond(TDateTime time);

} // namespace testsupport
