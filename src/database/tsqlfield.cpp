/*
 * Reads one column of a statement's current row straight from its output buffer and converts it to
 * the requested type. Each value accessor goes through ORPA_FIELD_VIEW. That macro checks the
 * index, requires a current row and builds a TFieldView from the output metadata. NULL reads as 0,
 * as empty bytes or as a zero date. Scaled integers are decoded with rawInteger and the scale, and
 * blobs are read through the statement in its transaction.
 */
#include "database/tsqlfield.h"

#include "database/edberror.h"
#include "database/fbstatus_p.h"
#include "database/iscdate_p.h"
#include "database/tsql.h"
#include "platform/platform.h"

#include <cstring>

using namespace Firebird;
using fbdate::fromIscDateTime;
using fbdate::IscTimeUnitsPerDay;

namespace {

// Returns 10 to the power n: 3 gives 1000, and zero or negative n give 1.
int64_t pow10i(int n) {
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace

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
    // A nonzero null indicator means SQL NULL, and the accessors then return their empty value
    // without reading data.
    f.null = *reinterpret_cast<const int16_t*>(buffer.data() + meta->getNullOffset(&st, i)) != 0;
    st.check();
    (void)sql;
    return f;
}

bool isIntegerType(unsigned t) {
    return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64 || t == SQL_BOOLEAN;
}

// BOOLEAN reads as 0 or 1; any type other than the four integer kinds gives 0.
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

// After Eof, including after Next on a singleton row, every value accessor throws.
#define ORPA_FIELD_VIEW                                                                                      \
    FSQL->checkField(FIndex);                                                                                \
    if (FSQL->FEof) throw EDBError(QStringLiteral("No current row"));                                        \
    const TFieldView f = fieldView(FSQL, FSQL->FOutMeta.get(), FSQL->FOutBuffer, FIndex)

bool TSQLField::isNull() const {
    ORPA_FIELD_VIEW;
    return f.null;
}

int TSQLField::sqlType() const {
    // sqlType and name read only metadata, so they need a valid index but no current row.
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
    // A NUMERIC with scale -2 stored as 12345 reads as 12345 * 10^-2 = 123.45.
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
        // Text and blob values are parsed after trimming blanks, so CHAR padding does no harm;
        // text that is not a number throws.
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
        // A negative scale divides and rounds half away from zero: 12345 at scale -2 gives 123,
        // and 12350 gives 124. A positive scale multiplies.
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
    // Floating and date values round through asDouble.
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
        // CHAR returns its full declared length, trailing padding included.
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
        // Scaled integers print with as many decimals as the scale, so 12345 at scale -2 gives
        // "123.45".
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
        // A number or parseable text is taken as a TDateTime value through asDouble.
        return asDouble();
    }
}

#undef ORPA_FIELD_VIEW
