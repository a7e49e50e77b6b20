#include "model/calendar.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "shell/language.h"
#include "shell/textids.h"

namespace {

const QString& calendarLoadFields() {
    static const QString fields = QStringLiteral("idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,"
                                                 "CalendarIndex,Selected,idEditor,ReadAccess,WriteAccess,"
                                                 "Reminder,DisableReminders");
    return fields;
}

} // namespace

// ---------------------------------------------------------------------------
// TCalendar

TCalendar::TCalendar(TORPAItemList* list) : TORPAItem(list) {}

TCalendarList* TCalendar::List() const {
    return static_cast<TCalendarList*>(FList);
}

void TCalendar::DecodeReadOnly(int32_t idAccount, int32_t column, bool& readOnly, TCalendarType& type) {
    type = TCalendarType::ctTasks;
    if (idAccount != LocalAccountID) {
        readOnly = column != 0;
        return;
    }
    // The local account keeps the calendar's type in the column; only -1
    // (or another negative value) marks it read-only.
    readOnly = column < 0;
    if (column > 0 && column <= int32_t(TCalendarType::ctSubscription)) type = TCalendarType(column);
}

int32_t TCalendar::EncodeReadOnly(int32_t idAccount, bool readOnly, TCalendarType type) {
    if (idAccount != LocalAccountID) return readOnly ? 1 : 0;
    return readOnly ? -1 : int32_t(type);
}

QString TCalendar::Name() const {
    if (!FSubject.isEmpty() || FType == TCalendarType::ctTasks) return FSubject;
    return FType == TCalendarType::ctBirthdays ? GetText(txBirthdays) : GetText(txToDos);
}

void TCalendar::setName(const QString& value) {
    if (NetworkReadOnly()) return;
    // A calendar named by the language keeps no name of its own when given that name.
    const QString stored = FSubject.isEmpty() && value == Name() ? QString() : value;
    if (ChangeValue(FSubject, stored)) FSubjectHTML = stored;
}

void TCalendar::setidAccount(int32_t value) {
    ChangeValue(FidAccount, value);
}

void TCalendar::setColor(int32_t value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FColor, value);
}

void TCalendar::setReadOnly(bool value) {
    ChangeValue(FReadOnly, value);
}

void TCalendar::setCalendarType(TCalendarType value) {
    if (value != TCalendarType::ctTasks && value != TCalendarType::ctSubscription) return;
    ChangeValue(FType, value);
}

void TCalendar::setSelected(bool value) {
    if (value == FSelected) return;
    FSelected = value;
    FUserDataModified = true;
}

void TCalendar::setReminderMinutesBefore(int32_t value) {
    if (value == FReminderMinutesBefore) return;
    FReminderMinutesBefore = value;
    FUserDataModified = true;
}

void TCalendar::setDisableReminders(bool value) {
    if (value == FDisableReminders) return;
    FDisableReminders = value;
    FUserDataModified = true;
}

bool TCalendar::NetworkReadOnly() const {
    return FReadOnly || TORPAItem::NetworkReadOnly();
}

void TCalendar::LoadFromSQL(TSQL* sql) {
    FidItem = sql->Fields(0).asInt64();
    FidAccount = sql->Fields(1).isNull() ? LocalAccountID : sql->Fields(1).asInteger();
    FLastChanged = sql->Fields(2).isNull() ? 0 : sql->Fields(2).asDateTime();
    FCreated = FLastChanged;
    FSubject = sql->Fields(3).asUTF8String();
    FSubjectHTML = FSubject;
    FSubjectHTMLLinksLoaded = true;
    FColor = sql->Fields(4).isNull() ? NoColor : sql->Fields(4).asInteger();
    DecodeReadOnly(FidAccount, sql->Fields(5).isNull() ? 0 : sql->Fields(5).asInteger(), FReadOnly, FType);
    // Without a row of the user's own the calendar sorts last.
    FIndex = sql->Fields(6).isNull() ? FList->Count() : sql->Fields(6).asInteger();
    FSelected = sql->Fields(7).isNull() || sql->Fields(7).asInteger() == 1;
    FidEditor = sql->Fields(8).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(9).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(10).asInt64());
    FReminderMinutesBefore = sql->Fields(11).isNull() ? -1 : sql->Fields(11).asInteger();
    FDisableReminders = !sql->Fields(12).isNull() && sql->Fields(12).asInteger() == 1;
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TCalendar::Store() {
    if (!FModified && !FUserDataModified) return;
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    if (FModified) {
        auto write = [&](const QString& text) {
            TQuery sql = db->PrepareWriteSQL(1, text);
            sql->Params(0).setAsInteger(FidAccount);
            sql->Params(1).setAsDateTime(FLastChanged);
            sql->Params(2).setAsBytes(Utf8Cut(FSubject, CalendarNameBytes));
            sql->Params(3).setAsInteger(FColor);
            sql->Params(4).setAsInteger(EncodeReadOnly(FidAccount, FReadOnly, FType));
            sql->Params(5).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(6).setAsInt64(static_cast<int64_t>(FWriteAccess));
            sql->Params(7).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(
                QStringLiteral("update CalendarEditView set idAccount=:P0,LastChanged=:P1,Name=:P2,Color=:P3,"
                               "ReadOnly=:P4,ReadAccess=:P5,WriteAccess=:P6 where idCalendar=:P7")) == 0)
            write(
                QStringLiteral("insert into CalendarEditView (idAccount,LastChanged,Name,Color,ReadOnly,"
                               "ReadAccess,WriteAccess,idCalendar) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)"));
    }
    if (FUserDataModified) {
        auto write = [&](const QString& text) {
            TQuery sql = db->PrepareWriteSQL(1, text);
            sql->Params(0).setAsInteger(FIndex);
            sql->Params(1).setAsInteger(FSelected ? 1 : 0);
            if (FReminderMinutesBefore == -1)
                sql->Params(2).setNull();
            else
                sql->Params(2).setAsInteger(FReminderMinutesBefore);
            sql->Params(3).setAsInteger(FDisableReminders ? 1 : 0);
            sql->Params(4).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(
                QStringLiteral("update CalendarUserDataView set CalendarIndex=:P0,Selected=:P1,Reminder=:P2,"
                               "DisableReminders=:P3 where idCalendar=:P4")) == 0)
            write(QStringLiteral("insert into CalendarUserDataView (CalendarIndex,Selected,Reminder,"
                                 "DisableReminders,idCalendar) values(:P0,:P1,:P2,:P3,:P4)"));
    }
    DoStore();
    FModified = false;
    FUserDataModified = false;
    transaction.Commit();
}

void TCalendar::Assign(TORPAItem* item, bool FullCopy) {
    if (!item || item == this) return;
    const bool writable = !NetworkReadOnly();
    TORPAItem::Assign(item, FullCopy);
    auto* calendar = dynamic_cast<TCalendar*>(item);
    if (!calendar || (!writable && !FullCopy)) return;
    setidAccount(calendar->FidAccount);
    if (FullCopy) {
        FSubject = calendar->FSubject;
        FSubjectHTML = calendar->FSubjectHTML;
        FColor = calendar->FColor;
        FReadOnly = calendar->FReadOnly;
        FType = calendar->FType;
    } else {
        setName(calendar->FSubject);
        setColor(calendar->FColor);
        setCalendarType(calendar->FType);
        setReadOnly(calendar->FReadOnly);
    }
    setSelected(calendar->FSelected);
    setReminderMinutesBefore(calendar->FReminderMinutesBefore);
    setDisableReminders(calendar->FDisableReminders);
    if (FullCopy) {
        FModified = calendar->FModified;
        FUserDataModified = calendar->FUserDataModified;
        FLastChanged = calendar->FLastChanged;
    }
}

// ---------------------------------------------------------------------------
// TCalendarList

TCalendarList::TCalendarList(TDB* db)
    : TORPAItemList(db, TItemType::itCalendar), FNewName(GetText(txCalendar) + u' ') {
    FLoadTable = QStringLiteral("CalendarFullView");
    FLoadFields = calendarLoadFields();
    FOrderBy = QStringLiteral("CalendarIndex");
}

TORPAItem* TCalendarList::CreateItem() {
    return new TCalendar(this);
}

int TCalendarList::IndexOfCalendar(const QString& AName) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Name() == AName) return i;
    return -1;
}

TCalendar* TCalendarList::FindCalendar(const QString& AName) const {
    const int index = IndexOfCalendar(AName);
    return index < 0 ? nullptr : Get(index);
}

TCalendar* TCalendarList::AddNew() {
    int number = 0;
    for (int i = 0; i < Count(); ++i) {
        const QString name = Get(i)->Name();
        if (!name.startsWith(FNewName)) continue;
        bool ok = false;
        const int tail = name.mid(FNewName.size()).toInt(&ok);
        if (ok && tail > number) number = tail;
    }
    const int lastIndex = isEmpty() ? -1 : Get(Count() - 1)->Index();
    auto* calendar = static_cast<TCalendar*>(AddNewItem());
    calendar->FidAccount = FDefaultidAccount;
    calendar->FColor = NoColor;
    calendar->FSelected = true;
    calendar->FReminderMinutesBefore = -1;
    calendar->FSubject = FNewName + QString::number(number + 1);
    calendar->FSubjectHTML = calendar->FSubject;
    calendar->FSubjectHTMLLinksLoaded = true;
    calendar->FIndex = lastIndex + 1;
    // The user's row carries the new calendar's place and selection.
    calendar->FUserDataModified = true;
    return calendar;
}

void TCalendarList::LoadAccount(int32_t idAccount) {
    FDefaultidAccount = idAccount;
    Clear();
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where idAccount=%3 order by %4")
                                     .arg(FLoadFields, FLoadTable)
                                     .arg(idAccount)
                                     .arg(QStringLiteral("CalendarIndex"))));
}

void TCalendarList::Load(const QString& IDs) {
    Clear();
    // Only numbers reach the statement's text.
    QStringList ids;
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (ok) ids << QString::number(id);
    }
    if (ids.isEmpty()) return;
    LoadFromSQL(
        FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 in(%4)")
                             .arg(FLoadFields, FLoadTable, QStringLiteral("idCalendar"), ids.join(u','))));
}

void TCalendarList::Store() {
    if (isEmpty()) return;
    TWriteTransaction transaction(*FDB);
    for (int i = 0; i < Count(); ++i)
        Get(i)->Store();
    transaction.Commit();
}

// ---------------------------------------------------------------------------

int32_t DefaultCalendarID(TDB* DB, int32_t idAccount) {
    TCalendarList list(DB);
    if (idAccount != 0)
        list.LoadAccount(idAccount);
    else
        list.LoadAll();
    for (int i = 0; i < list.Count(); ++i) {
        TCalendar* calendar = list.Get(i);
        if (!calendar->ReadOnly() && calendar->CalendarType() == TCalendarType::ctTasks)
            return calendar->idCalendar();
    }
    TCalendar* calendar = list.AddNew();
    if (idAccount != 0) calendar->setidAccount(idAccount);
    list.Store();
    return calendar->idCalendar();
}

namespace {

int32_t specialCalendarID(TDB* DB, int type, const char* script) {
    const int32_t id = DB->ReadFieldAsInteger(
        QStringLiteral("select idCalendar from CalendarEditView where idAccount=1 and ReadOnly=%1")
            .arg(type));
    if (id > 0) return id;
    const auto newID = int32_t(NewItemID(TItemType::itCalendar));
    DB->ExecSQLStrings(1, QString::asprintf(script, NoColor, newID, newID), false);
    return newID;
}

} // namespace

int32_t BirthdaysCalendarID(TDB* DB) {
    return specialCalendarID(DB, int(TCalendarType::ctBirthdays),
                             "insert into CalendarEditView "
                             "(idAccount,LastChanged,Color,ReadOnly,ReadAccess,WriteAccess,idCalendar) "
                             "values(1,'1.1.1',%d,1,-1,-1,%d);insert into CalendarUserDataView "
                             "(CalendarIndex,Selected,idCalendar) "
                             "values((select max(CalendarIndex)+1 from CalendarUserDataView),1,%d)");
}

int32_t ToDosCalendarID(TDB* DB) {
    return specialCalendarID(DB, int(TCalendarType::ctToDos),
                             "insert into CalendarEditView "
                             "(idAccount,LastChanged,Color,ReadOnly,ReadAccess,WriteAccess,idCalendar) "
                             "values(1,'1.1.1',%d,2,-1,-1,%d);insert into CalendarUserDataView "
                             "(CalendarIndex,Selected,idCalendar) "
                             "values(99,1,%d)");
}

bool IsBirthdaysCalendar(TDB* DB, int32_t idCalendar) {
    if (idCalendar == 0) return false;
    return DB->ReadFieldAsInteger(
               QStringLiteral("select ReadOnly from CalendarEditView where idCalendar=:P0"), idCalendar) ==
           int(TCalendarType::ctBirthdays);
}
