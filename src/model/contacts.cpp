/*
 * Implements contact records, their field definitions, contact groups and the lists that load,
 * store and copy them. TContactFieldList defines the fields (id, kind, name, choice values),
 * including address blocks of five consecutive ids tied together by idParent. Each TContact keeps
 * its values by position in the enabled prefix of that list, in a plain form (FFields) and a
 * tagged form (FFieldsHTML) of equal length. For storage the values are packed into one hex-headed
 * byte record keyed by field id, and split over two columns when long. TContactGroup adds a member
 * list kept in Assignees. TContactList holds the SQL, computes each contact's group names, and
 * copies streamed items by assigning them to new items; its OnFieldDisabled handler drops the
 * matching value position from every contact whenever a field leaves the enabled block.
 */
#include "model/contacts.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Read on every call; when it is true, AddField, AddAddress and AddAddressField return -1 without
// touching the list.
bool fieldsReadOnly() {
    return LoginRights().ContactFieldsReadOnly;
}

// Maps one ASCII hex digit of either case to 0..15 for readHex, so a damaged header still gives a
// number and parsing goes on.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0; // outside bytes: anything else counts as 0
}

// Reads exactly `digits` characters, most significant first; for example "0000001A" with 8 digits
// gives 26. The caller must make sure that many bytes exist at p.
uint32_t readHex(const char* p, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = (v << 4) | static_cast<uint32_t>(hexDigit(p[i]));
    return v;
}

// Writes the low 4*digits bits as upper-case hex, zero-padded and most significant first; for
// example v=26 with 4 digits appends "001A". Higher bits are dropped.
void appendHex(QByteArray& out, uint32_t v, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out.append(kDigits[(v >> (4 * i)) & 0xF]);
}

// Choice values are kept as lines of one text column.
QStringList splitLines(const QString& text) {
    // CRLF and lone CR both become LF before the split, so "a\r\nb\rc" gives three lines; only one
    // trailing empty line, left by a final break, is dropped, so "a\n" gives ["a"] while "a\n\n"
    // gives ["a", ""].
    if (text.isEmpty()) return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Each UTF-16 unit below 32 (tab, line break, other control codes) becomes a space; the length
// stays the same. It keeps single-line values on one line.
QString noControlChars(const QString& value) {
    QString v = value;
    for (QChar& c : v)
        if (c.unicode() < 32) c = u' ';
    return v;
}

// Strips only trailing units with a code of 32 or less; unlike trimmed(), leading whitespace
// stays.
QString trimRight(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].unicode() <= 32)
        --n;
    return text.left(n);
}

// A zero date-time means "not set" and shows as empty text; any other value shows as the short
// date followed by a 24-hour time with seconds.
QString dateTimeText(TDateTime value) {
    if (value == 0) return {};
    return FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm:ss"), value);
}

// The "|"-delimited form of a list in which an item holding the delimiter or a
// quote is quoted, so that every item comes back as it was.
QString toDelimited(const QStringList& items) {
    QStringList out;
    out.reserve(items.size());
    for (const QString& item : items) {
        // An item that needs quoting has each inner quote doubled, so a|b"c is written as
        // "a|b""c"; other items, empty ones included, are written bare between delimiters.
        if (item.contains(u'|') || item.contains(u'"')) {
            QString q = item;
            q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out << u'"' + q + u'"';
        } else {
            out << item;
        }
    }
    return out.join(u'|');
}

// Reverses toDelimited. Empty text gives an empty list, and each "|" outside quotes ends one item.
QStringList fromDelimited(const QString& text) {
    QStringList items;
    if (text.isEmpty()) return items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        QString item;
        // Inside a quoted item a doubled quote stands for one quote and a single quote closes it;
        // for example "x""y"|z reads as [x"y, z].
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            // Anything between the closing quote and the delimiter belongs to the item.
            while (i < n && text[i] != u'|')
                item += text[i++];
        } else {
            while (i < n && text[i] != u'|')
                item += text[i++];
        }
        items << item;
        // A delimiter at the very end still opens one more, empty, item, so "a|" reads as ["a",
        // ""], the same list toDelimited turned into "a|".
        if (i >= n) break;
        ++i; // the delimiter
        if (i >= n) {
            items << QString();
            break;
        }
    }
    return items;
}

// The list must already be sorted by QString's code-unit order (so "10" sorts before "9"). The
// binary search finds the position, and the value is inserted only when it is absent, which keeps
// the list free of duplicates.
void insertSorted(QStringList& list, const QString& value) {
    auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value) list.insert(it, value);
}

// Each item is trimmed, empty items are dropped, and the rest are merged into a sorted list
// without duplicates, the form that HasContact's binary search expects.
QStringList sortedUnique(const QStringList& items) {
    QStringList out;
    for (const QString& item : items) {
        const QString t = item.trimmed();
        if (!t.isEmpty()) insertSorted(out, t);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Packed values and dates

QByteArray Utf8Cut(const QString& text, int maxBytes) {
    // Text that fits is returned whole, so the result is never longer than maxBytes.
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) return bytes;
    // The first byte left out must begin a character, or the cut would split one.
    qsizetype cut = maxBytes;
    // Continuation bytes have the form 10xxxxxx. Example: "aé" is 61 C3 A9; with maxBytes 2,
    // bytes[2] is A9, a continuation byte, so the cut moves back to 1 and only "a" is kept.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

// Each entry is 8 hex digits of field id, 4 hex digits of byte length, then the value bytes; for
// example "0000000F0003abc" gives id 15 with the value "abc". A tail too short for a 12-byte
// header is ignored, and a value whose length runs past the end is cut to the bytes left, which
// also ends the loop.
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

// Builds one entry in the layout ParseContactFieldsData reads back. A negative id is written as
// its 32-bit pattern and comes back through the int32 cast. The length field has only four hex
// digits, so MaxPackedValueBytes must stay within 65535 for the entry to parse.
QByteArray PackContactField(int32_t idField, const QString& value) {
    const QByteArray bytes = Utf8Cut(value, MaxPackedValueBytes);
    QByteArray out;
    out.reserve(12 + bytes.size());
    appendHex(out, static_cast<uint32_t>(idField), 8);
    appendHex(out, static_cast<uint32_t>(bytes.size()), 4);
    out.append(bytes);
    return out;
}

// Digit runs are collected as numbers, and a run longer than 6 digits counts as -1. A full date is
// tried only for text longer than 5 characters with at least three numbers; its time is dropped by
// floor. Otherwise, including when that parse fails, the first two numbers become day and month in
// the order that d and m take in the short date format, with the year 1900. Example: "24.12" with
// "dd.MM.yyyy" gives 24 Dec 1900, and "12/24" with "M/d/yyyy" gives the same date.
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
    // A single number, or none, is not a date; an impossible day or month (for example month 13)
    // makes TryEncodeDate fail and so also returns false.
    if (numbers.size() < 2) return false;
    const QString format = ShortDateFormat().toLower();
    const qsizetype d = format.indexOf(u'd');
    const qsizetype m = format.indexOf(u'm');
    const bool dayFirst = d < 0 || m < 0 || d < m;
    const int day = dayFirst ? numbers[0] : numbers[1];
    const int month = dayFirst ? numbers[1] : numbers[0];
    return TryEncodeDate(1900, month, day, date);
}

// The inverse of ContactDateFromText: yearless dates use the no-year format from the settings, or
// one derived from the short date format, so the text parses back to the same 1900 date.
QString ContactDateText(TDateTime date) {
    if (YearOf(date) == 1900) {
        // The year 1900 stands for a date without year.
        QString format = Settings().DateFormatNoYear;
        if (format.isEmpty()) format = DateFormatWithoutYear(ShortDateFormat());
        return FormatDateTime(format, date);
    }
    return DateToStr(date);
}

// Fixed kinds for built-in ids, which win over any stored type. The four address ranges are five
// ids each, starting at 6, 27, 44 and 85. The result -1 means the id has no fixed kind and the
// stored type applies.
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

// Returns the first id of the built-in address block that holds id (29 gives 27, 89 gives 85), or
// 0 when id is in none of the four blocks.
int32_t BuiltInAddressBlock(int32_t id) {
    for (int32_t block : {6, 27, 44, 85})
        if (id >= block && id < block + 5) return block;
    return 0;
}

// ---------------------------------------------------------------------------
// TContactField

TContactField::TContactField(TContactFieldList* list) : TBaseField(list) {}

// The constructor takes only a TContactFieldList, so this downcast of FList holds.
TContactFieldList* TContactField::FieldList() const {
    return static_cast<TContactFieldList*>(FList);
}

// Every real change of the definition goes through here, so its change time and modified flag stay
// together.
void TContactField::changed() {
    FLastChanged = Now();
    FModified = true;
}

// Among ids without a fixed kind, a stored address type counts only above 1000; lower user ids
// with that type read as plain text.
uint8_t TContactField::FieldType() const {
    const int builtIn = BuiltInFieldType(FidField);
    if (builtIn >= 0) return static_cast<uint8_t>(builtIn);
    if (FType == uint8_t(TFieldType::ftAddress) && FidField <= 1000) return uint8_t(TFieldType::ftText);
    return FType;
}

// FidParent is filled on first use and reused afterwards. Lookup order: a stored parent, then 0
// for non-address fields, then the built-in block start. After that comes a walk down through
// consecutive lower ids while they are address fields; it stops at one with a stored parent
// (taking that parent) or at the lowest id it reached. Example: address fields 20001..20005 with
// no stored parents; from 20003 the walk passes 20002 and 20001, finds no 20000, and returns
// 20001.
int32_t TContactField::idParent() const {
    if (FidParent != 0) return FidParent;
    if (Kind() != TFieldType::ftAddress) return 0;
    if (const int32_t block = BuiltInAddressBlock(FidField)) {
        FidParent = block;
        return block;
    }
    // A block without stored ids: walk down over consecutive address fields.
    int32_t id = FidField;
    // The bound of 1000 steps caps the walk through a long run of ids.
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

// Only the field whose id equals its block id starts the block; that field carries the block's
// address name.
bool TContactField::IsBlockFirst() const {
    return Kind() == TFieldType::ftAddress && idParent() == FidField;
}

// The name lives on the block's first field. When it is empty, the four built-in blocks fall back
// to their language texts and other blocks give empty text.
QString TContactField::AddressName() const {
    const int32_t block = idParent();
    if (block == 0) return {};
    const TContactField* first =
        block == FidField ? this : (FieldList() ? FieldList()->FindField(block) : nullptr);
    const QString name = first ? first->FName : QString();
    if (!name.isEmpty()) return name;
    switch (block) {
    case 6:
        return GetText(616);
    case 27:
        return GetText(617);
    case 44:
        return GetText(618);
    case 85:
        return GetText(619);
    default:
        return {};
    }
}

// The first field's name is cleared for a moment so that AddressName() returns the default text. A
// value equal to that default is then stored as empty, and the old name is put back before the
// comparison with what is stored.
void TContactField::setAddressName(const QString& value) {
    if (Refused()) return;
    TContactField* first =
        IsBlockFirst() ? this : (FieldList() ? FieldList()->FindField(idParent()) : nullptr);
    if (!first) return;
    QString v = value;
    const QString stored = first->FName;
    first->FName.clear();
    if (v == first->AddressName()) // the default text stays empty, so it follows the language
        v.clear();
    first->FName = stored;
    if (v == first->FName) return;
    first->FName = v;
    first->changed();
}

// Ids below 1000 take their language text at 250 + id. An address field whose text there is empty
// is named by its offset 0..4 in the block; for example field 20003 in block 20001 has offset 2
// and takes text 258.
QString TContactField::DefaultName() const {
    if (FidField == fidNotes) return GetText(226);
    QString name;
    if (FidField < 1000) name = GetText(250 + FidField);
    if (name.isEmpty() && Kind() == TFieldType::ftAddress) {
        const int offset = FidField - idParent();
        if (offset >= 0 && offset <= 4) name = GetText(256 + offset);
    }
    return name;
}

// Only address blocks with ids of 1000 or more get their address name in front, for example
// address name "A" and field name "B" give "A B"; the built-in blocks do not.
QString TContactField::Name() const {
    if (FidField == fidNotes) return GetText(226);
    const bool address = Kind() == TFieldType::ftAddress;
    // A block's first field keeps the block's address name, not its own.
    QString name = address && IsBlockFirst() ? QString() : FName;
    if (name.isEmpty()) name = DefaultName();
    if (address && idParent() >= 1000) name = (AddressName() + u' ' + name).trimmed();
    return name;
}

// Removes the prefix that Name() adds and stores a name equal to the default as empty, so a name
// shown by Name() and set back unchanged leaves the stored name as it was.
void TContactField::setName(const QString& value) {
    if (Refused()) return;
    // The stored name of a block's first field is the block's address name
    // (setAddressName); its own name is always the default one.
    if (IsBlockFirst()) return;
    QString v = value;
    if (Kind() == TFieldType::ftAddress && idParent() >= 1000) {
        const QString prefix = AddressName() + u' ';
        if (v.startsWith(prefix)) v = v.mid(prefix.size());
    }
    if (v == DefaultName()) v.clear();
    TBaseField::setName(v);
}

// Nothing is marked changed when the value stays the same.
void TContactField::setTaskCategory(int32_t value) {
    if (Refused() || value == FTaskCategory) return;
    FTaskCategory = value;
    changed();
}

// As with setTaskCategory, only a different value stamps a change.
void TContactField::setShowAtBottom(bool value) {
    if (Refused() || value == FShowAtBottom) return;
    FShowAtBottom = value;
    changed();
}

// The column order is the FLoadFields string set in the list constructor. Enabled is clamped to
// the int8_t range before the narrowing cast.
void TContactField::LoadFromSQL(TSQL* sql) {
    // idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,ShowAtBottom,FieldIndex,FieldValues
    FidField = sql->Fields(0).asInteger();
    FidParent = sql->Fields(1).asInteger();
    FLastChanged = sql->Fields(2).asDateTime();
    FEnabled = static_cast<int8_t>(std::clamp(sql->Fields(3).asInteger(), -128, 127));
    FName = sql->Fields(4).asUTF8String();
    FType = static_cast<uint8_t>(sql->Fields(5).asInteger());
    // These three fields are always text, whatever type the row holds.
    if (FidField == fidFirstName || FidField == fidLastName || FidField == fidCompany)
        FType = uint8_t(TFieldType::ftText);
    FTaskCategory = sql->Fields(6).asInteger();
    FShowAtBottom = sql->Fields(7).asInteger() == 1;
    FIndex = sql->Fields(8).asInteger();
    FValues = splitLines(sql->Fields(9).asUTF8String());
    // The object now matches its row, so both change flags are cleared.
    FModified = false;
    FUserDataModified = false;
}

// The parameters P0..P9 line up with both FUpdateSQL and FInsertSQL, so one binding serves insert
// and update. The name is cut to 80 UTF-8 bytes and the CRLF-joined choice values to 1000 bytes.
void TContactField::SetStoreParams(TSQL* sql) {
    sql->Params(0).setAsDateTime(FLastChanged);
    sql->Params(1).setAsInteger(FEnabled);
    sql->Params(2).setAsBytes(Utf8Cut(FName, 80));
    // GrIndex is -1 for the group list's fields and 0 otherwise, matching the GrIndex<0 /
    // GrIndex>=0 filters in FSelectStr.
    sql->Params(3).setAsInteger(FieldList() && FieldList()->Group() ? -1 : 0);
    sql->Params(4).setAsInteger(FType);
    sql->Params(5).setAsInteger(FTaskCategory);
    sql->Params(6).setAsInteger(FShowAtBottom ? 1 : 0);
    sql->Params(7).setAsBytes(Utf8Cut(FValues.join(QStringLiteral("\r\n")), 1000));
    // idParent() rather than FidParent, so a block found by the id walk is written to the row.
    sql->Params(8).setAsInteger(idParent());
    sql->Params(9).setAsInteger(FidField);
    sql->ExecQuery();
}

// The base data comes first, then parent, category and the bottom flag; LoadFromStream reads them
// in the same order.
void TContactField::StoreToStream(TMemoryStream& stream) {
    TBaseField::StoreToStream(stream);
    stream.WriteInt32(idParent());
    stream.WriteInt32(FTaskCategory);
    stream.WriteBool(FShowAtBottom);
}

// Must mirror StoreToStream field by field, or every later read in the stream is shifted.
void TContactField::LoadFromStream(TMemoryStream& stream) {
    TBaseField::LoadFromStream(stream);
    FidParent = stream.ReadInt32();
    FTaskCategory = stream.ReadInt32();
    FShowAtBottom = stream.ReadBool();
}

// When the source is a TContactField, the contact-specific part is copied too, and the field is
// marked changed only if one of those values differs.
void TContactField::Assign(const TBaseField* field) {
    if (Refused() || !field) return;
    TBaseField::Assign(field);
    if (const auto* source = dynamic_cast<const TContactField*>(field)) {
        if (FTaskCategory != source->FTaskCategory || FShowAtBottom != source->FShowAtBottom) {
            FTaskCategory = source->FTaskCategory;
            FShowAtBottom = source->FShowAtBottom;
            changed();
        }
    }
}

// ---------------------------------------------------------------------------
// TContactFieldList

TContactFieldList::TContactFieldList(TDB* db, bool Group) : TBaseFieldList(db), FGroup(Group) {
    FLoadTable = QStringLiteral("ContactFieldFullView");
    FLoadFields = QStringLiteral("idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,"
                                 "ShowAtBottom,FieldIndex,FieldValues");
    // Group and contact field definitions share one table and are told apart by the sign of
    // GrIndex, which SetStoreParams writes.
    FSelectStr = Group ? QStringLiteral("GrIndex<0") : QStringLiteral("GrIndex>=0");
    FidNoteField = fidNotes;
    FUserDataTable = QStringLiteral("ContactFieldUserDataView");
    FDeleteTable = QStringLiteral("ContactFields");
    FUpdateSQL = QStringLiteral(
        "update ContactFields set LastChanged=:P0,Enabled=:P1,Name=:P2,GrIndex=:P3,FieldType=:P4,"
        "TaskCategory=:P5,ShowAtBottom=:P6,FieldValues=:P7,idParent=:P8 where idField=:P9");
    FInsertSQL = QStringLiteral(
        "insert into ContactFields (LastChanged,Enabled,Name,GrIndex,FieldType,TaskCategory,"
        "ShowAtBottom,FieldValues,idParent,idField) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
    // With a database the definitions come from the tables.
    if (db) {
        Initialize();
    } else {
        // Without a database only the notes field, which has no row, exists.
        TBaseField* notes = AddNewField();
        notes->setidField(fidNotes);
        notes->setEnabled(1);
        notes->setLastChanged(0);
        notes->setModified(false);
        FEnabledCount = 1;
    }
}

// Draws generated ids until both id and id+1 are free.
TBaseField* TContactFieldList::AddNewField() {
    // A new field must not sit right below another one: it would be taken for
    // the next field of an address block.
    int32_t id;
    do
        id = NewFieldID();
    while (!idFree(id) || !idFree(id + 1));
    auto field = std::make_unique<TContactField>(this);
    field->setidField(id);
    TContactField* added = field.get();
    Append(std::move(field));
    return added;
}

// An id of 0 keeps the generated one; any other id must already be free, which callers check. The
// kind and parent are set directly without changed(), and the index puts the field last in order.
TContactField* TContactFieldList::newField(int32_t id, TFieldType type, int32_t idParent) {
    auto* field = static_cast<TContactField*>(AddNewField());
    if (id != 0) field->setidField(id);
    field->FType = uint8_t(type);
    field->FidParent = idParent;
    field->setIndex(Count() - 1);
    return field;
}

// The enabled fields are the first EnabledCount() positions of the list. Address fields are
// matched by their block's address name, so the first field in list order of a block with that
// name is returned; other kinds are matched by Name(). Returns -1 when nothing matches.
int TContactFieldList::IndexOfField(const QString& name, TFieldType type, bool EnabledOnly) const {
    const int last = EnabledOnly ? std::min(EnabledCount(), Count()) : Count();
    for (int i = 0; i < last; ++i) {
        const TContactField* field = Get(i);
        if (field->Kind() != type) continue;
        if ((type == TFieldType::ftAddress ? field->AddressName() : field->Name()) == name) return i;
    }
    return -1;
}

// An existing field of the same kind and name is reused; otherwise a new one is made and named.
// The result is EnableField's for that position.
int TContactFieldList::AddField(const QString& name, TFieldType type) {
    if (type == TFieldType::ftAddress) return AddAddress(name, 0);
    if (fieldsReadOnly()) return -1;
    int index = IndexOfField(name, type, false);
    if (index < 0) {
        TContactField* field = newField(0, type, 0);
        field->setName(name);
        index = Count() - 1;
    }
    return EnableField(index);
}

// The block is chosen in this order: the block of an existing address field with id idBlock, then
// a block with the address name, then a new block of five fields.
int TContactFieldList::AddAddress(const QString& name, int32_t idBlock) {
    if (fieldsReadOnly()) return -1;
    int32_t block = 0;
    if (idBlock != 0) {
        const TContactField* field = FindField(idBlock);
        if (field && field->Kind() == TFieldType::ftAddress) block = field->idParent();
    }
    if (block == 0 && !name.isEmpty()) {
        const int i = IndexOfField(name, TFieldType::ftAddress, false);
        if (i >= 0) block = Get(i)->idParent();
    }
    if (block == 0) {
        // The whole range id-1 .. id+5 must be free and within 1..INT32_MAX, which leaves a free
        // id on each side so the idParent walk cannot join a neighbouring block.
        auto rangeFree = [this](int64_t id) {
            for (int64_t k = id - 1; k <= id + 5; ++k)
                if (k < 1 || k > INT32_MAX || !idFree(static_cast<int32_t>(k))) return false;
            return true;
        };
        int64_t id = idBlock;
        // The requested id is kept when its range is free; for example idBlock 6 in an empty list
        // needs ids 5..11 free and creates fields 6..10. Otherwise a random id from 10000 up to
        // below 2^31 is drawn.
        if (id <= 0 || !rangeFree(id)) {
            do
                id = RandomBelow(int64_t(1) << 31);
            while (id < 10000 || !rangeFree(id));
        }
        block = static_cast<int32_t>(id);
        for (int k = 0; k < 5; ++k)
            newField(block + k, TFieldType::ftAddress, block);
        FindField(block)->setAddressName(name);
    }
    // Enable the whole block in id order, so that it shows as one piece.
    QList<int32_t> ids;
    // Every field of the block, wherever it sits in the list, is collected by id.
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Kind() == TFieldType::ftAddress && Get(i)->idParent() == block) ids << Get(i)->idField();
    std::sort(ids.begin(), ids.end());
    for (int32_t id : ids)
        EnableField(IndexOfField(id, false));
    // Returns the position of the block's first field.
    return IndexOfField(block, false);
}

// Matches a field of the given block by its shown name or its stored name, so both forms find it.
int TContactFieldList::IndexOfAddressField(const QString& name, int32_t idBlock, bool EnabledOnly) const {
    const int last = EnabledOnly ? std::min(EnabledCount(), Count()) : Count();
    for (int i = 0; i < last; ++i) {
        const TContactField* field = Get(i);
        if (field->Kind() == TFieldType::ftAddress && field->idParent() == idBlock &&
            (field->Name() == name || field->StoredName() == name))
            return i;
    }
    return -1;
}

// Lookup order: by id, then by name within the block; a new field keeps the requested id only if
// that id is free.
int TContactFieldList::AddAddressField(const QString& name, int32_t idBlock, int32_t id) {
    if (fieldsReadOnly()) return -1;
    int index = id != 0 ? IndexOfField(id, false) : -1;
    if (index < 0) index = IndexOfAddressField(name, idBlock, false);
    if (index < 0) {
        TContactField* field = newField(id != 0 && idFree(id) ? id : 0, TFieldType::ftAddress, idBlock);
        field->setName(name);
        index = Count() - 1;
    }
    return EnableField(index);
}

// The position is taken before the base class removes the field. Contacts keep their values by
// that position, so OnFieldDisabled is told the old index only when an enabled field left the
// enabled block.
void TContactFieldList::DeleteField(int32_t idField, bool DeleteInDB, bool InTransaction) {
    const int before = IndexOfField(idField, false);
    const bool wasEnabled = before >= 0 && before < EnabledCount();
    TBaseFieldList::DeleteField(idField, DeleteInDB, InTransaction);
    if (wasEnabled && IndexOfField(idField, true) < 0 && OnFieldDisabled) OnFieldDisabled(before);
}

// ---------------------------------------------------------------------------
// TContact

TContact::TContact(TORPAItemList* list) : TORPAItem(list) {
    // Items made by a list start in that list's default account.
    FidAccount = static_cast<TContactList*>(list)->DefaultidAccount();
    // A new contact has no subject text, so there are no subject links to load.
    FSubjectHTMLLinksLoaded = true;
}

TContact::~TContact() = default;

TContactList* TContact::List() const {
    return static_cast<TContactList*>(FList);
}

TContactFieldList* TContact::Fields() const {
    return List()->Fields();
}

// Decided by the list's item type, so every item of a group list counts as a group.
bool TContact::IsGroup() const {
    return FList->ItemType() == TItemType::itContGroup;
}

void TContact::setidAccount(int32_t value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FidAccount, value);
}

// The names are computed for the whole list at once on the first request and cached on each
// contact.
QString TContact::GroupNames() {
    TContactList* list = List();
    if (!list->FGrNamesLoaded && DB()) list->LoadGroupNames();
    return FGroupNames;
}

// Both lists are padded with empty strings up to Index so they keep equal length; for example
// Index 3 on empty lists gives four entries each.
void TContact::putValue(int Index, const QString& plain, const QString& tagged) {
    if (Index < 0) return;
    while (FFields.size() <= Index)
        FFields.append(QString());
    while (FFieldsHTML.size() <= Index)
        FFieldsHTML.append(QString());
    FFields[Index] = plain;
    FFieldsHTML[Index] = tagged;
}

// Later values shift down by one, matching the field list losing this position.
void TContact::removeValue(int Index) {
    if (Index >= 0 && Index < FFields.size()) FFields.removeAt(Index);
    if (Index >= 0 && Index < FFieldsHTML.size()) FFieldsHTML.removeAt(Index);
}

// Returns the shown form. A field outside the enabled block returns the raw stored value.
QString TContact::GetField(int Index) const {
    const TContactFieldList* fields = Fields();
    const TContactField* field = Index >= 0 && Index < fields->EnabledCount() ? fields->Get(Index) : nullptr;
    // A yes/no field with no stored value shows its second choice.
    if (Index < 0 || Index >= FFields.size()) {
        if (field && field->Kind() == TFieldType::ftYesNo) return field->Values().value(1);
        return {};
    }
    const QString& value = FFields[Index];
    if (!field) return value;
    switch (field->Kind()) {
    case TFieldType::ftYesNo:
        // The held value "1" shows the second choice; anything else shows the first.
        return value == QStringLiteral("1") ? field->Values().value(1) : field->Values().value(0);
    case TFieldType::ftCheckBox:
        // Any non-empty value of a check box shows one fixed language text.
        return value.isEmpty() ? QString() : GetTextPart(27, 0);
    case TFieldType::ftComboBox:
        // A held value that is no longer among the choices shows as empty.
        return field->Values().contains(value) ? value : QString();
    case TFieldType::ftCheckList: {
        QStringList items;
        for (const QString& item : value.split(u','))
            if (field->Values().contains(item)) items << item;
        return items.join(QStringLiteral(", "));
    }
    default:
        return value;
    }
}

// Turns entered text into the held form of the field's kind.
QString TContact::normalise(TContactField* field, const QString& value) const {
    QString v = value;
    switch (field->Kind()) {
    case TFieldType::ftDate: {
        // Held in the form it is shown in, so that a reload compares equal.
        TDateTime date;
        v = ContactDateFromText(v, date) ? ContactDateText(date) : QString();
        break;
    }
    // The first choice becomes "0" and any other non-empty text "1"; empty text stays empty and
    // means no value.
    case TFieldType::ftYesNo:
        // "0" and "1" are the held form already (copies pass them on).
        if (v == field->Values().value(0))
            v = QStringLiteral("0");
        else if (!v.isEmpty() && v != QStringLiteral("0"))
            v = QStringLiteral("1");
        break;
    // Items are trimmed, those that are not choices are dropped, and the rest are joined without
    // spaces; with choices a and b, "a, x, b" becomes "a,b".
    case TFieldType::ftCheckList: {
        QStringList items;
        for (const QString& item : v.split(u',')) {
            const QString t = item.trimmed();
            if (field->Values().contains(t)) items << t;
        }
        v = items.join(u',');
        break;
    }
    default:
        break;
    }
    // Only the notes are multi-line.
    if (field->idField() != fidNotes) v = noControlChars(v);
    return v;
}

// Only name fields change the subject. A group takes the changed value as it is. A contact joins
// first and last name and falls back to the company, reading FFields by enabled position, so the
// new value must already be in place.
void TContact::updateSubject(int32_t idField, const QString& value) {
    if (idField != fidFirstName && idField != fidLastName && idField != fidCompany && idField != fidGroupName)
        return;
    QString subject;
    if (IsGroup()) {
        subject = value;
    } else {
        TContactFieldList* fields = Fields();
        auto plain = [&](int32_t id) {
            const int i = fields->IndexOfField(id, true);
            return i >= 0 && i < FFields.size() ? FFields[i] : QString();
        };
        subject = (plain(fidFirstName) + u' ' + plain(fidLastName)).trimmed();
        if (subject.isEmpty()) subject = plain(fidCompany);
    }
    FSubject = subject;
    FSubjectHTML = TextToTags(subject);
    FSubjectHTMLLinksLoaded = true;
    FSubjectChanged = true;
}

// The value is normalised and compared with the held plain form, so an entry that normalises to
// the present value changes nothing.
void TContact::SetField(int Index, const QString& Value) {
    if (NetworkReadOnly()) return;
    TContactFieldList* fields = Fields();
    if (Index < 0 || Index >= fields->EnabledCount()) return;
    TContactField* field = fields->Get(Index);
    const QString v = normalise(field, Value);
    if (v == FFields.value(Index)) return;
    // Every stored tagged value is turned into link form before the new value, already in link
    // form, joins them, so all of them share one form.
    ensureFieldLinks();
    DoBeforeChange();
    putValue(Index, v, TextToTags(v));
    MarkChanged();
    // Called after putValue because the subject is read back from FFields.
    updateSubject(field->idField(), v);
}

// Runs once per load: the flag is set first, and each tagged value holding an anchor has its link
// ids turned into links. LoadFromSQL clears the flag again.
void TContact::ensureFieldLinks() {
    if (FFieldsHTMLLinksLoaded) return;
    FFieldsHTMLLinksLoaded = true;
    for (QString& value : FFieldsHTML)
        if (value.contains(QStringLiteral("<a href="), Qt::CaseInsensitive)) value = IDsToLinks(value);
}

// Only text fields have a tagged form of their own; every other kind returns the shown plain form.
QString TContact::GetFieldHTML(int Index) {
    TContactFieldList* fields = Fields();
    const TContactField* field = Index >= 0 && Index < fields->EnabledCount() ? fields->Get(Index) : nullptr;
    if (field && field->Kind() == TFieldType::ftText && Index < FFieldsHTML.size()) {
        ensureFieldLinks();
        return FFieldsHTML[Index];
    }
    return GetField(Index);
}

// Dates and yes/no values are normalised through their plain text and then tagged again; other
// fields only lose control characters, except the notes.
void TContact::SetFieldHTML(int Index, const QString& Value) {
    if (NetworkReadOnly()) return;
    TContactFieldList* fields = Fields();
    if (Index < 0 || Index >= fields->EnabledCount()) return;
    TContactField* field = fields->Get(Index);
    QString tagged = Value;
    if (field->Kind() == TFieldType::ftDate || field->Kind() == TFieldType::ftYesNo)
        tagged = TextToTags(normalise(field, TagsToText(tagged)));
    else if (field->idField() != fidNotes)
        tagged = noControlChars(tagged);
    // Values set now carry links, not link ids: resolve the others first.
    ensureFieldLinks();
    if (tagged == FFieldsHTML.value(Index)) return;
    // The plain form is derived from the tagged one, so the two stay consistent.
    const QString plain = TagsToText(tagged);
    DoBeforeChange();
    putValue(Index, plain, tagged);
    MarkChanged();
    updateSubject(field->idField(), plain);
}

// These ids are not field positions: their values are computed from the contact itself. Other ids
// are looked up across the whole field list, enabled or not.
QString TContact::GetFieldByID(int32_t idField) {
    switch (idField) {
    case fidGroupNames:
        return GroupNames();
    case fidAttachmentNames:
        return AttachmentNames();
    case fidCreated:
        return dateTimeText(FCreated);
    case fidLastChanged:
        return dateTimeText(FLastChanged);
    case fidTags:
        return Tags();
    default:
        return GetField(Fields()->IndexOfField(idField, false));
    }
}

// Only tags have a tagged form; the other computed values are returned as plain text.
QString TContact::GetFieldByIDHTML(int32_t idField) {
    switch (idField) {
    case fidTags:
        return TagsHTML();
    case fidGroupNames:
    case fidAttachmentNames:
    case fidCreated:
    case fidLastChanged:
        return GetFieldByID(idField);
    default:
        return GetFieldHTML(Fields()->IndexOfField(idField, false));
    }
}

// A field defined but not enabled is enabled only when a non-empty value is set. A changed date
// field is recorded once, by id in decimal text, in the sorted FDateFieldChanged list.
void TContact::SetFieldByID(int32_t idField, const QString& Value) {
    TContactFieldList* fields = Fields();
    int index = fields->IndexOfField(idField, false);
    if (index < 0) return;
    if (index >= fields->EnabledCount()) {
        if (Value.isEmpty()) return;
        index = fields->AddField(QString(), idField);
        if (index < 0) return;
    }
    const QString before = FFields.value(index);
    SetField(index, Value);
    if (FFields.value(index) != before && fields->Get(index)->Kind() == TFieldType::ftDate)
        insertSorted(FDateFieldChanged, QString::number(idField));
}

// Like SetFieldByID, but works on tagged text and compares the tagged form to detect a date
// change.
void TContact::SetFieldByIDHTML(int32_t idField, const QString& Value) {
    TContactFieldList* fields = Fields();
    int index = fields->IndexOfField(idField, false);
    if (index < 0) return;
    if (index >= fields->EnabledCount()) {
        if (Value.isEmpty()) return;
        index = fields->AddField(QString(), idField);
        if (index < 0) return;
    }
    const QString before = FFieldsHTML.value(index);
    SetFieldHTML(index, Value);
    if (FFieldsHTML.value(index) != before && fields->Get(index)->Kind() == TFieldType::ftDate)
        insertSorted(FDateFieldChanged, QString::number(idField));
}

// ---------------------------------------------------------------------------
// Picture

TContactPicture* TContact::pictureObject() {
    // Made on first use; the OnChange handler ties later edits of the picture to the contact's
    // change time and flags.
    if (!FPicture) {
        FPicture = std::make_unique<TContactPicture>();
        FPicture->OnChange = [this] { pictureChanged(); };
    }
    return FPicture.get();
}

// Stamps the change time, marks the picture for StorePicture, and refreshes FHasPicture from the
// image itself.
void TContact::pictureChanged() {
    FLastChanged = Now();
    FPictureChanged = true;
    FHasPicture = FPicture && FPicture->HasImage();
}

// Groups have no picture. The stored bytes are read at most once and only when the row said there
// is a picture; otherwise the empty picture object is returned.
TContactPicture* TContact::Picture() {
    if (IsGroup()) return nullptr;
    TContactPicture* picture = pictureObject();
    if (FHasPicture && !FPictureLoaded) {
        FPictureLoaded = true;
        if (TDB* db = DB()) {
            TSQL* sql = db->PrepareReadSQL(
                QStringLiteral("select Picture from %1 where idContact=:P0").arg(List()->LoadTable()));
            sql->Params(0).setAsInt64(FidItem);
            sql->ExecQuery();
            const QByteArray bytes = sql->Eof() ? QByteArray() : sql->Fields(0).asBytes();
            sql->Close();
            // Reading is no change of the contact.
            auto onChange = std::move(picture->OnChange);
            picture->OnChange = nullptr;
            picture->LoadFromBytes(bytes);
            picture->OnChange = std::move(onChange);
        }
    }
    return picture;
}

// Nothing happens when neither side has an image.
void TContact::SetPicture(const TContactPicture* picture) {
    if (IsGroup() || NetworkReadOnly()) return;
    const bool hasImage = picture && picture->HasImage();
    if (!hasImage && !FHasPicture) return;
    if (hasImage) {
        // Marking it loaded keeps Picture() from later reading the stored bytes over the new
        // image.
        FPictureLoaded = true; // the stored picture is replaced unread
        pictureObject()->Assign(picture);
    } else {
        // Clearing drops the object, so the change is stamped here, since no OnChange handler
        // runs.
        FPicture.reset();
        FPictureLoaded = true;
        FLastChanged = Now();
        FPictureChanged = true;
    }
    FHasPicture = hasImage;
}

// Writes only when a change is flagged; without an image the column is set to null. It opens its
// own transaction unless the caller already has one.
void TContact::StorePicture(bool InTransaction) {
    if (!FPictureChanged) return;
    TDB* db = DB();
    if (!InTransaction) db->StartTransaction(1);
    if (FPicture && FPicture->HasImage()) {
        TSQL* sql = db->PrepareWriteSQL(
            1, QStringLiteral("update ContactEditView set LastChanged=:P0,Picture=:P1 where idContact=:P2"));
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsBlob(FPicture->Data());
        sql->Params(2).setAsInt64(FidItem);
        sql->ExecQuery();
    } else {
        TSQL* sql = db->PrepareWriteSQL(
            1, QStringLiteral("update ContactEditView set LastChanged=:P0,Picture=null where idContact=:P1"));
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsInt64(FidItem);
        sql->ExecQuery();
    }
    if (!InTransaction) db->CommitTransaction(1);
    FPictureChanged = false;
}

// ---------------------------------------------------------------------------
// Loading and storing

void TContact::UnpackFields(const QByteArray& data) {
    // Values not in the record stay empty; positions come from the enabled field list, not from
    // the record order.
    FFields.clear();
    FFieldsHTML.clear();
    TContactFieldList* fields = Fields();
    for (const TPackedField& entry : ParseContactFieldsData(data)) {
        // Values of unknown or disabled fields are dropped (and not written back).
        const int index = fields->IndexOfField(entry.idField, true);
        if (index < 0) continue;
        QString tagged;
        // Dates are stored as a whole day number in text; 0 or text that is not a number gives an
        // empty value, and any other day is shown through ContactDateText.
        if (fields->Get(index)->StoredKind() == TFieldType::ftDate) {
            bool ok = false;
            const int day = QString::fromLatin1(entry.Value).trimmed().toInt(&ok);
            tagged = ok && day != 0 ? TextToTags(ContactDateText(day)) : QString();
        } else {
            tagged = QString::fromUtf8(entry.Value);
        }
        putValue(index, TagsToText(tagged), tagged);
    }
}

// Only enabled positions with a non-empty tagged value are written, in field order.
QByteArray TContact::PackFields() {
    TContactFieldList* fields = Fields();
    QByteArray packed;
    const int count = std::min<int>(fields->EnabledCount(), int(FFieldsHTML.size()));
    for (int i = 0; i < count; ++i) {
        const QString& tagged = FFieldsHTML[i];
        if (tagged.isEmpty()) continue;
        const TContactField* field = fields->Get(i);
        // A date is stored as its whole day number, so 24 Dec 1900 round-trips through
        // UnpackFields; date text that does not parse is left out.
        if (field->StoredKind() == TFieldType::ftDate) {
            TDateTime date;
            if (!ContactDateFromText(TagsToText(tagged), date)) continue;
            packed +=
                PackContactField(field->idField(), QString::number(static_cast<int64_t>(std::trunc(date))));
        } else {
            // Links are turned back into ids for storage.
            packed += PackContactField(field->idField(), LinksToIDs(tagged));
        }
    }
    return packed;
}

void TContact::LoadFromSQL(TSQL* sql) {
    // C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,idAccount,...
    setidItem(sql->Fields(0).asInt64());
    FCreated = sql->Fields(1).asDateTime();
    FSubject = sql->Fields(3).asUTF8String();
    FSubjectHTML = TextToTags(FSubject);
    FSubjectHTMLLinksLoaded = true;
    QByteArray packed = sql->Fields(4).asBytes();
    // FieldsData2 holds what Store cut off after FieldsDataSize bytes; appending it rebuilds the
    // full record before parsing.
    if (!sql->Fields(8).isNull()) packed += sql->Fields(8).asBytes();
    UnpackFields(packed);
    FLastChanged = sql->Fields(2).asDateTime();
    FidEditor = sql->Fields(5).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(6).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(7).asInt64());
    FTags = sql->Fields(9).asUTF8String();
    FidAccount = sql->Fields(10).asInteger();
    // Column 11 means "has picture" only for contacts; TContactGroup::LoadFromSQL reads the same
    // column as the parent id.
    if (!IsGroup()) {
        FHasPicture = !sql->Fields(11).isNull(); // the bytes are read when asked for
        FPictureLoaded = false;
        FPicture.reset();
    }
    // The object now matches its row: all change flags are cleared and the links are left to be
    // resolved on demand.
    FModified = false;
    FAttNamesLoaded = false;
    FFieldsHTMLLinksLoaded = false;
    FSubjectChanged = false;
    FPictureChanged = false;
    FDateFieldChanged.clear();
    FIsStored = true;
}

void TContact::StoreDateEvents() {
    // The yearly calendar events of the date fields (birthday, anniversary)
    // follow FSubjectChanged and FDateFieldChanged here; they are kept by the
    // contact date events, which are not part of this program yet.
}

void TContact::StoreDateField(int /*Index*/) {
    // See StoreDateEvents.
}

void TContact::StoreAttachments() {
    // Only a list that was created (loaded or edited) has anything to write.
    if (HasAttachmentList()) Attachments()->Store(true);
}

void TContact::Store(bool InTransaction) {
    // Returns at once when nothing (values, user data, picture, group data) has changed.
    if (!FModified && !FUserDataModified && !FPictureChanged && !groupDataModified()) return;
    bool isNew = false;
    // Whether the row is new is decided before DoStore runs, and it chooses between the insert and
    // update SQL.
    if (FModified) isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    TContactList* list = List();
    if (!InTransaction) db->StartTransaction(1);
    if (FModified) {
        // The text links are rebuilt from the values; that is no change of
        // the contact, so its change time stays.
        ensureFieldLinks();
        const TDateTime lastChanged = FLastChanged;
        if (HasLinks()) Links()->Clear();
        const QByteArray packed = PackFields();
        FLastChanged = lastChanged;

        TSQL* sql = db->PrepareWriteSQL(1, isNew ? list->FStoreNewSQL : list->FStoreUpdSQL);
        sql->Params(0).setAsDateTime(FCreated);
        sql->Params(1).setAsDateTime(FLastChanged);
        sql->Params(2).setAsBytes(Utf8Cut(FSubject, 200));
        // The first FieldsDataSize bytes go to FieldsData and the rest to FieldsData2, which stays
        // null when the record fits.
        sql->Params(3).setAsBytes(packed.left(FieldsDataSize));
        if (packed.size() > FieldsDataSize)
            sql->Params(4).setAsBytes(packed.mid(FieldsDataSize));
        else
            sql->Params(4).setNull();
        sql->Params(5).setAsInt64(static_cast<int64_t>(FReadAccess));
        sql->Params(6).setAsInt64(static_cast<int64_t>(FWriteAccess));
        sql->Params(7).setAsBytes(Utf8Cut(FTags, 300));
        sql->Params(8).setAsInteger(FidAccount);
        // The group SQL has idParent at P9 and the id at P10; the contact SQL has the id at P9, as
        // built in the list constructor.
        if (IsGroup()) {
            sql->Params(9).setAsInt64(FidParent);
            sql->Params(10).setAsInt64(FidItem);
        } else {
            sql->Params(9).setAsInt64(FidItem);
        }
        sql->ExecQuery();
        FModified = false;
        StoreLinks(isNew);
        FLastChanged = lastChanged;
        StoreDateEvents();
        FSubjectChanged = false;
        FDateFieldChanged.clear();
    }
    if (FUserDataModified) {
        storeUserData();
        FUserDataModified = false;
    }
    // The remaining parts are written inside the same transaction, hence true for each of them.
    StorePicture(true);
    StoreAttachments();
    storeGroupData(true);
    if (!InTransaction) db->CommitTransaction(1);
}

// ---------------------------------------------------------------------------
// Texts

QString TContact::ShortText() {
    // Subject and company on two lines; trimming leaves one line when either is empty.
    return (FSubject + QStringLiteral("\r\n") + GetFieldByID(fidCompany)).trimmed();
}

// Fields are taken in enabled order. Each address block appears once, at the position of its first
// enabled field, with its non-empty parts one per line. The pieces are separated by line breaks,
// and the tags come last after an empty line.
QString TContact::FullText() {
    TContactFieldList* fields = Fields();
    const int count = fields->EnabledCount();
    QString text;
    QSet<int32_t> blocksDone;
    for (int i = 0; i < count; ++i) {
        const TContactField* field = fields->Get(i);
        QString piece;
        if (field->Kind() == TFieldType::ftAddress) {
            const int32_t block = field->idParent();
            if (blocksDone.contains(block)) continue;
            blocksDone.insert(block);
            // Parts of the block before i cannot exist, since the block is handled at its first
            // occurrence.
            for (int j = i; j < count; ++j) {
                const TContactField* part = fields->Get(j);
                if (part->Kind() != TFieldType::ftAddress || part->idParent() != block) continue;
                const QString value = GetField(j);
                if (!value.isEmpty()) piece += value + QStringLiteral("\r\n");
            }
            piece = trimRight(piece);
        } else {
            piece = GetField(i);
        }
        if (!piece.isEmpty()) text += piece + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n") + Tags();
    return text.trimmed();
}

// ---------------------------------------------------------------------------
// Copies

void TContact::StoreToStream(TMemoryStream& stream) {
    TORPAItem::StoreToStream(stream);
    ensureFieldLinks();
    // The plain values are written too, though LoadFromStream skips them.
    WriteStreamString(stream, FFields.join(QStringLiteral("\r\n")));
    // The tagged list keeps each value whole, including notes with line breaks.
    WriteStreamString(stream, toDelimited(FFieldsHTML));
    if (!IsGroup()) {
        // Picture() fetches the stored bytes if they were not read yet; the size is written first
        // so the reader can check it.
        const QByteArray picture = FHasPicture ? Picture()->Data() : QByteArray();
        stream.WriteInt32(static_cast<int32_t>(picture.size()));
        stream.WriteBytes(picture);
    }
}

void TContact::LoadFromStream(TMemoryStream& stream) {
    TORPAItem::LoadFromStream(stream);
    // The plain values are taken from the tagged ones: joined by line breaks
    // they cannot tell a multi-line note from two values.
    (void)ReadStreamString(stream);
    FFieldsHTML = fromDelimited(ReadStreamString(stream));
    FFields.clear();
    FFields.reserve(FFieldsHTML.size());
    for (const QString& tagged : FFieldsHTML)
        FFields << TagsToText(tagged);
    FFieldsHTMLLinksLoaded = true;
    if (!IsGroup()) {
        const int32_t size = stream.ReadInt32();
        // The size is checked against the bytes left before reading them.
        if (size < 0 || size > stream.Remaining()) throw EStreamError(QStringLiteral("Stream read error"));
        const QByteArray bytes = stream.ReadBytes(size);
        FPicture.reset();
        FPictureLoaded = true;
        FHasPicture = false;
        if (!bytes.isEmpty()) {
            pictureObject();
            // The handler is off during the load, so reading a copy does not count as a change,
            // and it is wired again afterwards.
            FPicture->OnChange = nullptr;
            FPicture->LoadFromBytes(bytes);
            FPicture->OnChange = [this] { pictureChanged(); };
            FHasPicture = FPicture->HasImage();
        }
    }
}

// Non-contacts are handed to the base class only.
void TContact::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TContact*>(item);
    if (!source) {
        TORPAItem::Assign(item, FullCopy);
        return;
    }
    if (NetworkReadOnly() && !FullCopy) return;
    ChangeValue(FidAccount, source->FidAccount);

    // Values: by position while both lists agree, else by field id (user
    // fields by name), adding definitions the target lacks.
    source->ensureFieldLinks();
    ensureFieldLinks();
    TContactFieldList* from = source->Fields();
    TContactFieldList* to = Fields();
    QStringList values;
    auto put = [&values](int index, const QString& value) {
        while (values.size() <= index)
            values.append(QString());
        values[index] = value;
    };
    const int count = std::min<int>(from->EnabledCount(), int(source->FFieldsHTML.size()));
    for (int i = 0; i < count; ++i) {
        const QString& value = source->FFieldsHTML[i];
        if (value.isEmpty()) continue;
        const TContactField* field = from->Get(i);
        // When both lists are the same, or the field at the same position has the same id, the
        // value keeps its position.
        if (from == to || (i < to->EnabledCount() && to->Get(i)->idField() == field->idField())) {
            put(i, value);
            continue;
        }
        int index = -1;
        if (field->Kind() == TFieldType::ftAddress) {
            const int32_t sourceBlock = field->idParent();
            const QString addressName = field->AddressName();
            // Blocks with ids up to 9999 are looked up by id; higher, generated blocks are matched
            // by address name, since their ids differ between lists.
            int first = sourceBlock <= 9999 ? to->IndexOfField(sourceBlock, false)
                                            : to->IndexOfField(addressName, TFieldType::ftAddress, false);
            if (first >= 0 && to->Get(first)->Kind() != TFieldType::ftAddress) first = -1;
            int32_t block = first >= 0 ? to->Get(first)->idParent() : 0;
            // A field at offset 0..4 maps to the same offset in the target block; for example
            // source field 29 in block 27 has offset 2 and lands on target block id + 2. Other
            // fields are matched by stored name.
            const int offset = field->idField() - sourceBlock;
            auto target = [&]() {
                if (block == 0) return -1;
                if (offset >= 0 && offset <= 4) return to->IndexOfField(block + offset, true);
                return to->IndexOfAddressField(field->StoredName(), block, true);
            };
            index = target();
            if (index < 0) {
                // A missing block is created; a source block id up to 9999 is asked for so the
                // block keeps its id.
                const int added = to->AddAddress(addressName, sourceBlock <= 9999 ? sourceBlock : block);
                if (added >= 0) {
                    block = to->Get(added)->idParent();
                    index = target();
                    if (index < 0 && (offset < 0 || offset > 4))
                        index = to->AddAddressField(field->StoredName(), block,
                                                    field->idField() <= 9999 ? field->idField() : 0);
                }
            }
        } else {
            // Ids up to 9999 are matched by id, higher ones by name and kind; a missing definition
            // is added from the source field.
            index = field->idField() <= 9999 ? to->IndexOfField(field->idField(), true)
                                             : to->IndexOfField(field->Name(), field->Kind(), true);
            if (index < 0) index = to->AddField(field);
        }
        if (index >= 0) put(index, value);
    }
    // Trailing empty values are removed from both sides so that padding alone does not count as a
    // change.
    while (!values.isEmpty() && values.last().isEmpty())
        values.removeLast();
    QStringList current = FFieldsHTML;
    while (!current.isEmpty() && current.last().isEmpty())
        current.removeLast();
    if (values != current) {
        DoBeforeChange();
        // The plain values are derived from the tagged ones, keeping both lists of equal length.
        FFieldsHTML = values;
        FFields.clear();
        for (const QString& tagged : values)
            FFields << TagsToText(tagged);
        MarkChanged();
    }
    if (ChangeValue(FSubject, source->FSubject)) {
        FSubjectHTML = TextToTags(FSubject);
        FSubjectHTMLLinksLoaded = true;
        FSubjectChanged = true;
    }
    FGroupNames = source->FGroupNames;

    // Pictures pass only between contacts; a full copy also takes the source's picture flags.
    if (!IsGroup() && !source->IsGroup()) {
        SetPicture(source->FHasPicture ? source->Picture() : nullptr);
        if (FullCopy) {
            FHasPicture = source->FHasPicture;
            FPictureChanged = source->FPictureChanged;
        }
    }
    TORPAItem::Assign(item, FullCopy);
}

// ---------------------------------------------------------------------------
// TContactGroup

TContactGroup::TContactGroup(TORPAItemList* list) : TContact(list) {}

// Expanded is user data, so Store writes it through storeUserData rather than the contact row.
void TContactGroup::setExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    FUserDataModified = true;
}

// The members are read from the database on first use.
const QStringList& TContactGroup::Contacts() {
    if (!FContactsLoaded) LoadContacts();
    return FContacts;
}

// Member ids come from the Assignees rows whose idTask is this group, as decimal text, sorted and
// unique for HasContact's binary search. The flags are set first, so an unstored group counts as
// loaded with no members.
void TContactGroup::LoadContacts() {
    FContacts.clear();
    FContactsLoaded = true;
    FContactsModified = false;
    TDB* db = DB();
    if (!db || !FIsStored) // a group that was never stored has no members yet
        return;
    TSQL* sql = db->PrepareReadSQL(QStringLiteral("select idContact from Assignees where idTask=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    QStringList ids;
    while (!sql->Eof()) {
        ids << QString::number(sql->Fields(0).asInt64());
        sql->Next();
    }
    sql->Close();
    FContacts = sortedUnique(ids);
}

// Stamps the change time and marks the members for StoreContacts.
void TContactGroup::membersChanged() {
    FLastChanged = Now();
    FContactsModified = true;
}

// Relies on FContacts being sorted and unique; the id is trimmed to match the stored form.
bool TContactGroup::HasContact(const QString& id) {
    const QStringList& members = Contacts();
    return std::binary_search(members.begin(), members.end(), id.trimmed());
}

// Empty ids, existing members and network read-only items change nothing; insertSorted keeps the
// order.
void TContactGroup::AddContact(const QString& id) {
    const QString t = id.trimmed();
    if (NetworkReadOnly() || t.isEmpty() || HasContact(t)) return;
    insertSorted(FContacts, t);
    membersChanged();
}

// Ids are comma-separated; empty parts are skipped and each id is trimmed by AddContact.
void TContactGroup::AddContacts(const QString& ids) {
    for (const QString& id : ids.split(u',', Qt::SkipEmptyParts))
        AddContact(id);
}

// removeOne is enough because each member appears once.
void TContactGroup::DeleteContact(const QString& id) {
    if (NetworkReadOnly() || !HasContact(id)) return;
    FContacts.removeOne(id.trimmed());
    membersChanged();
}

// Unlike AddContact, the new set is written at once, in its own transaction.
void TContactGroup::setContacts(const QStringList& ids) {
    if (NetworkReadOnly()) return;
    const QStringList members = sortedUnique(ids);
    if (members == Contacts()) return;
    FContacts = members;
    membersChanged();
    StoreContacts(false);
}

// Rewrites all member rows: the old rows are deleted and one row is inserted per member; text that
// is not an integer is skipped. The group's change time is written as well.
void TContactGroup::StoreContacts(bool InTransaction) {
    if (!FContactsModified) return;
    TDB* db = DB();
    if (!InTransaction) db->StartTransaction(1);
    TSQL* sql = db->PrepareWriteSQL(1, QStringLiteral("delete from Assignees where idTask=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    sql = db->PrepareWriteSQL(1, QStringLiteral("insert into Assignees (idTask,idContact) values(:P0,:P1)"));
    for (const QString& id : std::as_const(FContacts)) {
        bool ok = false;
        const int64_t member = id.toLongLong(&ok);
        if (!ok) continue;
        sql->Params(0).setAsInt64(FidItem);
        sql->Params(1).setAsInt64(member);
        sql->ExecQuery();
    }
    sql = db->PrepareWriteSQL(1,
                              QStringLiteral("update GroupEditView set LastChanged=:P0 where idContact=:P1"));
    sql->Params(0).setAsDateTime(FLastChanged);
    sql->Params(1).setAsInt64(FidItem);
    sql->ExecQuery();
    if (!InTransaction) db->CommitTransaction(1);
    FContactsModified = false;
}

void TContactGroup::storeGroupData(bool InTransaction) {
    StoreContacts(InTransaction);
}

// Updates the user-data row and inserts one when no row matched.
void TContactGroup::storeUserData() {
    TDB* db = DB();
    TSQL* sql = db->PrepareWriteSQL(
        1, QStringLiteral("update GroupUserDataView set GroupIndex=:P0,Expanded=:P1 where idContact=:P2"));
    sql->Params(0).setAsInteger(FIndex);
    sql->Params(1).setAsInteger(FExpanded ? 1 : 0);
    sql->Params(2).setAsInt64(FidItem);
    sql->ExecQuery();
    if (sql->RowsAffected() == 0) {
        sql = db->PrepareWriteSQL(
            1, QStringLiteral(
                   "insert into GroupUserDataView (GroupIndex,Expanded,idContact) values(:P0,:P1,:P2)"));
        sql->Params(0).setAsInteger(FIndex);
        sql->Params(1).setAsInteger(FExpanded ? 1 : 0);
        sql->Params(2).setAsInt64(FidItem);
        sql->ExecQuery();
    }
}

// Groups have three more columns: parent id, sort index and expanded state.
void TContactGroup::LoadFromSQL(TSQL* sql) {
    TContact::LoadFromSQL(sql);
    FidParent = sql->Fields(11).asInt64();
    FParent = nullptr;
    FIndex = sql->Fields(12).asInteger();
    FExpanded = sql->Fields(13).asInteger() == 1;
    FContacts.clear();
    FContactsLoaded = false;
    FContactsModified = false;
    FUserDataModified = false;
}

// The members follow the contact data, as comma text.
void TContactGroup::StoreToStream(TMemoryStream& stream) {
    TContact::StoreToStream(stream);
    stream.WriteBool(FExpanded);
    WriteStreamString(stream, ToCommaText(Contacts()));
}

// Reads in StoreToStream's order; the members are normalised to sorted unique form.
void TContactGroup::LoadFromStream(TMemoryStream& stream) {
    TContact::LoadFromStream(stream);
    FExpanded = stream.ReadBool();
    FContacts = sortedUnique(FromCommaText(ReadStreamString(stream)));
    FContactsLoaded = true;
}

// The members are copied only in a full copy; an ordinary assign keeps the target's members.
void TContactGroup::Assign(TORPAItem* item, bool FullCopy) {
    TContact::Assign(item, FullCopy);
    auto* source = dynamic_cast<TContactGroup*>(item);
    if (!source || (NetworkReadOnly() && !FullCopy)) return;
    setExpanded(source->FExpanded);
    if (FullCopy) {
        FContacts = source->Contacts();
        FContactsLoaded = true;
        FContactsModified = source->FContactsModified;
    }
}

// ---------------------------------------------------------------------------
// TContactList

TContactList::TContactList(TDB* db, bool Group, bool CollectedAdr, bool Deleted)
    : TORPAItemList(db, Group ? TItemType::itContGroup : TItemType::itContact) {
    // Items from collected addresses keep CollAdr=1 on update as well as on insert.
    const QString coll = CollectedAdr ? QStringLiteral(",CollAdr=1") : QString();
    if (Group) {
        FStoreUpdSQL =
            QStringLiteral(
                "update GroupEditView set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,idAccount=:P8,idParent=:P9%1 "
                "where idContact=:P10")
                .arg(coll);
        FStoreNewSQL =
            CollectedAdr
                ? QStringLiteral(
                      "insert into GroupEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idParent,idContact,CollAdr) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,1)")
                : QStringLiteral(
                      "insert into GroupEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idParent,idContact) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10)");
    } else {
        FStoreUpdSQL =
            QStringLiteral(
                "update ContactEditView set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,idAccount=:P8%1 "
                "where idContact=:P9")
                .arg(coll);
        FStoreNewSQL =
            CollectedAdr
                ? QStringLiteral(
                      "insert into ContactEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idContact,CollAdr) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,1)")
                : QStringLiteral(
                      "insert into ContactEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                      "ReadAccess,WriteAccess,Tags,idAccount,idContact) "
                      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
    }
    // Loads only items with the given status and collected-address flag.
    FSelectStr = QStringLiteral("Status=%1 and CollAdr=%2").arg(Deleted ? 1 : 0).arg(CollectedAdr ? 1 : 0);
    FDefaultidAccount = 1;
    // Each list has its own field definitions, contact or group ones.
    FFields = std::make_unique<TContactFieldList>(db, Group);
    // Values are held by position: a field leaving the enabled block takes
    // its values with it.
    FFields->OnFieldDisabled = [this](int index) {
        // Values are held by position, so every item drops the value at the index of the field
        // that left the enabled block.
        for (int i = 0; i < Count(); ++i)
            Get(i)->removeValue(index);
    };
}

TContactList::~TContactList() {
    // Items are released before the field list they refer to.
    Clear();
}

// A group list makes groups and any other list makes contacts, which is what IsGroup relies on.
TORPAItem* TContactList::CreateItem() {
    if (Group()) return new TContactGroup(this);
    return new TContact(this);
}

// Sets the list's default account, which LoadAccount may have changed.
TContact* TContactList::AddNew() {
    auto* contact = static_cast<TContact*>(AddNewItem());
    contact->FidAccount = FDefaultidAccount;
    return contact;
}

// Group names are computed again on the next request.
void TContactList::LoadAll() {
    FGrNamesLoaded = false;
    TORPAItemList::LoadAll();
}

// Each comma-separated id is queried on its own; parts that are not integers are skipped.
void TContactList::Load(const QString& IDs) {
    Clear();
    FGrNamesLoaded = false;
    const QString text = QStringLiteral("select %1 from %2 where %3 and idContact=:P0")
                             .arg(FLoadFields, FLoadTable, FSelectStr);
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (!ok) continue;
        TSQL* sql = FDB->PrepareReadSQL(text);
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
        LoadFromSQL(sql);
    }
}

// The account becomes the default, so items added later belong to it.
void TContactList::LoadAccount(int32_t idAccount) {
    FDefaultidAccount = idAccount;
    Clear();
    FGrNamesLoaded = false;
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idAccount=%4")
                                     .arg(FLoadFields, FLoadTable, FSelectStr)
                                     .arg(idAccount)));
}

// Reads all groups into a separate list and walks their tree depth-first, each group before its
// children and siblings by index. Each member contact then gets the group's subject appended, so
// the names follow that order.
void TContactList::LoadGroupNames() {
    FGrNamesLoaded = true;
    for (int i = 0; i < Count(); ++i)
        Get(i)->FGroupNames.clear();
    // Without a database or contacts, the names stay cleared.
    if (!FDB || isEmpty()) return;
    TContactList groups(FDB, true);
    groups.LoadAll();
    // The order of the group tree: each group followed by its children, in
    // their sort order; a group whose parent is not there counts as a root.
    QHash<int64_t, QList<TContact*>> children;
    QList<TContact*> roots;
    for (int i = 0; i < groups.Count(); ++i) {
        TContact* group = groups.Get(i);
        const int64_t parent = group->idParent();
        if (parent > 0 && parent != group->idItem() && groups.FindItem(parent))
            children[parent] << group;
        else
            roots << group;
    }
    auto byIndex = [](TContact* a, TContact* b) { return a->Index() < b->Index(); };
    std::stable_sort(roots.begin(), roots.end(), byIndex);
    for (auto& list : children)
        std::stable_sort(list.begin(), list.end(), byIndex);
    QList<TContact*> order;
    QSet<int64_t> visited;
    // Roots are pushed in reverse, so the first root is popped first. Example: roots A (index 0)
    // and B (index 1), with C a child of A, give the order A, C, B; a contact in B and C gets "C,
    // B".
    QList<TContact*> stack(roots.rbegin(), roots.rend());
    while (!stack.isEmpty()) {
        TContact* group = stack.takeLast();
        // The visited set stops a group from being taken twice, which also ends a loop in the
        // parent links.
        if (visited.contains(group->idItem())) continue;
        visited.insert(group->idItem());
        order << group;
        const QList<TContact*> kids = children.value(group->idItem());
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack << *it;
    }
    for (TContact* item : std::as_const(order)) {
        auto* group = static_cast<TContactGroup*>(item);
        for (const QString& id : group->Contacts()) {
            TContact* contact = FindContact(id.toLongLong());
            if (!contact) continue;
            if (!contact->FGroupNames.isEmpty()) contact->FGroupNames += QStringLiteral(", ");
            contact->FGroupNames += group->Subject();
        }
    }
}

// Names are comma-separated; each is trimmed and empty ones are dropped.
void TContactList::SetGroupNames(int64_t idContact, const QString& names) {
    QStringList list;
    for (const QString& name : names.split(u','))
        if (!name.trimmed().isEmpty()) list << name.trimmed();
    SetGroupNames(idContact, list);
}

void TContactList::SetGroupNames(int64_t idContact, const QStringList& names) {
    // Works only on a group list and with a real contact id.
    if (!Group() || idContact == 0) return;
    const QString id = QString::number(idContact);
    // The names are the complete set of the contact's groups, as Outlook's
    // categories are: the contact becomes a member of every group of this
    // list whose subject is one of the names and stops being a member of
    // every other group of the list. A name that no group bears makes a new
    // group with the contact as its member.
    for (int i = 0; i < Count(); ++i) {
        auto* group = static_cast<TContactGroup*>(Get(i));
        if (names.contains(group->Subject()))
            group->AddContact(id);
        else
            group->DeleteContact(id);
    }
    for (const QString& name : names) {
        if (name.isEmpty() || IndexOfItem(name) >= 0) continue;
        auto* group = static_cast<TContactGroup*>(AddNew());
        group->SetFieldByID(fidGroupName, name);
        if (group->Subject() != name && group->ChangeValue(group->FSubject, name)) {
            // Without an enabled name field the subject still names the group.
            group->FSubjectHTML = TextToTags(name);
        }
        group->AddContact(id);
    }
}

// Field definitions are written before the items, all in one transaction, with progress shown per
// item.
void TContactList::Store(bool InTransaction) {
    if (isEmpty()) return;
    StatusText(GetText(1000));
    if (!InTransaction) FDB->StartTransaction(1);
    FFields->Store(true);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store(true);
        StatusProgress(i, count - 1);
    }
    if (!InTransaction) FDB->CommitTransaction(1);
}

void TContactList::StoreToStream(TMemoryStream& stream) {
    // The item type is written first so LoadFromStream can reject a stream of the other list kind.
    stream.WriteUInt8(static_cast<uint8_t>(FItemType));
    FFields->StoreToStream(stream);
    TORPAItemList::StoreToStream(stream);
}

// Items are read into a temporary list with its own field definitions, then assigned to new items
// here, so values are mapped to this list's fields. An item whose id is not in the database is
// taken as a full copy.
void TContactList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    if (stream.ReadUInt8() != static_cast<uint8_t>(FItemType)) return;
    // The temporary list shares the database and list kind, so it builds the matching SQL and
    // field list.
    TContactList read(FDB, Group());
    read.FFields->LoadFromStream(stream);
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        read.AddNew()->LoadFromStream(stream);

    // The list was cleared at the start, so Get(i) here is always the copy of read.Get(i).
    for (int i = 0; i < read.Count(); ++i) {
        TContact* source = read.Get(i);
        const bool fullCopy = !ItemExists(FDB, source->idItem());
        AddNew()->Assign(source, fullCopy);
    }
    // A parent read with the copy is the new item at the parent's position.
    for (int i = 0; i < read.Count(); ++i) {
        TContact* source = read.Get(i);
        TContact* copy = Get(i);
        // A parent that kept its id needs no remapping; otherwise the copy's parent becomes the
        // new item at the parent's read position.
        if (source->idParent() == 0 || copy->idItem() == source->idItem()) continue;
        const int parent = read.IndexOfItem(source->idParent());
        if (parent >= 0) {
            copy->FidParent = Get(parent)->idItem();
            copy->FParent = nullptr;
        }
    }
    if (Group()) {
        for (int i = 0; i < Count(); ++i) {
            TContact* group = Get(i);
            // A group whose parent is not in this list becomes a root.
            if (group->idParent() > 0 && !FindItem(group->idParent())) {
                group->FidParent = 0;
                group->FParent = nullptr;
            }
        }
    }
}
