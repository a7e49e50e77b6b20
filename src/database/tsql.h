#pragma once

#include "database/tfbrelease.h"
#include "database/tsqlfield.h"
#include "database/tsqlparam.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

class TDB;
class TFBStatus;
class TTransaction;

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

// Called with the text of every statement before it runs (tests count what
// a piece of work asked the database); an empty function removes it.
void SetExecuteObserver(std::function<void(const QString& sqlText)> observer);
