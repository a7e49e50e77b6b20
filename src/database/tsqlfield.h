#pragma once

#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TSQL;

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
