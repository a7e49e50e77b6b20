#pragma once

// The values of contacts as stored: field kinds, the fields with a fixed
// role, the packed form of the values and the date texts.

#include "model/basefield.h"
#include "model/contactpicture.h"
#include "model/orpaitem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

enum class TFieldType : uint8_t {
    ftText = 0,
    ftDate = 1,
    ftComboBox = 2,
    ftYesNo = 3,
    ftCheckBox = 4,
    ftPhone = 5,
    ftInternet = 6,
    ftAddress = 7,
    ftCheckList = 8,
};

// Fields with a fixed role.
constexpr int32_t fidFirstName = 1;
constexpr int32_t fidLastName = 2;
constexpr int32_t fidBirthday = 15;
constexpr int32_t fidCompany = 21;
constexpr int32_t fidAnniversary = 60;
constexpr int32_t fidGroupName = 80;
constexpr int32_t fidNotes = 99;
// Ids that read values which are not fields.
constexpr int32_t fidGroupNames = 90;
constexpr int32_t fidAttachmentNames = 92;
constexpr int32_t fidCreated = 93;
constexpr int32_t fidLastChanged = 94;
constexpr int32_t fidTags = 95;

// The packed form: 8 hex digits of field id, 4 hex digits of byte length,
// then the UTF-8 bytes. The first FieldsDataSize bytes go to FieldsData.
constexpr int FieldsDataSize = 3000;
constexpr int MaxPackedValueBytes = 65535;

struct TPackedField {
    int32_t idField = 0;
    QByteArray Value;
    bool operator==(const TPackedField&) const = default;
};
// Reads a packed byte string. Outside bytes: a digit that is not hexadecimal
// counts as 0, and an entry running past the end keeps the bytes there are.
QList<TPackedField> ParseContactFieldsData(const QByteArray& data);
// One entry; the value is cut to MaxPackedValueBytes at a character boundary.
QByteArray PackContactField(int32_t idField, const QString& value);
// The UTF-8 form of text, cut at a character boundary to at most maxBytes.
QByteArray Utf8Cut(const QString& text, int maxBytes);

// Date values. Reading accepts a full date in the user's short date format,
// else a day and a month (in the order of that format) of the year 1900,
// which stands for a date without year. Texts show 1900 dates without year.
bool ContactDateFromText(const QString& text, TDateTime& date);
QString ContactDateText(TDateTime date);

// The field kind of a built-in id, or -1 when the stored kind decides.
int BuiltInFieldType(int32_t idField);
// The first id of the built-in address block holding idField, or 0.
int32_t BuiltInAddressBlock(int32_t idField);
