#pragma once

// Small concrete kinds over the item base: notes and meetings enough to load
// and store real rows, and an item with a chosen short and full text.

#include "model/links.h"
#include "model/orpaitem.h"
#include "util/datetime.h"

#include <QString>

// A note with just the base columns.
class TTestNote : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    void setTitle(const QString& value) {
        if (NetworkReadOnly()) return;
        if (ChangeValue(FSubject, value)) FSubjectHTML = value;
    }
    void setTitleHTML(const QString& value) {
        FSubjectHTML = value;
        FSubjectHTMLLinksLoaded = true;
    }
    void LoadFromSQL(TSQL* sql) override;
    QString FullText() override { return FSubject + QStringLiteral("\r\n") + Tags(); }
    void Store() override;
};

class TTestNoteList : public TORPAItemList {
public:
    explicit TTestNoteList(TDB* db, bool trash = true) : TORPAItemList(db, TItemType::itNote) {
        FLoadTable = QStringLiteral("NoteEditView");
        FLoadFields =
            QStringLiteral("idNote,idParent,Title,ReadAccess,WriteAccess,idEditor,Created,LastChanged,Tags");
        if (trash) FSelectStr = QStringLiteral("Status=0");
    }
    TTestNote* AddNew() { return static_cast<TTestNote*>(AddNewItem()); }
    TTestNote* Note(int i) const { return static_cast<TTestNote*>(Get(i)); }
    void Load(const QString& IDs) override;
    void Store();

    // Ids in the order the list freed them.
    QList<int64_t> Freed;

protected:
    TORPAItem* CreateItem() override { return new TTestNote(this); }
    void Notify(TORPAItem* item, TListNotification action) override {
        if (action == TListNotification::lnDeleted) Freed << item->idItem();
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
    void Store() override {}
};

class TTestMeetingList : public TORPAItemList {
public:
    explicit TTestMeetingList(TDB* db) : TORPAItemList(db, TItemType::itTask) {}
    void Load(const QString&) override {}
    TTestMeeting* AddNew() { return static_cast<TTestMeeting*>(AddNewItem()); }

protected:
    TORPAItem* CreateItem() override { return new TTestMeeting(this); }
};

// An ORPA item with a chosen short and full text.
class TTestItem : public TORPAItem {
public:
    using TORPAItem::TORPAItem;
    QString Full;
    void setShort(const QString& text) { FSubject = text; }
    QString FullText() override { return Full; }
    void LoadFromSQL(TSQL*) override {}
    void Store() override {}
};

// Items without a database, for the windows that only show them.
class TTestItemList : public TORPAItemList {
public:
    explicit TTestItemList(TItemType type = TItemType::itContact) : TORPAItemList(nullptr, type) {}
    void Load(const QString&) override {}
    TTestItem* add(const QString& shortText, TDateTime changed, const QString& full = QString());

protected:
    TORPAItem* CreateItem() override { return new TTestItem(this); }
};
