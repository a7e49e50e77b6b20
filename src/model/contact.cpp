/*
 * A contact of a contact list keeps its values in two parallel string lists indexed by the list's
 * field definitions: plain text in FFields and tagged text in FFieldsHTML. The setters normalise a
 * value by field kind, record the change and rebuild the subject from the name or company fields.
 * Links inside tagged values are held as link ids after a load until ensureFieldLinks resolves
 * them, and this must happen before tagged values are compared, packed or streamed. Store packs
 * the tagged values into the FieldsData columns and writes them with the list's update or insert
 * text. Inside the same write transaction it then rewrites the yearly events of date fields, the
 * picture and the attachments. The picture bytes are read only when first asked for.
 */
#include "model/contact.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include "model/calendar.h"
#include "model/category.h"
#include "model/contactlist.h"
#include "model/repeatinfo.h"
#include "model/sortedtext_p.h"
#include "model/tasklist.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Every character below 32, tabs and line breaks included, becomes a space, so a single-line field
// cannot hold a line break.
QString noControlChars(const QString& value) {
    QString v = value;
    for (QChar& c : v)
        if (c.unicode() < 32) c = u' ';
    return v;
}

// Only trailing characters up to space (32) are cut and leading ones are kept; used to drop the
// last line break of an address block.
QString trimRight(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].unicode() <= 32)
        --n;
    return text.left(n);
}

// A time of 0 means none and gives an empty text.
QString dateTimeText(TDateTime value) {
    if (value == 0) return {};
    return FormatDateTime(ShortDateFormat() + QStringLiteral(" hh:mm:ss"), value);
}

} // namespace

// A new contact takes the list's default account and has a subject without link ids, so there is
// nothing to resolve.
TContact::TContact(TORPAItemList* list) : TORPAItem(list) {
    FidAccount = static_cast<TContactList*>(list)->DefaultidAccount();
    FSubjectHTMLLinksLoaded = true;
}

TContact::~TContact() = default;

TContactList* TContact::List() const {
    return static_cast<TContactList*>(FList);
}

TContactFieldList* TContact::Fields() const {
    return List()->Fields();
}

// Group or person follows the list's item type, not anything held by the contact.
bool TContact::IsGroup() const {
    return FList->ItemType() == TItemType::itContGroup;
}

// A network read-only contact keeps its account without notice.
void TContact::setidAccount(int32_t value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FidAccount, value);
}

// Group names are loaded for the whole list on first request; without a database the held value is
// returned as it is.
QString TContact::GroupNames() {
    TContactList* list = List();
    if (!list->FGrNamesLoaded && DB()) list->LoadGroupNames();
    return FGroupNames;
}

// Both lists are padded with empty strings up to Index so that positions stay aligned with field
// indices; a negative index is ignored.
void TContact::putValue(int Index, const QString& plain, const QString& tagged) {
    if (Index < 0) return;
    while (FFields.size() <= Index)
        FFields.append(QString());
    while (FFieldsHTML.size() <= Index)
        FFieldsHTML.append(QString());
    FFields[Index] = plain;
    FFieldsHTML[Index] = tagged;
}

// removeAt shifts every later value one position down, so those values move to the previous field
// index.
void TContact::removeValue(int Index) {
    if (Index >= 0 && Index < FFields.size()) FFields.removeAt(Index);
    if (Index >= 0 && Index < FFieldsHTML.size()) FFieldsHTML.removeAt(Index);
}

// The display text depends on the kind. For yes/no, "1" gives the second listed value and anything
// else the first, and an index past the held values also gives the second. For a check box, any
// non-empty value gives the checked text. For a combo box, a value not in the list shows empty.
// For a check list, unknown items are dropped, e.g. "a,x,b" with a and b listed gives "a, b".
QString TContact::GetField(int Index) const {
    const TContactFieldList* fields = Fields();
    const TContactField* field = Index >= 0 && Index < fields->EnabledCount() ? fields->Get(Index) : nullptr;
    if (Index < 0 || Index >= FFields.size()) {
        if (field && field->Kind() == TFieldType::ftYesNo) return field->Values().value(1);
        return {};
    }
    const QString& value = FFields[Index];
    if (!field) return value;
    switch (field->Kind()) {
    case TFieldType::ftYesNo:
        return value == QStringLiteral("1") ? field->Values().value(1) : field->Values().value(0);
    case TFieldType::ftCheckBox:
        return value.isEmpty() ? QString() : GetTextPart(txCheckBoxValues, 0);
    case TFieldType::ftComboBox:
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

// A date is parsed and shown again, and an unparsable one becomes empty. For yes/no, the first
// listed value becomes "0" and any other non-empty value "1". For a check list, items are trimmed
// and unknown ones dropped, e.g. " a , z" gives "a".
QString TContact::normalise(TContactField* field, const QString& value) const {
    QString v = value;
    switch (field->Kind()) {
    case TFieldType::ftDate: {
        // Held in the form it is shown in, so that a reload compares equal.
        TDateTime date;
        v = ContactDateFromText(v, date) ? ContactDateText(date) : QString();
        break;
    }
    case TFieldType::ftYesNo:
        // "0" and "1" are the held form already (copies pass them on).
        if (v == field->Values().value(0))
            v = QStringLiteral("0");
        else if (!v.isEmpty() && v != QStringLiteral("0"))
            v = QStringLiteral("1");
        break;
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

// Only changes of the name, company or group-name fields rebuild the subject. A group takes the
// new value itself. A person gets first and last name joined by a space and trimmed, so a lone
// last name has no leading space, and the company when both names are empty. It reads FFields, so
// it must run after putValue.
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

// Indices outside the enabled fields are ignored. The normalised value is compared with the held
// plain value, so an unchanged value raises no before-change and no mark. The links are resolved
// before putValue so that the tagged values are not left in mixed forms.
void TContact::SetField(int Index, const QString& Value) {
    if (NetworkReadOnly()) return;
    TContactFieldList* fields = Fields();
    if (Index < 0 || Index >= fields->EnabledCount()) return;
    TContactField* field = fields->Get(Index);
    const QString v = normalise(field, Value);
    if (v == FFields.value(Index)) return;
    ensureFieldLinks();
    DoBeforeChange();
    putValue(Index, v, TextToTags(v));
    MarkChanged();
    updateSubject(field->idField(), v);
}

// This runs once per load: the flag is set first, then tagged values that contain an anchor have
// their link ids turned back into links by IDsToLinks.
void TContact::ensureFieldLinks() {
    if (FFieldsHTMLLinksLoaded) return;
    FFieldsHTMLLinksLoaded = true;
    for (QString& value : FFieldsHTML)
        if (value.contains(QStringLiteral("<a href="), Qt::CaseInsensitive)) value = IDsToLinks(value);
}

// Only plain text fields give their tagged form; every other kind, and any index without a held
// tagged value, gets the display text of GetField.
QString TContact::GetFieldHTML(int Index) {
    TContactFieldList* fields = Fields();
    const TContactField* field = Index >= 0 && Index < fields->EnabledCount() ? fields->Get(Index) : nullptr;
    if (field && field->Kind() == TFieldType::ftText && Index < FFieldsHTML.size()) {
        ensureFieldLinks();
        return FFieldsHTML[Index];
    }
    return GetField(Index);
}

// Date and yes/no values are normalised as plain text and tagged again, and other single-line
// fields lose control characters inside the tags. The comparison is on the tagged value, and the
// plain value is derived from it with TagsToText.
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
    const QString plain = TagsToText(tagged);
    DoBeforeChange();
    putValue(Index, plain, tagged);
    MarkChanged();
    updateSubject(field->idField(), plain);
}

// The listed ids are computed from other data; any other id goes through the field list, and an id
// without a field gets index -1 and so an empty text.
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

// Only tags and ordinary fields have a tagged form; the computed fields reuse their plain text.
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

// A field found past the enabled ones is added through AddField only when there is a value to set.
// Comparing with the value from before catches whether SetField really changed it, and only then
// is the date field's id recorded so that Store rewrites just that event.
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

// An empty or unparsable value gives 0.
TDateTime TContact::GetDateByID(int32_t idField) {
    TDateTime date = 0;
    return ContactDateFromText(GetFieldByID(idField), date) ? date : 0;
}

// A date of 0 clears the field, and DateOf drops any time of day.
void TContact::SetDateByID(int32_t idField, TDateTime Date) {
    SetFieldByID(idField, Date == 0 ? QString() : ContactDateText(DateOf(Date)));
}

// The tagged counterpart of SetFieldByID, with the same adding and date tracking.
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

// The picture is made on demand, and its change callback, which captures this contact, updates the
// contact's change time and flags.
TContactPicture* TContact::pictureObject() {
    if (!FPicture) {
        FPicture = std::make_unique<TContactPicture>();
        FPicture->OnChange = [this] { pictureChanged(); };
    }
    return FPicture.get();
}

// A picture left without an image counts as removed, since FHasPicture follows HasImage.
void TContact::pictureChanged() {
    FLastChanged = Now();
    FPictureChanged = true;
    FHasPicture = FPicture && FPicture->HasImage();
}

// Groups have no picture. The stored bytes are read once, on the first request for a contact whose
// row has a picture, with the change callback detached while they load.
TContactPicture* TContact::Picture() {
    if (IsGroup()) return nullptr;
    TContactPicture* picture = pictureObject();
    if (FHasPicture && !FPictureLoaded) {
        FPictureLoaded = true;
        if (TDB* db = DB()) {
            TQuery sql = db->PrepareReadSQL(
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

// A null or empty picture removes the current one, and nothing happens when there is none on
// either side. A removal stamps the change time and the changed flag directly, since no callback
// runs.
void TContact::SetPicture(const TContactPicture* picture) {
    if (IsGroup() || NetworkReadOnly()) return;
    const bool hasImage = picture && picture->HasImage();
    if (!hasImage && !FHasPicture) return;
    if (hasImage) {
        FPictureLoaded = true; // the stored picture is replaced unread
        pictureObject()->Assign(picture);
    } else {
        FPicture.reset();
        FPictureLoaded = true;
        FLastChanged = Now();
        FPictureChanged = true;
    }
    FHasPicture = hasImage;
}

// Nothing is written unless the picture changed. The row is updated in ContactEditView whatever
// the list's load table, and Picture is set to null when there is no image.
void TContact::StorePicture() {
    if (!FPictureChanged) return;
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    if (FPicture && FPicture->HasImage()) {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("update ContactEditView set LastChanged=:P0,Picture=:P1 where idContact=:P2"));
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsBlob(FPicture->Data());
        sql->Params(2).setAsInt64(FidItem);
        sql->ExecQuery();
    } else {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("update ContactEditView set LastChanged=:P0,Picture=null where idContact=:P1"));
        sql->Params(0).setAsDateTime(FLastChanged);
        sql->Params(1).setAsInt64(FidItem);
        sql->ExecQuery();
    }
    transaction.Commit();
    FPictureChanged = false;
}

// Date values are stored as a whole day number and become the display date text; 0 or a non-number
// gives an empty value. Each plain value is derived from its tagged one.
void TContact::UnpackFields(const QByteArray& data) {
    FFields.clear();
    FFieldsHTML.clear();
    TContactFieldList* fields = Fields();
    for (const TPackedField& entry : ParseContactFieldsData(data)) {
        // Values of unknown or disabled fields are dropped (and not written back).
        const int index = fields->IndexOfField(entry.idField, true);
        if (index < 0) continue;
        QString tagged;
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

// Only enabled fields with non-empty tagged values are packed. A date is written as its truncated
// day number, e.g. a TDateTime of 45000.0 gives "45000", and an unparsable date is left out. Other
// values are packed with their links turned into link ids.
QByteArray TContact::PackFields() {
    TContactFieldList* fields = Fields();
    QByteArray packed;
    const int count = std::min<int>(fields->EnabledCount(), int(FFieldsHTML.size()));
    for (int i = 0; i < count; ++i) {
        const QString& tagged = FFieldsHTML[i];
        if (tagged.isEmpty()) continue;
        const TContactField* field = fields->Get(i);
        if (field->StoredKind() == TFieldType::ftDate) {
            TDateTime date;
            if (!ContactDateFromText(TagsToText(tagged), date)) continue;
            packed +=
                PackContactField(field->idField(), QString::number(static_cast<int64_t>(std::trunc(date))));
        } else {
            packed += PackContactField(field->idField(), LinksToIDs(tagged));
        }
    }
    return packed;
}

// The column positions follow the list's load text. Column 8 continues column 4, because Store
// splits the packed values at FieldsDataSize over both columns. Column 11 only tells whether a
// picture exists. Every change flag is reset and the contact counts as stored.
void TContact::LoadFromSQL(TSQL* sql) {
    // C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,idAccount,...
    setidItem(sql->Fields(0).asInt64());
    FCreated = sql->Fields(1).asDateTime();
    FSubject = sql->Fields(3).asUTF8String();
    FSubjectHTML = TextToTags(FSubject);
    FSubjectHTMLLinksLoaded = true;
    QByteArray packed = sql->Fields(4).asBytes();
    if (!sql->Fields(8).isNull()) packed += sql->Fields(8).asBytes();
    UnpackFields(packed);
    FLastChanged = sql->Fields(2).asDateTime();
    FidEditor = sql->Fields(5).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(6).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(7).asInt64());
    FTags = sql->Fields(9).asUTF8String();
    FidAccount = sql->Fields(10).asInteger();
    if (!IsGroup()) {
        FHasPicture = !sql->Fields(11).isNull(); // the bytes are read when asked for
        FPictureLoaded = false;
        FPicture.reset();
    }
    FModified = false;
    FAttNamesLoaded = false;
    FFieldsHTMLLinksLoaded = false;
    FSubjectChanged = false;
    FPictureChanged = false;
    FDateFieldChanged.clear();
    FIsStored = true;
}

// A changed subject rewrites the event of every date field, because each title embeds the subject;
// otherwise only the recorded field ids are rewritten.
void TContact::StoreDateEvents() {
    TContactFieldList* fields = Fields();
    if (FSubjectChanged) {
        // Every title carries the subject; a field without a value loses its event.
        for (int i = 0; i < fields->Count(); ++i)
            if (fields->Get(i)->StoredKind() == TFieldType::ftDate) StoreDateField(i);
    } else {
        for (const QString& id : std::as_const(FDateFieldChanged)) {
            const int index = fields->IndexOfField(id.toInt(), false);
            if (index >= 0) StoreDateField(index);
        }
    }
    FDateFieldChanged.clear();
}

namespace {

// The built-in categories of the yearly events of birthdays and
// anniversaries, made when a database lacks them.
struct TDateCategory {
    int32_t idField;
    int32_t idCategory;
    int32_t color;
};
constexpr TDateCategory DateCategories[] = {{fidBirthday, 8, 15051605}, {fidAnniversary, 9, 13029029}};

// The day and month in the given year; a 29 February in a year without one
// falls on the 28th.
TDateTime sameDayIn(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) result = EncodeDate(year, month, day - 1);
    return result;
}

} // namespace

// An empty or unparsable value, or a field whose task category is -1, deletes this contact's
// events for the field. Otherwise the first event of the contact and field is updated, or a new
// one is made. A new event (empty title) gets its category, contact, field, all-day mark and the
// birthdays calendar.
void TContact::StoreDateField(int Index) {
    TContactFieldList* fields = Fields();
    if (Index < 0 || Index >= fields->Count()) return;
    TContactField* field = fields->Get(Index);
    if (field->Kind() != TFieldType::ftDate) return;
    TDB* db = DB();
    TDateTime date = 0;
    if (!ContactDateFromText(GetField(Index), date) || field->TaskCategory() == -1) {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("delete from TaskEditView where idField=:P0 and idContact=:P1"));
        sql->Params(0).setAsInteger(field->idField());
        sql->Params(1).setAsInt64(FidItem);
        sql->ExecQuery();
        return;
    }

    TTaskList events(db);
    events.LoadForContactField(FidItem, field->idField());
    TTask* event = events.isEmpty() ? events.AddNew() : events.Get(0);
    if (event->TitleHTML().isEmpty()) {
        for (const TDateCategory& made : DateCategories) {
            if (made.idField != field->idField()) continue;
            TCategoryList categories(db);
            categories.Load({TCategoryType::ctCategory});
            // The missing built-in category is made under its fixed id, which replaces the random
            // id drawn by AddNew, and the field is pointed at it.
            if (field->TaskCategory() > 0 && categories.IndexOfCategory(field->TaskCategory()) < 0) {
                TCategory* category = categories.AddNew();
                category->setidCategory(made.idCategory);
                category->setColor(made.color);
                category->Store();
                field->setTaskCategory(made.idCategory);
            }
            fields->Store();
        }
        event->Category()->setidCategory(field->TaskCategory());
        event->setidContact(FidItem);
        event->setidField(field->idField());
        event->setAllDay(true);
        TContactList* list = List();
        // The birthdays calendar id is looked up, and made when missing, once per list and reused
        // for later contacts.
        if (list->FBirthdaysCalendar == 0) list->FBirthdaysCalendar = BirthdaysCalendarID(db);
        event->setidCalendar(list->FBirthdaysCalendar);
    }

    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    // The event falls on this year's day and month of the stored date; the original year is
    // ignored.
    const TDateTime start = sameDayIn(YearOf(Today()), month, day);
    // Straight into the event: the setter would move the end and touch a
    // series that is rewritten below anyway.
    if (event->FStartTime != start) {
        event->FStartTime = start;
        event->setLastChanged(Now());
    }
    // A contact that is not public passes its read access to the event and makes the event
    // writable; a public contact leaves the event's access alone.
    if (Status() != TItemStatus::isPublic) {
        event->setAccess(FReadAccess);
        event->setStatusReadOnly(false);
    }
    // The end is one day after the start, so the all-day event covers exactly that day.
    event->setEndTime(start + 1);
    // The subject is plain text inside a tagged title.
    event->setTitleHTML(QStringLiteral("<a href=\"") + Link() + QStringLiteral("\">") + TextToTags(FSubject) +
                        QStringLiteral("</a>. ") + field->Name());

    TTaskRepeatInfo* rule = event->RepeatInfo();
    // The start first: a rule that gets its first start resets its day and month.
    rule->setStartDate(start);
    rule->setRepeatEndType(TRepeatEndType::retNoEnd);
    rule->setRepeatType(TRepeatType::rtYearly1);
    rule->setMonth(static_cast<uint8_t>(month));
    rule->setDay(static_cast<uint8_t>(day));
    rule->Store();
    event->Store();
}

void TContact::StoreAttachments() {
    // Only a list that was created (loaded or edited) has anything to write.
    if (HasAttachmentList()) Attachments()->Store();
}

// Nothing is done when neither values, user data, picture nor group data changed. Whether the
// contact is new is decided before DoStore, and every write below shares one transaction.
void TContact::Store() {
    if (!FModified && !FUserDataModified && !FPictureChanged && !groupDataModified()) return;
    bool isNew = false;
    if (FModified) isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    TContactList* list = List();
    TWriteTransaction transaction(*db);
    if (FModified) {
        // The text links are rebuilt from the values; that is no change of
        // the contact, so its change time stays.
        ensureFieldLinks();
        const TDateTime lastChanged = FLastChanged;
        if (HasLinks()) Links()->Clear();
        const QByteArray packed = PackFields();
        FLastChanged = lastChanged;

        // The update and the insert take the same parameters in the same order.
        auto write = [&](const QString& text) {
            TQuery sql = db->PrepareWriteSQL(1, text);
            sql->Params(0).setAsDateTime(FCreated);
            sql->Params(1).setAsDateTime(FLastChanged);
            sql->Params(2).setAsBytes(Utf8Cut(FSubject, 200));
            sql->Params(3).setAsBytes(packed.left(FieldsDataSize));
            if (packed.size() > FieldsDataSize)
                sql->Params(4).setAsBytes(packed.mid(FieldsDataSize));
            else
                sql->Params(4).setNull();
            sql->Params(5).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(6).setAsInt64(static_cast<int64_t>(FWriteAccess));
            sql->Params(7).setAsBytes(Utf8Cut(FTags, 300));
            sql->Params(8).setAsInteger(FidAccount);
            if (IsGroup()) {
                sql->Params(9).setAsInt64(FidParent);
                sql->Params(10).setAsInt64(FidItem);
            } else {
                sql->Params(9).setAsInt64(FidItem);
            }
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // A contact taken for stored whose row is missing (its first store
        // was rolled back, or another user deleted it) is inserted again
        // rather than lost.
        if (write(isNew ? list->FStoreNewSQL : list->FStoreUpdSQL) == 0 && !isNew) {
            isNew = true;
            write(list->FStoreNewSQL);
        }
        FModified = false;
        // StoreLinks learns whether the row was inserted, and the change time is restored again
        // after it, before the date events are rewritten.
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
    StorePicture();
    StoreAttachments();
    storeGroupData();
    transaction.Commit();
}

// Subject and company go on two lines; trimming drops the line break when the company is empty.
QString TContact::ShortText() {
    return (FSubject + QStringLiteral("\r\n") + GetFieldByID(fidCompany)).trimmed();
}

// Address parts are grouped by their parent block: the first part seen from a block emits all
// parts of that block, one per line, and later parts of a done block are skipped. The tags follow
// after a blank line.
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

// After the base data come the plain values joined by CRLF, the tagged values as delimited text,
// and for persons the picture size and bytes (size 0 when none). Writing a picture may read it
// from the database first.
void TContact::StoreToStream(TMemoryStream& stream) {
    TORPAItem::StoreToStream(stream);
    ensureFieldLinks();
    WriteStreamString(stream, FFields.join(QStringLiteral("\r\n")));
    WriteStreamString(stream, ToDelimitedText(FFieldsHTML));
    if (!IsGroup()) {
        const QByteArray picture = FHasPicture ? Picture()->Data() : QByteArray();
        stream.WriteInt32(static_cast<int32_t>(picture.size()));
        stream.WriteBytes(picture);
    }
}

// A picture size that is negative or larger than what remains throws. The bytes are loaded with
// the change callback detached, so loading is no change of the contact.
void TContact::LoadFromStream(TMemoryStream& stream) {
    TORPAItem::LoadFromStream(stream);
    // The plain values are taken from the tagged ones: joined by line breaks
    // they cannot tell a multi-line note from two values.
    (void)ReadStreamString(stream);
    FFieldsHTML = FromDelimitedText(ReadStreamString(stream));
    FFields.clear();
    FFields.reserve(FFieldsHTML.size());
    for (const QString& tagged : FFieldsHTML)
        FFields << TagsToText(tagged);
    FFieldsHTMLLinksLoaded = true;
    if (!IsGroup()) {
        const int32_t size = stream.ReadInt32();
        if (size < 0 || size > stream.Remaining()) throw EStreamError(QStringLiteral("Stream read error"));
        const QByteArray bytes = stream.ReadBytes(size);
        FPicture.reset();
        FPictureLoaded = true;
        FHasPicture = false;
        if (!bytes.isEmpty()) {
            pictureObject();
            FPicture->OnChange = nullptr;
            FPicture->LoadFromBytes(bytes);
            FPicture->OnChange = [this] { pictureChanged(); };
            FHasPicture = FPicture->HasImage();
        }
    }
}

// A source that is not a contact only gets the base copy, and a network read-only target ignores a
// partial copy. A value keeps its index when both share the field list or the same field id sits
// at the same position. Otherwise ids up to 9999 match by id and user fields by name and kind.
// Address parts find their block by block id or address name; parts 0 to 4 past the block id keep
// that offset and other parts match by stored name. Missing definitions are added.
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
        if (from == to || (i < to->EnabledCount() && to->Get(i)->idField() == field->idField())) {
            put(i, value);
            continue;
        }
        int index = -1;
        if (field->Kind() == TFieldType::ftAddress) {
            const int32_t sourceBlock = field->idParent();
            const QString addressName = field->AddressName();
            int first = sourceBlock <= 9999 ? to->IndexOfField(sourceBlock, false)
                                            : to->IndexOfField(addressName, TFieldType::ftAddress, false);
            if (first >= 0 && to->Get(first)->Kind() != TFieldType::ftAddress) first = -1;
            int32_t block = first >= 0 ? to->Get(first)->idParent() : 0;
            const int offset = field->idField() - sourceBlock;
            auto target = [&]() {
                if (block == 0) return -1;
                if (offset >= 0 && offset <= 4) return to->IndexOfField(block + offset, true);
                return to->IndexOfAddressField(field->StoredName(), block, true);
            };
            index = target();
            if (index < 0) {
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
            index = field->idField() <= 9999 ? to->IndexOfField(field->idField(), true)
                                             : to->IndexOfField(field->Name(), field->Kind(), true);
            if (index < 0) index = to->AddField(field);
        }
        if (index >= 0) put(index, value);
    }
    // Trailing empty values are trimmed on both sides before comparing, so padding alone counts as
    // no change.
    while (!values.isEmpty() && values.last().isEmpty())
        values.removeLast();
    QStringList current = FFieldsHTML;
    while (!current.isEmpty() && current.last().isEmpty())
        current.removeLast();
    if (values != current) {
        DoBeforeChange();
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

    // The picture is copied only between two persons; a full copy also takes the source's picture
    // flags.
    if (!IsGroup() && !source->IsGroup()) {
        SetPicture(source->FHasPicture ? source->Picture() : nullptr);
        if (FullCopy) {
            FHasPicture = source->FHasPicture;
            FPictureChanged = source->FPictureChanged;
        }
    }
    TORPAItem::Assign(item, FullCopy);
}
