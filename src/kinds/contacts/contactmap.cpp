#include "kinds/contacts/contactmap.h"

#include "model/contactpicture.h"
#include "model/contacts.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/mapisession.h"
#include "outlook/msgstore.h"
#include "util/datetime.h"

#include <QStringList>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using NP = TNamedProperty;

// One field of the contact and the Outlook property that holds it. A row
// names either a fixed tag or a named property (resolved per store).
struct TFieldProp {
    int32_t idField;
    ULONG Tag; // 0 for a named property
    NP Named;  // used when Tag is 0
    bool IsDate;
};

constexpr TFieldProp TextRow(int32_t idField, ULONG Tag) {
    return {idField, Tag, NP::npContactEmail, false};
}
constexpr TFieldProp NamedRow(int32_t idField, NP Property) {
    return {idField, 0, Property, false};
}
constexpr TFieldProp DateRow(int32_t idField, ULONG Tag) {
    return {idField, Tag, NP::npContactEmail, true};
}

// The order in which the fields are given to the contact.
const TFieldProp FieldProps[] = {
    TextRow(1, 0x3A06001F),                  // given name
    TextRow(2, 0x3A11001F),                  // surname
    TextRow(3, 0x3A1C001F),                  // mobile
    TextRow(4, 0x3A09001F),                  // home phone
    NamedRow(5, NP::npContactEmail),         // e-mail 1
    TextRow(6, 0x3A5D001F),                  // home street
    TextRow(7, 0x3A59001F),                  // home city
    TextRow(8, 0x3A5C001F),                  // home state
    TextRow(9, 0x3A5B001F),                  // home postal code
    TextRow(10, 0x3A5A001F),                 // home country
    TextRow(14, 0x3A50001F),                 // personal home page
    DateRow(15, 0x3A420040),                 // birthday
    TextRow(16, 0x3A44001F),                 // middle name
    TextRow(21, 0x3A16001F),                 // company
    TextRow(22, 0x3A17001F),                 // job title
    TextRow(23, 0x3A24001F),                 // business fax
    TextRow(24, 0x3A08001F),                 // business phone
    NamedRow(25, NP::npContactEmail2),       // e-mail 2
    TextRow(26, 0x3A51001F),                 // business home page
    NamedRow(27, NP::npBusinessAddrStreet),  // business address
    NamedRow(28, NP::npBusinessAddrCity),    // business address
    NamedRow(29, NP::npBusinessAddrState),   // business address
    NamedRow(30, NP::npBusinessAddrPostal),  // business address
    NamedRow(31, NP::npBusinessAddrCountry), // business address
    TextRow(32, 0x3A1B001F),                 // business phone 2
    TextRow(37, 0x3A18001F),                 // department
    TextRow(38, 0x3A25001F),                 // home fax
    TextRow(39, 0x3A1E001F),                 // car phone
    TextRow(40, 0x3A1D001F),                 // radio phone
    TextRow(41, 0x3A2F001F),                 // home phone 2
    TextRow(42, 0x3A21001F),                 // pager
    TextRow(43, 0x3A19001F),                 // office location
    TextRow(44, 0x3A63001F),                 // other street
    TextRow(45, 0x3A5F001F),                 // other city
    TextRow(46, 0x3A62001F),                 // other state
    TextRow(47, 0x3A61001F),                 // other postal code
    TextRow(48, 0x3A60001F),                 // other country
    TextRow(50, 0x3A1F001F),                 // other phone
    TextRow(53, 0x3A4C001F),                 // FTP site
    TextRow(56, 0x3A57001F),                 // company main phone
    TextRow(57, 0x3A1A001F),                 // primary phone
    NamedRow(49, NP::npContactEmail3),       // e-mail 3
    DateRow(60, 0x3A410040),                 // wedding anniversary
    TextRow(99, PR_BODY_W),                  // notes
};

// The e-mail fields by slot number.
constexpr int32_t EmailSlotFields[3] = {5, 25, 49};

// Positions of the extra properties in the tag list read from an item.
enum TReadExtra {
    rePrivate,
    reCategories,
    reHasAttach,
    reHasPicture,
    reSmartNoAttach,
    reEmailList,
    reEmailMask
};

// The tags of one store, resolved before every read and write: the named
// properties may be registered in a store for the first time by this call.
struct TContactTags {
    ULONG Field[std::size(FieldProps)] = {};
    ULONG Private = 0;
    ULONG Categories = 0;
    ULONG FileUnder = 0;
    ULONG HasPicture = 0;
    ULONG SmartNoAttach = 0;
    ULONG EmailList = 0;
    ULONG EmailMask = 0;

    explicit TContactTags(TMsgStore& MsgStore) {
        for (size_t i = 0; i < std::size(FieldProps); ++i)
            Field[i] = FieldProps[i].Tag ? FieldProps[i].Tag : MsgStore.GetPropertyID(FieldProps[i].Named);
        Private = MsgStore.GetPropertyID(NP::npPrivate);
        Categories = MsgStore.GetPropertyID(NP::npCategories);
        FileUnder = MsgStore.GetPropertyID(NP::npContactFileAs);
        HasPicture = MsgStore.GetPropertyID(NP::npHasPicture);
        SmartNoAttach = MsgStore.GetPropertyID(NP::npSmartNoAttach);
        EmailList = MsgStore.GetPropertyID(NP::npAddressBookProviderEmailList);
        EmailMask = MsgStore.GetPropertyID(NP::npAddressBookProviderArrayType);
    }
};

// The list of tags one GetProps call reads, with where each value lands.
struct TReadList {
    std::vector<ULONG> Tags;
    int FieldIndex[std::size(FieldProps)] = {};
    int Extra[reEmailMask + 1] = {};

    explicit TReadList(const TContactTags& t) {
        auto field = [&](int32_t idField) {
            for (size_t i = 0; i < std::size(FieldProps); ++i)
                if (FieldProps[i].idField == idField) {
                    FieldIndex[i] = int(Tags.size());
                    Tags.push_back(t.Field[i]);
                }
        };
        auto extra = [&](TReadExtra which, ULONG tag) {
            Extra[which] = int(Tags.size());
            Tags.push_back(tag);
        };
        for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15})
            field(id);
        for (int32_t id = 21; id <= 32; ++id)
            field(id);
        field(99);
        field(16);
        extra(rePrivate, t.Private);
        extra(reCategories, t.Categories);
        for (int32_t id = 37; id <= 48; ++id)
            field(id);
        for (int32_t id : {50, 53, 56, 57})
            field(id);
        extra(reHasAttach, PR_HASATTACH);
        extra(reHasPicture, t.HasPicture);
        extra(reSmartNoAttach, t.SmartNoAttach);
        field(49);
        field(60);
        extra(reEmailList, t.EmailList);
        extra(reEmailMask, t.EmailMask);
    }
};

// Birthdays and anniversaries are stored as the date at 00:00 UTC, without a
// time-zone conversion, so they are read the same way: converting from UTC
// would move the date a day back west of UTC. Values Outlook itself wrote
// hold local midnight as UTC, a few hours off midnight either way; rounding
// to the nearest day gives their date too.
TDateTime PropToDate(const SPropValue& Value) {
    if (PROP_TYPE(Value.ulPropTag) != PT_SYSTIME) return 0;
    const uint64_t fileTime = (uint64_t(Value.Value.ft.dwHighDateTime) << 32) | Value.Value.ft.dwLowDateTime;
    if (fileTime == 0) return 0;
    const TDateTime utc = FileTimeToDateTime(fileTime);
    // Outlook's "no date" (4501-01-01) and its kin.
    if (YearOf(utc) >= 3001) return 0;
    return std::floor(utc + 0.5);
}

// Outlook's dates all have a year; one without (held as 1900) goes as the
// same day of this year, or the day before where this year lacks it.
TDateTime OutlookDate(TDateTime Date) {
    if (Date == 0 || YearOf(Date) != 1900) return Date;
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    TDateTime result = 0;
    if (!TryEncodeDate(YearOf(Today()), month, day, result))
        result = EncodeDate(YearOf(Today()), month, day - 1);
    return result;
}

// The number of the item's first attachment marked as contact photo.
bool FindPhotoAttachment(IMessage* Message, ULONG& Number) {
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(Message->GetAttachmentTable(0, table.put()), Message);
    SizedSPropTagArray<2> columns;
    columns.aulPropTag[0] = PR_ATTACHMENT_CONTACTPHOTO;
    columns.aulPropTag[1] = PR_ATTACH_NUM;
    CheckMAPIError(table->SetColumns(columns.get(), 0), table.get());
    ULONG count = 0;
    CheckMAPIError(table->GetRowCount(0, &count), table.get());
    if (count == 0) return false;
    TRowSet rows;
    CheckMAPIError(table->QueryRows(LONG(count), 0, rows.put()), table.get());
    for (ULONG i = 0; i < rows.count(); ++i) {
        const SPropValue* photo = rows.column(i, 0);
        const SPropValue* number = rows.column(i, 1);
        if (photo && number && PropToBool(*photo) && PROP_TYPE(number->ulPropTag) == PT_LONG) {
            Number = ULONG(number->Value.l);
            return true;
        }
    }
    return false;
}

void ReadPicture(IMessage* Message, TContactPicture& Picture) {
    ULONG number = 0;
    if (!FindPhotoAttachment(Message, number)) return;
    TMAPIPtr<IAttach> attach;
    CheckMAPIError(Message->OpenAttach(number, &IID_IAttachment, 0, attach.put()), Message);
    QByteArray bytes;
    ReadPropStream(attach.get(), PR_ATTACH_DATA_BIN, bytes);
    // Formats the database cannot show (PNG among them) are no picture, and
    // neither is a stub too short to hold any image.
    if (bytes.size() >= 4) Picture.LoadFromBytes(bytes);
}

void WritePicture(IMessage* Message, TContactPicture* Picture) {
    const bool hasPicture = Picture && Picture->HasImage();
    ULONG number = 0;
    if (FindPhotoAttachment(Message, number)) {
        if (hasPicture) {
            TMAPIPtr<IAttach> attach;
            CheckMAPIError(Message->OpenAttach(number, &IID_IAttachment, MAPI_BEST_ACCESS, attach.put()),
                           Message);
            WritePropStream(attach.get(), PR_ATTACH_DATA_BIN, Picture->Data());
            // The bytes are in the stream already; a store that keeps the
            // attachment open anyway must not fail the whole contact.
            attach->SaveChanges(KEEP_OPEN_READWRITE);
        } else {
            CheckMAPIError(Message->DeleteAttach(number, 0, nullptr, 0), Message);
        }
        return;
    }
    if (!hasPicture) return;
    TMAPIPtr<IAttach> attach;
    ULONG newNumber = 0;
    CheckMAPIError(Message->CreateAttach(&IID_IAttachment, 0, &newNumber, attach.put()), Message);
    WritePropStream(attach.get(), PR_ATTACH_DATA_BIN, Picture->Data());
    TMAPIProps props(attach.get());
    props.SetProp(PR_ATTACHMENT_CONTACTPHOTO, true);
    props.SetProp(PR_ATTACH_METHOD, int32_t(ATTACH_BY_VALUE));
    props.Save();
}

} // namespace

void OutlookToContact(TMsgStore& MsgStore, IMAPIFolder* Folder, const QByteArray& EntryID, TContact& Contact,
                      TContactList& Contacts) {
    TMAPIPtr<IMessage> message = OpenMessage(Folder, EntryID);
    const TContactTags tags(MsgStore);
    const TReadList list(tags);

    const TItemProps values(message.get(), list.Tags);
    auto value = [&values](int index) -> const SPropValue& { return values[index]; };

    // A field whose property the store cannot hand over keeps what it has:
    // read as empty, it would be written back as empty and delete the
    // Outlook value. So does one the store could not even name.
    for (size_t i = 0; i < std::size(FieldProps); ++i) {
        const TFieldProp& f = FieldProps[i];
        if (!tags.Field[i]) continue;
        const SPropValue& v = value(list.FieldIndex[i]);
        if (f.IsDate) {
            // The date itself, not text: the locale's short date may not
            // read back.
            if (!PropWithheld(v)) Contact.SetDateByID(f.idField, PropToDate(v));
            continue;
        }
        QString text;
        if (TryPropToText(v, message.get(), tags.Field[i], text)) Contact.SetFieldByID(f.idField, text);
    }

    if (PropToBool(value(list.Extra[rePrivate])))
        Contact.setStatus(TItemStatus::isPrivate);
    else if (Contact.Status() == TItemStatus::isPrivate)
        Contact.setStatus(TItemStatus::isPublic);

    TContactPicture picture;
    if (PropToBool(value(list.Extra[reHasAttach]))) ReadPicture(message.get(), picture);
    Contact.SetPicture(&picture);

    const SPropValue& categoryValue = value(list.Extra[reCategories]);
    if (!PropWithheld(categoryValue)) {
        QStringList categories;
        PropToStrings(categoryValue, categories);
        Contacts.SetGroupNames(Contact.idItem(), categories);
    }
}

QString ContactToOutlook(TContact& Contact, TMsgStore& MsgStore, IMAPIFolder* Folder,
                         const QByteArray& EntryID) {
    TMAPIPtr<IMessage> message = OpenOrCreateMessage(Folder, EntryID);
    TMAPIProps props(message.get());
    const TContactTags tags(MsgStore);
    // A property the store could not name is left out rather than written
    // under tag 0.
    auto setText = [&](ULONG tag, const QString& text) {
        if (tag) props.SetProp(tag, text, QString());
    };

    props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Contact"));
    setText(tags.FileUnder, Contact.FullName());
    setText(PR_SUBJECT_W, Contact.FullName());
    setText(PR_DISPLAY_NAME_W, Contact.FullName());

    for (size_t i = 0; i < std::size(FieldProps); ++i) {
        const TFieldProp& f = FieldProps[i];
        const ULONG tag = tags.Field[i];
        if (!tag) continue;
        if (f.IsDate) {
            const TDateTime date = OutlookDate(Contact.GetDateByID(f.idField));
            if (date != 0)
                props.SetDateTimeProp(tag, date);
            else
                props.DeleteProp(tag);
        } else {
            props.SetProp(tag, Contact.GetFieldByID(f.idField), QString());
        }
    }

    const bool isPrivate = Contact.Status() == TItemStatus::isPrivate;
    if (tags.Private) props.SetProp(tags.Private, isPrivate);
    props.SetProp(PR_SENSITIVITY, int32_t(isPrivate ? 2 : 0));

    TContactPicture* picture = Contact.Picture();
    const bool hasPicture = picture && picture->HasImage();
    props.SetProp(PR_HASATTACH, hasPicture);
    if (tags.HasPicture) props.SetProp(tags.HasPicture, hasPicture);
    if (tags.SmartNoAttach) props.SetProp(tags.SmartNoAttach, hasPicture);
    WritePicture(message.get(), picture);

    QStringList categories;
    for (const QString& name : Contact.GroupNames().split(u','))
        if (!name.trimmed().isEmpty()) categories << name.trimmed();
    if (tags.Categories) props.SetProp(tags.Categories, categories);

    std::vector<int32_t> slots;
    int32_t mask = 0;
    for (int32_t slot = 0; slot < 3; ++slot)
        if (!Contact.GetFieldByID(EmailSlotFields[slot]).isEmpty()) {
            slots.push_back(slot);
            mask |= 1 << slot;
        }
    if (tags.EmailList) props.SetProp(tags.EmailList, slots);
    if (tags.EmailMask) props.SetProp(tags.EmailMask, mask);

    props.Save();
    return EntryID.isEmpty() ? props.EntryIDStr() : QString();
}
