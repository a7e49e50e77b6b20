/*
 * Implements the base record object: identity, a parent chain resolved through the owning list's
 * id index, read and write access masks, tags, lazily loaded attachment names and link lists,
 * stream serialization and the reference query. Most setters follow one order: DoBeforeChange
 * announces the change to the list's hook, the field is assigned, then MarkChanged stamps
 * LastChanged and sets Modified. The parent pointer is cached and trusted only while the list's
 * removal generation is unchanged, so a freed parent is never returned. Item links inside tagged
 * text are kept as link ids and turned back into links for showing.
 */
#include "model/orpaitem.h"

#include "database/loginrights.h"
#include "database/tdb.h"
#include "database/tquery.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/text.h"

#include "model/rowexists_p.h"
#include <algorithm>

namespace {

// Guards recursion over parent chains that loaded data may have made cyclic.
constexpr int MaxParentSteps = 1000;

} // namespace

// A new item gets a fresh id for the list's kind, full read and write access, the current user as
// editor and now as both times. It stays Modified because it is not stored yet. The constructor
// does not add the item to the list.
TORPAItem::TORPAItem(TORPAItemList* list) : FList(list) {
    const TItemType type = list->ItemType();
    FModified = true;
    FidItem = NewItemID(type);
    FReadAccess = AllAccess;
    FWriteAccess = AllAccess;
    FidEditor = CurrentUserID();
    FCreated = FLastChanged = Now();
    switch (type) {
    case TItemType::itContGroup:
    case TItemType::itNote:
    case TItemType::itToDo:
    case TItemType::itNoteTab:
    case TItemType::itMailFolder:
    case TItemType::itPassGroup:
    case TItemType::itNoteTree:
    case TItemType::itToDoList:
    case TItemType::itCalendar:
        // Ordered kinds start after the existing items: with two items already in the list, the
        // new one gets index 2.
        FIndex = list->Count();
        break;
    default:
        break;
    }
}

TORPAItem::~TORPAItem() = default;

TDB* TORPAItem::DB() const {
    return FList->DB();
}

TItemType TORPAItem::ItemType() const {
    return FList->ItemType();
}

int32_t TORPAItem::CurrentUserID() const {
    TDB* db = DB();
    // Without a database or a connection the user id is 0.
    if (!db || !db->Connected()) return 0;
    return db->UserID();
}

void TORPAItem::setidItem(int64_t value) {
    if (value == FidItem) return;
    // The id index is keyed by id, so the entry is removed under the old id and added under the
    // new one. This happens only when the index exists and the item is held by the list.
    const bool indexed = FList->FIDs && FListed;
    if (indexed) FList->indexRemove(this);
    FidItem = value;
    // The new id has not been checked against the database yet.
    FIsStored = false;
    if (indexed) FList->indexAdd(this);
}

void TORPAItem::setidParent(int64_t value) {
    if (NetworkReadOnly() || value == idParent()) return;
    TORPAItem* newParent = nullptr;
    // 0 and -1 stand for no parent and are never looked up.
    if (value != 0 && value != -1) {
        newParent = FList->FindItem(value);
        // No cycles: the new parent must not descend from this item.
        if (newParent && newParent != this && newParent->HasParent(FidItem)) return;
    }
    DoBeforeChange();
    FidParent = value;
    // Dropping the cached pointer makes Parent resolve the new id.
    FParent = nullptr;
    // Moving under a non-public parent gives the item that parent's read mask and a write mask
    // derived from it.
    if (newParent && newParent != this && newParent->Status() != TItemStatus::isPublic) {
        setAccess(newParent->ReadAccess());
        setStatusReadOnly(false);
    }
    MarkChanged();
}

TItemStatus TORPAItem::Status() const {
    if (FReadAccess == 0) return TItemStatus::isPrivate;
    if (FReadAccess == AllAccess) return TItemStatus::isPublic;
    return TItemStatus::isCustom;
}

void TORPAItem::setStatus(TItemStatus value) {
    if (NetworkReadOnly() || value == Status()) return;
    // Only public and private can be set here; custom masks come from setAccess.
    if (value != TItemStatus::isPublic && value != TItemStatus::isPrivate) return;
    DoBeforeChange();
    FReadAccess = value == TItemStatus::isPrivate ? 0 : AllAccess;
    MarkChanged();
}

void TORPAItem::setStatusReadOnly(bool value) {
    if (value == StatusReadOnly()) return;
    DoBeforeChange();
    // Read-only means a write mask of 0. When lifted, the write mask copies the read mask, or
    // takes the user's write mask when the item is private (read mask 0).
    if (value)
        FWriteAccess = 0;
    else
        FWriteAccess = FReadAccess != 0 ? FReadAccess : static_cast<uint64_t>(LoginRights().WriteAccessMask);
    MarkChanged();
}

void TORPAItem::setAccess(uint64_t mask) {
    if (NetworkReadOnly()) return;
    // Nothing changes when the read mask is the same and the write mask is either kept at 0 by
    // read-only or already equal.
    if (mask == FReadAccess && (StatusReadOnly() || mask == FWriteAccess)) return;
    DoBeforeChange();
    // A read-only item keeps its write mask at 0.
    if (!StatusReadOnly()) FWriteAccess = mask;
    FReadAccess = mask;
    MarkChanged();
}

bool TORPAItem::NetworkReadOnly() const {
    // History copies can never be written. A user with a write mask may write when the item's
    // write mask shares a bit with it (user 0b0100, item 0b0110), or when the user is the item's
    // editor. Everyone else needs full access.
    if (FHistory) return true;
    const TLoginRights& rights = LoginRights();
    const uint64_t userMask = static_cast<uint64_t>(rights.WriteAccessMask);
    if (userMask != 0) {
        if ((FWriteAccess & userMask) != 0) return false;
        if (FidEditor == CurrentUserID()) return false;
    }
    return !rights.FullAccess;
}

void TORPAItem::setLastChanged(TDateTime value) {
    // MarkChanged is not used because it would overwrite the given time with now.
    DoBeforeChange();
    FLastChanged = value;
    FModified = true;
}

void TORPAItem::setIndex(int32_t value) {
    if (value == FIndex) return;
    FIndex = value;
    // Reordering counts as user data: Modified and LastChanged stay as they were, and no change is
    // announced.
    FUserDataModified = true;
}

void TORPAItem::SetChangedNow() {
    FLastChanged = Now();
    FModified = true;
}

QString TORPAItem::SubjectHTML() {
    // The first call turns link ids into links, which may load the link list from the database,
    // and caches the result.
    if (!FSubjectHTMLLinksLoaded) {
        FSubjectHTML = IDsToLinks(FSubjectHTML);
        FSubjectHTMLLinksLoaded = true;
    }
    return FSubjectHTML;
}

TORPAItem* TORPAItem::Parent() {
    const int64_t id = idParent();
    // Ids from -999 to 0, and the item's own id, mean no parent.
    if ((id >= -999 && id <= 0) || id == FidItem) return nullptr;
    // The cached pointer is used only if no item has left the list since it was cached and it
    // still carries the wanted id after a possible setidItem.
    if (FParent && FParentGeneration == FList->FRemoveGeneration && FParent->idItem() == id) return FParent;
    FParent = FList->FindItem(id);
    FParentGeneration = FList->FRemoveGeneration;
    return FParent;
}

// True when id is the parent id of this item or of any loaded ancestor, including the last id of a
// chain that leaves the list.
bool TORPAItem::HasParent(int64_t id) {
    TORPAItem* item = this;
    for (int steps = 0; item && steps < MaxParentSteps; ++steps) {
        if (id == item->idParent()) return true;
        item = item->Parent();
    }
    return false;
}

// Scans the whole list and walks each item's chain, so the cost is the count times the chain
// length.
bool TORPAItem::HasReadOnlyChild() {
    for (int i = 0; i < FList->Count(); ++i) {
        TORPAItem* item = FList->Get(i);
        if (item != this && item->ReadOnly() && item->HasParent(FidItem)) return true;
    }
    return false;
}

// Counts the loaded ancestors.
int TORPAItem::Level() {
    int level = 0;
    for (TORPAItem* p = Parent(); p; p = p->Parent()) {
        if (++level >= MaxParentSteps) {
            // A chain this long is taken as broken (or a cycle): cut it here.
            setidParent(0);
            return 0;
        }
    }
    return level;
}

QString TORPAItem::Path() {
    // Each ancestor's subject in turn; the path starts with "\" only when the
    // chain reaches an item without parent inside the list.
    QStringList subjects;
    TORPAItem* item = this;
    // For C under B under A (A has parent 0) this yields "\A\B\"; the item's own subject is not
    // included.
    for (int steps = 0; item->idParent() != 0; ++steps) {
        if (steps >= MaxParentSteps) return {}; // a broken chain has no path
        TORPAItem* parent = item->Parent();
        // A chain whose parent is not loaded, or whose parent id is negative, gives the collected
        // subjects without the leading backslash.
        if (!parent) return subjects.join(QString());
        subjects.prepend(parent->Subject() + u'\\');
        item = parent;
    }
    return u'\\' + subjects.join(QString());
}

QString TORPAItem::Link() {
    return MakeItemLink(DB(), ItemType(), FidItem, idParent());
}

QString TORPAItem::Tags() const {
    // Display form: "a,b" is shown as "a, b".
    QString result = FTags;
    result.replace(u',', QStringLiteral(", "));
    return result;
}

// Quotes are dropped; blanks, semicolons and ", " become separators; empty names are skipped.
// Tracing "\"a b\"; c, d" gives "a,b,c,d", so a name containing a blank is split into two tags.
QString NormalizeTags(const QString& value) {
    QString v = value;
    v.remove(u'"');
    v.replace(QStringLiteral(", "), QStringLiteral(","));
    v.replace(u' ', u',');
    v.replace(u';', u',');
    QStringList parts;
    for (const QString& part : v.split(u',')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) parts << t;
    }
    return parts.join(u',');
}

void TORPAItem::setTags(const QString& value) {
    const QString tags = value.isEmpty() ? QString() : NormalizeTags(value);
    QString current = FTags;
    // The stored form is compared without ", " so a display-form value is no change.
    current.replace(QStringLiteral(", "), QStringLiteral(","));
    if (tags == current) return;
    DoBeforeChange();
    FTags = tags;
    MarkChanged();
}

void TORPAItem::AddTag(const QString& tagName) {
    QStringList tags;
    for (const QString& t : FTags.split(u',', Qt::SkipEmptyParts))
        tags << t.trimmed();
    // The lookup is exact and case-sensitive; the added name still goes through normalization in
    // setTags.
    if (tags.contains(tagName)) return;
    tags << tagName;
    setTags(ToCommaText(tags));
}

bool TORPAItem::IsStored() {
    // Only a positive answer is cached: a missing row or a kind without edit view is asked again
    // next time.
    if (!FIsStored) {
        TDB* db = DB();
        if (!db) return false;
        // A positive id carries its own kind; otherwise the list's kind is used.
        const TItemType type = FidItem > 0 ? ItemTypeOfID(FidItem) : ItemType();
        const QString view = ItemEditView(type);
        if (view.isEmpty()) return false;
        const QString column = ItemIdColumn(type);
        FIsStored =
            rowExists(db, QStringLiteral("select %1 from %2 where %1=:P0").arg(column, view), FidItem);
    }
    return FIsStored;
}

QString TORPAItem::AttachmentNames() {
    if (!FAttNamesLoaded) UpdateAttachmentNames();
    return FAttachmentNames;
}

void TORPAItem::UpdateAttachmentNames() {
    TDB* db = DB();
    QStringList names;
    if (db) {
        // The attachments of a series occurrence belong to the series.
        const int64_t owner = (ItemType() == TItemType::itTask && idParent() != 0) ? idParent() : FidItem;
        TQuery sql =
            db->PrepareReadSQL(QStringLiteral("select FileName from AttachmentNameView where idParent=:P0"));
        sql->Params(0).setAsInt64(owner);
        sql->ExecQuery();
        while (!sql->Eof()) {
            QString name = sql->Fields(0).asUTF8String();
            // A "cid:" name keeps only the text after its first '|'; one without '|' is dropped.
            if (name.startsWith(QStringLiteral("cid:"))) {
                const qsizetype bar = name.indexOf(u'|');
                name = bar < 0 ? QString() : name.mid(bar + 1);
            }
            if (!name.isEmpty()) names << name;
            sql->Next();
        }
        sql->Close();
    }
    // Without a database the names become empty but still count as loaded.
    FAttachmentNames = names.join(QStringLiteral(", "));
    FAttNamesLoaded = true;
}

TAttachmentList* TORPAItem::Attachments() {
    if (!FAttachments) FAttachments = std::make_unique<TAttachmentList>(this);
    // The member is held as the attachment interface but is always created as TAttachmentList.
    return static_cast<TAttachmentList*>(FAttachments.get());
}

TLinkList* TORPAItem::Links() {
    if (!FLinks) FLinks = std::make_unique<TLinkList>(this, false);
    return FLinks.get();
}

TLinkList* TORPAItem::NonTextLinks() {
    if (!FNonTextLinks) FNonTextLinks = std::make_unique<TLinkList>(this, true);
    return FNonTextLinks.get();
}

// Returns the id of an existing link whose expanded form equals the expanded form of the given
// one, searching from the end. Otherwise it adds the link exactly as given.
int64_t TORPAItem::AddLink(const QString& link) {
    TLinkList* links = Links();
    const QString wanted = ExpandItemLink(link, DB());
    for (int i = links->Count() - 1; i >= 0; --i) {
        if (ExpandItemLink(links->Get(i)->Link(), DB()) == wanted) return links->Get(i)->idLink();
    }
    TLink* added = links->AddNew();
    added->setLink(link);
    return added->idLink();
}

QString TORPAItem::GetLink(int64_t idLink) {
    TLinkList* links = Links();
    // The stored links are loaded only when the list is empty, unmodified and a database exists.
    if (links->Count() == 0 && !links->Modified() && DB()) links->Load();
    const int i = links->IndexOfLink(idLink);
    if (i < 0) return {};
    return ExpandItemLink(links->Get(i)->Link(), DB());
}

void TORPAItem::StoreLinks(bool New) {
    if (FLinks) FLinks->Store(New);
    if (FNonTextLinks) FNonTextLinks->Store(New);
}

QString TORPAItem::LinksToIDs(const QString& tagged) {
    if (!tagged.toLower().contains(QStringLiteral("orpa://"))) return tagged;
    return ReplaceTaggedLinks(
        tagged, [this](const QString& url) { return IsItemLink(url) ? QString::number(AddLink(url)) : url; });
}

QString TORPAItem::IDsToLinks(const QString& tagged) {
    // Hrefs that are not numbers, or ids with no link record, stay as they are.
    if (!tagged.contains(QStringLiteral("<a href="), Qt::CaseInsensitive)) return tagged;
    return ReplaceTaggedLinks(tagged, [this](const QString& url) {
        bool ok = false;
        const int64_t id = url.toLongLong(&ok);
        if (!ok) return url;
        const QString link = GetLink(id);
        return link.isEmpty() ? url : link;
    });
}

void TORPAItem::DoBeforeChange() {
    if (FList->FOnBeforeChange) FList->FOnBeforeChange(this);
}

void TORPAItem::DoStore() {
    if (FList->FOnStore) FList->FOnStore(this);
    // The stored flag is set only when the item was modified.
    if (FModified) FIsStored = true;
}

void TORPAItem::DoCancel() {
    if (FList->FOnCancel) FList->FOnCancel(this);
}

void TORPAItem::DoDelete() {
    if (FList->FOnDelete) FList->FOnDelete(this);
}

// The field order must match LoadFromStream. A missing attachment or non-text link list is written
// as a single zero count, the same as an empty one.
void TORPAItem::StoreToStream(TMemoryStream& stream) {
    stream.WriteInt64(FidItem);
    stream.WriteInt64(idParent());
    stream.WriteUInt64(FReadAccess);
    stream.WriteUInt64(FWriteAccess);
    WriteStreamString(stream, FSubject);
    // Written with link ids already turned back into links.
    WriteStreamString(stream, SubjectHTML());
    stream.WriteInt32(FIndex);
    if (FAttachments)
        FAttachments->StoreToStream(stream);
    else
        stream.WriteInt32(0);
    WriteStreamString(stream, FTags);
    if (FNonTextLinks)
        FNonTextLinks->StoreToStream(stream);
    else
        stream.WriteInt32(0);
}

void TORPAItem::LoadFromStream(TMemoryStream& stream) {
    // Goes through setidItem so the list's id index follows.
    setidItem(stream.ReadInt64());
    FidParent = stream.ReadInt64();
    FParent = nullptr;
    FReadAccess = stream.ReadUInt64();
    FWriteAccess = stream.ReadUInt64();
    FSubject = ReadStreamString(stream);
    FSubjectHTML = ReadStreamString(stream);
    // The stream holds the subject with links expanded, so no conversion is needed on read.
    FSubjectHTMLLinksLoaded = true;
    FIndex = stream.ReadInt32();

    const qsizetype attachmentsAt = stream.Position();
    // The count is only peeked; the position is restored so the list's loader reads its own
    // leading count.
    if (stream.ReadInt32() != 0) {
        stream.setPosition(attachmentsAt);
        Attachments()->LoadFromStream(stream);
    }
    FTags = ReadStreamString(stream);
    const qsizetype linksAt = stream.Position();
    if (stream.ReadInt32() != 0) {
        stream.setPosition(linksAt);
        NonTextLinks()->LoadFromStream(stream);
    }
}

void TORPAItem::StoreLinkToStream(TMemoryStream& stream) {
    WriteStreamString(stream, Link());
    // An item without subject is named by its kind's localized name.
    WriteStreamString(stream, FSubject.isEmpty() ? GetTextPart(txItemTypeNames, static_cast<int>(ItemType()))
                                                 : FSubject);
}

void TORPAItem::GetReferencesItemsID(TItemReferences& IDs, bool BackTextOnly) {
    IDs.clear();
    TDB* db = DB();
    if (!db) return;
    const TItemType type = ItemType();
    // For item 12 the prefix is "/<kind word>/12".
    const QString prefix = QStringLiteral("/%1/%2").arg(ItemLinkWord(type)).arg(FidItem);
    {
        TQuery sql = db->PrepareReadSQL(
            BackTextOnly
                ? QStringLiteral("select idItem,NonText,Link from Links where Link like :P0 and NonText=0")
                : QStringLiteral("select idItem,NonText,Link from Links where Link like :P0"));
        sql->Params(0).setAsUTF8String(prefix + u'%');
        sql->ExecQuery();
        while (!sql->Eof()) {
            // "like" also matches ids that merely begin with this one.
            const QString link = sql->Fields(2).asUTF8String();
            const int64_t id = sql->Fields(0).asInt64();
            // This accepts "/x/12" and "/x/12/…" but rejects "/x/123". With BackTextOnly the
            // item's own links to itself are left out.
            if ((link == prefix || link.startsWith(prefix + u'/')) && !(BackTextOnly && id == FidItem))
                IDs.append({QString::number(id), sql->Fields(1).asInteger() * 2});
            sql->Next();
        }
        sql->Close();
    }
    // Back text references only: outgoing links and assignments are skipped.
    if (BackTextOnly) return;
    {
        // Outgoing text links are read from the database, but non-text ones only from the list in
        // memory.
        TQuery sql =
            db->PrepareReadSQL(QStringLiteral("select Link from Links where idItem=:P0 and NonText=0"));
        sql->Params(0).setAsInt64(FidItem);
        sql->ExecQuery();
        while (!sql->Eof()) {
            IDs.append({QString::number(LinkItemID(sql->Fields(0).asUTF8String())), 1});
            sql->Next();
        }
        sql->Close();
    }
    if (FNonTextLinks)
        for (int i = 0; i < FNonTextLinks->Count(); ++i)
            IDs.append({QString::number(LinkItemID(FNonTextLinks->Get(i)->Link())), 1});
    // Contacts also reference the to-dos they are assigned to; assignments of other task kinds are
    // left out.
    if (type == TItemType::itContact) {
        TQuery sql = db->PrepareReadSQL(QStringLiteral("select idTask from Assignees where idContact=:P0"));
        sql->Params(0).setAsInt64(FidItem);
        sql->ExecQuery();
        while (!sql->Eof()) {
            const int64_t id = sql->Fields(0).asInt64();
            if (ItemTypeOfID(id) == TItemType::itToDo) IDs.append({QString::number(id), 1});
            sql->Next();
        }
        sql->Close();
    }
}

void TORPAItem::Assign(TORPAItem* item, bool FullCopy) {
    // A full copy proceeds even when the item is network read-only.
    if (!item || (NetworkReadOnly() && !FullCopy)) return;
    // Each ChangeValue announces and marks its own change only if the value differs.
    ChangeValue(FWriteAccess, item->FWriteAccess);
    ChangeValue(FReadAccess, item->FReadAccess);

    // An empty or missing source list clears ours. A task that has a parent keeps its list as it
    // is.
    if (!item->FAttachments || item->FAttachments->Count() == 0) {
        if (FAttachments) FAttachments->Clear();
    } else if (!(ItemType() == TItemType::itTask && idParent() != 0)) {
        // An occurrence's attachments belong to its series.
        Attachments()->AssignFrom(item->FAttachments.get(), FullCopy);
    }

    setTags(item->Tags());

    // A missing source list drops ours only on a full copy.
    if (!item->FNonTextLinks) {
        if (FullCopy) FNonTextLinks.reset();
    } else {
        TLinkList* source = item->FNonTextLinks.get();
        // The source's links are loaded first if its list is empty and unmodified.
        if (source->Count() == 0 && !source->Modified() && item->DB()) source->Load();
        NonTextLinks()->Assign(source, FullCopy);
    }

    if (FullCopy) {
        // setidItem keeps the id index in step.
        setidItem(item->FidItem);
        FidParent = item->idParent();
        FParent = nullptr;
        FTag = item->FTag;
        FIndex = item->FIndex;
        FAttNamesLoaded = item->FAttNamesLoaded;
        FAttachmentNames = item->FAttachmentNames;
        FCreated = item->FCreated;
        FLastChanged = item->FLastChanged;
        FidEditor = item->FidEditor;
        // A full copy takes the source's Modified flag, overriding the marks set above.
        FModified = item->FModified;
        FUserDataModified = item->FUserDataModified;
        FHistory = item->FHistory;
    }
}
