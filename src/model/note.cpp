/*
 * Keeps notes and the list that loads, stores and copies them. A note carries two independently
 * saved parts: the note row (title, tree, icon, access, tags), tracked by FModified, and the
 * per-user row (expansion, selected tab, order, favorite, last view), tracked by
 * FUserDataModified. Each part is written by trying an update and falling back to an insert. Each
 * note owns a tab list that TNoteList fills with one prepared query per note and stores after the
 * note, inside one write transaction. Loading and history use one fixed 16-column order, and tree
 * access rights are cached by the list and pushed into notes when their tree changes.
 */
#include "model/note.h"

#include "database/tdb.h"
#include "database/tquery.h"
#include "database/tsql.h"
#include "database/tsqlfield.h"
#include "database/tsqlparam.h"
#include "database/twritetransaction.h"
#include "model/contactvalues.h"
#include "model/links.h"
#include "shell/language.h"
#include "shell/status.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

// Column sizes in bytes (the columns carry no character set).
constexpr int TitleBytes = 400;
constexpr int TagsBytes = 300;

// Control characters (codes below 32, such as tab and line breaks) become spaces, so the title
// stays on one line; length is not limited here.
QString titleFromText(const QString& value) {
    QString title = value;
    for (QChar& c : title)
        if (c.unicode() < 32) c = u' ';
    return title;
}

// The stored title: cut to the column on a character boundary, and never
// in the middle of an entity or a tag, which would read back as text.
QByteArray storedTitle(const QString& tagged) {
    QByteArray bytes = Utf8Cut(tagged, TitleBytes);
    // Equal byte counts mean Utf8Cut removed nothing, and the title is kept whole.
    if (bytes.size() == tagged.toUtf8().size()) return bytes;
    const qsizetype amp = bytes.lastIndexOf('&');
    // An '&' with no ';' after it marks a cut entity: "a &amp;" cut to "a &am" drops back to "a ".
    if (amp >= 0 && bytes.indexOf(';', amp) < 0) bytes.truncate(amp);
    const qsizetype lt = bytes.lastIndexOf('<');
    // Checked after the entity, so a tag cut inside one of its own entities is also removed: '<a
    // href="x&y' goes to '<a href="x' and then to nothing.
    if (lt >= 0 && bytes.indexOf('>', lt) < 0) bytes.truncate(lt);
    return bytes;
}

} // namespace

TNote::TNote(TORPAItemList* list) : TORPAItem(list) {
    // The tab list is given this note as its owner.
    FTabs = std::make_unique<TNoteTabList>(list->DB(), this);
}

TNote::~TNote() {
    // The tabs are released first, while every other member of the note still exists.
    FTabs.reset();
}

TNoteList* TNote::List() const {
    // Notes made by TNoteList::CreateItem receive that list here, so the cast matches.
    return static_cast<TNoteList*>(FList);
}

void TNote::setTitle(const QString& value) {
    if (ReadOnly()) return;
    const QString title = titleFromText(value);
    if (title == FSubject) return;
    // While FTabs is still null, no DoBeforeChange is raised.
    if (FTabs) DoBeforeChange();
    FSubject = title;
    FSubjectHTML = TextToTags(title);
    // Marks the tagged title as already holding its links, unlike a title read from the database.
    FSubjectHTMLLinksLoaded = true;
    MarkChanged();
}

void TNote::setTitleHTML(const QString& value) {
    if (ReadOnly() || value == SubjectHTML()) return;
    DoBeforeChange();
    FSubjectHTML = value;
    FSubjectHTMLLinksLoaded = true;
    // The plain title is always derived from the tags, so both forms stay in step.
    FSubject = TagsToText(value);
    MarkChanged();
}

void TNote::setidTree(int32_t value) {
    if (NetworkReadOnly() || value == FidTree) return;
    DoBeforeChange();
    FidTree = value;
    MarkChanged();
    // AllAccess stays only as the starting value; when treeAccess finds no tree, the note keeps
    // its rights and read-only status.
    uint64_t access = AllAccess;
    if (List()->treeAccess(value, access)) {
        setAccess(access);
        setStatusReadOnly(false);
    }
}

void TNote::setidParent(int64_t value) {
    TORPAItem::setidParent(value);
    // A child note follows its parent's tree; when there is no parent, or it isn't a note, the
    // tree is left alone.
    if (auto* parent = dynamic_cast<TNote*>(Parent())) setidTree(parent->idTree());
}

void TNote::setStatusReadOnly(bool value) {
    TORPAItem::setStatusReadOnly(value);
    // FTabs is null during construction and destruction, and then only the note itself is updated.
    if (!FTabs) return;
    for (int i = 0; i < FTabs->Count(); ++i)
        FTabs->Get(i)->setStatusReadOnly(value);
}

void TNote::setExpanded(bool value) {
    if (value == FExpanded) return;
    // Expansion, selected tab and last view are per-user data: they set FUserDataModified only,
    // with no DoBeforeChange and no MarkChanged.
    FExpanded = value;
    FUserDataModified = true;
}

void TNote::setIconIndex(int32_t value) {
    if (NetworkReadOnly()) return;
    ChangeValue(FIconIndex, value);
}

void TNote::setSelectedTab(int64_t value) {
    if (value == FSelectedTab) return;
    FSelectedTab = value;
    FUserDataModified = true;
}

void TNote::setFavorite(bool value) {
    if (value == FFavorite) return;
    // Unlike the other per-user values, a favorite change also marks the note changed.
    DoBeforeChange();
    FFavorite = value;
    FUserDataModified = true;
    MarkChanged();
}

void TNote::setLastViewed(TDateTime value) {
    if (value == FLastViewed) return;
    FLastViewed = value;
    FUserDataModified = true;
}

bool TNote::IsSticky() {
    TDB* db = DB();
    if (!db) return false;
    TQuery sql = db->PrepareReadSQL(QStringLiteral("select Sticky from NoteUserDataView where idNote=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    // A note counts as sticky when its row exists and Sticky is set and not negative; no row, or
    // null, means not sticky.
    return !sql->Eof() && !sql->Fields(0).isNull() && sql->Fields(0).asInteger() >= 0;
}

void TNote::LoadTabs(bool LoadFormatedText) {
    TNoteList* list = List();
    FTabs->Clear();
    // Tabs are read in TabIndex order and filtered by the same status as the note list, so a
    // deleted-notes list gets deleted tabs.
    TQuery sql = DB()->PrepareReadSQL(
        QStringLiteral("select %1 from NoteTabFullView where idNote=:P0 and %2 order by TabIndex")
            .arg(TNoteList::tabLoadFields(LoadFormatedText), list->tabCondition()));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    FTabs->loadRows(std::move(sql), LoadFormatedText);
}

QString TNote::AllTabsText() {
    QStringList texts;
    for (int i = 0; i < FTabs->Count(); ++i)
        texts << FTabs->Get(i)->FullText();
    // Tabs are separated by one blank line.
    return texts.join(QStringLiteral("\r\n\r\n"));
}

QString TNote::FullText() {
    QString text = FSubject;
    const QString path = Path();
    // A note at the top of its tree has no path worth showing.
    if (!path.isEmpty() && path != QStringLiteral("\\"))
        text += QStringLiteral("\r\n") + GetText(txPath) + QStringLiteral(": ") + path;
    for (int i = 0; i < FTabs->Count(); ++i)
        text += QStringLiteral("\r\n") + FTabs->Get(i)->FullText();
    return text;
}

void TNote::LoadFromSQL(TSQL* sql) {
    // idNote,idParent,idNoteTree,Created,LastChanged,Title,Expanded,IconIndex,SelectedTab,NoteIndex,
    // idEditor,ReadAccess,WriteAccess,Tags,Favorite,LastViewed
    setidItem(sql->Fields(0).asInt64());
    FidParent = sql->Fields(1).asInt64();
    // The parent pointer is dropped so that it is looked up again from FidParent.
    FParent = nullptr;
    FidTree = sql->Fields(2).asInteger();
    FCreated = sql->Fields(3).asDateTime();
    FLastChanged = sql->Fields(4).asDateTime();
    FSubjectHTML = sql->Fields(5).asUTF8String();
    // The stored title holds link ids (see Store), so its links count as not loaded.
    FSubjectHTMLLinksLoaded = false;
    FSubject = TagsToText(FSubjectHTML);
    FExpanded = sql->Fields(6).asInteger() == 1;
    FIconIndex = sql->Fields(7).asInteger();
    FSelectedTab = sql->Fields(8).asInt64();
    FIndex = sql->Fields(9).asInteger();
    FidEditor = sql->Fields(10).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(11).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(12).asInt64());
    FTags = sql->Fields(13).asUTF8String();
    FFavorite = sql->Fields(14).asInteger() == 1;
    // A null LastViewed becomes 0, which Store writes back as null.
    FLastViewed = sql->Fields(15).isNull() ? 0 : sql->Fields(15).asDateTime();
    // A row just read is stored and unchanged in both its parts.
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TNote::StoreAttachments() {
    // Only a list that was created (loaded or edited) has anything to write.
    if (HasAttachmentList()) Attachments()->Store();
}

void TNote::Store() {
    // Whether the note row exists is decided before DoStore runs, and only when that row is to be
    // written.
    if (!FModified && !FUserDataModified) return;
    bool isNew = false;
    if (FModified) isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    // One write transaction covers the placement, note row, links, user-data row and attachments,
    // and is committed at the end.
    TWriteTransaction transaction(*db);
    if (FidTree == 0) {
        // Landing in the default tree is no change by the user: a note
        // written from Outlook keeps the change time it was given.
        const TDateTime lastChanged = FLastChanged;
        PlaceKeepingPrivacy([this] { setidTree(List()->DefaultidTree()); });
        FLastChanged = lastChanged;
    }
    if (FModified) {
        // The text links are rebuilt from the title; that is no change.
        const TDateTime lastChanged = FLastChanged;
        const QString tagged = SubjectHTML();
        // The title's links are gathered anew from the tagged title as LinksToIDs turns them into
        // ids, and the list is marked for storing.
        Links()->Clear();
        Links()->setModified(true);
        const QByteArray title = storedTitle(LinksToIDs(tagged));
        FLastChanged = lastChanged;
        // Returns the rows affected, which tells the update path whether the note's row exists.
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInt64(FidParent);
            sql->Params(1).setAsInteger(FidTree);
            sql->Params(2).setAsDateTime(FCreated);
            sql->Params(3).setAsDateTime(FLastChanged);
            sql->Params(4).setAsBytes(title);
            sql->Params(5).setAsInteger(FIconIndex);
            sql->Params(6).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(7).setAsInt64(static_cast<int64_t>(FWriteAccess));
            sql->Params(8).setAsBytes(Utf8Cut(FTags, TagsBytes));
            sql->Params(9).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        static const QString insertText = QStringLiteral(
            "insert into NoteEditView (idParent,idNoteTree,Created,LastChanged,Title,IconIndex,"
            "ReadAccess,WriteAccess,Tags,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
        static const QString updateText = QStringLiteral(
            "update NoteEditView set idParent=:P0,idNoteTree=:P1,Created=:P2,LastChanged=:P3,"
            "Title=:P4,IconIndex=:P5,ReadAccess=:P6,WriteAccess=:P7,Tags=:P8 where idNote=:P9");
        if (isNew) {
            write(insertText);
        } else if (write(updateText) == 0) {
            isNew = true;
            write(insertText);
        }
        FModified = false;
        StoreLinks(isNew);
        // Restored once more after StoreLinks, so storing never changes the note's change time.
        FLastChanged = lastChanged;
    }
    if (FUserDataModified) {
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInteger(FExpanded ? 1 : 0);
            sql->Params(1).setAsInt64(FSelectedTab);
            sql->Params(2).setAsInteger(FIndex);
            sql->Params(3).setAsInteger(FFavorite ? 1 : 0);
            if (FLastViewed == 0)
                sql->Params(4).setNull();
            else
                sql->Params(4).setAsDateTime(FLastViewed);
            sql->Params(5).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // No flag records whether the user-data row exists, so an update is tried and an insert
        // follows when it touches no row.
        if (write(QStringLiteral("update NoteUserDataView set Expanded=:P0,SelectedTab=:P1,NoteIndex=:P2,"
                                 "Favorite=:P3,LastViewed=:P4 where idNote=:P5")) == 0)
            write(QStringLiteral("insert into NoteUserDataView (Expanded,SelectedTab,NoteIndex,Favorite,"
                                 "LastViewed,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5)"));
        FUserDataModified = false;
    }
    // Attachments are written inside the same transaction, after both rows.
    StoreAttachments();
    transaction.Commit();
}

void TNote::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TNote*>(item);
    // A full copy goes ahead even into a note that is read-only by network; any other copy is then
    // refused.
    if (!source || (NetworkReadOnly() && !FullCopy)) return;
    // The tree is set first so that the tree's access rights reach the note before the rest is
    // copied.
    if (source->FidTree != FidTree) setidTree(source->FidTree);
    const QString tagged = source->SubjectHTML();
    // A difference in either form copies both, keeping the plain and tagged titles in step.
    if (tagged != SubjectHTML() || source->FSubject != FSubject) {
        DoBeforeChange();
        FSubject = source->FSubject;
        FSubjectHTML = tagged;
        FSubjectHTMLLinksLoaded = true;
        MarkChanged();
    }
    setExpanded(source->FExpanded);
    setIconIndex(source->FIconIndex);
    setFavorite(source->FFavorite);
    setLastViewed(source->FLastViewed);
    // The selected tab is copied only with a full copy.
    if (FullCopy) setSelectedTab(source->FSelectedTab);
    // The tabs are replaced by fresh copies of the source's tabs, never matched one to one.
    FTabs->Clear();
    for (int i = 0; i < source->FTabs->Count(); ++i)
        FTabs->AddNew()->Assign(source->FTabs->Get(i), FullCopy);
    TORPAItem::Assign(item, FullCopy);
}

void TNote::StoreToStream(TMemoryStream& stream) {
    TORPAItem::StoreToStream(stream);
    stream.WriteBool(FExpanded);
    stream.WriteInt32(FIconIndex);
    stream.WriteInt32(FTabs->Count());
    // The selected tab is written by its position, or -1 when no tab has that id: with tabs 7 and
    // 9 and tab 9 selected, 1 is written.
    int32_t selected = -1;
    for (int i = 0; i < FTabs->Count(); ++i) {
        FTabs->Get(i)->StoreToStream(stream);
        if (FTabs->Get(i)->idItem() == FSelectedTab) selected = i;
    }
    stream.WriteInt32(selected);
    stream.WriteBool(FFavorite);
    stream.WriteDouble(FLastViewed);
}

void TNote::LoadFromStream(TMemoryStream& stream) {
    TORPAItem::LoadFromStream(stream);
    FExpanded = stream.ReadBool();
    FIconIndex = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    // A negative count is refused; a count too large fails once the stream runs out inside a tab.
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    FTabs->Clear();
    for (int32_t i = 0; i < count; ++i)
        FTabs->AddNew()->LoadFromStream(stream);
    const int32_t selected = stream.ReadInt32();
    // The position is turned back into the loaded tab's id; -1 or a position out of range gives 0.
    FSelectedTab = selected >= 0 && selected < FTabs->Count() ? FTabs->Get(selected)->idItem() : 0;
    FFavorite = stream.ReadBool();
    FLastViewed = stream.ReadDouble();
    // A note read from a stream is treated as changed, so its row is written on the next Store.
    FModified = true;
}

TNoteList::TNoteList(TDB* db, bool Deleted) : TORPAItemList(db, TItemType::itNote) {
    InstallNoteTabInfo();
    // Status 1 selects deleted notes and 0 live ones, as RestoreNotes restores by setting Status
    // to 0.
    FSelectStr = Deleted ? QStringLiteral("Status=1") : QStringLiteral("Status=0");
}

TNoteList::~TNoteList() {
    Clear();
}

TORPAItem* TNoteList::CreateItem() {
    return new TNote(this);
}

TNote* TNoteList::AddNew() {
    auto* note = static_cast<TNote*>(AddNewItem());
    note->setTitle(GetText(txNewNote));
    // Fields are set directly so these defaults raise no change of their own.
    note->FIconIndex = 0;
    note->FExpanded = true;
    note->FidTree = FDefaultidTree;
    // Its expansion and place are the user's data and go with the note.
    note->FUserDataModified = true;
    return note;
}

QString TNoteList::tabCondition() const {
    // Tabs are loaded with the same status as the notes of this list.
    return FSelectStr.contains(QStringLiteral("Status=1")) ? QStringLiteral("Status=1")
                                                           : QStringLiteral("Status=0");
}

QString TNoteList::tabLoadFields(bool withFormatedText) {
    QString fields = QString::fromLatin1(ItemKindInfo(TItemType::itNoteTab).LoadFields);
    // The column is replaced by null rather than dropped, so every field keeps the position
    // LoadFromSQL reads.
    if (!withFormatedText) fields.replace(QStringLiteral("FormatedText"), QStringLiteral("null"));
    return fields;
}

QString TNoteList::HistoryFields() const {
    // History rows keep no per-user data.
    return QStringLiteral("idNote,idParent,idNoteTree,Created,LastChanged,Title,0,IconIndex,0,0,idEditor,"
                          "ReadAccess,WriteAccess,Tags,0,null");
}

void TNoteList::Load(const QString& IDs) {
    Clear();
    const QString text =
        QStringLiteral("select %1 from %2 where %3 and idNote=:P0").arg(FLoadFields, FLoadTable, FSelectStr);
    // IDs is comma-separated, and a part that isn't a number is skipped: "12, x,15" runs one query
    // each for 12 and 15.
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (!ok) continue;
        TQuery sql = FDB->PrepareReadSQL(text);
        sql->Params(0).setAsInt64(id);
        sql->ExecQuery();
        LoadFromSQL(std::move(sql));
    }
}

void TNoteList::LoadAccount(int32_t idAccount) {
    setDefaultidAccount(idAccount);
    Clear();
    LoadFromSQL(FDB->ExecReadSQL(
        QStringLiteral("select %1 from %2 where %3 and idNoteTree in(select idNoteTree from NoteTreeEditView "
                       "where idAccount=%4)")
            .arg(FLoadFields, FLoadTable, FSelectStr)
            .arg(idAccount)));
}

void TNoteList::LoadTree(int32_t idTree) {
    Clear();
    LoadFromSQL(FDB->ExecReadSQL(QStringLiteral("select %1 from %2 where %3 and idNoteTree=%4")
                                     .arg(FLoadFields, FLoadTable, FSelectStr)
                                     .arg(idTree)));
}

void TNoteList::LoadHistory(int64_t idHistory) {
    TORPAItemList::LoadHistory(idHistory);
    // Only the first note loaded from history gets its tabs from that history entry.
    if (!isEmpty()) Get(0)->FTabs->LoadHistory(idHistory);
}

void TNoteList::LoadTabs(bool LoadFormatedText, int MaxSize) {
    if (isEmpty()) return;
    QString condition = tabCondition();
    if (MaxSize > 0)
        condition += QStringLiteral(" and coalesce(char_length(FormatedText),0)<=%1").arg(MaxSize);
    TQuery sql = FDB->PrepareReadSQL(
        QStringLiteral("select %1 from NoteTabFullView where idNote=:P0 and %2 order by TabIndex")
            .arg(tabLoadFields(LoadFormatedText), condition));
    // One prepared statement is run for each note in turn and closed after it.
    TSQL* statement = sql.get();
    for (int i = 0; i < Count(); ++i) {
        TNote* note = Get(i);
        note->FTabs->Clear();
        statement->Params(0).setAsInt64(note->idItem());
        statement->ExecQuery();
        // The flag is restored to true whether the loop ends normally or throws.
        note->FTabs->FLoadingFormatedText = LoadFormatedText;
        try {
            while (!statement->Eof()) {
                std::unique_ptr<TORPAItem> tab(note->FTabs->CreateItem());
                tab->LoadFromSQL(statement);
                // A tab with ReadAccess 0 is kept only when the tab list loads private tabs.
                if (note->FTabs->LoadPrivate() || tab->ReadAccess() != 0) note->FTabs->Add(std::move(tab));
                statement->Next();
            }
        } catch (...) {
            note->FTabs->FLoadingFormatedText = true;
            throw;
        }
        note->FTabs->FLoadingFormatedText = true;
        statement->Close();
    }
}

TNoteTab* TNoteList::FindTab(int64_t idTab) {
    for (int i = 0; i < Count(); ++i)
        if (TNoteTab* tab = Get(i)->FTabs->FindTab(idTab)) return tab;
    return nullptr;
}

void TNoteList::Store() {
    if (isEmpty()) return;
    StatusText(GetText(txSavingNotes));
    SortByLevel(false);
    TWriteTransaction transaction(*FDB);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        TNote* note = Get(i);
        // Each note is written before its tabs, all inside one transaction; progress runs from 0
        // to count-1.
        note->Store();
        note->FTabs->Store();
        StatusProgress(i, count - 1);
    }
    transaction.Commit();
}

void TNoteList::LoadFromStream(TMemoryStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    if (count < 0) throw EStreamError(QStringLiteral("Stream read error"));
    for (int32_t i = 0; i < count; ++i)
        AddNew()->LoadFromStream(stream);
    // Notes that exist already arrive as copies with new ids; their children
    // follow them.
    for (int i = 0; i < Count(); ++i) {
        TNote* note = Get(i);
        // A note whose id already exists in the database gets a new id, and children in the same
        // batch follow: note 5 becomes 42, and a child with parent 5 now has parent 42.
        if (!FDB || !ItemExists(FDB, note->idItem())) continue;
        const int64_t oldId = note->idItem();
        note->setidItem(NewItemID(TItemType::itNote));
        for (int j = 0; j < Count(); ++j) {
            TNote* child = Get(j);
            if (child != note && child->FidParent == oldId) {
                child->FidParent = note->idItem();
                child->FParent = nullptr;
            }
        }
    }
    for (int i = 0; i < Count(); ++i) {
        TNote* note = Get(i);
        // A parent that isn't in this list is dropped, and the note becomes top-level with parent
        // 0.
        if (note->FidParent > 0 && !FindItem(note->FidParent)) {
            note->FidParent = 0;
            note->FParent = nullptr;
        }
    }
}

void TNoteList::setDefaultidAccount(int32_t value) {
    if (value == FDefaultidAccount) return;
    FDefaultidAccount = value;
    // Changing the account forgets the default tree, which DefaultidTree reads again when next
    // asked.
    FDefaultidTree = 0;
    FDefaultTreeAccess = AllAccess;
}

int32_t TNoteList::DefaultidTree() {
    if (FDefaultidTree == 0) setDefaultidTree(DefaultNoteTreeID(FDB, FDefaultidAccount));
    return FDefaultidTree;
}

void TNoteList::setDefaultidTree(int32_t value) {
    FDefaultidTree = value;
    // AllAccess remains when the tree has no row.
    FDefaultTreeAccess = AllAccess;
    TQuery sql =
        FDB->PrepareReadSQL(QStringLiteral("select ReadAccess from NoteTreeEditView where idNoteTree=:P0"));
    sql->Params(0).setAsInteger(value);
    sql->ExecQuery();
    if (!sql->Eof()) FDefaultTreeAccess = static_cast<uint64_t>(sql->Fields(0).asInt64());
}

bool TNoteList::treeAccess(int32_t idTree, uint64_t& access) {
    // Besides the default tree, one more tree's access is cached; tree 0 or a tree with no row
    // gives false and leaves access untouched.
    if (idTree == 0) return false;
    if (idTree == FDefaultidTree) {
        access = FDefaultTreeAccess;
        return true;
    }
    if (idTree != FLastidTree) {
        TQuery sql = FDB->PrepareReadSQL(
            QStringLiteral("select ReadAccess from NoteTreeEditView where idNoteTree=:P0"));
        sql->Params(0).setAsInteger(idTree);
        sql->ExecQuery();
        // A missing tree is not cached, so the next call queries again.
        if (sql->Eof()) return false;
        FLastidTree = idTree;
        FLastTreeAccess = static_cast<uint64_t>(sql->Fields(0).asInt64());
    }
    access = FLastTreeAccess;
    return true;
}

TNoteTreeInfoList::TNoteTreeInfoList(TDB* db) : TTreeInfoList(db, TItemType::itNoteTree) {
    // The SQL texts for TTreeInfoList list their parameters in the order P0 to P6, ending with the
    // tree id.
    FNewName = GetText(txNewNotebook) + u' ';
    FOrderBy = QStringLiteral("TreeIndex");
    FStoreUpdSQL = QStringLiteral(
        "update NoteTreeEditView set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,"
        "idAccount=:P5 where idNoteTree=:P6");
    FStoreNewSQL = QStringLiteral(
        "insert into NoteTreeEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,idNoteTree) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)");
    FUserDataUpdSQL =
        QStringLiteral("update NoteTreeUserDataView set SelectedNote=:P0,TreeIndex=:P1 where idNoteTree=:P2");
    FUserDataNewSQL = QStringLiteral(
        "insert into NoteTreeUserDataView (SelectedNote,TreeIndex,idNoteTree) values(:P0,:P1,:P2)");
}

int32_t DefaultNoteTreeID(TDB* db, int32_t idAccount) {
    // A temporary tree list is built for each call.
    TNoteTreeInfoList trees(db);
    return trees.DefaultTreeID(idAccount);
}

void RestoreNotes(TDB* db, const QString& IDs, int32_t idTree) {
    if (IDs.trimmed().isEmpty()) return;
    // Tree 0 means the default tree of account 0.
    if (idTree == 0) idTree = DefaultNoteTreeID(db, 0);
    TWriteTransaction transaction(*db);
    // Order matters: the notes are first made live, then live notes whose tree no longer exists
    // move to idTree, then live notes whose parent isn't live become top-level, so parents
    // restored in the same batch still count.
    db->ExecSQLBatch(1, QStringLiteral("update NoteEditView set Status=0 where idNote=:P0"), IDs);
    db->ExecWriteSQL(1,
                     QStringLiteral("update NoteEditView set idNoteTree=%1 where Status=0 and idNoteTree not "
                                    "in(select idNoteTree from NoteTreeEditView)")
                         .arg(idTree));
    db->ExecWriteSQL(
        1, QStringLiteral("update NoteEditView set idParent=0 where idParent<>0 and Status=0 and idParent "
                          "not in(select idNote from NoteEditView where Status=0)"));
    transaction.Commit();
}
