/*
 * Builds conflict records that pair an ORPA item with an Outlook side, for the preview tests.
 */
#include "conflictfixture.h"

namespace testsupport {

TDateTime baseTime() {
    return EncodeDateTime(2024, 5, 3, 10, 0, 0);
}

TSyncItems* addConflict(TSyncItemsList& list, TORPAItem* item, const QString& title, double outlookOffset,
                        const QString& text2) {
    TSyncItems* record = list.Add();
    record->Item1 = item;
    record->Title2 = title;
    record->Text2 = text2.isEmpty() ? title + QStringLiteral(" (Outlook)") : text2;
    // TDateTime counts days, so the offset in seconds is divided by SecsPerDay: 3600 moves the
    // Outlook time by 1/24 day. Without an item, baseTime is used.
    record->LastChanged2 = item ? item->LastChanged() + outlookOffset / SecsPerDay : baseTime();
    record->idOutlRecord = QStringLiteral("0000000012345678");
    // Whatever the record held before, the preview starts from the defaults.
    record->Direction = sdNone;
    return record;
}

} // namespace testsupport
