#include "sync/syncitems.h"

#include "model/orpaitem.h"
#include "shell/language.h"

int DefaultDirection(const TSyncItems& item) {
    if (item.Item1 && item.LastChanged2 > item.Item1->LastChanged()) return sdOutlookToORPA;
    return sdORPAToOutlook;
}

void SetDefaultDirections(TSyncItemsList& items) {
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->Direction = DefaultDirection(*items.Items(i));
}

TSyncItems* TSyncItemsList::Add(std::unique_ptr<TSyncItems> item) {
    if (!item) item = std::make_unique<TSyncItems>();
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TSyncItems* TSyncItemsList::Add() {
    return Add(std::make_unique<TSyncItems>());
}

QString SyncTimeText(TDateTime value) {
    return FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm:ss"), value);
}

QString PreviewORPAText(const TSyncItems& item) {
    if (!item.Item1) return QString();
    return item.Item1->ShortText() + u'\n' + GetText(186) + u' ' + SyncTimeText(item.Item1->LastChanged());
}

QString PreviewOutlookText(const TSyncItems& item) {
    if (item.LastChanged2 == 0) return item.Title2;
    return item.Title2 + u'\n' + GetText(186) + u' ' + SyncTimeText(item.LastChanged2);
}
