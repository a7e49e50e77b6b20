#include "model/reminder.h"

#include "database/edblogicerror.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/itemtypes.h"
#include "model/orpaitem.h"
#include "platform/platform.h"

namespace {

constexpr int ReminderColumns = 7;

// SoundFile and RunProgram are 8-bit columns in the system code page, one
// byte a character, so any byte count is a character boundary.
QByteArray ansiCut(const QString& text, int maxBytes) {
    return platform::ToAnsi(text).left(maxBytes);
}

TDB& parentDB(TORPAItem* parent) {
    if (!parent || !parent->DB()) throw EDBLogicError(QStringLiteral("A reminder is stored with its item"));
    return *parent->DB();
}

} // namespace

int64_t NewReminderID() {
    return RandomBelow(MaxRandomID);
}

// ---------------------------------------------------------------------------
// TReminder

TReminder::TReminder(TORPAItem* parentItem) : FidReminder(NewReminderID()), FParentItem(parentItem) {}

void TReminder::changed() {
    FModified = true;
    if (FParentItem) FParentItem->SetChangedNow();
}

void TReminder::setidReminder(int64_t value) {
    if (value == FidReminder) return;
    FidReminder = value;
    changed();
}

void TReminder::setTime(TDateTime value) {
    if (value == FTime) return;
    FTime = value;
    changed();
}

void TReminder::setSoundType(int8_t value) {
    if (value == FSoundType) return;
    FSoundType = value;
    changed();
}

void TReminder::setSoundFile(const QString& value) {
    if (value == FSoundFile) return;
    FSoundFile = value;
    changed();
}

void TReminder::setMessageType(int8_t value) {
    if (value == FMessageType) return;
    FMessageType = value;
    changed();
}

void TReminder::setMessageText(const QString& value) {
    if (value == FMessageText) return;
    FMessageText = value;
    changed();
}

void TReminder::setRunProgram(const QString& value) {
    if (value == FRunProgram) return;
    FRunProgram = value;
    changed();
}

void TReminder::setEmail(const QString& value) {
    if (value == FEmail) return;
    FEmail = value;
    changed();
}

void TReminder::Reset() {
    setTime(0);
    setSoundType(0);
    setSoundFile(QString());
    setMessageType(1);
}

void TReminder::LoadFromSQL(TSQL* sql) {
    // Loading is no change of the parent item: fields are set directly.
    const int first = sql->FieldCount() - ReminderColumns;
    if (first < 0 || sql->Fields(first).isNull() ||
        sql->Fields(first).name().compare(QLatin1String("idReminder"), Qt::CaseInsensitive) != 0) {
        FTime = 0;
        FSoundType = 0;
        FSoundFile.clear();
        FMessageType = 1;
        FMessageText.clear();
        FRunProgram.clear();
        FEmail.clear();
    } else {
        FidReminder = sql->Fields(first).asInt64();
        FTime = sql->Fields(first + 1).isNull() ? 0 : sql->Fields(first + 1).asDateTime();
        FSoundType = sql->Fields(first + 2).isNull() ? 0 : int8_t(sql->Fields(first + 2).asInteger());
        FSoundFile = sql->Fields(first + 3).isNull() ? QString() : sql->Fields(first + 3).asString();
        FMessageType = sql->Fields(first + 4).isNull() ? 1 : int8_t(sql->Fields(first + 4).asInteger());
        FMessageText = sql->Fields(first + 5).asUTF8String();
        const QString program = sql->Fields(first + 6).asString();
        const qsizetype tab = program.indexOf(u'\t');
        if (tab >= 0) {
            FRunProgram = program.left(tab);
            FEmail = program.mid(tab + 1);
        } else {
            FRunProgram = program;
            FEmail.clear();
        }
    }
    FModified = false;
}

QString TReminder::RunProgramColumn() const {
    if (FEmail.isEmpty()) return FRunProgram;
    return FRunProgram + u'\t' + FEmail;
}

void TReminder::Store() {
    if (!FModified) return;
    TDB& db = parentDB(FParentItem);
    TWriteTransaction transaction(db);
    if (FTime != 0) {
        auto write = [&](const QString& text) {
            TQuery sql = db.PrepareWriteSQL(1, text);
            sql->Params(0).setAsInt64(FParentItem->idItem());
            sql->Params(1).setAsDateTime(FTime);
            sql->Params(2).setAsInteger(FSoundType);
            sql->Params(3).setAsBytes(ansiCut(FSoundFile, ReminderSoundFileBytes));
            sql->Params(4).setAsInteger(FMessageType);
            sql->Params(5).setAsBytes(Utf8Cut(FMessageText, ReminderMessageTextBytes));
            sql->Params(6).setAsBytes(ansiCut(RunProgramColumn(), ReminderRunProgramBytes));
            sql->Params(7).setAsInt64(FidReminder);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        if (write(QStringLiteral("update ReminderEditView set idTask=:P0,ShowTime=:P1,SoundType=:P2,"
                                 "SoundFile=:P3,MessageType=:P4,MessageText=:P5,RunProgram=:P6 where "
                                 "idReminder=:P7")) == 0)
            write(QStringLiteral("insert into ReminderEditView (idTask,ShowTime,SoundType,SoundFile,"
                                 "MessageType,MessageText,RunProgram,idReminder) "
                                 "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)"));
    } else {
        // An item carries a single reminder where this is used: no time means none at all.
        db.ExecWriteSQL(1, QStringLiteral("delete from ReminderEditView where idTask=:P0"),
                        FParentItem->idItem());
    }
    FModified = false;
    transaction.Commit();
}

void TReminder::Assign(const TReminder* reminder, bool FullCopy) {
    if (!reminder || reminder == this) return;
    if (FullCopy) setidReminder(reminder->FidReminder);
    setTime(reminder->FTime);
    setSoundType(reminder->FSoundType);
    setSoundFile(reminder->FSoundFile);
    setMessageType(reminder->FMessageType);
    setMessageText(reminder->FMessageText);
    setRunProgram(reminder->FRunProgram);
    setEmail(reminder->FEmail);
    if (FullCopy) FModified = reminder->FModified;
}

void TReminder::StoreToStream(TMemoryStream& stream) const {
    stream.WriteInt64(FidReminder);
    stream.WriteDouble(FTime);
    if (FTime == 0) return;
    stream.WriteInt8(FSoundType);
    WriteStreamString(stream, FSoundFile);
    stream.WriteInt8(FMessageType);
    WriteStreamString(stream, FMessageText);
    WriteStreamString(stream, FRunProgram);
    WriteStreamString(stream, FEmail);
}

void TReminder::LoadFromStream(TMemoryStream& stream) {
    FidReminder = stream.ReadInt64();
    FTime = stream.ReadDouble();
    if (FTime != 0) {
        FSoundType = stream.ReadInt8();
        FSoundFile = ReadStreamString(stream);
        FMessageType = stream.ReadInt8();
        FMessageText = ReadStreamString(stream);
        FRunProgram = ReadStreamString(stream);
        FEmail = ReadStreamString(stream);
    } else {
        FSoundType = 0;
        FSoundFile.clear();
        FMessageType = 1;
        FMessageText.clear();
        FRunProgram.clear();
        FEmail.clear();
    }
    FModified = true;
}

// ---------------------------------------------------------------------------
// TReminderList

TReminderList::TReminderList(TORPAItem* parentItem) : FParentItem(parentItem) {}

TReminderList::~TReminderList() = default;

int TReminderList::IndexOfReminder(int64_t idReminder) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idReminder() == idReminder) return i;
    return -1;
}

TReminder* TReminderList::FindReminder(int64_t idReminder) const {
    const int index = IndexOfReminder(idReminder);
    return index < 0 ? nullptr : Get(index);
}

TReminder* TReminderList::AddNew() {
    FItems.push_back(std::make_unique<TReminder>(FParentItem));
    return FItems.back().get();
}

void TReminderList::Delete(int index) {
    FItems.erase(FItems.begin() + index);
    FModified = true;
}

int TReminderList::Remove(TReminder* reminder) {
    for (int i = 0; i < Count(); ++i)
        if (Get(i) == reminder) {
            Delete(i);
            return i;
        }
    return -1;
}

void TReminderList::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    FModified = true;
}

void TReminderList::Load(bool IncludeViewed) {
    FItems.clear();
    TDB& db = parentDB(FParentItem);
    TQuery sql = db.PrepareReadSQL(
        IncludeViewed
            ? QStringLiteral("select idReminder,RemShowTime,SoundType,SoundFile,MessageType,"
                             "MessageText,RunProgram from ReminderFullView where idTask=:P0 order by "
                             "RemShowTime")
            : QStringLiteral("select idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,"
                             "RunProgram from ReminderActiveView where idTask=:P0 order by ShowTime"));
    sql->Params(0).setAsInt64(FParentItem->idItem());
    sql->ExecQuery();
    while (!sql->Eof()) {
        AddNew()->LoadFromSQL(sql.get());
        sql->Next();
    }
    FModified = false;
}

void TReminderList::Store() {
    if (FItems.empty() && !FModified) return;
    TDB& db = parentDB(FParentItem);
    TWriteTransaction transaction(db);
    // A reminder without a time is dropped rather than stored (its Store
    // would delete all of the item's reminders). One that was loaded goes
    // from the database too, or it would come back with the next load.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Get(i)->Time() != 0) continue;
        if (!FModified)
            db.ExecWriteSQL(1, QStringLiteral("delete from ReminderEditView where idReminder=:P0"),
                            Get(i)->idReminder());
        FItems.erase(FItems.begin() + i);
    }
    if (FModified) {
        db.ExecWriteSQL(1, QStringLiteral("delete from ReminderEditView where idTask=:P0"),
                        FParentItem->idItem());
        for (const auto& reminder : FItems) {
            reminder->setModified(true);
            reminder->Store();
        }
    } else {
        for (const auto& reminder : FItems)
            reminder->Store();
    }
    FModified = false;
    transaction.Commit();
}

void TReminderList::ChangeTime(double Delta) {
    for (const auto& reminder : FItems)
        if (reminder->Time() != 0) reminder->setTime(reminder->Time() + Delta);
}

void TReminderList::Assign(const TReminderList* reminders, bool FullCopy) {
    if (!reminders || reminders == this) return;
    FItems.clear();
    for (const auto& source : reminders->FItems)
        AddNew()->Assign(source.get(), FullCopy);
    // The copy replaces whatever the item had stored.
    FModified = FullCopy ? reminders->FModified : true;
}

void TReminderList::StoreToStream(TMemoryStream& stream) const {
    stream.WriteInt32(Count());
    for (const auto& reminder : FItems)
        reminder->StoreToStream(stream);
}

void TReminderList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        AddNew()->LoadFromStream(stream);
}
