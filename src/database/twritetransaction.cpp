#include "database/twritetransaction.h"

#include "database/tdb.h"
#include "util/exceptions.h"

TWriteTransaction::TWriteTransaction(TDB& db, int idTR) : TWriteTransaction(db, TMode::tmJoin, idTR) {}

TWriteTransaction::TWriteTransaction(TDB& db, TMode mode, int idTR)
    : FDB(db), FidTR(idTR), FOwns(mode == TMode::tmOwn || !db.InTransaction(idTR)) {
    if (FOwns) FDB.StartTransaction(FidTR);
}

TWriteTransaction::~TWriteTransaction() {
    if (!FOwns) return;
    try {
        FDB.RollbackTransaction(FidTR);
    } catch (const EORPAError&) {
        // Unwinding already, or the connection is gone: the server drops an
        // unfinished transaction with the attachment.
    }
}

void TWriteTransaction::Commit() {
    if (!FOwns) return;
    FDB.CommitTransaction(FidTR);
    FOwns = false;
}
