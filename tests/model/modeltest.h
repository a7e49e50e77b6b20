#pragma once

#include "dbtestsupport.h"

// Small concrete kinds over the item base, enough to load and store real rows,
// and a throw-away database to run them against.

#include "database/newdb.h"
#include "database/tdb.h"
#include "model/links.h"
#include "model/orpaitem.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A note with just the base columns.
class TTestNote : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    void setTitle(const QString& value) {
        if (NetworkReadOnly())
            return;
        if (ChangeValue(FSubject, value))
            FSubjectHTML = value;
    }
    void setTitleHTML(const QString& value) {
        FSubjectHTML = value;
        FSubjectHTMLLinksLoaded = true;
    }
    void LoadFromSQL(TSQL* sql) override {
        setidItem(sql->Fields(0).asInt64());
        FidParent = sql->Fields(1).asInt64();
        FSubject = sql->Fields(2).asUTF8String();
        FReadAccess = static_cast<uint64_t>(sql->Fields(3).asInt64());
        FWriteAccess = static_cast<uint64_t>(sql->Fields(4).asInt64());
        FidEditor = sql->Fields(5).asInteger();
        FCreated = sql->Fields(6).asDateTime();
        FLastChanged = sql->Fields(7).asDateTime();
        FTags = sql->Fields(8).asUTF8String();
        FSubjectHTML = FSubject;
        FModified = false;
        FIsStored = true;
    }
    QString FullText() override { return FSubject + QStringLiteral("\r\n") + Tags(); }
    void Store(bool InTransaction) override {
        if (!FModified)
            return;
        const bool isNew = !IsStored();
        DoStore();
        TDB* db = DB();
        TWriteTransaction transaction(*db, InTransaction);
        TQuery sql = db->PrepareWriteSQL(
            1, isNew ? QStringLiteral("insert into NoteEditView (idParent,Title,ReadAccess,WriteAccess,idEditor,Created,"
                                      "LastChanged,Tags,idNoteTree,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)")
                     : QStringLiteral("update NoteEditView set idParent=:P0,Title=:P1,ReadAccess=:P2,WriteAccess=:P3,"
                                      "idEditor=:P4,Created=:P5,LastChanged=:P6,Tags=:P7,idNoteTree=:P8 where idNote=:P9"));
        sql->Params(0).setAsInt64(FidParent);
        sql->Params(1).setAsUTF8String(FSubject);
        sql->Params(2).setAsInt64(static_cast<int64_t>(FReadAccess));
        sql->Params(3).setAsInt64(static_cast<int64_t>(FWriteAccess));
        sql->Params(4).setAsInteger(FidEditor);
        sql->Params(5).setAsDateTime(FCreated);
        sql->Params(6).setAsDateTime(FLastChanged);
        sql->Params(7).setAsUTF8String(FTags);
        sql->Params(8).setAsInteger(1);
        sql->Params(9).setAsInt64(FidItem);
        sql->ExecQuery();
        StoreLinks(isNew);
        transaction.Commit();
        FModified = false;
    }
};

class TTestNoteList : public TORPAItemList {
public:
    explicit TTestNoteList(TDB* db, bool trash = true) : TORPAItemList(db, TItemType::itNote) {
        FLoadTable = QStringLiteral("NoteEditView");
        FLoadFields = QStringLiteral("idNote,idParent,Title,ReadAccess,WriteAccess,idEditor,Created,LastChanged,Tags");
        if (trash)
            FSelectStr = QStringLiteral("Status=0");
    }
    TTestNote* AddNew() { return static_cast<TTestNote*>(AddNewItem()); }
    TTestNote* Note(int i) const { return static_cast<TTestNote*>(Get(i)); }
    void Load(const QString& IDs) override {
        Clear();
        for (const QString& id : IDs.split(u',', Qt::SkipEmptyParts)) {
            TQuery sql = DB()->PrepareReadSQL(QStringLiteral("select %1 from %2 where idNote=:P0").arg(FLoadFields, FLoadTable));
            sql->Params(0).setAsInt64(id.toLongLong());
            sql->ExecQuery();
            LoadFromSQL(std::move(sql));
        }
    }
    void Store(bool InTransaction) {
        TWriteTransaction transaction(*DB(), InTransaction);
        for (int i = 0; i < Count(); ++i)
            Get(i)->Store(true);
        transaction.Commit();
    }

    // Ids in the order the list freed them.
    QList<int64_t> Freed;

protected:
    TORPAItem* CreateItem() override { return new TTestNote(this); }
    void Notify(TORPAItem* item, TListNotification action) override {
        if (action == TListNotification::lnDeleted)
            Freed << item->idItem();
        TORPAItemList::Notify(item, action);
    }
};

// An item that holds a meeting organizer, as calendar events do.
class TTestMeeting : public TORPAItem, public TOrganizerHolder {
public:
    using TORPAItem::TORPAItem;
    QString FOrganizerName, FOrganizerEMail;
    bool FOrganizerCancelled = false;
    QString OrganizerName() const override { return FOrganizerName; }
    QString OrganizerEMail() const override { return FOrganizerEMail; }
    bool OrganizerCancelled() const override { return FOrganizerCancelled; }
    void LoadOrganizer(const QString& name, const QString& email, bool cancelled) override {
        FOrganizerName = name;
        FOrganizerEMail = email;
        FOrganizerCancelled = cancelled;
    }
    void LoadFromSQL(TSQL*) override {}
    QString FullText() override { return FSubject; }
    void Store(bool) override {}
};

class TTestMeetingList : public TORPAItemList {
public:
    explicit TTestMeetingList(TDB* db) : TORPAItemList(db, TItemType::itTask) {}
    void Load(const QString&) override {}
    TTestMeeting* AddNew() { return static_cast<TTestMeeting*>(AddNewItem()); }

protected:
    TORPAItem* CreateItem() override { return new TTestMeeting(this); }
};
