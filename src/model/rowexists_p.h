#pragma once

#include "database/tdb.h"
#include "database/tquery.h"

#include <QString>
#include <cstdint>

// Whether the query, given the id as its only parameter, finds a row.
inline bool rowExists(TDB* db, const QString& sqlText, int64_t param) {
    TQuery sql = db->PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    sql->ExecQuery();
    const bool found = !sql->Eof();
    sql->Close();
    return found;
}
