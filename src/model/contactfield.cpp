/*
 * Holds one field definition of a contact field list and works out its effective type, the address
 * block it belongs to and its shown name. It also reads and writes the definition from an SQL row,
 * a stream or another field. Address fields form blocks named by the id of the block's first field
 * (idParent). The name of an address field in a block with id 1000 or more is the block's address
 * name followed by its own part name. The setters do nothing when Refused() is true, and they call
 * changed() only when a value really differs.
 */
#include "model/contactfield.h"

#include "database/loginrights.h"
#include "database/tsql.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Choice values are kept as lines of one text column.
QStringList splitLines(const QString& text) {
    // Empty text gives no values rather than one empty value.
    if (text.isEmpty()) return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CRLF is replaced first so it does not become two breaks; "a\r\nb\r\n" becomes "a\nb\n",
    // splits to ["a","b",""], and the trailing empty line is dropped.
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

TContactField::TContactField(TContactFieldList* list) : TBaseField(list) {}

TContactFieldList* TContactField::FieldList() const {
    return static_cast<TContactFieldList*>(FList);
}

void TContactField::changed() {
    FLastChanged = Now();
    FModified = true;
}

// A built-in id's fixed type wins over the stored one; an address type stored for an id of 1000 or
// less reads as text.
uint8_t TContactField::FieldType() const {
    const int builtIn = BuiltInFieldType(FidField);
    if (builtIn >= 0) return static_cast<uint8_t>(builtIn);
    if (FType == uint8_t(TFieldType::ftAddress) && FidField <= 1000) return uint8_t(TFieldType::ftText);
    return FType;
}

// The result is cached in FidParent, so the walk below runs at most once per field until FidParent
// is reset.
int32_t TContactField::idParent() const {
    if (FidParent != 0) return FidParent;
    if (Kind() != TFieldType::ftAddress) return 0;
    if (const int32_t block = BuiltInAddressBlock(FidField)) {
        FidParent = block;
        return block;
    }
    // A block without stored ids: walk down over consecutive address fields.
    int32_t id = FidField;
    // Example: address fields 1001 to 1003 with no stored parents; from 1003 the walk passes 1002
    // and 1001, stops at 1000, which is absent or not an address, and gives 1001. A stored parent
    // met on the way ends the walk at once; the step limit bounds it.
    for (int steps = 0; steps < 1000; ++steps) {
        const TContactField* previous = FieldList() ? FieldList()->FindField(id - 1) : nullptr;
        if (!previous || previous->Kind() != TFieldType::ftAddress) break;
        if (previous->FidParent != 0) {
            id = previous->FidParent;
            break;
        }
        --id;
    }
    FidParent = id;
    return id;
}

bool TContactField::IsBlockFirst() const {
    return Kind() == TFieldType::ftAddress && idParent() == FidField;
}

QString TContactField::AddressName() const {
    const int32_t block = idParent();
    if (block == 0) return {};
    const TContactField* first =
        block == FidField ? this : (FieldList() ? FieldList()->FindField(block) : nullptr);
    QString name = first ? first->FName : QString();
    if (!name.isEmpty()) return name;
    // A block without a stored name falls back to the texts of the built-in blocks 6, 27, 44 and
    // 85; other blocks get empty text.
    switch (block) {
    case 6:
        return GetText(txHomeAddress);
    case 27:
        return GetText(txBusinessAddress);
    case 44:
        return GetText(txOtherAddress);
    case 85:
        return GetText(txAddress);
    default:
        return {};
    }
}

void TContactField::setAddressName(const QString& value) {
    if (Refused()) return;
    TContactField* first =
        IsBlockFirst() ? this : (FieldList() ? FieldList()->FindField(idParent()) : nullptr);
    if (!first) return;
    QString v = value;
    // The stored name is cleared for a moment so AddressName() yields the default text to compare
    // with, then restored.
    const QString stored = first->FName;
    first->FName.clear();
    if (v == first->AddressName()) // the default text stays empty, so it follows the language
        v.clear();
    first->FName = stored;
    if (v == first->FName) return;
    first->FName = v;
    first->changed();
}

QString TContactField::DefaultName() const {
    if (FidField == fidNotes) return GetText(txNotesField);
    QString name;
    // Only ids below 1000 have a built-in name text.
    if (FidField < 1000) name = GetText(txFieldNames + FidField);
    if (name.isEmpty() && Kind() == TFieldType::ftAddress) {
        // The offset from the block start picks the part name, e.g. field 1003 in block 1001 gives
        // offset 2.
        const int offset = FidField - idParent();
        if (offset >= 0 && offset <= 4) name = GetText(txAddressPartNames + offset);
    }
    return name;
}

QString TContactField::Name() const {
    if (FidField == fidNotes) return GetText(txNotesField);
    const bool address = Kind() == TFieldType::ftAddress;
    // A block's first field keeps the block's address name, not its own.
    QString name = address && IsBlockFirst() ? QString() : FName;
    if (name.isEmpty()) name = DefaultName();
    // For blocks with id 1000 or more the name gets the block's address name as prefix; trimming
    // removes the space when either part is empty.
    if (address && idParent() >= 1000) name = (AddressName() + u' ' + name).trimmed();
    return name;
}

void TContactField::setName(const QString& value) {
    if (Refused()) return;
    // The stored name of a block's first field is the block's address name
    // (setAddressName); its own name is always the default one.
    if (IsBlockFirst()) return;
    QString v = value;
    // Removes the prefix that Name() adds, so writing back a shown name keeps the stored name
    // unchanged; a name equal to the default is stored empty.
    if (Kind() == TFieldType::ftAddress && idParent() >= 1000) {
        const QString prefix = AddressName() + u' ';
        if (v.startsWith(prefix)) v = v.mid(prefix.size());
    }
    if (v == DefaultName()) v.clear();
    TBaseField::setName(v);
}

void TContactField::setTaskCategory(int32_t value) {
    if (Refused() || value == FTaskCategory) return;
    FTaskCategory = value;
    changed();
}

void TContactField::setShowAtBottom(bool value) {
    if (Refused() || value == FShowAtBottom) return;
    FShowAtBottom = value;
    changed();
}

void TContactField::LoadFromSQL(TSQL* sql) {
    // idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,ShowAtBottom,FieldIndex,FieldValues
    FidField = sql->Fields(0).asInteger();
    FidParent = sql->Fields(1).asInteger();
    FLastChanged = sql->Fields(2).asDateTime();
    // Clamping keeps out-of-range values inside the int8 range.
    FEnabled = static_cast<int8_t>(std::clamp(sql->Fields(3).asInteger(), -128, 127));
    FName = sql->Fields(4).asUTF8String();
    FType = static_cast<uint8_t>(sql->Fields(5).asInteger());
    // These ids are always loaded as text, whatever type the row holds.
    if (FidField == fidFirstName || FidField == fidLastName || FidField == fidCompany)
        FType = uint8_t(TFieldType::ftText);
    FTaskCategory = sql->Fields(6).asInteger();
    FShowAtBottom = sql->Fields(7).asInteger() == 1;
    FIndex = sql->Fields(8).asInteger();
    FValues = splitLines(sql->Fields(9).asUTF8String());
    FModified = false;
    FUserDataModified = false;
}

// The parameter order is fixed by the statement the caller prepared; the name is cut to 80 UTF-8
// bytes and the values to 1000. The values are joined with CRLF, which splitLines undoes on load.
void TContactField::SetStoreParams(TSQL* sql) {
    sql->Params(0).setAsDateTime(FLastChanged);
    sql->Params(1).setAsInteger(FEnabled);
    sql->Params(2).setAsBytes(Utf8Cut(FName, 80));
    // Marks the row -1 for a group's field list and 0 otherwise.
    sql->Params(3).setAsInteger(FieldList() && FieldList()->Group() ? -1 : 0);
    sql->Params(4).setAsInteger(FType);
    sql->Params(5).setAsInteger(FTaskCategory);
    sql->Params(6).setAsInteger(FShowAtBottom ? 1 : 0);
    sql->Params(7).setAsBytes(Utf8Cut(FValues.join(QStringLiteral("\r\n")), 1000));
    sql->Params(8).setAsInteger(idParent());
    sql->Params(9).setAsInteger(FidField);
    sql->ExecQuery();
}

void TContactField::StoreToStream(TMemoryStream& stream) {
    TBaseField::StoreToStream(stream);
    // The resolved idParent() is written, not the raw FidParent, so the reader gets the block id
    // without walking.
    stream.WriteInt32(idParent());
    stream.WriteInt32(FTaskCategory);
    stream.WriteBool(FShowAtBottom);
}

// Reads in exactly the order StoreToStream writes: base part, parent, task category,
// show-at-bottom.
void TContactField::LoadFromStream(TMemoryStream& stream) {
    TBaseField::LoadFromStream(stream);
    FidParent = stream.ReadInt32();
    FTaskCategory = stream.ReadInt32();
    FShowAtBottom = stream.ReadBool();
}

void TContactField::Assign(const TBaseField* field) {
    if (Refused() || !field) return;
    TBaseField::Assign(field);
    // Only a contact field source carries the task category and show-at-bottom flag; any other
    // kind copies just the base part.
    if (const auto* source = dynamic_cast<const TContactField*>(field)) {
        if (FTaskCategory != source->FTaskCategory || FShowAtBottom != source->FShowAtBottom) {
            FTaskCategory = source->FTaskCategory;
            FShowAtBottom = source->FShowAtBottom;
            changed();
        }
    }
}
