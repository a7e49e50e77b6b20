/*
 * Ends a held statement by closing its cursor and unpinning it.
 */
#include "database/tquery.h"

void TQuery::reset() noexcept {
    if (!FSQL) return;
    FSQL->Close();
    FSQL->FPinned = false;
    FSQL = nullptr;
}
