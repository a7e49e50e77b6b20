#pragma once

#include "database/tfbrelease.h"

#include <QStringList>
#include <vector>

namespace Firebird {
class ITransaction;
} // namespace Firebird

class TDB;
class TSQL;

// One transaction of a connection, started on demand with a parameter list
// given as one item name a line ("read", "read_committed", "rec_version",
// "no_rec_version", "wait", "nowait", "concurrency", "consistency", "write").
class TTransaction {
public:
    TTransaction(TDB* db, QStringList params, bool autoStart);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    bool Active() const { return FHandle != nullptr; }
    bool autoStart() const { return FAutoStart; }
    const QStringList& params() const { return FParams; }
    void Start();
    void Commit();
    void Rollback();
    // Drops the handle without asking the server (the connection is gone).
    void Forget();

    Firebird::ITransaction* handle() const { return FHandle.get(); }
    TDB* db() const { return FDB; }

private:
    friend class TSQL;
    void closeCursors();
    TDB* FDB;
    QStringList FParams;
    bool FAutoStart;
    TFBPtr<Firebird::ITransaction> FHandle;
    std::vector<TSQL*> FStatements; // statements bound to this transaction
};
