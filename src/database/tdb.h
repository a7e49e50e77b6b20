#pragma once

#include "util/datetime.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Firebird {
class IMaster;
class IProvider;
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IStatus;
} // namespace Firebird

// Releases a Firebird interface; defined beside the Firebird headers, in the
// database layer's own sources, which are the only ones that end the objects
// holding these.
struct TFBRelease {
    template <typename T> void operator()(T* ptr) const;
};
template <typename T> using TFBPtr = std::unique_ptr<T, TFBRelease>;

// A failure reported by the Firebird client or server. The message is the
// server's own text (all status lines joined by line breaks); gdsCode() is the
// first error code of the status vector, 0 for failures of our own.
class EDBError : public EORPAError {
public:
    explicit EDBError(QString message = {}, intptr_t gdsCode = 0)
        : EORPAError(std::move(message)), FGdsCode(gdsCode) {}
    const char* className() const override { return "EDBError"; }
    intptr_t gdsCode() const { return FGdsCode; }

private:
    intptr_t FGdsCode;
};

// A misuse of the database layer by the program itself (never a server
// failure), such as starting a write transaction that is already running.
// Not an EDBError, so that code dropping server errors never drops it.
class EDBLogicError : public EORPAError {
public:
    using EORPAError::EORPAError;
    const char* className() const override { return "EDBLogicError"; }
};

class TDB;
class TFBStatus;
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

// One input parameter of a statement, by position.
class TSQLParam {
public:
    TSQLParam(TSQL* sql, int index) : FSQL(sql), FIndex(index) {}
    void setAsInteger(int32_t value);
    void setAsInt64(int64_t value);
    void setAsDouble(double value);
    // 8-bit text in the system code page (Windows-1252).
    void setAsString(const QString& value);
    void setAsUTF8String(const QString& value);
    // Raw bytes, passed to the server unchanged (text or blob columns).
    void setAsBytes(const QByteArray& value);
    void setAsDateTime(TDateTime value);
    void setAsBlob(const QByteArray& value) { setAsBytes(value); }
    void setNull();
    void setAsBoolean(bool value) { setAsInteger(value ? 1 : 0); }

private:
    TSQL* FSQL;
    int FIndex;
};

// One column of the current row, by position.
class TSQLField {
public:
    TSQLField(const TSQL* sql, int index) : FSQL(sql), FIndex(index) {}
    bool isNull() const;
    int32_t asInteger() const;
    int64_t asInt64() const;
    double asDouble() const;
    QString asString() const; // 8-bit text in the system code page
    QString asUTF8String() const;
    QByteArray asBytes() const; // text as stored, blobs of any size
    TDateTime asDateTime() const;
    QString name() const;
    int sqlType() const; // Firebird SQL type without the nullable bit

private:
    const TSQL* FSQL;
    int FIndex;
};

// A statement with positional parameters ":P0", ":P1", ... bound to one
// transaction. Created and owned by the pools of a TDB.
class TSQL {
public:
    TSQL(TDB* db, TTransaction* transaction);
    ~TSQL();
    TSQL(const TSQL&) = delete;
    TSQL& operator=(const TSQL&) = delete;

    const QString& SQLText() const { return FText; }
    // A new text drops the old preparation and the parameter values.
    void setSQLText(const QString& text);
    // Off: ":" reaches the server unchanged (trigger and procedure bodies).
    bool paramCheck() const { return FParamCheck; }
    void setParamCheck(bool value);

    TTransaction* transaction() const { return FTransaction; }
    bool Prepared() const;
    void Prepare();
    void ExecQuery();
    void Close();
    bool Open() const { return FResultSet != nullptr || FSingletonRow; }
    bool Eof() const { return FEof; }
    void Next();
    int FieldCount() const;
    int ParamCount() const;
    int64_t RowsAffected() const { return FRowsAffected; }
    TSQLParam Params(int index) { return TSQLParam(this, index); }
    TSQLField Fields(int index) const { return TSQLField(this, index); }
    // Firebird SQL type of a parameter as the server described it.
    int ParamSQLType(int index) const;
    // Releases the server handles; the next use prepares again.
    void Unprepare();
    // Held by a TQuery: the pool gives it to nobody else meanwhile.
    bool Pinned() const { return FPinned; }

private:
    friend class TSQLParam;
    friend class TSQLField;
    friend class TTransaction;
    friend class TDB;
    friend class TQuery;

    enum class TValueKind { vkNull, vkInt64, vkDouble, vkBytes, vkDateTime };
    struct TValue {
        TValueKind kind = TValueKind::vkNull;
        int64_t i = 0;
        double d = 0;
        QByteArray bytes;
    };
    TValue& param(int index);
    void checkField(int index) const;
    void ensureTransaction();
    void buildInput();
    void fetch();
    void releaseCursor(bool askServer);
    QByteArray readBlob(const unsigned char* blobId) const;
    void writeBlob(const QByteArray& data, unsigned char* blobId);

    TDB* FDB;
    TTransaction* FTransaction;
    QString FText;
    QByteArray FServerText; // the text with ":Pn" turned into "?"
    bool FParamCheck = true;
    TFBPtr<Firebird::IStatement> FStatement;
    uint64_t FPreparedGeneration = 0;
    TFBPtr<Firebird::IMessageMetadata> FInMeta;   // as described
    TFBPtr<Firebird::IMessageMetadata> FOutMeta;  // as described
    TFBPtr<Firebird::IMessageMetadata> FSendMeta; // input as we send it
    QByteArray FSendSignature;
    std::vector<unsigned char> FInBuffer;
    std::vector<unsigned char> FOutBuffer;
    std::vector<TValue> FValues;
    TFBPtr<Firebird::IResultSet> FResultSet;
    std::unique_ptr<TFBStatus> FFetchStatus; // reused for every row fetched
    bool FSingletonRow = false;              // EXECUTE PROCEDURE returned one row
    bool FEof = true;
    int64_t FRowsAffected = 0;
    unsigned FStatementType = 0;
    bool FPinned = false;
};

// A pooled statement held for as long as the handle lives: while it is held
// the pool hands the statement to nobody else, so a caller's open cursor or
// parameters can never be taken over by a nested query. The handle's end
// closes the cursor and gives the statement back to its pool, still
// prepared for the next user of the same text. A handle must not outlive
// its TDB.
class TQuery {
public:
    TQuery() = default;
    ~TQuery() { reset(); }
    TQuery(TQuery&& other) noexcept : FSQL(other.FSQL) { other.FSQL = nullptr; }
    TQuery& operator=(TQuery&& other) noexcept {
        if (this != &other) {
            reset();
            FSQL = other.FSQL;
            other.FSQL = nullptr;
        }
        return *this;
    }
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    TSQL* operator->() const { return FSQL; }
    TSQL& operator*() const { return *FSQL; }
    TSQL* get() const { return FSQL; }
    explicit operator bool() const { return FSQL != nullptr; }
    // Closes and gives the statement back now.
    void reset() noexcept;

private:
    friend class TDB;
    explicit TQuery(TSQL* sql) noexcept : FSQL(sql) { FSQL->FPinned = true; }
    TSQL* FSQL = nullptr;
};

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
    TQuery ExecWriteSQL(int idTR, const QString& sqlText, bool inTransaction);
    TQuery ExecWriteSQL(int idTR, const QString& sqlText, int64_t param, bool inTransaction);
    // Runs a script; returns the number of pieces that ran without error
    // ("COMMIT" pieces included, "SET TERM" pieces not).
    int ExecSQLStrings(int idTR, const QString& sqlText, bool inTransaction, bool noShowError);
    void ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams, bool inTransaction);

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

// The one way writers bracket their work in a write slot. When the caller
// already holds the slot's transaction (inTransaction true) the guard joins
// it and neither commits nor rolls back; otherwise it starts the slot,
// commits when told, and rolls back whatever was not committed when it goes
// out of scope, on every path.
class TWriteTransaction {
public:
    explicit TWriteTransaction(TDB& db, bool inTransaction = false, int idTR = 1);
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

// Called with the text of every statement before it runs (tests count what
// a piece of work asked the database); an empty function removes it.
void SetExecuteObserver(std::function<void(const QString& sqlText)> observer);
