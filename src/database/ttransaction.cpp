/*
 * Manages one Firebird transaction, started lazily from a list of named parameters, and the
 * statements bound to it. Start builds the parameter buffer, while Commit and Rollback first
 * release the cursor of every registered statement. Forget drops everything without asking the
 * server.
 */
#include "database/ttransaction.h"

#include "database/edberror.h"
#include "database/fbstatus_p.h"
#include "database/tdb.h"
#include "database/tsql.h"

using namespace Firebird;

namespace {

unsigned char tpbItem(const QString& name) {
    static const struct {
        const char* name;
        unsigned char item;
    } items[] = {
        {"read", isc_tpb_read},
        {"write", isc_tpb_write},
        {"read_committed", isc_tpb_read_committed},
        {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version},
        {"wait", isc_tpb_wait},
        {"nowait", isc_tpb_nowait},
        {"concurrency", isc_tpb_concurrency},
        {"consistency", isc_tpb_consistency},
    };
    // Names match after trimming and ignoring case, so " Read " gives isc_tpb_read; an unknown
    // name throws.
    const QString key = name.trimmed().toLower();
    for (const auto& it : items)
        if (key == QLatin1String(it.name)) return it.item;
    throw EDBError(QStringLiteral("Unknown transaction parameter: %1").arg(name));
}

} // namespace

TTransaction::TTransaction(TDB* db, QStringList params, bool autoStart)
    : FDB(db), FParams(std::move(params)), FAutoStart(autoStart) {}

TTransaction::~TTransaction() {
    // An active transaction is rolled back on destruction. Each registered statement then loses
    // its pointer to this transaction.
    if (FHandle) {
        TFBStatus st;
        FHandle->rollback(&st);
        if (!st.failed()) FBEnded(FHandle);
        FHandle.reset();
    }
    for (TSQL* sql : FStatements)
        sql->FTransaction = nullptr;
}

void TTransaction::Start() {
    // Start does nothing if the transaction has already started, and blank parameter lines are
    // skipped.
    if (FHandle) return;
    IAttachment* att = FDB->Attachment();
    if (!att) throw EDBError(QStringLiteral("Database not connected"));
    TFBXpb tpb(IXpbBuilder::TPB);
    for (const QString& line : FParams) {
        if (!line.trimmed().isEmpty()) tpb.tag(tpbItem(line));
    }
    const unsigned len = tpb.length();
    const unsigned char* buf = tpb.buffer();
    TFBStatus st;
    FHandle.reset(att->startTransaction(&st, len, buf));
    st.check();
}

void TTransaction::closeCursors() {
    for (TSQL* sql : FStatements)
        sql->releaseCursor(true);
}

void TTransaction::Commit() {
    if (!FHandle) return;
    // Cursors are released while the transaction can still serve them.
    closeCursors();
    TFBStatus st;
    FHandle->commit(&st);
    st.check(); // a failed commit leaves the transaction active
    FBEnded(FHandle);
}

void TTransaction::Rollback() {
    if (!FHandle) return;
    closeCursors();
    TFBStatus st;
    FHandle->rollback(&st);
    if (st.failed()) {
        // The transaction is of no further use either way.
        FHandle.reset();
        st.raise();
    }
    FBEnded(FHandle);
}

void TTransaction::Forget() {
    // Releases cursors and the handle locally, with no server call at all.
    for (TSQL* sql : FStatements)
        sql->releaseCursor(false);
    FHandle.reset();
}
