#pragma once

// Conflict records over small items, as the preview windows show them.

#include "model/orpaitem.h"
#include "sync/syncitems.h"
#include "util/datetime.h"

#include <QString>

namespace testsupport {

// The ORPA time the conflicts of a test are built around.
TDateTime baseTime();

// One conflict record over item; outlookOffset is the Outlook time minus the
// ORPA time in seconds.
TSyncItems* addConflict(TSyncItemsList& list, TORPAItem* item, const QString& title, double outlookOffset,
                        const QString& text2 = QString());

} // namespace testsupport
