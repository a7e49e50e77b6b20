#include "model/tasklist.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/twritetransaction.h"
#include "model/calendar.h"
#include "model/category.h"
#include "model/taskfield.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "util/text.h"

#include <QHash>
#include <unordered_set>
#include <vector>

namespace {

// Ids per "in(...)" list: the server refuses long member lists.
constexpr int MaxIdsPerStatement = 500;

} // namespace

TTaskList::TTaskList(TDB* db, bool Deleted) : TBaseTaskList(db, TItemType::itTask) {
    FStoreNewSQL = QStringLiteral(
        "insert into TaskEditView "
        "(idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,"
        "Category,Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,WriteAccess,"
        "Text2,Tags,Calendar,GoogleMeeting,idTask) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:"
        "P20,"
        ":P21,:P22,:P23)");
    FStoreUpdSQL = QStringLiteral(
        "update TaskEditView set "
        "idParent=:P0,Created=:P1,LastChanged=:P2,StartTime=:P3,EndTime=:P4,Title=:P5,"
        "Location=:P6,Text=:P7,Priority=:P8,Category=:P9,Completion=:P10,Exclusive=:P11,Repeating=:P12,"
        "AllDay=:P13,Completed=:P14,idContact=:P15,idField=:P16,ReadAccess=:P17,WriteAccess=:P18,Text2=:P19,"
        "Tags=:P20,Calendar=:P21,GoogleMeeting=:P22 where idTask=:P23");
    FUserDataUpdSQL = QStringLiteral("update TaskUserDataView set TaskIndex=:P0 where idTask=:P1");
    FUserDataNewSQL = QStringLiteral("insert into TaskUserDataView (TaskIndex,idTask) values(:P0,:P1)");
    FSelectStr = Deleted ? QStringLiteral("Status=1") : QStringLiteral("Status=0");
}

TTaskList::~TTaskList() {
    Clear();
}

TORPAItem* TTaskList::CreateItem() {
    return new TTask(this);
}

TTask* TTaskList::AddNew() {
    return static_cast<TTask*>(AddNewItem());
}

void TTaskList::setDefaultidAccount(int32_t value) {
    FDefaultidAccount = value;
    FDefaultidCalendar = 0;
}

namespace {

uint64_t readCalendarAccess(TDB* db, int32_t idCalendar) {
    TQuery sql =
        db->PrepareReadSQL(QStringLiteral("select ReadAccess from CalendarEditView where idCalendar=:P0"));
    sql->Params(0).setAsInteger(idCalendar);
    sql->ExecQuery();
    // A calendar that is not there leaves the event readable by all; the
    // server refuses the event itself.
    return sql->Eof() ? AllAccess : static_cast<uint64_t>(sql->Fields(0).asInt64());
}

} // namespace

int32_t TTaskList::DefaultidCalendar() {
    if (FDefaultidCalendar == 0 && FDB) setDefaultidCalendar(DefaultCalendarID(FDB, FDefaultidAccount));
    return FDefaultidCalendar;
}

void TTaskList::setDefaultidCalendar(int32_t value) {
    FDefaultidCalendar = value;
    FDefaultCalendarAccess = FDB && value != 0 ? readCalendarAccess(FDB, value) : AllAccess;
}

int32_t TTaskList::ToDosidCalendar() {
    if (FToDosidCalendar == 0 && FDB) FToDosidCalendar = ToDosCalendarID(FDB);
    return FToDosidCalendar;
}

uint64_t TTaskList::CalendarAccess(int32_t idCalendar) {
    if (idCalendar != 0 && idCalendar == FDefaultidCalendar) return FDefaultCalendarAccess;
    if (idCalendar != 0 && idCalendar == FLastidCalendar) return FLastCalendarAccess;
    if (!FDB) return AllAccess;
    FLastidCalendar = idCalendar;
    FLastCalendarAccess = readCalendarAccess(FDB, idCalendar);
    return FLastCalendarAccess;
}

void TTaskList::LoadFromSQL(TQuery sql) {
    const int from = Count();
    TORPAItemList::LoadFromSQL(std::move(sql));
    completeCategories(from);
}

void TTaskList::loadByKeys(const QString& keyColumn, const QList<int64_t>& ids) {
    for (qsizetype at = 0; at < ids.size(); at += MaxIdsPerStatement) {
        QStringList part;
        for (qsizetype i = at; i < std::min<qsizetype>(ids.size(), at + MaxIdsPerStatement); ++i)
            part << QString::number(ids[i]);
        LoadFromSQL(
            FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and %4 in(%5)")
                                 .arg(FLoadFields, FLoadTable, FSelectStr, keyColumn, part.join(u','))));
    }
}

void TTaskList::Load(const QString& IDs) {
    Clear();
    QList<int64_t> ids;
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (ok) ids << id;
    }
    loadByKeys(QStringLiteral("idTask"), ids);
}

void TTaskList::LoadCalendar(int32_t idCalendar) {
    Clear();
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where %3 and Calendar=%4 order by StartTime,EndTime")
            .arg(FLoadFields, FLoadTable, FSelectStr)
            .arg(idCalendar)));
}

void TTaskList::LoadForContactField(int64_t idContact, int32_t idField) {
    Clear();
    // No blank before "order": the server reads the number and the word apart.
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where %3 and idField=%4 and idContact=%5order by StartTime,EndTime")
            .arg(FLoadFields, FLoadTable, FSelectStr)
            .arg(idField)
            .arg(idContact)));
}

void TTaskList::LoadSerie(int64_t idParent) {
    Clear();
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where %3 and idParent=%4 order by StartTime,EndTime")
            .arg(FLoadFields, FLoadTable, FSelectStr)
            .arg(idParent)));
}

void TTaskList::LoadRepeating(bool DeleteChild, bool All) {
    std::unordered_set<int64_t> noted;
    QList<int64_t> ids;
    std::vector<bool> drop(size_t(Count()), false);
    bool dropAny = false;
    // Occurrences marked here still answer FindItem: none of them is a
    // master, so no decision below depends on them being gone.
    for (int i = Count() - 1; i >= 0; --i) {
        TTask* event = Get(i);
        const int64_t parent = event->idParent();
        if (parent == 0) continue;
        if ((event->Repeating() != RepeatingChanged || All) && !FindItem(parent) &&
            noted.insert(parent).second)
            ids << parent;
        if ((DeleteChild || All) && parent != event->idItem()) {
            drop[size_t(i)] = true;
            dropAny = true;
        }
    }
    if (dropAny) DeleteMarked(drop);
    if (!ids.isEmpty()) loadByKeys(All ? QStringLiteral("idParent") : QStringLiteral("idTask"), ids);
}

void TTaskList::Store(bool ShowStatus) {
    if (isEmpty()) return;
    if (ShowStatus) StatusText(GetText(txSavingEvents));
    TWriteTransaction transaction(*FDB);
    FFields->Store();
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store();
        if (ShowStatus) StatusProgress(i, count - 1);
    }
    transaction.Commit();
}

void TTaskList::DeleteEvent(TTask* Event, TDeleteEventMode Mode, bool ToTrash) {
    if (!Event) return;
    const int64_t id = Event->idItem();
    const int64_t parent = Event->idParent();
    const bool occurrence = parent != 0 && parent != id;
    TTask* master = occurrence ? FindTask(parent) : nullptr;

    if (Mode == TDeleteEventMode::demSeries && master) {
        master->DoCancel();
        master->DoDelete();
    } else if (Mode == TDeleteEventMode::demFollowing && master) {
        const TDateTime start = Event->StartTime();
        for (int i = 0; i < Count(); ++i) {
            TTask* other = Get(i);
            if (other->idParent() != parent || other->StartTime() < start) continue;
            if (other->StartTime() == start) other->DoCancel();
            other->DoDelete();
        }
    } else {
        Event->DoCancel();
        Event->DoDelete();
    }

    TWriteTransaction transaction(*FDB);
    if (Event->IsSeriesMaster() && Mode == TDeleteEventMode::demThis) {
        // The first occurrence goes, the series stays: the next live
        // occurrence becomes its master and takes the rule. Read in the
        // write transaction, so that changes made in it count.
        int64_t next = 0;
        {
            TQuery sql = FDB->PrepareWriteSQL(
                1,
                QStringLiteral("select first 1 idTask from TaskEditView where idParent=:P0 and Status=0 and "
                               "idTask<>idParent order by StartTime"));
            sql->Params(0).setAsInt64(id);
            sql->ExecQuery();
            if (!sql->Eof()) next = sql->Fields(0).asInt64();
        }
        if (next != 0) {
            TQuery sql = FDB->PrepareWriteSQL(
                1,
                QStringLiteral(
                    "update TaskEditView set idParent=:P0,LastChanged=current_timestamp where idParent=:P1"));
            sql->Params(0).setAsInt64(next);
            sql->Params(1).setAsInt64(id);
            sql->ExecQuery();
            sql.reset();
            FDB->ExecWriteSQL(1, QStringLiteral("delete from RepeatInfo where idTask=:P0"), next);
            sql =
                FDB->PrepareWriteSQL(1, QStringLiteral("update RepeatInfo set idTask=:P0 where idTask=:P1"));
            sql->Params(0).setAsInt64(next);
            sql->Params(1).setAsInt64(id);
            sql->ExecQuery();
        }
    }

    const QString remove = ToTrash
                               ? QStringLiteral("update TaskEditView set Status=1,Deleted=current_timestamp")
                               : QStringLiteral("delete from TaskEditView");
    if (Mode == TDeleteEventMode::demSeries && parent != 0) {
        FDB->ExecWriteSQL(1, remove + QStringLiteral(" where idParent=:P0"), parent);
    } else if (Mode == TDeleteEventMode::demFollowing && parent != 0) {
        TQuery sql =
            FDB->PrepareWriteSQL(1, remove + QStringLiteral(" where idParent=:P0 and StartTime>=:P1"));
        sql->Params(0).setAsInt64(parent);
        sql->Params(1).setAsDateTime(Event->StartTime());
        sql->ExecQuery();
    } else {
        FDB->ExecWriteSQL(1, remove + QStringLiteral(" where idTask=:P0"), id);
    }
    if (occurrence && Mode != TDeleteEventMode::demSeries) TouchItem(FDB, parent);
    transaction.Commit();
}

void TTaskList::DeleteItems(const QString& IDs, bool ToTrash) {
    if (IDs.isEmpty()) return;
    TWriteTransaction transaction(*FDB);
    std::unordered_set<const TORPAItem*> deleted;
    for (const QString& text : FromCommaText(IDs)) {
        TTask* event = FindTask(text.toLongLong());
        if (!event || event->ReadOnly() || deleted.count(event) != 0) continue;
        DeleteEvent(event, TDeleteEventMode::demThis, ToTrash);
        deleted.insert(event);
    }
    transaction.Commit();
    if (deleted.empty()) return;
    std::vector<bool> drop(size_t(Count()), false);
    for (int i = 0; i < Count(); ++i)
        drop[size_t(i)] = deleted.count(Get(i)) != 0;
    DeleteMarked(drop);
}

void TTaskList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        AddNew()->LoadFromStream(stream);
}
