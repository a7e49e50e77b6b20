#pragma once

#include "database/tfbrelease.h"
#include "database/tquery.h"
#include "util/datetime.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Firebird {
class IMaster;
class IProvider;
class IAttachment;
class ITransaction;
} // namespace Firebird

class TSQL;
class TTransaction;

// One connection to the ORPA database with its pooled statements, the shared
// read transaction and two write transaction slots. Writers use slot 1.
class TDB {
    friend class TSQL;
    friend class TTransaction;

public:
    TDB();
    virtual ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    // Database name forms: "server:path" for a network database, else a path.
    static QString ServerPart(const QString& name);
    static QString PathPart(const QString& name);
    static QString NormalizeDatabaseName(const QString& name);

    static Firebird::IMaster* Master();
    static Firebird::IProvider* Provider();
    Firebird::IAttachment* Attachment() const { return FAttachment.get(); }

    void Open(const QString& fileName);
    void Close();
    virtual void OpenDataBase();
    void CloseDataBase();
    bool Connected() const { return FAttachment != nullptr; }

    const QString& DatabaseName() const { return FDatabaseName; }
    void setDatabaseName(const QString& name) { FDatabaseName = name; }
    // "Name=Value" lines; "User_Name" and "Password" are the ones in use.
    QStringList& DBParams() { return FDBParams; }
    const QStringList& DBParams() const { return FDBParams; }
    QString DBParam(const QString& name) const;
    void setDBParam(const QString& name, const QString& value);

    int idDB();
    void setidDB(int value) { FidDB = value; }
    int UserID();
    void setUserID(int value) { FUserID = value; }

    std::function<void(TDB*)> OnCommitTransaction;

    // Statements come from pools of prepared statements, most recently used
    // first; the same text reuses a statement that nobody holds. When every
    // statement of a pool is held, the pool grows.
    TQuery PrepareReadSQL(const QString& sqlText);
    TQuery ExecReadSQL(const QString& sqlText);
    int32_t ReadFieldAsInteger(const QString& sqlText);
    int32_t ReadFieldAsInteger(const QString& sqlText, int64_t param);
    int64_t ReadFieldAsInt64(const QString& sqlText);
    int64_t ReadFieldAsInt64(const QString& sqlText, int64_t param);
    QString ReadFieldAsString(const QString& sqlText);
    QString ReadFieldAsString(const QString& sqlText, int64_t param);
    QString ReadFieldAsUTF8String(const QString& sqlText);
    TDateTime ReadFieldAsDateTime(const QString& sqlText);
    TDateTime ReadFieldAsDateTime(const QString& sqlText, int64_t param);

    // Raises EDBLogicError when slot idTR is active already: work of the open
    // transaction is never thrown away by a start. Writers use
    // TWriteTransaction, which joins an open transaction instead.
    void StartTransaction(int idTR);
    void CommitTransaction(int idTR);
    void RollbackTransaction(int idTR);
    bool InTransaction(int idTR);
    TQuery PrepareWriteSQL(int idTR, const QString& sqlText);
    TQuery ExecWriteSQL(int idTR, const QString& sqlText);
    TQuery ExecWriteSQL(int idTR, const QString& sqlText, int64_t param);
    // Runs a script; returns the number of pieces that ran without error
    // ("COMMIT" pieces included, "SET TERM" pieces not).
    int ExecSQLStrings(int idTR, const QString& sqlText, bool noShowError);
    void ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams);

    // Bumped on every connect; statements prepared under an older one are
    // prepared again.
    uint64_t connectGeneration() const { return FGeneration; }

protected:
    // Attaches with the current name and parameters; used by OpenDataBase.
    void Connect();
    // Releases every server handle without asking the server (connection lost).
    void DropConnection();

private:
    // Initial pool sizes; a pool grows past them only while more of its
    // statements are held at once.
    static constexpr int ReadPoolSize = 8;
    static int WritePoolSize(int idTR) { return idTR == 1 ? 8 : 3; }
    using TPool = std::vector<std::unique_ptr<TSQL>>;

    void checkSlot(int idTR) const;
    TTransaction* writeTransaction(int idTR);
    TPool& writePool(int idTR);
    void ensureReadPool();
    Firebird::ITransaction* readTransactionHandle();
    void discardPools();
    void unprepareAll();
    static void moveToFront(TPool& pool, size_t index);
    // The least recently used statement nobody holds, preferring one that
    // has sqlText already (when given); a new one when all are held.
    TSQL* takeStatement(TPool& pool, TTransaction* transaction, const QString* sqlText);

    int FidDB = 0;
    QString FDatabaseName;
    QStringList FDBParams;
    TFBPtr<Firebird::IAttachment> FAttachment;
    uint64_t FGeneration = 0;
    TPool FReadSQLs;
    std::unique_ptr<TTransaction> FReadTR;
    TPool FWriteSQLs[2];
    std::unique_ptr<TTransaction> FWriteTR[2];
    int FUserID = 0;
};
