#pragma once

// Conflicts over small items of the item base, and a language file with the
// texts the preview shows.

#include "model/orpaitem.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "sync/syncitems.h"
#include "testsupport.h"
#include "util/datetime.h"

#include <memory>

namespace previewtesting {

// An ORPA item with a chosen short and full text.
class TTestItem : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    QString Full;
    void setShort(const QString& text) { FSubject = text; }
    QString FullText() override { return Full; }
    void LoadFromSQL(TSQL*) override {}
    void Store(bool) override {}
};

class TTestItemList : public TORPAItemList {
public:
    TTestItemList() : TORPAItemList(nullptr, TItemType::itContact) {}
    void Load(const QString&) override {}
    TTestItem* add(const QString& shortText, TDateTime changed, const QString& full = QString()) {
        auto* item = static_cast<TTestItem*>(AddNewItem());
        item->setShort(shortText);
        item->Full = full.isEmpty() ? shortText + QStringLiteral(" (ORPA)") : full;
        item->setLastChanged(changed);
        return item;
    }

protected:
    TORPAItem* CreateItem() override { return new TTestItem(this); }
};

inline TDateTime baseTime() {
    return EncodeDateTime(2024, 5, 3, 10, 0, 0);
}

// One conflict record over item; outlookOffset is the Outlook time minus the
// ORPA time in seconds.
inline TSyncItems* addConflict(TSyncItemsList& list, TORPAItem* item, const QString& title,
                               double outlookOffset, const QString& text2 = QString()) {
    TSyncItems* record = list.Add();
    record->Item1 = item;
    record->Title2 = title;
    record->Text2 = text2.isEmpty() ? title + QStringLiteral(" (Outlook)") : text2;
    record->LastChanged2 = item ? item->LastChanged() + outlookOffset / SecsPerDay : baseTime();
    record->idOutlRecord = QStringLiteral("0000000012345678");
    // Whatever the record held before, the preview starts from the defaults.
    record->Direction = sdNone;
    return record;
}

inline void installLanguage(testsupport::TPlatformSandbox& box) {
    testsupport::writeFile(box.folders->program + QStringLiteral("/Languages/Test.lng"),
                           "[Info]\nLanguageName=Test\nLanguageID=9\n[Texts]\n"
                           "11=Cancel\n41=Close\n186=Changed:\n1200=Conflicting changes\n"
                           "1204=Changed on both sides.|Click an arrow.\n1205=Synchronize\n"
                           "1206=Type|ORPA|Direction|Outlook\n1207=Compare versions\n");
    LoadSettings();
    InitLanguage();
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
}

} // namespace previewtesting
