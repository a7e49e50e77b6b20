/*
 * Each setter stores a value kind and payload in the statement's slot through param, which
 * prepares the statement first. Nothing reaches the server until ExecQuery encodes the slots. The
 * non-byte setters clear any old byte payload, and setAsInteger widens to 64 bits.
 */
#include "database/tsqlparam.h"

#include "database/tsql.h"
#include "platform/platform.h"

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
