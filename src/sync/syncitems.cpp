/*
 * Turns ORPA items into references that store a list and an id and look the item up on every use.
 * It picks a default write direction for each conflict record by comparing change times, and it
 * appends those records to a list that owns them. It also builds the text shown in the two preview
 * cells. A reference reports its item only while the item is still in its list, so the direction
 * and preview code treat a vanished item as absent.
 */
#include "sync/syncitems.h"

#include "model/orpaitem.h"
#include "shell/language.h"
#include "shell/textids.h"

TItemRef::TItemRef(TORPAItem* item) {
    // A null item leaves FList null, so get() and the bool conversion then report no item.
    if (!item) return;
    FList = item->List();
    FidItem = item->idItem();
}

TORPAItem* TItemRef::get() const {
    // The list's id index makes this a hash lookup; ids are unique within a list.
    return FList ? FList->FindItem(FidItem) : nullptr;
}

int DefaultDirection(const TSyncItems& item) {
    const TORPAItem* orpa = item.Item1.get();
    // Only a strictly newer Outlook time picks Outlook. For example, 10:05 against 10:00 gives
    // sdOutlookToORPA, while equal times, or an ORPA item that has left its list, give
    // sdORPAToOutlook.
    if (orpa && item.LastChanged2 > orpa->LastChanged()) return sdOutlookToORPA;
    return sdORPAToOutlook;
}

void SetDefaultDirections(TSyncItemsList& items) {
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->Direction = DefaultDirection(*items.Items(i));
}

TSyncItems* TSyncItemsList::Add(std::unique_ptr<TSyncItems> item) {
    // A null argument is replaced by an empty record, so the list never holds null and the
    // returned pointer is always usable.
    if (!item) item = std::make_unique<TSyncItems>();
    FItems.push_back(std::move(item));
    // Records live on the heap, so this pointer stays valid while the vector grows, until Clear.
    return FItems.back().get();
}

TSyncItems* TSyncItemsList::Add() {
    return Add(std::make_unique<TSyncItems>());
}

QString SyncTimeText(TDateTime value) {
    return FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm:ss"), value);
}

QString PreviewORPAText(const TSyncItems& item) {
    TORPAItem* orpa = item.Item1.get();
    if (!orpa) return QString();
    return orpa->ShortText() + u'\n' + GetText(txChanged) + u' ' + SyncTimeText(orpa->LastChanged());
}

QString PreviewOutlookText(const TSyncItems& item) {
    // Zero marks an unknown Outlook time, so the cell shows only the title.
    if (item.LastChanged2 == 0) return item.Title2;
    return item.Title2 + u'\n' + GetText(txChanged) + u' ' + SyncTimeText(item.LastChanged2);
}
