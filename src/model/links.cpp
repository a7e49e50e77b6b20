/*
 * Keeps three per-item collections in memory and moves them to and from the database and a memory
 * stream: an item's text or non-text links, the anchors under a note tab, and participants. Each
 * list owns its entries through unique_ptr and keeps a modified flag. Load replaces the contents
 * with the stored rows and clears the flag; Store, when the flag is set, deletes the stored rows
 * and writes every entry again. Setters report real changes to the list for links and anchors, and
 * to the owning item for links and participants. The stream methods write and read one fixed field
 * order.
 */
#include "model/links.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/twritetransaction.h"
#include "model/itemtypes.h"
#include "model/orpaitem.h"

#include <QStringList>

namespace {

// Runs f; whatever happens, undo runs afterwards.
template <typename F> struct TFinally {
    F f;
    ~TFinally() { f(); }
};
// The deduction guide lets "TFinally name{lambda}" take the lambda's own type, which cannot be
// written out.
template <typename F> TFinally(F) -> TFinally<F>;

} // namespace

// ---------------------------------------------------------------------------
// Links

TLink::TLink(TLinkList* list) : FList(list), FidLink(RandomBelow(MaxRandomID)) {}

// Setting the same text does nothing, so the list is not marked changed and the item's LastChanged
// is not stamped.
void TLink::setLink(const QString& value) {
    if (value == FLink) return;
    FLink = value;
    if (FList) FList->Changed();
}

TLinkList::TLinkList(TORPAItem* item, bool NonText) : FItem(item), FNonText(NonText) {}

TLinkList::~TLinkList() = default;

TDB* TLinkList::DB() const {
    return FItem ? FItem->DB() : nullptr;
}

void TLinkList::Changed() {
    // Every edit through the list stamps the owning item's LastChanged with the current time.
    // Assign with FullCopy puts the source's time back afterwards.
    FModified = true;
    if (FItem) FItem->setLastChanged(Now());
}

TLink* TLinkList::AddNew() {
    // The new link already has a random id and counts as a change, even before its text is set.
    FItems.push_back(std::make_unique<TLink>(this));
    Changed();
    return FItems.back().get();
}

void TLinkList::Delete(int index) {
    // index must be in range, and the link is destroyed along with its slot.
    FItems.erase(FItems.begin() + index);
    Changed();
}

int TLinkList::Remove(TLink* link) {
    // Matches by pointer, searching from the end, and returns the removed index or -1. After a
    // match, the passed pointer no longer points to a live link.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Get(i) == link) {
            Delete(i);
            return i;
        }
    }
    return -1;
}

void TLinkList::Clear() {
    // Clearing an empty list is not a change and leaves LastChanged untouched.
    if (FItems.empty()) return;
    FItems.clear();
    Changed();
}

int TLinkList::IndexOfLink(int64_t idLink) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idLink() == idLink) return i;
    return -1;
}

int TLinkList::IndexOfLink(const QString& text) const {
    // This is a substring match, so the text may be just part of a link, such as an id; with
    // several matches, the last one in the list wins.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Link().contains(text)) return i;
    return -1;
}

void TLinkList::Assign(TLinkList* list, bool FullCopy) {
    // Entries are rebuilt through AddNew, so without FullCopy they get fresh random ids and count
    // as changed now.
    Clear();
    if (!list) return;
    for (int i = 0; i < list->Count(); ++i) {
        TLink* link = AddNew();
        link->setLink(list->Get(i)->Link());
        if (FullCopy) link->setidLink(list->Get(i)->idLink());
    }
    // FullCopy also copies the ids and restores the source's modified flag and its item's
    // LastChanged and Modified. This undoes the stamps that AddNew and setLink just put on this
    // item.
    if (FullCopy) {
        FModified = list->FModified;
        if (FItem && list->FItem) {
            FItem->setLastChanged(list->FItem->LastChanged());
            FItem->setModified(list->FItem->Modified());
        }
    }
}

void TLinkList::Load() {
    // Fields are filled directly, not through setLink, so loading is not a change. Without a
    // database or item, the list ends empty and unmodified; links come back in the form Store
    // wrote them.
    FItems.clear();
    TDB* db = DB();
    if (db && FItem) {
        TQuery sql = db->PrepareReadSQL(
            QStringLiteral("select idLink,Link from Links where idItem=:P0 and NonText=:P1"));
        sql->Params(0).setAsInt64(FItem->idItem());
        sql->Params(1).setAsInteger(FNonText ? 1 : 0);
        sql->ExecQuery();
        while (!sql->Eof()) {
            auto link = std::make_unique<TLink>(this);
            link->FidLink = sql->Fields(0).asInt64();
            link->FLink = sql->Fields(1).asUTF8String();
            FItems.push_back(std::move(link));
            sql->Next();
        }
        sql->Close();
    }
    FModified = false;
}

void TLinkList::Store(bool New) {
    // An unchanged list writes nothing. A New item has no rows yet, so the delete is skipped;
    // otherwise all rows of this item with this NonText value are replaced.
    if (!FModified) return;
    TDB* db = DB();
    if (!db || !FItem) return;
    if (!New)
        db->ExecWriteSQL(
            1, QStringLiteral("delete from Links where idItem=:P0 and NonText=%1").arg(FNonText ? 1 : 0),
            FItem->idItem());
    if (!FItems.empty()) {
        TQuery sql = db->PrepareWriteSQL(
            1, QStringLiteral("insert into Links (idLink,idItem,NonText,Link) values(:P0,:P1,:P2,:P3)"));
        for (const auto& link : FItems) {
            QString text = link->Link();
            // Links into this database are kept relative, so that they survive
            // the database moving to another folder or server.
            if (IsItemLink(text) && IsLinkToThisDB(text, db))
                text = text.mid(7 + LinkDatabasePart(text).size());
            sql->Params(0).setAsInt64(link->idLink());
            sql->Params(1).setAsInt64(FItem->idItem());
            sql->Params(2).setAsInteger(FNonText ? 1 : 0);
            sql->Params(3).setAsUTF8String(text);
            sql->ExecQuery();
        }
    }
    FModified = false;
}

void TLinkList::StoreToStream(TMemoryStream& stream) const {
    // Layout: the count as int32, then for each link its int64 id and its text; LoadFromStream
    // reads the same order.
    stream.WriteInt32(Count());
    for (const auto& link : FItems) {
        stream.WriteInt64(link->idLink());
        WriteStreamString(stream, link->Link());
    }
}

void TLinkList::LoadFromStream(TMemoryStream& stream) {
    const int32_t count = stream.ReadInt32();
    // A negative count means a damaged stream, and reading stops before any link is added.
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    // Links read here are appended to what the list already holds, and each AddNew marks the list
    // changed.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t id = stream.ReadInt64();
        const QString text = ReadStreamString(stream);
        TLink* link = AddNew();
        link->setLink(text);
        // The id is set after the text and replaces the random one from AddNew, so a link keeps
        // its id across the stream.
        link->setidLink(id);
    }
}

// ---------------------------------------------------------------------------
// Anchors

namespace {
TAnchorList::TTabInfoResolver& tabInfoResolver() {
    // Empty until SetTabInfoResolver installs a function, and shared by every anchor list in the
    // process.
    static TAnchorList::TTabInfoResolver resolver;
    return resolver;
}
} // namespace

void TAnchorList::SetTabInfoResolver(TTabInfoResolver resolver) {
    tabInfoResolver() = std::move(resolver);
}

// A new anchor takes a 32-bit id from NewItemID, which fits int32 because anchor ids stay below
// 2^29, and takes its list's parent tab; list must not be null.
TAnchor::TAnchor(TAnchorList* list)
    : FList(list), FidAnchor(static_cast<int32_t>(NewItemID(TItemType::itAnchor))),
      FidParent(list->idParent()) {}

void TAnchor::setidAnchor(int32_t value) {
    // A new id may not exist in the database, so the cached stored state is dropped and IsStored
    // queries again. The list is not marked modified.
    if (value == FidAnchor) return;
    FidAnchor = value;
    FIsStored = false;
}

void TAnchor::setName(const QString& value) {
    if (value == FName) return;
    FName = value;
    // Name and ItemNo changes mark the whole list modified, so Store rewrites all of its anchors.
    FList->setModified(true);
}

void TAnchor::setItemNo(int32_t value) {
    if (value == FItemNo) return;
    FItemNo = value;
    FList->setModified(true);
}

int32_t TAnchor::idTree() const {
    return FList->TabInfo(FidParent).idTree;
}

QString TAnchor::Path() const {
    return FList->TabInfo(FidParent).Path;
}

QString TAnchor::Link() const {
    return MakeItemLink(FList->DB(), TItemType::itAnchor, FidAnchor, FidParent);
}

bool TAnchor::IsStored() {
    // Only a positive answer is cached, so a missing anchor is looked up again on every call.
    // Without a database, the cached flag is returned.
    if (!FIsStored && FList->DB()) {
        TQuery sql = FList->DB()->PrepareReadSQL(
            QStringLiteral("select idAnchor from AnchorFullView where idAnchor=:P0"));
        sql->Params(0).setAsInt64(FidAnchor);
        sql->ExecQuery();
        FIsStored = !sql->Eof();
        sql->Close();
    }
    return FIsStored;
}

void TAnchor::Assign(const TAnchor* anchor, bool FullCopy) {
    setName(anchor->FName);
    setItemNo(anchor->FItemNo);
    // FullCopy also takes the id through setidAnchor, so the stored state is checked again for
    // that id.
    if (FullCopy) setidAnchor(anchor->FidAnchor);
}

TAnchorList::TAnchorList(TDB* db, int64_t idParent) : FDB(db), FidParent(idParent) {}

TAnchorList::~TAnchorList() = default;

TAnchorList::TTabInfo TAnchorList::TabInfo(int64_t idNoteTab) const {
    // Without a resolver, an empty TTabInfo is returned, so idTree and Path give default values.
    if (tabInfoResolver()) return tabInfoResolver()(FDB, idNoteTab);
    return {};
}

TAnchor* TAnchorList::AddNew() {
    FItems.push_back(std::make_unique<TAnchor>(this));
    FModified = true;
    return FItems.back().get();
}

int TAnchorList::IndexOfAnchor(int32_t idAnchor) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idAnchor() == idAnchor) return i;
    return -1;
}

int TAnchorList::IndexOfAnchor(const QString& name) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Name() == name) return i;
    return -1;
}

void TAnchorList::Delete(int index) {
    // The row is deleted from the database at once, not at the next Store, and the list is not
    // marked modified; index must be in range.
    TAnchor* anchor = Get(index);
    if (FDB)
        FDB->ExecWriteSQL(1, QStringLiteral("delete from AnchorEditView where idAnchor=:P0"),
                          anchor->idAnchor());
    FItems.erase(FItems.begin() + index);
}

void TAnchorList::DeleteAnchor(int32_t idAnchor) {
    const int i = IndexOfAnchor(idAnchor);
    // An id that is not in the list is ignored.
    if (i >= 0) Delete(i);
}

void TAnchorList::Clear() {
    // Unlike Delete, Clear removes no rows; the stored anchors go only when Store runs.
    if (!FItems.empty()) FModified = true;
    FItems.clear();
}

void TAnchorList::Assign(const TAnchorList* list, bool FullCopy) {
    // Each copy gets a fresh anchor id unless FullCopy is set; list must not be null.
    Clear();
    for (int i = 0; i < list->Count(); ++i)
        AddNew()->Assign(list->Get(i), FullCopy);
    if (FullCopy) FModified = list->FModified;
}

void TAnchorList::loadFrom(const QString& sqlText, bool byParent) {
    FItems.clear();
    // FDB must be set here, since Load and LoadAll query without checking it.
    TQuery sql = FDB->PrepareReadSQL(sqlText);
    if (byParent) sql->Params(0).setAsInt64(FidParent);
    sql->ExecQuery();
    while (!sql->Eof()) {
        auto anchor = std::make_unique<TAnchor>(this);
        // Columns are read by position (id, parent, name, item number), matching both queries
        // below. The row's parent replaces the list's parent, which matters for LoadAll, where
        // anchors come from many tabs.
        anchor->FidAnchor = sql->Fields(0).asInteger();
        anchor->FidParent = sql->Fields(1).asInt64();
        anchor->FName = sql->Fields(2).asUTF8String();
        anchor->FItemNo = sql->Fields(3).asInteger();
        // Rows just read are known to be stored, which saves IsStored a query.
        anchor->FIsStored = true;
        FItems.push_back(std::move(anchor));
        sql->Next();
    }
    sql->Close();
    FModified = false;
}

void TAnchorList::Load() {
    loadFrom(QStringLiteral("select idAnchor,idParent,Name,ItemNo from AnchorFullView where idParent=:P0"),
             true);
}

void TAnchorList::LoadAll() {
    // Loads the anchors with Status 0 from every tab, not only from this list's parent.
    loadFrom(QStringLiteral("select idAnchor,idParent,Name,ItemNo from AnchorFullView where Status=0"),
             false);
}

void TAnchorList::Store(bool New) {
    if (!FModified || !FDB) return;
    // Deletes by the list's parent, then writes each anchor with its own FidParent.
    if (!New)
        FDB->ExecWriteSQL(1, QStringLiteral("delete from AnchorEditView where idParent=:P0"), FidParent);
    if (!FItems.empty()) {
        TQuery sql = FDB->PrepareWriteSQL(
            1, QStringLiteral(
                   "insert into AnchorEditView (idAnchor,idParent,Name,ItemNo) values(:P0,:P1,:P2,:P3)"));
        for (const auto& anchor : FItems) {
            sql->Params(0).setAsInteger(anchor->FidAnchor);
            sql->Params(1).setAsInt64(anchor->FidParent);
            sql->Params(2).setAsUTF8String(anchor->FName);
            sql->Params(3).setAsInteger(anchor->FItemNo);
            sql->ExecQuery();
        }
        // Anchors are marked stored only after every insert has run.
        for (const auto& anchor : FItems)
            anchor->FIsStored = true;
    }
    FModified = false;
}

// The parent tab is not written; the list that reads the stream supplies its own.
void TAnchorList::StoreToStream(TMemoryStream& stream) const {
    stream.WriteInt32(Count());
    for (const auto& anchor : FItems) {
        stream.WriteInt32(anchor->FidAnchor);
        WriteStreamString(stream, anchor->FName);
        stream.WriteInt32(anchor->FItemNo);
    }
}

void TAnchorList::LoadFromStream(TMemoryStream& stream) {
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    // Anchors are first read into a scratch list with the same database and parent, so IsStored
    // can test the ids exactly as they were written.
    TAnchorList read(FDB, FidParent);
    for (int32_t i = 0; i < count; ++i) {
        TAnchor* anchor = read.AddNew();
        anchor->FidAnchor = stream.ReadInt32();
        anchor->FName = ReadStreamString(stream);
        anchor->FItemNo = stream.ReadInt32();
    }
    // Anchors already in the database keep theirs and the copies get new ids.
    for (int i = 0; i < read.Count(); ++i) {
        TAnchor* source = read.Get(i);
        // FullCopy is true only for anchors that are not stored, so only they keep the id that was
        // read. Entries are appended to what this list already holds.
        AddNew()->Assign(source, !source->IsStored());
    }
}

// ---------------------------------------------------------------------------
// Participants

TParticipant::TParticipant(TORPAItem* parentItem)
    : FidParticipant(RandomBelow(MaxRandomID)), FParentItem(parentItem) {}

// A real change marks the participant modified and stamps the owning item through SetChangedNow;
// an equal value changes nothing.
template <typename T> void TParticipant::change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    FModified = true;
    if (FParentItem) FParentItem->SetChangedNow();
}

void TParticipant::setName(const QString& value) {
    change(FName, value);
}
void TParticipant::setEmail(const QString& value) {
    change(FEmail, value);
}
void TParticipant::setidContact(int64_t value) {
    change(FidContact, value);
}
void TParticipant::setStatus(TParticipantStatus value) {
    change(FStatus, value);
}
void TParticipant::setOptional(bool value) {
    change(FOptional, value);
}
void TParticipant::setInviteAsked(bool value) {
    change(FInviteAsked, value);
}
void TParticipant::setInviteSent(bool value) {
    change(FInviteSent, value);
}

void TParticipant::Assign(const TParticipant* participant, bool FullCopy) {
    // Goes through the setters, so only fields that differ mark this participant modified.
    setName(participant->FName);
    setEmail(participant->FEmail);
    setidContact(participant->FidContact);
    setStatus(participant->FStatus);
    setOptional(participant->FOptional);
    setInviteAsked(participant->FInviteAsked);
    setInviteSent(participant->FInviteSent);
    // FullCopy then takes the id and replaces the modified flag with the source's.
    if (FullCopy) {
        FidParticipant = participant->FidParticipant;
        FModified = participant->FModified;
    }
}

void TParticipant::Store() {
    // A participant that is unchanged, or has no item or database, writes nothing.
    if (!FModified || !FParentItem || !FParentItem->DB()) return;
    TDB* db = FParentItem->DB();
    TWriteTransaction transaction(*db);
    // Binds the ten values by position. The insert below lists its columns in the same :P0..:P9
    // order, so one lambda serves both statements.
    auto setParams = [this](TSQL* sql) {
        sql->Params(0).setAsInt64(FParentItem->idItem());
        // The item's kind is stored next to its id, read from the id's kind bits.
        sql->Params(1).setAsInteger(static_cast<int32_t>(ItemTypeOfID(FParentItem->idItem())));
        sql->Params(2).setAsUTF8String(FName);
        sql->Params(3).setAsUTF8String(FEmail);
        sql->Params(4).setAsInt64(FidContact);
        sql->Params(5).setAsInteger(static_cast<int32_t>(FStatus));
        sql->Params(6).setAsInteger(FOptional ? 1 : 0);
        sql->Params(7).setAsInteger(FInviteAsked ? 1 : 0);
        sql->Params(8).setAsInteger(FInviteSent ? 1 : 0);
        sql->Params(9).setAsInt64(FidParticipant);
        sql->ExecQuery();
    };
    TQuery sql = db->PrepareWriteSQL(
        1,
        QStringLiteral(
            "update ParticipantView set idItem=:P0,itemType=:P1,Name=:P2,EMail=:P3,idContact=:P4,status=:P5,"
            "optional=:P6,asked=:P7,sent=:P8 where idParticipant=:P9"));
    setParams(sql.get());
    // An update that touches no row means there is no row for this participant, so the same values
    // are inserted instead.
    if (sql->RowsAffected() == 0)
        setParams(
            db->PrepareWriteSQL(
                  1, QStringLiteral(
                         "insert into ParticipantView (idItem,itemType,Name,EMail,idContact,status,optional,"
                         "asked,sent,idParticipant) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)"))
                .get());
    transaction.Commit();
    FModified = false;
}

// The database is taken from the parent item once, here. A null parent leaves the list without a
// database, so Load and Store do nothing.
TParticipantList::TParticipantList(TORPAItem* parentItem)
    : FParentItem(parentItem), FDB(parentItem ? parentItem->DB() : nullptr) {}

TParticipantList::~TParticipantList() = default;

TParticipant* TParticipantList::AddNew() {
    FItems.push_back(std::make_unique<TParticipant>(FParentItem));
    FModified = true;
    return FItems.back().get();
}

void TParticipantList::Delete(int index) {
    // index must be in range.
    FItems.erase(FItems.begin() + index);
    FModified = true;
}

int TParticipantList::Remove(TParticipant* participant) {
    for (int i = Count() - 1; i >= 0; --i) {
        if (Get(i) == participant) {
            Delete(i);
            return i;
        }
    }
    return -1;
}

void TParticipantList::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    FModified = true;
}

int TParticipantList::IndexOfParticipant(int64_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idParticipant() == id) return i;
    return -1;
}

TParticipant* TParticipantList::FindParticipant(int64_t id) const {
    const int i = IndexOfParticipant(id);
    return i < 0 ? nullptr : Get(i);
}

TParticipant* TParticipantList::FindByAddress(const QString& email) const {
    // Returns the last participant whose address matches ignoring case, or null.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Email().compare(email, Qt::CaseInsensitive) == 0) return Get(i);
    return nullptr;
}

void TParticipantList::Assign(const TParticipantList* list, bool FullCopy) {
    // list must not be null; the copies get fresh ids unless FullCopy is set.
    Clear();
    for (int i = 0; i < list->Count(); ++i)
        AddNew()->Assign(list->Get(i), FullCopy);
    if (FullCopy) FModified = list->FModified;
}

void TParticipantList::Load() {
    FItems.clear();
    // Without a database or item, the list ends empty.
    if (FDB && FParentItem) {
        TQuery sql = FDB->PrepareReadSQL(
            QStringLiteral("select idParticipant,Name,EMail,idContact,status,optional,asked,sent from "
                           "ParticipantView where idItem=:P0"));
        sql->Params(0).setAsInt64(FParentItem->idItem());
        sql->ExecQuery();
        while (!sql->Eof()) {
            auto p = std::make_unique<TParticipant>(FParentItem);
            p->FidParticipant = sql->Fields(0).asInt64();
            p->FName = sql->Fields(1).asUTF8String();
            p->FEmail = sql->Fields(2).asUTF8String();
            p->FidContact = sql->Fields(3).asInt64();
            p->FStatus = static_cast<TParticipantStatus>(sql->Fields(4).asInteger());
            // The flags are true only for the stored value 1.
            p->FOptional = sql->Fields(5).asInteger() == 1;
            p->FInviteAsked = sql->Fields(6).asInteger() == 1;
            p->FInviteSent = sql->Fields(7).asInteger() == 1;
            p->FModified = false;
            FItems.push_back(std::move(p));
            sql->Next();
        }
        sql->Close();
        // Organizer rows are not attendees. They go to the parent item when it is a
        // TOrganizerHolder, and are dropped from the list either way. The loop runs backwards so
        // erasing does not skip an entry.
        auto* holder = dynamic_cast<TOrganizerHolder*>(FParentItem);
        for (int i = Count() - 1; i >= 0; --i) {
            TParticipant* p = Get(i);
            if (p->FStatus != TParticipantStatus::tpsOrganizer &&
                p->FStatus != TParticipantStatus::tpsOrganizerCancelled)
                continue;
            if (holder)
                holder->LoadOrganizer(p->FName, p->FEmail,
                                      p->FStatus == TParticipantStatus::tpsOrganizerCancelled);
            FItems.erase(FItems.begin() + i);
        }
    }
    FModified = false;
}

void TParticipantList::Store() {
    // An empty, unchanged list has nothing to write.
    if (FItems.empty() && !FModified) return;
    if (!FDB || !FParentItem) return;
    TWriteTransaction transaction(*FDB);
    TParticipant* organizer = nullptr;
    // The organizer is pushed to the end of FItems only so it can be stored. This removes it again
    // when Store returns or throws, as long as it is still the last entry.
    TFinally takeOffOrganizer{[&] {
        if (organizer && !FItems.empty() && FItems.back().get() == organizer) FItems.pop_back();
    }};
    if (FModified) {
        // A changed list replaces all rows of the item, the organizer's included.
        FDB->ExecWriteSQL(1, QStringLiteral("delete from ParticipantView where idItem=:P0"),
                          FParentItem->idItem());
        // The organizer row goes with the others; an unchanged list keeps the
        // one already stored instead of getting another copy.
        auto* holder = dynamic_cast<TOrganizerHolder*>(FParentItem);
        if (holder && !holder->OrganizerEMail().isEmpty()) {
            auto p = std::make_unique<TParticipant>(FParentItem);
            p->FStatus = holder->OrganizerCancelled() ? TParticipantStatus::tpsOrganizerCancelled
                                                      : TParticipantStatus::tpsOrganizer;
            p->FName = holder->OrganizerName();
            p->FEmail = holder->OrganizerEMail();
            organizer = p.get();
            FItems.push_back(std::move(p));
            // The organizer row is written here and skipped in the loop below.
            organizer->Store();
        }
    }
    for (const auto& p : FItems) {
        if (p.get() == organizer) continue;
        // After the delete, a changed list forces every participant to write its row again. An
        // unchanged list writes only the participants that were edited on their own.
        if (FModified) p->FModified = true;
        p->Store();
    }
    transaction.Commit();
    FModified = false;
}

QString TParticipantList::AsText() const {
    QStringList parts;
    for (const auto& p : FItems) {
        if (!p->Name().trimmed().isEmpty()) {
            QString name = p->Name();
            name.remove(u',');
            parts << name + QStringLiteral(" <") + p->Email() + u'>';
        } else {
            parts << p->Email();
        }
    }
    return parts.join(u',');
}

QString TParticipantList::AsTextList(bool NamesOnly) const {
    QStringList lines;
    for (const auto& p : FItems) {
        // NamesOnly lists every name, with blank ones as empty lines. Names keep their commas
        // here, and lines are joined with CR LF.
        if (NamesOnly)
            lines << p->Name();
        else if (!p->Name().trimmed().isEmpty())
            lines << p->Name() + QStringLiteral(" <") + p->Email() + u'>';
        else
            lines << p->Email();
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TParticipantList::StoreToStream(TMemoryStream& stream) const {
    // Order: count, id, contact id, status as one byte, optional, asked, sent, name, email;
    // LoadFromStream reads the same order.
    stream.WriteInt32(Count());
    for (const auto& p : FItems) {
        stream.WriteInt64(p->FidParticipant);
        stream.WriteInt64(p->FidContact);
        stream.WriteUInt8(static_cast<uint8_t>(p->FStatus));
        stream.WriteBool(p->FOptional);
        stream.WriteBool(p->FInviteAsked);
        stream.WriteBool(p->FInviteSent);
        WriteStreamString(stream, p->FName);
        WriteStreamString(stream, p->FEmail);
    }
}

void TParticipantList::LoadFromStream(TMemoryStream& stream) {
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    // Unlike the link and anchor lists, reading replaces the participants the list already holds.
    Clear();
    for (int32_t i = 0; i < count; ++i) {
        TParticipant* p = AddNew();
        p->FidParticipant = stream.ReadInt64();
        p->FidContact = stream.ReadInt64();
        const uint8_t status = stream.ReadUInt8();
        // A status byte above 5 falls back to 0.
        p->FStatus = static_cast<TParticipantStatus>(status <= 5 ? status : 0);
        p->FOptional = stream.ReadBool();
        p->FInviteAsked = stream.ReadBool();
        p->FInviteSent = stream.ReadBool();
        p->FName = ReadStreamString(stream);
        p->FEmail = ReadStreamString(stream);
        // Participants read here count as modified and stamp the parent item, so the next Store
        // writes them.
        p->FModified = true;
        if (FParentItem) FParentItem->SetChangedNow();
    }
}
