#include "database/tdb.h"

#include "database/fbstatus_p.h"

#include "platform/platform.h"
#include "util/text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Firebird;

namespace {

// The ISC date counts days from 1858-11-17; TDateTime from 1899-12-30.
constexpr int IscDateOffset = 15018;
constexpr double IscTimeUnitsPerDay = 864000000.0; // 1/10000 s

bool isSelectType(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

ISC_TIMESTAMP toIscTimestamp(TDateTime value) {
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    int64_t units = std::llround(frac * IscTimeUnitsPerDay);
    // Whole milliseconds, as the values the program stores are.
    units = (units + 5) / 10 * 10;
    if (units >= static_cast<int64_t>(IscTimeUnitsPerDay)) {
        units -= static_cast<int64_t>(IscTimeUnitsPerDay);
        days += value < 0 ? -1 : 1;
    }
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(static_cast<int64_t>(days) + IscDateOffset);
    ts.timestamp_time = static_cast<ISC_TIME>(units);
    return ts;
}

TDateTime fromIscDateTime(int64_t date, uint32_t time) {
    double days = static_cast<double>(date - IscDateOffset);
    double frac = time / IscTimeUnitsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

int64_t pow10i(int n) {
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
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
            j = std::min(j + 1, n);
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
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
    const QString key = name.trimmed().toLower();
    for (const auto& it : items)
        if (key == QLatin1String(it.name)) return it.item;
    throw EDBError(QStringLiteral("Unknown transaction parameter: %1").arg(name));
}

} // namespace

// ---------------------------------------------------------------- TTransaction

TTransaction::TTransaction(TDB* db, QStringList params, bool autoStart)
    : FDB(db), FParams(std::move(params)), FAutoStart(autoStart) {}

TTransaction::~TTransaction() {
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
    for (TSQL* sql : FStatements)
        sql->releaseCursor(false);
    FHandle.reset();
}

// ---------------------------------------------------------------- TSQL

TSQL::TSQL(TDB* db, TTransaction* transaction) : FDB(db), FTransaction(transaction) {
    if (FTransaction) FTransaction->FStatements.push_back(this);
}

TSQL::~TSQL() {
    Unprepare();
    if (FTransaction) {
        auto& list = FTransaction->FStatements;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TSQL::setSQLText(const QString& text) {
    if (text == FText && Prepared()) return;
    Unprepare();
    FText = text;
    FValues.clear();
}

void TSQL::setParamCheck(bool value) {
    if (value == FParamCheck) return;
    Unprepare();
    FParamCheck = value;
}

bool TSQL::Prepared() const {
    return FStatement && FPreparedGeneration == FDB->connectGeneration() && FDB->Connected();
}

void TSQL::releaseCursor(bool askServer) {
    if (FResultSet) {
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
    const bool live = FStatement && FPreparedGeneration == FDB->connectGeneration() && FDB->Connected();
    releaseCursor(live);
    FInMeta.reset();
    FOutMeta.reset();
    FSendMeta.reset();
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
    if (!tra) tra = FDB->readTransactionHandle();

    TFBStatus st;
    FStatement.reset(att->prepare(&st, tra, static_cast<unsigned>(FServerText.size()),
                                  FServerText.constData(), SQL_DIALECT_V6,
                                  IStatement::PREPARE_PREFETCH_METADATA));
    st.check();
    FPreparedGeneration = FDB->connectGeneration();
    FStatementType = FStatement->getType(&st);
    FInMeta.reset(FStatement->getInputMetadata(&st));
    FOutMeta.reset(FStatement->getOutputMetadata(&st));
    if (st.failed()) {
        QString message = st.text();
        Unprepare();
        throw EDBError(message);
    }
    FOutBuffer.assign(FOutMeta->getMessageLength(&st), 0);
    const unsigned count = FInMeta->getCount(&st);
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
    return static_cast<int>(FInMeta->getType(&st, static_cast<unsigned>(index)) & ~1u);
}

TSQL::TValue& TSQL::param(int index) {
    Prepare();
    if (index < 0 || static_cast<size_t>(index) >= FValues.size())
        throw EDBError(QStringLiteral("Parameter index out of range: %1").arg(index));
    return FValues[static_cast<size_t>(index)];
}

void TSQL::ensureTransaction() {
    if (!FTransaction) throw EDBError(QStringLiteral("Statement has no transaction"));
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
    while (pos < data.size()) {
        const qsizetype n = std::min(chunk, data.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(n), data.constData() + pos);
        if (st.failed()) {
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
    std::memcpy(blobId, &id, sizeof(id));
}

void TSQL::buildInput() {
    TFBStatus st;
    const unsigned count = FInMeta->getCount(&st);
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
            if (described == SQL_TEXT || described == SQL_VARYING) {
                s = {SQL_VARYING, std::max(s.length, size), s.charset, 0, 0};
            } else {
                s = {SQL_VARYING, std::max(32u, (size + 31) / 32 * 32), 0, 0, 0};
            }
            s.length = std::min(s.length, 32765u);
        }
        slots[i] = s;
        signature.append(reinterpret_cast<const char*>(&s), sizeof(s));
    }
    st.check();
    if (!FSendMeta || signature != FSendSignature) {
        FSendMeta.reset();
        TFBPtr<IMetadataBuilder> builder(FInMeta->getBuilder(&st));
        st.check();
        for (unsigned i = 0; i < count; ++i) {
            const TSlot& s = slots[i];
            builder->setType(&st, i, s.type | 1u);
            builder->setLength(&st, i, s.length);
            builder->setCharSet(&st, i, s.charset);
            builder->setSubType(&st, i, static_cast<int>(s.subType));
            builder->setScale(&st, i, s.scale);
        }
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
            const uint16_t len = static_cast<uint16_t>(v.bytes.size());
            std::memcpy(data, &len, 2);
            if (len) std::memcpy(data + 2, v.bytes.constData(), len);
        }
    }
}

namespace {

std::function<void(const QString&)>& executeObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

void SetExecuteObserver(std::function<void(const QString&)> observer) {
    executeObserver() = std::move(observer);
}

void TSQL::ExecQuery() {
    if (executeObserver()) executeObserver()(FText);
    Prepare();
    if (Open()) releaseCursor(true);
    ensureTransaction();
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
        fetch();
    } else {
        const bool hasOutput = FOutMeta->getCount(&st) > 0;
        FStatement->execute(&st, tra, inMeta, inBuf, hasOutput ? FOutMeta.get() : nullptr,
                            hasOutput ? FOutBuffer.data() : nullptr);
        st.check();
        FSingletonRow = hasOutput;
        FEof = !hasOutput;
        FRowsAffected = static_cast<int64_t>(FStatement->getAffectedRecords(&st));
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
    if (st.failed()) {
        QString message = st.text();
        releaseCursor(true);
        throw EDBError(message);
    }
    FEof = rc != IStatus::RESULT_OK;
}

void TSQL::Next() {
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
        int rc = blob->getSegment(&st, sizeof(buffer), buffer, &got);
        st.check();
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
            result.append(buffer, static_cast<qsizetype>(got));
        else
            break;
    }
    blob->close(&st);
    if (!st.failed()) FBEnded(blob);
    return result;
}

void TSQL::checkField(int index) const {
    if (!FOutMeta || index < 0 || index >= FieldCount())
        throw EDBError(QStringLiteral("Field index out of range: %1").arg(index));
}

// ---------------------------------------------------------------- TSQLParam

void TSQLParam::setAsInteger(int32_t value) {
    setAsInt64(value);
}

void TSQLParam::setAsInt64(int64_t value) {
    auto& v = FSQL->param(FIndex);
    v.kind = TSQL::TValueKind::vkInt64;
    v.i = value;
    v.bytes.clear();
}

void TSQLParam::setAsDouble(double value) {
    auto& v = FSQL->param(FIndex);
    v.kind = TSQL::TValueKind::vkDouble;
    v.d = value;
    v.bytes.clear();
}

void TSQLParam::setAsString(const QString& value) {
    setAsBytes(platform::ToAnsi(value));
}

void TSQLParam::setAsUTF8String(const QString& value) {
    setAsBytes(value.toUtf8());
}

void TSQLParam::setAsBytes(const QByteArray& value) {
    auto& v = FSQL->param(FIndex);
    v.kind = TSQL::TValueKind::vkBytes;
    v.bytes = value;
}

void TSQLParam::setAsDateTime(TDateTime value) {
    auto& v = FSQL->param(FIndex);
    v.kind = TSQL::TValueKind::vkDateTime;
    v.d = value;
    v.bytes.clear();
}

void TSQLParam::setNull() {
    auto& v = FSQL->param(FIndex);
    v.kind = TSQL::TValueKind::vkNull;
    v.bytes.clear();
}

// ---------------------------------------------------------------- TSQLField

namespace {
struct TFieldView {
    unsigned type;
    int scale;
    unsigned length;
    const unsigned char* data;
    bool null;
};

TFieldView fieldView(const TSQL* sql, IMessageMetadata* meta, const std::vector<unsigned char>& buffer,
                     int index) {
    TFBStatus st;
    const unsigned i = static_cast<unsigned>(index);
    TFieldView f;
    f.type = meta->getType(&st, i) & ~1u;
    f.scale = meta->getScale(&st, i);
    f.length = meta->getLength(&st, i);
    f.data = buffer.data() + meta->getOffset(&st, i);
    f.null = *reinterpret_cast<const int16_t*>(buffer.data() + meta->getNullOffset(&st, i)) != 0;
    st.check();
    (void)sql;
    return f;
}

bool isIntegerType(unsigned t) {
    return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64 || t == SQL_BOOLEAN;
}

int64_t rawInteger(const TFieldView& f) {
    switch (f.type) {
    case SQL_SHORT: {
        int16_t v;
        std::memcpy(&v, f.data, 2);
        return v;
    }
    case SQL_LONG: {
        int32_t v;
        std::memcpy(&v, f.data, 4);
        return v;
    }
    case SQL_INT64: {
        int64_t v;
        std::memcpy(&v, f.data, 8);
        return v;
    }
    case SQL_BOOLEAN:
        return f.data[0] ? 1 : 0;
    default:
        return 0;
    }
}
} // namespace

#define ORPA_FIELD_VIEW                                                                                      \
    FSQL->checkField(FIndex);                                                                                \
    if (FSQL->FEof) throw EDBError(QStringLiteral("No current row"));                                        \
    const TFieldView f = fieldView(FSQL, FSQL->FOutMeta.get(), FSQL->FOutBuffer, FIndex)

bool TSQLField::isNull() const {
    ORPA_FIELD_VIEW;
    return f.null;
}

int TSQLField::sqlType() const {
    FSQL->checkField(FIndex);
    TFBStatus st;
    return static_cast<int>(FSQL->FOutMeta->getType(&st, static_cast<unsigned>(FIndex)) & ~1u);
}

QString TSQLField::name() const {
    FSQL->checkField(FIndex);
    TFBStatus st;
    const char* alias = FSQL->FOutMeta->getAlias(&st, static_cast<unsigned>(FIndex));
    st.check();
    return QString::fromUtf8(alias ? alias : "");
}

double TSQLField::asDouble() const {
    ORPA_FIELD_VIEW;
    if (f.null) return 0;
    if (isIntegerType(f.type)) return static_cast<double>(rawInteger(f)) * std::pow(10.0, f.scale);
    switch (f.type) {
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, f.data, 4);
        return v;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, f.data, 8);
        return v;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return asDateTime();
    default: {
        bool ok = false;
        double v = asBytes().trimmed().toDouble(&ok);
        if (!ok) throw EDBError(QStringLiteral("Value of column %1 is not a number").arg(FIndex));
        return v;
    }
    }
}

int64_t TSQLField::asInt64() const {
    ORPA_FIELD_VIEW;
    if (f.null) return 0;
    if (isIntegerType(f.type)) {
        int64_t raw = rawInteger(f);
        if (f.scale < 0)
            return static_cast<int64_t>(
                std::llround(static_cast<double>(raw) / static_cast<double>(pow10i(-f.scale))));
        return raw * pow10i(f.scale);
    }
    if (f.type == SQL_TEXT || f.type == SQL_VARYING || f.type == SQL_BLOB) {
        bool ok = false;
        const QByteArray text = asBytes().trimmed();
        int64_t v = text.toLongLong(&ok);
        if (!ok) throw EDBError(QStringLiteral("Value of column %1 is not an integer").arg(FIndex));
        return v;
    }
    return static_cast<int64_t>(std::llround(asDouble()));
}

int32_t TSQLField::asInteger() const {
    return static_cast<int32_t>(asInt64());
}

QByteArray TSQLField::asBytes() const {
    ORPA_FIELD_VIEW;
    if (f.null) return {};
    switch (f.type) {
    case SQL_TEXT:
        return QByteArray(reinterpret_cast<const char*>(f.data), static_cast<qsizetype>(f.length));
    case SQL_VARYING: {
        uint16_t len;
        std::memcpy(&len, f.data, 2);
        return QByteArray(reinterpret_cast<const char*>(f.data + 2), len);
    }
    case SQL_BLOB:
        return FSQL->readBlob(f.data);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QByteArray::number(asDouble(), 'g', 15);
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return QByteArray::number(asDateTime(), 'g', 15);
    default:
        if (f.scale < 0) return QByteArray::number(asDouble(), 'f', -f.scale);
        return QByteArray::number(static_cast<qlonglong>(asInt64()));
    }
}

QString TSQLField::asString() const {
    return platform::FromAnsi(asBytes());
}

QString TSQLField::asUTF8String() const {
    return QString::fromUtf8(asBytes());
}

TDateTime TSQLField::asDateTime() const {
    ORPA_FIELD_VIEW;
    if (f.null) return 0;
    switch (f.type) {
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, f.data, sizeof(ts));
        return fromIscDateTime(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, f.data, sizeof(d));
        return fromIscDateTime(d, 0);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, f.data, sizeof(t));
        return t / IscTimeUnitsPerDay;
    }
    default:
        return asDouble();
    }
}

#undef ORPA_FIELD_VIEW

// ---------------------------------------------------------------- TDB

TDB::TDB() = default;

TDB::~TDB() {
    try {
        Close();
    } catch (const EDBError&) {
        DropConnection();
    }
    // Statements first: they unregister from their transactions.
    FReadSQLs.clear();
    for (auto& pool : FWriteSQLs)
        pool.clear();
    FReadTR.reset();
    for (auto& tr : FWriteTR)
        tr.reset();
}

IMaster* TDB::Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

IProvider* TDB::Provider() {
    static IProvider* provider = Master()->getDispatcher();
    return provider;
}

QString TDB::ServerPart(const QString& name) {
    const qsizetype p = name.indexOf(u':');
    if (p < 0 || p <= 1) return {};
    return name.left(p);
}

QString TDB::PathPart(const QString& name) {
    if (ServerPart(name).isEmpty()) return name;
    return name.mid(name.indexOf(u':') + 1);
}

QString TDB::NormalizeDatabaseName(const QString& name) {
    if (name.isEmpty()) return name;
    if (name.startsWith(QLatin1String("\\\\"))) {
        // \\host\d\data\pim.orpa names drive d: of host.
        const qsizetype slash = name.indexOf(u'\\', 2);
        if (slash > 2 && slash + 1 < name.size())
            return name.mid(2, slash - 2) + u':' + name[slash + 1] + u':' + name.mid(slash + 2);
        return name;
    }
    if (!ServerPart(name).isEmpty()) return name;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return name; // a drive-letter path: nothing to expand here
    return QFileInfo(name).absoluteFilePath();
}

QString TDB::DBParam(const QString& name) const {
    for (const QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void TDB::setDBParam(const QString& name, const QString& value) {
    for (QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = name + u'=' + value;
            return;
        }
    }
    FDBParams << name + u'=' + value;
}

void TDB::Connect() {
    if (FAttachment) return;
    if (FDatabaseName.isEmpty()) throw EDBError(QStringLiteral("Database name is missing"));
    TFBXpb dpb(IXpbBuilder::DPB);
    for (const QString& line : FDBParams) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).toUtf8();
        if (key == QLatin1String("user_name"))
            dpb.string(isc_dpb_user_name, value);
        else if (key == QLatin1String("password"))
            dpb.string(isc_dpb_password, value);
        else if (key == QLatin1String("lc_ctype"))
            dpb.string(isc_dpb_lc_ctype, value);
        else if (key == QLatin1String("sql_role_name"))
            dpb.string(isc_dpb_sql_role_name, value);
        else if (key == QLatin1String("num_buffers"))
            dpb.integer(isc_dpb_num_buffers, value.toInt());
        else
            throw EDBError(QStringLiteral("Unknown connection parameter: %1").arg(line.left(eq)));
    }
    const QByteArray file = FDatabaseName.toUtf8();
    const unsigned len = dpb.length();
    const unsigned char* buf = dpb.buffer();
    TFBStatus st;
    TFBPtr<IAttachment> att(Provider()->attachDatabase(&st, file.constData(), len, buf));
    st.check();
    FAttachment = std::move(att);
    ++FGeneration;
}

void TDB::OpenDataBase() {
    Connect();
}

void TDB::Open(const QString& fileName) {
    FidDB = 0;
    FUserID = 0;
    FDatabaseName = NormalizeDatabaseName(fileName);
    OpenDataBase();
}

void TDB::Close() {
    if (Connected()) {
        if (!ServerPart(FDatabaseName).isEmpty() || QFile::exists(PathPart(FDatabaseName)))
            CloseDataBase();
        else
            DropConnection(); // the file is gone: nothing left to tell the server
    }
    FDatabaseName.clear();
}

void TDB::unprepareAll() {
    for (auto& sql : FReadSQLs)
        sql->Unprepare();
    for (auto& pool : FWriteSQLs)
        for (auto& sql : pool)
            sql->Unprepare();
}

void TDB::CloseDataBase() {
    if (!FAttachment) return;
    // Every step is tried; the first failure is reported after the
    // connection is gone.
    std::optional<EDBError> firstError;
    auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (const EDBError& e) {
            if (!firstError) firstError = e;
        }
    };
    for (auto& tr : FWriteTR)
        if (tr && tr->Active()) attempt([&] { tr->Rollback(); });
    if (FReadTR && FReadTR->Active()) attempt([&] { FReadTR->Commit(); });
    if (FReadTR && FReadTR->Active()) FReadTR->Forget();
    unprepareAll();
    TFBStatus st;
    FAttachment->detach(&st);
    if (st.failed()) {
        if (!firstError) firstError = EDBError(st.text());
    } else {
        FBEnded(FAttachment);
    }
    FAttachment.reset();
    if (firstError) throw *firstError;
}

void TDB::DropConnection() {
    for (auto& tr : FWriteTR)
        if (tr) tr->Forget();
    if (FReadTR) FReadTR->Forget();
    for (auto& sql : FReadSQLs)
        sql->releaseCursor(false);
    for (auto& pool : FWriteSQLs)
        for (auto& sql : pool)
            sql->releaseCursor(false);
    // Statements release without asking the server once the attachment is
    // out of FAttachment.
    TFBPtr<IAttachment> att = std::move(FAttachment);
    unprepareAll();
}

Firebird::ITransaction* TDB::readTransactionHandle() {
    ensureReadPool();
    if (!FReadTR->Active()) FReadTR->Start();
    return FReadTR->handle();
}

void TDB::ensureReadPool() {
    if (!FReadTR)
        FReadTR = std::make_unique<TTransaction>(this,
                                                 QStringList{QStringLiteral("read"),
                                                             QStringLiteral("read_committed"),
                                                             QStringLiteral("rec_version")},
                                                 true);
    if (FReadSQLs.empty())
        for (int i = 0; i < ReadPoolSize; ++i)
            FReadSQLs.push_back(std::make_unique<TSQL>(this, FReadTR.get()));
}

void TDB::moveToFront(TPool& pool, size_t index) {
    if (index > 0)
        std::rotate(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(index),
                    pool.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

TSQL* TDB::takeStatement(TPool& pool, TTransaction* transaction, const QString* sqlText) {
    std::optional<size_t> chosen;
    if (sqlText) {
        for (size_t i = pool.size(); i-- > 0;) {
            const TSQL* sql = pool[i].get();
            if (!sql->Pinned() && sql->SQLText().trimmed() == *sqlText) {
                chosen = i;
                break;
            }
        }
        if (chosen) return pool[*chosen].get();
    }
    for (size_t i = pool.size(); i-- > 0;) {
        if (!pool[i]->Pinned()) {
            chosen = i;
            break;
        }
    }
    if (!chosen) {
        pool.push_back(std::make_unique<TSQL>(this, transaction));
        chosen = pool.size() - 1;
    }
    TSQL* sql = pool[*chosen].get();
    sql->Close();
    if (sqlText) sql->setSQLText(*sqlText);
    return sql;
}

TQuery TDB::PrepareReadSQL(const QString& sqlText) {
    ensureReadPool();
    if (!FReadTR->Active()) FReadTR->Start();
    TSQL* sql = takeStatement(FReadSQLs, FReadTR.get(), &sqlText);
    const auto it =
        std::find_if(FReadSQLs.begin(), FReadSQLs.end(), [sql](const auto& p) { return p.get() == sql; });
    moveToFront(FReadSQLs, static_cast<size_t>(it - FReadSQLs.begin()));
    TQuery query(sql);
    sql->Prepare();
    return query;
}

TQuery TDB::ExecReadSQL(const QString& sqlText) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->ExecQuery();
    return sql;
}

namespace {
template <typename T, typename Get> T readOne(TQuery sql, T noRow, Get get) {
    sql->ExecQuery();
    return sql->Eof() ? noRow : get(sql->Fields(0));
}
} // namespace

int32_t TDB::ReadFieldAsInteger(const QString& sqlText) {
    return readOne<int32_t>(PrepareReadSQL(sqlText), 0, [](TSQLField f) { return f.asInteger(); });
}

int32_t TDB::ReadFieldAsInteger(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<int32_t>(std::move(sql), -1, [](TSQLField f) { return f.asInteger(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText) {
    return readOne<int64_t>(PrepareReadSQL(sqlText), 0, [](TSQLField f) { return f.asInt64(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<int64_t>(std::move(sql), -1, [](TSQLField f) { return f.asInt64(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText) {
    return readOne<QString>(PrepareReadSQL(sqlText), QString(), [](TSQLField f) { return f.asString(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<QString>(std::move(sql), QString(), [](TSQLField f) { return f.asString(); });
}

QString TDB::ReadFieldAsUTF8String(const QString& sqlText) {
    return readOne<QString>(PrepareReadSQL(sqlText), QString(), [](TSQLField f) { return f.asUTF8String(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText) {
    return readOne<TDateTime>(PrepareReadSQL(sqlText), 0.0, [](TSQLField f) { return f.asDateTime(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText, int64_t param) {
    TQuery sql = PrepareReadSQL(sqlText);
    sql->Params(0).setAsInt64(param);
    return readOne<TDateTime>(std::move(sql), 0.0, [](TSQLField f) { return f.asDateTime(); });
}

void TDB::checkSlot(int idTR) const {
    if (idTR != 1 && idTR != 2) throw EDBError(QStringLiteral("No write transaction %1").arg(idTR));
}

TTransaction* TDB::writeTransaction(int idTR) {
    checkSlot(idTR);
    auto& tr = FWriteTR[idTR - 1];
    if (!tr)
        tr = std::make_unique<TTransaction>(this,
                                            QStringList{QStringLiteral("read_committed"),
                                                        QStringLiteral("no_rec_version"),
                                                        QStringLiteral("wait")},
                                            false);
    return tr.get();
}

TDB::TPool& TDB::writePool(int idTR) {
    TTransaction* tr = writeTransaction(idTR);
    auto& pool = FWriteSQLs[idTR - 1];
    if (pool.empty())
        for (int i = 0; i < WritePoolSize(idTR); ++i)
            pool.push_back(std::make_unique<TSQL>(this, tr));
    return pool;
}

void TDB::StartTransaction(int idTR) {
    TTransaction* tr = writeTransaction(idTR);
    if (tr->Active()) throw EDBLogicError(QStringLiteral("Write transaction %1 is already active").arg(idTR));
    tr->Start();
}

void TDB::CommitTransaction(int idTR) {
    checkSlot(idTR);
    if (auto& tr = FWriteTR[idTR - 1]) tr->Commit();
    if (OnCommitTransaction) OnCommitTransaction(this);
}

void TDB::RollbackTransaction(int idTR) {
    checkSlot(idTR);
    if (auto& tr = FWriteTR[idTR - 1]) tr->Rollback();
}

bool TDB::InTransaction(int idTR) {
    return writeTransaction(idTR)->Active();
}

TQuery TDB::PrepareWriteSQL(int idTR, const QString& sqlText) {
    TPool& pool = writePool(idTR);
    TSQL* sql = takeStatement(pool, writeTransaction(idTR), &sqlText);
    const auto it = std::find_if(pool.begin(), pool.end(), [sql](const auto& p) { return p.get() == sql; });
    moveToFront(pool, static_cast<size_t>(it - pool.begin()));
    TQuery query(sql);
    sql->Prepare();
    return query;
}

TQuery TDB::ExecWriteSQL(int idTR, const QString& sqlText, bool inTransaction) {
    TWriteTransaction transaction(*this, inTransaction, idTR);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    sql->ExecQuery();
    transaction.Commit();
    return sql;
}

TQuery TDB::ExecWriteSQL(int idTR, const QString& sqlText, int64_t param, bool inTransaction) {
    TWriteTransaction transaction(*this, inTransaction, idTR);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    sql->Params(0).setAsInt64(param);
    sql->ExecQuery();
    transaction.Commit();
    return sql;
}

void TDB::discardPools() {
    // Prepared statements keep the objects they use locked, so a script that
    // drops views needs them all gone.
    auto held = [](const TPool& pool) {
        return std::any_of(pool.begin(), pool.end(), [](const auto& sql) { return sql->Pinned(); });
    };
    if (held(FReadSQLs) || held(FWriteSQLs[0]) || held(FWriteSQLs[1]))
        throw EDBLogicError(QStringLiteral("A script that drops views ran while statements were held"));
    FReadSQLs.clear();
    if (FReadTR) {
        if (FReadTR->Active()) {
            try {
                FReadTR->Commit();
            } catch (const EDBError&) {
                FReadTR->Forget();
            }
        }
        FReadTR.reset();
    }
    for (int i = 0; i < 2; ++i) {
        FWriteSQLs[i].clear();
        if (FWriteTR[i]) {
            if (FWriteTR[i]->Active()) {
                try {
                    FWriteTR[i]->Rollback();
                } catch (const EDBError&) {
                }
            }
            FWriteTR[i].reset();
        }
    }
}

int TDB::ExecSQLStrings(int idTR, const QString& sqlText, bool inTransaction, bool noShowError) {
    checkSlot(idTR);
    if (sqlText.contains(QLatin1String("DROP VIEW"))) discardPools();
    TWriteTransaction transaction(*this, inTransaction, idTR);
    // The script's pieces change the statement's text one after another, so
    // it is the least recently used one, left where it is in the pool.
    TQuery query(takeStatement(writePool(idTR), writeTransaction(idTR), nullptr));
    TSQL* sql = query.get();
    TTransaction* tr = sql->transaction();
    const bool scanOff = sqlText.contains(u':');
    struct TRestore {
        TSQL* sql;
        bool on;
        ~TRestore() {
            if (on) sql->setParamCheck(true);
        }
    } restore{sql, scanOff};
    if (scanOff) sql->setParamCheck(false);

    QChar term = u';';
    qsizetype pos = 0;
    const qsizetype len = sqlText.size();
    auto cut = [&](bool first) -> QString {
        if (pos >= len) return {};
        const qsizetype end = sqlText.indexOf(term, pos);
        QString piece = end < 0 ? sqlText.mid(pos) : sqlText.mid(pos, end - pos);
        pos = end < 0 ? len : end + 1;
        return first ? piece : piece.trimmed();
    };

    int executed = 0;
    QString piece = cut(true);
    while (!piece.isEmpty()) {
        const QString upper = piece.trimmed().toUpper();
        if (upper.startsWith(QLatin1String("SET TERM "))) {
            const QString trimmed = piece.trimmed();
            if (trimmed.size() >= 10) term = trimmed[9];
        } else if (upper == QLatin1String("COMMIT") || upper == QLatin1String("COMMIT WORK")) {
            try {
                tr->Commit();
                ++executed;
            } catch (const EDBError&) {
                if (!noShowError) throw;
            }
        } else {
            try {
                if (!tr->Active()) tr->Start();
                sql->setSQLText(piece);
                sql->ExecQuery();
                sql->Close();
                ++executed;
            } catch (const EDBError&) {
                if (!noShowError) throw;
            }
        }
        piece = cut(false);
    }
    try {
        transaction.Commit();
    } catch (const EDBError&) {
        // The guard rolls back what did not commit.
        if (!noShowError) throw;
    }
    return executed;
}

void TDB::ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams, bool inTransaction) {
    TWriteTransaction transaction(*this, inTransaction, idTR);
    TQuery sql = PrepareWriteSQL(idTR, sqlText);
    const QStringList values = FromCommaText(sqlParams);
    const int count = sql->ParamCount();
    for (const QString& value : values) {
        for (int i = 0; i < count; ++i) {
            const int type = sql->ParamSQLType(i);
            if (type == SQL_TEXT || type == SQL_VARYING)
                sql->Params(i).setAsString(value);
            else
                sql->Params(i).setAsInt64(value.trimmed().toLongLong());
        }
        sql->ExecQuery();
    }
    transaction.Commit();
}

int TDB::idDB() {
    if (FidDB == 0) FidDB = ReadFieldAsInteger(QStringLiteral("select ID from DBParams"));
    return FidDB;
}

int TDB::UserID() {
    if (FUserID == 0)
        FUserID = ReadFieldAsInteger(QStringLiteral("select idUser from Users where Name=USER"));
    return FUserID;
}

// ---------------------------------------------------------------- TQuery

void TQuery::reset() noexcept {
    if (!FSQL) return;
    FSQL->Close();
    FSQL->FPinned = false;
    FSQL = nullptr;
}

// ---------------------------------------------------------------- TWriteTransaction

TWriteTransaction::TWriteTransaction(TDB& db, bool inTransaction, int idTR)
    : FDB(db), FidTR(idTR), FOwns(!inTransaction) {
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
