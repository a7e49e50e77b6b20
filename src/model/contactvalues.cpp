#include "model/contactvalues.h"

#include "database/loginrights.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0; // outside bytes: anything else counts as 0
}

uint32_t readHex(const char* p, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = (v << 4) | static_cast<uint32_t>(hexDigit(p[i]));
    return v;
}

void appendHex(QByteArray& out, uint32_t v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out.append(kDigits[(v >> (4 * i)) & 0xF]);
}

// Choice values are kept as lines of one text column.

} // namespace

QByteArray Utf8Cut(const QString& text, int maxBytes) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) return bytes;
    // The first byte left out must begin a character, or the cut would split one.
    qsizetype cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QList<TPackedField> ParseContactFieldsData(const QByteArray& data) {
    QList<TPackedField> out;
    const char* p = data.constData();
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos + 12 <= size) {
        TPackedField entry;
        entry.idField = static_cast<int32_t>(readHex(p + pos, 8));
        const qsizetype length = readHex(p + pos + 8, 4);
        const qsizetype start = pos + 12;
        entry.Value = data.mid(start, std::min(length, size - start));
        out.append(std::move(entry));
        pos = start + length;
    }
    return out;
}

QByteArray PackContactField(int32_t idField, const QString& value) {
    const QByteArray bytes = Utf8Cut(value, MaxPackedValueBytes);
    QByteArray out;
    out.reserve(12 + bytes.size());
    appendHex(out, static_cast<uint32_t>(idField), 8);
    appendHex(out, static_cast<uint32_t>(bytes.size()), 4);
    out.append(bytes);
    return out;
}

bool ContactDateFromText(const QString& text, TDateTime& date) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    QList<int> numbers;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            numbers << (run.size() > 6 ? -1 : run.toInt());
            run.clear();
        }
    };
    for (QChar c : t) {
        if (c.unicode() >= '0' && c.unicode() <= '9')
            run += c;
        else
            flush();
    }
    flush();
    // A full date needs its year: two numbers alone are a day and a month.
    if (t.size() > 5 && numbers.size() >= 3) {
        TDateTime full;
        if (TryStrToDate(t, full)) {
            date = std::floor(full);
            return true;
        }
    }
    if (numbers.size() < 2) return false;
    const QString format = ShortDateFormat().toLower();
    const qsizetype d = format.indexOf(u'd');
    const qsizetype m = format.indexOf(u'm');
    const bool dayFirst = d < 0 || m < 0 || d < m;
    const int day = dayFirst ? numbers[0] : numbers[1];
    const int month = dayFirst ? numbers[1] : numbers[0];
    return TryEncodeDate(1900, month, day, date);
}

QString ContactDateText(TDateTime date) {
    // The held text is read back by ContactDateFromText, so it keeps the
    // user's order of day, month and year but only numbers and a four-digit
    // year: a month name (the C locale's short date) would not read back at
    // all, and a two-digit year would come back in the wrong century. The C
    // locale's digits, too, are the ones the reader knows.
    QString format = ShortDateFormat();
    if (YearOf(date) == 1900) {
        // The year 1900 stands for a date without year.
        format = Settings().DateFormatNoYear;
        if (format.isEmpty()) format = DateFormatWithoutYear(ShortDateFormat());
    }
    return QLocale::c().toString(DateTimeToQDate(date), NumericDateFormat(format));
}

int BuiltInFieldType(int32_t id) {
    if ((id >= 6 && id <= 10) || (id >= 27 && id <= 31) || (id >= 44 && id <= 48) || (id >= 85 && id <= 89))
        return int(TFieldType::ftAddress);
    switch (id) {
    case 3:
    case 4:
    case 23:
    case 24:
    case 32:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 50:
    case 56:
    case 57:
    case 58:
    case 59:
    case 81:
    case 82:
        return int(TFieldType::ftPhone);
    case 5:
    case 11:
    case 12:
    case 13:
    case 14:
    case 18:
    case 25:
    case 26:
    case 33:
    case 34:
    case 35:
    case 36:
    case 49:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 61:
    case 62:
    case 63:
    case 83:
    case 84:
        return int(TFieldType::ftInternet);
    case 15:
    case 60:
        return int(TFieldType::ftDate);
    default:
        return -1;
    }
}

int32_t BuiltInAddressBlock(int32_t id) {
    for (int32_t block : {6, 27, 44, 85})
        if (id >= block && id < block + 5) return block;
    return 0;
}
