/*
 * Wraps one Firebird statement that is tied to a TDB connection and to one TTransaction. The
 * caller sets the text and binds values through param; ExecQuery then prepares on demand and
 * encodes FValues into an input message with buildInput. After that it either opens a cursor,
 * whose rows fetch reads into FOutBuffer, or executes the statement once. Each preparation is
 * stamped with the connection generation, so after a reconnect Prepared is false and the next use
 * prepares again. The statement registers itself in its transaction's FStatements, which lets the
 * transaction close its cursor and clear its back pointer.
 */
#include "database/tsql.h"

#include "database/edberror.h"
#include "database/fbstatus_p.h"
#include "database/iscdate_p.h"
#include "database/tdb.h"
#include "database/ttransaction.h"

#include <algorithm>
#include <cstring>

using namespace Firebird;
using fbdate::toIscTimestamp;

namespace {

// Plain SELECT and SELECT ... FOR UPDATE both return rows through a cursor; every other type goes
// through execute.
bool isSelectType(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// Turns ":name" parameters into "?" outside strings, quoted names and
// comments; returns the number found.
int convertParams(const QString& text, QString& out) {
    out.clear();
    out.reserve(text.size());
    int count = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        QChar c = text[i];
        // A quoted run is copied whole, and a doubled quote as in 'it''s' is an escaped quote
        // rather than the end. An unterminated literal runs to the end of the text.
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // j is at the closing quote, or at n when none was found; std::min keeps the copy
            // inside the text.
            j = std::min(j + 1, n);
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            // An unclosed block comment takes the rest of the text.
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // A line comment is copied together with its newline; when there is no newline it ends
            // the text.
            qsizetype j = text.indexOf(u'\n', i);
            j = j < 0 ? n : j + 1;
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == u':' && i + 1 < n && (text[i + 1].isLetter() || text[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_' || text[j] == u'$'))
                ++j;
            out += u'?';
            ++count;
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return count;
}
} // namespace

TSQL::TSQL(TDB* db, TTransaction* transaction) : FDB(db), FTransaction(transaction) {
    // Registering here lets the transaction reach this statement's cursor; the destructor removes
    // the entry again.
    if (FTransaction) FTransaction->FStatements.push_back(this);
}

TSQL::~TSQL() {
    Unprepare();
    // FTransaction is null when the transaction ended first, because its destructor clears this
    // pointer.
    if (FTransaction) {
        auto& list = FTransaction->FStatements;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TSQL::setSQLText(const QString& text) {
    // The same text on a prepared statement keeps both the preparation and the bound values.
    // Otherwise the values are cleared and Prepare refills them as nulls.
    if (text == FText && Prepared()) return;
    Unprepare();
    FText = text;
    FValues.clear();
}

void TSQL::setParamCheck(bool value) {
    // Switching the check changes the text sent to the server, so the old preparation no longer
    // matches.
    if (value == FParamCheck) return;
    Unprepare();
    FParamCheck = value;
}

bool TSQL::Prepared() const {
    // A statement prepared on an earlier connection still holds its handle, but its generation
    // differs, so it counts as unprepared.
    return FStatement && FPreparedGeneration == FDB->connectGeneration() && FDB->Connected();
}

void TSQL::releaseCursor(bool askServer) {
    if (FResultSet) {
        // Without a live connection, or when askServer is false, the handle is dropped locally.
        // Either way the statement ends with no row and Eof true.
        if (askServer && FDB->Connected()) {
            TFBStatus st;
            FResultSet->close(&st);
            if (!st.failed()) FBEnded(FResultSet);
        }
        FResultSet.reset();
    }
    FSingletonRow = false;
    FEof = true;
}

void TSQL::Unprepare() {
    // The test runs before anything is reset, so handles from a dead or older connection are only
    // dropped and never sent to the server.
    const bool live = FStatement && FPreparedGeneration == FDB->connectGeneration() && FDB->Connected();
    releaseCursor(live);
    FInMeta.reset();
    FOutMeta.reset();
    FSendMeta.reset();
    // Clearing the signature together with FSendMeta makes buildInput build a new send layout
    // after the next prepare.
    FSendSignature.clear();
    if (FStatement && live) {
        TFBStatus st;
        FStatement->free(&st);
        if (!st.failed()) FBEnded(FStatement);
    }
    FStatement.reset();
    FPreparedGeneration = 0;
}

void TSQL::Prepare() {
    if (Prepared()) return;
    Unprepare();
    IAttachment* att = FDB->Attachment();
    if (!att) throw EDBError(QStringLiteral("Database not connected"));
    if (!FTransaction) throw EDBError(QStringLiteral("Statement has no transaction"));
    QString serverText;
    // With parameter checking on, ":name" placeholders become "?"; with it off, the text goes to
    // the server unchanged.
    if (FParamCheck)
        convertParams(FText, serverText);
    else
        serverText = FText;
    FServerText = serverText.toUtf8();

    // Metadata lookups need a transaction; a write slot that is not started
    // yet borrows the read transaction.
    ITransaction* tra = FTransaction->handle();
    if (!tra && FTransaction->autoStart()) {
        FTransaction->Start();
        tra = FTransaction->handle();
    }
    // The read transaction is borrowed only for preparing. ExecQuery still requires the
    // statement's own transaction to be active.
    if (!tra) tra = FDB->readTransactionHandle();

    TFBStatus st;
    FStatement.reset(att->prepare(&st, tra, static_cast<unsigned>(FServerText.size()),
                                  FServerText.constData(), SQL_DIALECT_V6,
                                  IStatement::PREPARE_PREFETCH_METADATA));
    // A failed prepare throws before the generation is stamped, so the statement stays unprepared.
    st.check();
    FPreparedGeneration = FDB->connectGeneration();
    FStatementType = FStatement->getType(&st);
    FInMeta.reset(FStatement->getInputMetadata(&st));
    FOutMeta.reset(FStatement->getOutputMetadata(&st));
    // The three calls share one status and are checked together. On failure, Unprepare drops the
    // half-built state before the error is thrown.
    if (st.failed()) {
        QString message = st.text();
        Unprepare();
        throw EDBError(message);
    }
    FOutBuffer.assign(FOutMeta->getMessageLength(&st), 0);
    const unsigned count = FInMeta->getCount(&st);
    // Bound values survive a re-prepare when the parameter count is unchanged, for example after a
    // reconnect. A different count resets every slot to null.
    if (FValues.size() != count) FValues.assign(count, TValue());
    st.check();
}

int TSQL::ParamCount() const {
    if (!FInMeta) return 0;
    TFBStatus st;
    return static_cast<int>(FInMeta->getCount(&st));
}

int TSQL::FieldCount() const {
    if (!FOutMeta) return 0;
    TFBStatus st;
    return static_cast<int>(FOutMeta->getCount(&st));
}

int TSQL::ParamSQLType(int index) const {
    if (!FInMeta || index < 0 || index >= ParamCount())
        throw EDBError(QStringLiteral("Parameter index out of range: %1").arg(index));
    TFBStatus st;
    // The lowest bit of a Firebird type code marks it nullable; masking it off gives the base
    // type.
    return static_cast<int>(FInMeta->getType(&st, static_cast<unsigned>(index)) & ~1u);
}

TSQL::TValue& TSQL::param(int index) {
    // Preparing first sizes FValues to the server's parameter count, so binding works on a fresh
    // statement.
    Prepare();
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        throw EDBError(QStringLiteral("Parameter index out of range: %1").arg(index));
    return FValues[static_cast<size_t>(index)];
}

void TSQL::ensureTransaction() {
    if (!FTransaction) throw EDBError(QStringLiteral("Statement has no transaction"));
    // An inactive transaction is started only if it was created with autoStart; otherwise
    // executing throws.
    if (!FTransaction->Active()) {
        if (!FTransaction->autoStart()) throw EDBError(QStringLiteral("Transaction is not active"));
        FTransaction->Start();
    }
}

void TSQL::writeBlob(const QByteArray& data, unsigned char* blobId) {
    TFBStatus st;
    ISC_QUAD id{};
    TFBPtr<IBlob> blob(FDB->Attachment()->createBlob(&st, FTransaction->handle(), &id, 0, nullptr));
    st.check();
    qsizetype pos = 0;
    constexpr qsizetype chunk = 32768;
    // Data goes out in 32768-byte segments, so 70000 bytes are written as 32768, 32768 and 4464.
    while (pos < data.size()) {
        const qsizetype n = std::min(chunk, data.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(n), data.constData() + pos);
        if (st.failed()) {
            // The message is taken before clear because cancel reuses the status. Cancelling
            // discards the partial blob, and the first error is thrown even if cancel fails.
            QString message = st.text();
            st.clear();
            blob->cancel(&st);
            if (!st.failed()) FBEnded(blob);
            throw EDBError(message);
        }
        pos += n;
    }
    blob->close(&st);
    st.check();
    FBEnded(blob);
    // The new blob's id is written into this parameter's slot of the input message.
    std::memcpy(blobId, &id, sizeof(id));
}

void TSQL::buildInput() {
    TFBStatus st;
    const unsigned count = FInMeta->getCount(&st);
    // With no parameters no send layout is built, and ExecQuery passes the described metadata with
    // a null buffer.
    if (count == 0) return;
    // Describe the message as we send it; the server converts to the
    // parameter's own type. Blob parameters are written as blobs first.
    struct TSlot {
        unsigned type, length, charset, subType;
        int scale;
    };
    std::vector<TSlot> slots(count);
    QByteArray signature;
    for (unsigned i = 0; i < count; ++i) {
        const TValue& v = FValues[i];
        const unsigned described = FInMeta->getType(&st, i) & ~1u;
        TSlot s{described, FInMeta->getLength(&st, i), FInMeta->getCharSet(&st, i),
                static_cast<unsigned>(FInMeta->getSubType(&st, i)), FInMeta->getScale(&st, i)};
        // Nulls and blob parameters keep the described layout. Numbers and timestamps are sent in
        // a fixed 8-byte form, which the server converts.
        if (v.kind == TValueKind::vkNull || described == SQL_BLOB) {
            // as described
        } else if (v.kind == TValueKind::vkInt64) {
            s = {SQL_INT64, 8, 0, 0, 0};
        } else if (v.kind == TValueKind::vkDouble) {
            s = {SQL_DOUBLE, 8, 0, 0, 0};
        } else if (v.kind == TValueKind::vkDateTime) {
            s = {SQL_TIMESTAMP, 8, 0, 0, 0};
        } else { // bytes
            const unsigned size = static_cast<unsigned>(v.bytes.size());
            if (size > 32765)
                throw EDBError(
                    QStringLiteral("String too long for parameter %1 (%2 bytes)").arg(i).arg(size));
            // Against a text column the described length is kept or raised: 40 bytes for a
            // VARCHAR(10) give length 40 in that column's charset. Any other column gets a
            // multiple of 32, at least 32: 40 bytes give (40+31)/32*32 = 64, and 5 bytes give 32.
            if (described == SQL_TEXT || described == SQL_VARYING) {
                s = {SQL_VARYING, std::max(s.length, size), s.charset, 0, 0};
            } else {
                s = {SQL_VARYING, std::max(32u, (size + 31) / 32 * 32), 0, 0, 0};
            }
            s.length = std::min(s.length, 32765u);
        }
        slots[i] = s;
        // The slot is appended as raw bytes, so the signature changes whenever any slot's type,
        // length, charset, subtype or scale changes.
        signature.append(reinterpret_cast<const char*>(&s), sizeof(s));
    }
    st.check();
    // Rebuilding only on a changed layout lets repeated executions with values of the same kinds
    // and sizes reuse the metadata and the buffer.
    if (!FSendMeta || signature != FSendSignature) {
        FSendMeta.reset();
        TFBPtr<IMetadataBuilder> builder(FInMeta->getBuilder(&st));
        st.check();
        for (unsigned i = 0; i < count; ++i) {
            const TSlot& s = slots[i];
            // Setting the nullable bit on every slot makes the server honour each null flag.
            builder->setType(&st, i, s.type | 1u);
            builder->setLength(&st, i, s.length);
            builder->setCharSet(&st, i, s.charset);
            builder->setSubType(&st, i, static_cast<int>(s.subType));
            builder->setScale(&st, i, s.scale);
        }
        // getMetadata is skipped when a setter already failed, and the builder is released before
        // check can throw.
        IMessageMetadata* meta = st.failed() ? nullptr : builder->getMetadata(&st);
        builder.reset();
        st.check();
        FSendMeta.reset(meta);
        FSendSignature = signature;
        FInBuffer.assign(FSendMeta->getMessageLength(&st), 0);
        st.check();
    }
    for (unsigned i = 0; i < count; ++i) {
        const TValue& v = FValues[i];
        unsigned char* data = FInBuffer.data() + FSendMeta->getOffset(&st, i);
        auto* nullFlag = reinterpret_cast<int16_t*>(FInBuffer.data() + FSendMeta->getNullOffset(&st, i));
        st.check();
        *nullFlag = v.kind == TValueKind::vkNull ? -1 : 0;
        if (v.kind == TValueKind::vkNull) continue;
        const TSlot& s = slots[i];
        // A value sent to a blob parameter is written as a blob first. Non-byte values become
        // text: the integer 42 is stored as "42", and doubles and dates use up to 17 significant
        // digits.
        if (s.type == SQL_BLOB) {
            QByteArray bytes;
            switch (v.kind) {
            case TValueKind::vkInt64:
                bytes = QByteArray::number(static_cast<qlonglong>(v.i));
                break;
            case TValueKind::vkDouble:
                bytes = QByteArray::number(v.d, 'g', 17);
                break;
            case TValueKind::vkDateTime:
                bytes = QByteArray::number(v.d, 'g', 17);
                break;
            default:
                bytes = v.bytes;
                break;
            }
            writeBlob(bytes, data);
        } else if (s.type == SQL_INT64) {
            std::memcpy(data, &v.i, 8);
        } else if (s.type == SQL_DOUBLE) {
            std::memcpy(data, &v.d, 8);
        } else if (s.type == SQL_TIMESTAMP) {
            ISC_TIMESTAMP ts = toIscTimestamp(v.d);
            std::memcpy(data, &ts, sizeof(ts));
        } else { // SQL_VARYING
            // VARYING data is a 2-byte length followed by the bytes; strings over 32765 bytes were
            // already rejected.
            const uint16_t len = static_cast<uint16_t>(v.bytes.size());
            std::memcpy(data, &len, 2);
            if (len) std::memcpy(data + 2, v.bytes.constData(), len);
        }
    }
}

namespace {

std::function<void(const QString&)>& executeObserver() {
    // A function-local static, created on first use and shared by all statements.
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

void SetExecuteObserver(std::function<void(const QString&)> observer) {
    executeObserver() = std::move(observer);
}

void TSQL::ExecQuery() {
    // The observer sees the text before preparing, so statements that fail are reported too.
    if (executeObserver()) executeObserver()(FText);
    Prepare();
    // A cursor left open by the previous run is closed before the statement runs again.
    if (Open()) releaseCursor(true);
    ensureTransaction();
    // Encoding comes after ensureTransaction because blob parameters are written within the
    // transaction.
    buildInput();
    TFBStatus st;
    ITransaction* tra = FTransaction->handle();
    unsigned char* inBuf = FSendMeta ? FInBuffer.data() : nullptr;
    IMessageMetadata* inMeta = FSendMeta ? FSendMeta.get() : FInMeta.get();
    FRowsAffected = 0;
    if (isSelectType(FStatementType)) {
        FResultSet.reset(FStatement->openCursor(&st, tra, inMeta, inBuf, FOutMeta.get(), 0));
        st.check();
        FEof = false;
        // Fetching the first row at once makes Eof true right after opening an empty result.
        fetch();
    } else {
        // A non-select with output columns returns one row into FOutBuffer. That row stays current
        // until the next call to Next.
        const bool hasOutput = FOutMeta->getCount(&st) > 0;
        FStatement->execute(&st, tra, inMeta, inBuf, hasOutput ? FOutMeta.get() : nullptr,
                            hasOutput ? FOutBuffer.data() : nullptr);
        st.check();
        FSingletonRow = hasOutput;
        FEof = !hasOutput;
        FRowsAffected = static_cast<int64_t>(FStatement->getAffectedRecords(&st));
        // If reading the count fails after the statement has run, the result is 0 rather than an
        // exception.
        if (st.failed()) FRowsAffected = 0;
    }
}

void TSQL::fetch() {
    if (!FResultSet) {
        FEof = true;
        return;
    }
    // One status vector serves every row: getting a new one from the master
    // for each row was about a tenth of loading a long list.
    if (!FFetchStatus) FFetchStatus = std::make_unique<TFBStatus>();
    TFBStatus& st = *FFetchStatus;
    st.clear();
    int rc = FResultSet->fetchNext(&st, FOutBuffer.data());
    // On error the cursor is released before throwing, leaving the statement closed and at Eof.
    if (st.failed()) {
        QString message = st.text();
        releaseCursor(true);
        throw EDBError(message);
    }
    FEof = rc != IStatus::RESULT_OK;
}

void TSQL::Next() {
    // A singleton row has no cursor, so the first Next after it ends the result.
    if (FSingletonRow) {
        FSingletonRow = false;
        FEof = true;
        return;
    }
    if (!FEof) fetch();
}

void TSQL::Close() {
    releaseCursor(true);
}

QByteArray TSQL::readBlob(const unsigned char* blobId) const {
    TFBStatus st;
    ISC_QUAD id;
    std::memcpy(&id, blobId, sizeof(id));
    if (!FTransaction || !FTransaction->handle()) throw EDBError(QStringLiteral("Transaction is not active"));
    TFBPtr<IBlob> blob(FDB->Attachment()->openBlob(&st, FTransaction->handle(), &id, 0, nullptr));
    st.check();
    QByteArray result;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        // RESULT_SEGMENT means the segment did not fit the buffer and the rest follows in later
        // calls. Both it and RESULT_OK add the bytes received; any other result ends the loop.
        int rc = blob->getSegment(&st, sizeof(buffer), buffer, &got);
        st.check();
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
            result.append(buffer, static_cast<qsizetype>(got));
        else
            break;
    }
    blob->close(&st);
    // A failed close is ignored because the data has already been read.
    if (!st.failed()) FBEnded(blob);
    return result;
}

void TSQL::checkField(int index) const {
    // The index is checked against the described output columns; no current row is needed here.
    if (!FOutMeta || index < 0 || index >= FieldCount())
        throw EDBError(QStringLiteral("Field index out of range: %1").arg(index));
}
