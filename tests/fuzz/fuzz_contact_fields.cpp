// Any bytes as the packed values of a contact (or the user fields of an
// event or to-do, which use the same form). Reading stays inside the bytes;
// every entry packed again reads back as one entry with the same field id
// and its value, cut at a character boundary to the limit; a date field's
// text is read without trouble.

#include "model/contactvalues.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<TPackedField> fields = ParseContactFieldsData(bytes);
    for (const TPackedField& field : fields) {
        const QString value = QString::fromUtf8(field.Value);
        const QByteArray packed = PackContactField(field.idField, value);
        const QList<TPackedField> again = ParseContactFieldsData(packed);
        if (again.size() != 1 || again[0].idField != field.idField) std::abort();
        const QByteArray expected = Utf8Cut(value, MaxPackedValueBytes);
        if (again[0].Value != expected || expected.size() > MaxPackedValueBytes) std::abort();
        // The cut never splits a character: the bytes read back whole.
        if (QString::fromUtf8(expected).toUtf8() != expected) std::abort();
        TDateTime date = 0;
        ContactDateFromText(value, date);
    }
    // Every entry takes at least its 12 digits; only the last may be short.
    if (fields.size() > bytes.size() / 12) std::abort();
    return 0;
}
