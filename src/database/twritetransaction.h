#pragma once

class TDB;

// The one way writers bracket their work in a write slot. When the slot's
// transaction is open already the guard joins it and neither commits nor
// rolls back: the work belongs to whoever opened it. Otherwise it starts the
// slot, commits when told, and rolls back whatever was not committed when it
// goes out of scope, on every path.
class TWriteTransaction {
public:
    // tmOwn is for work that must commit apart from anything else, which a
    // join would tie to work that may still be rolled back: the guard then
    // always starts the slot itself, and an open slot raises EDBLogicError.
    enum class TMode { tmJoin, tmOwn };

    explicit TWriteTransaction(TDB& db, int idTR = 1);
    TWriteTransaction(TDB& db, TMode mode, int idTR = 1);
    // A flag would otherwise pass for a slot number.
    TWriteTransaction(TDB& db, bool, int = 1) = delete;
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;

    // Commits a transaction this guard started; a no-op for a joined one.
    void Commit();
    // Whether this guard started the transaction (and so ends it).
    bool Owns() const { return FOwns; }

private:
    TDB& FDB;
    int FidTR;
    bool FOwns;
};
