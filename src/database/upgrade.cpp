#include "database/upgrade.h"

#include "database/tdatabase.h"

bool UpgradeDatabase(TDatabase& database, int& version) {
    TQuery sql = database.ExecReadSQL(QStringLiteral("select DBVersion,DBSubVersion from DBParams"));
    version = sql->Eof() ? 0 : sql->Fields(0).asInteger();
    sql->Close();
    return version == kDBVersion;
}
