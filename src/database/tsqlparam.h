#pragma once

#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TSQL;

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
