#pragma once

#include "outlook/mapi/mapidefs.h"
#include "outlook/mapi/mapiinterfaces.h"
#include "outlook/mapiholder.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// An owned copy of a MAPI binary value (entry identifiers mostly). The bytes
// live in our own memory, so the copy outlasts the MAPI buffer it came from.
class TSBinary {
public:
    TSBinary() = default;
    explicit TSBinary(const SBinary& bin) : FData(reinterpret_cast<const char*>(bin.lpb), qsizetype(bin.cb)) {
        if (!bin.lpb) FData.clear();
    }
    explicit TSBinary(QByteArray bytes) : FData(std::move(bytes)) {}

    ULONG cb() const { return ULONG(FData.size()); }
    // nullptr when empty, as MAPI expects of an absent identifier.
    BYTE* lpb() const {
        return FData.isEmpty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(FData.constData()));
    }
    ENTRYID* entryID() const { return reinterpret_cast<ENTRYID*>(lpb()); }
    bool isEmpty() const { return FData.isEmpty(); }
    const QByteArray& bytes() const { return FData; }
    void clear() { FData.clear(); }
    // A view for MAPI calls that take an SBinary; valid while this lives.
    SBinary bin() const { return SBinary{cb(), lpb()}; }
    bool operator==(const TSBinary& other) const = default;

private:
    QByteArray FData;
};

// Hexadecimal text of binary values: upper case, two digits a byte.
QString BinToHexStr(const SBinary& Value);
QString BinToHexStr(const TSBinary& Value);
// Two digits a byte, high digit first; a character that is not a hex digit
// counts as 0, and an odd last digit is dropped.
TSBinary HexStrToBin(const QString& Text);
// Text kept as hexadecimal bytes: UTF-16LE when the second byte is zero
// (four digits a character), else 8-bit text in the ANSI code page.
QString HexToText(const QString& Text);
QByteArray HexToAnsiText(const QString& Text);
// The file path at the end of a file-based store's entry identifier.
QString StoreEntryIDToPath(const QString& EntryIDHex);

// Readers of one property value from GetProps or a table row. They never
// raise: a missing or unreadable value reads as empty, 0 or false.
QByteArray PropToAnsiStr(const SPropValue& Value);
QString PropToStr(const SPropValue& Value);
// TryPropToText, with a value that cannot be read at all as empty text.
QString PropToText(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag);
void PropToStrings(const SPropValue& Value, QStringList& List);
TDateTime PropToDateTime(const SPropValue& Value);
// The same time as the item holds it, in UTC.
TDateTime PropToUTC(const SPropValue& Value);
bool PropToBool(const SPropValue& Value);
// Outlook's importance (0 low, 1 normal, 2 high) and the PIM's priority
// (-3..3, high being 2), for appointments and tasks alike. An item without an
// importance is normal, as Outlook shows it.
int ImportanceToPriority(const SPropValue& Value);
int32_t PriorityToImportance(int Priority);

// A property the store could not name (tag 0) reads as missing instead of
// making a whole GetProps call fail.
ULONG ReadableTag(ULONG Tag);
// An item of the folder, opened for reading and writing.
TMAPIPtr<IMessage> OpenMessage(IMAPIFolder* Folder, const QByteArray& EntryID);
// The same, or a new item of the folder when EntryID is empty.
TMAPIPtr<IMessage> OpenOrCreateMessage(IMAPIFolder* Folder, const QByteArray& EntryID);

// Properties of an object read in one GetProps call, in the order asked. A
// tag the store could not name is asked as an error tag (ReadableTag), and a
// property the object lacks, or an answer cut short, reads as a PT_ERROR
// value, so the mappings' readers never look past what came back.
class TItemProps {
public:
    TItemProps(IMAPIProp* Obj, const std::vector<ULONG>& Tags);
    const SPropValue& operator[](int Index) const {
        return FValues && ULONG(Index) < FCount ? FValues.get()[Index] : FMissing;
    }

private:
    TMAPIBuffer<SPropValue> FValues;
    ULONG FCount = 0;
    SPropValue FMissing;
};

// Two time properties and the subject of the item EntryID in one call, for
// pairing an item with its partner by identity. ToTime reads a time value the
// way the item's mapping does; missing values read as 0 and empty.
void ReadTimesAndSubject(IMAPIFolder* Folder, const QByteArray& EntryID, ULONG Tag1, ULONG Tag2,
                         TDateTime (*ToTime)(const SPropValue&), TDateTime& Time1, TDateTime& Time2,
                         QString& Subject);

// Stores hand a string or binary value that is too large for GetProps or a
// table row back as an error (Outlook: MAPI_E_NOT_ENOUGH_MEMORY). The two
// readers below then read it whole through its stream from Obj, under Tag
// (the tag as asked, with its type). A property the item does not have reads
// as empty. They return false, leaving the target alone, when the item may
// hold the property but it cannot be read at all (another error, or a stream
// that will not open): such a value must never be taken for empty.
bool TryPropToText(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag, QString& Text);
bool TryPropToBinary(const SPropValue& Value, IMAPIProp* Obj, ULONG Tag, QByteArray& Bytes);
// True when the value came back as an error other than "not found", so the
// item may hold it: for the types that have no stream (dates, lists).
bool PropWithheld(const SPropValue& Value);

// Copies the whole property, opened as a stream, into Target. False when the
// property cannot be opened or a read fails (Target may then hold a part).
bool ReadPropStream(IMAPIProp* Obj, ULONG Tag, QByteArray& Target);
// Replaces the property with Data through its stream (created when
// missing); raises through CheckMAPIError.
void WritePropStream(IMAPIProp* Obj, ULONG Tag, const QByteArray& Data);

// One batch of changes to a message or attachment: values to set and tags to
// delete, applied together by Save. Value memory is MAPI memory chained to
// one block, freed with the batch.
class TMAPIProps {
public:
    explicit TMAPIProps(IMAPIProp* Prop);
    ~TMAPIProps();
    TMAPIProps(const TMAPIProps&) = delete;
    TMAPIProps& operator=(const TMAPIProps&) = delete;

    // Appends an entry with that tag (value zeroed) for the caller to fill.
    SPropValue& NewPropValue(ULONG Tag);

    // Text: equal to Default deletes the property (callers pass an empty
    // default, so empty text deletes).
    void SetProp(ULONG Tag, const QString& Value, const QString& Default = QString());
    // 8-bit text in the ANSI code page for a text tag, the bytes themselves
    // for a binary tag; empty deletes.
    void SetProp(ULONG Tag, const QByteArray& Value);
    void SetProp(ULONG Tag, const QStringList& Value);
    void SetProp(ULONG Tag, bool Value);
    void SetProp(ULONG Tag, int32_t Value);
    // PT_DOUBLE as is; PT_SYSTIME taken as local time and stored as UTC.
    void SetProp(ULONG Tag, double Value);
    void SetProp(ULONG Tag, const void* Value, ULONG Count);
    void SetProp(ULONG Tag, const std::vector<int32_t>& Value);
    // A literal would otherwise become a Boolean.
    void SetProp(ULONG Tag, const char* Value) = delete;
    // A date written as it is, without a time-zone conversion (birthdays).
    void SetDateTimeProp(ULONG Tag, TDateTime Value);
    void DeleteProp(ULONG Tag);
    // Sets, then deletes (so a tag set and later deleted ends up deleted),
    // then saves the object keeping it open. Long strings and binaries are
    // written through their streams; a delete of a property the object holds
    // but cannot hand over is dropped (see DeletableProps).
    void Save();
    // The object's entry id as upper-case hexadecimal text; a new message has
    // one once it is saved.
    QString EntryIDStr() const;

    IMAPIProp* Prop() const { return FProp.get(); }
    const std::vector<SPropValue>& SetProps() const { return FSetProps; }
    const std::vector<ULONG>& DeleteProps() const { return FDeleteProps; }

private:
    std::vector<ULONG> DeletableProps() const;
    void* Allocate(size_t size);
    LPWSTR CopyWide(const QString& text);
    LPSTR CopyAnsi(const QByteArray& text);

    TMAPIPtr<IMAPIProp> FProp;
    std::vector<SPropValue> FSetProps;
    std::vector<ULONG> FDeleteProps;
    TMAPIBuffer<void> FBuffers;
};

// The named properties the program uses, resolved per store (see
// TMsgStore::GetPropertyID).
enum class TNamedProperty : uint8_t {
    npAppointmentStart,
    npAppointmentEnd,
    npAppAllDayEvent,
    npAppBusyStatus,
    npAppIsRecurring,
    npAppRecurrenceState,
    npAppLocation,
    npAppTimeZoneStart,
    npAppTimeZoneEnd,
    npTaskStartDate,
    npTaskDueDate,
    npTaskStatus,
    npTaskPercentCompl,
    npTaskComplete,
    npTaskIsRecurring,
    npTaskRecurrenceState,
    npTaskRecurrCreated,
    npContactEmail,
    npContactEmail2,
    npContactEmail3,
    npContactFileAs,
    npDistListMembers,
    npPrivate,
    npReminderSet,
    npReminderTime,
    npReminderPlaySound,
    npReminderSoundFile,
    npReminderMinBefore,
    npJournalStart,
    npJournalDuration,
    npJournalType,
    npNoteColor,
    npCategories,
    npBusinessAddrStreet,
    npBusinessAddrCity,
    npBusinessAddrState,
    npBusinessAddrPostal,
    npBusinessAddrCountry,
    npHasPicture,
    npSmartNoAttach,
    npAddressBookProviderEmailList,
    npAddressBookProviderArrayType,
    npContactIM,
    npReminderSignalTime,
};
constexpr int NamedPropertyCount = 44;
static_assert(static_cast<int>(TNamedProperty::npReminderSignalTime) + 1 == NamedPropertyCount,
              "NamedPropertyCount must follow the last named property");

struct NamedProperty {
    GUID guid;
    LONG ID;              // -1 when the property is named by a string
    const char16_t* Name; // used when ID is -1
    ULONG PropType;
};

const NamedProperty& NamedPropertyInfo(TNamedProperty Property);

// The tag of a named property on Prop (created when missing), with PropType
// as its type; 0 when the object cannot supply one.
ULONG GetNamedPropTag(IMAPIProp* Prop, const GUID& Guid, LONG ID, const QString& Name, ULONG PropType);
