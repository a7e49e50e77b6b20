/*
 * Loads note tabs from the edit view, with or without their formatted RTF, edits them through
 * setters that also stamp the owning note, and writes them back inside a write transaction. The
 * plain text is stored as UTF-8 split over the Text and Text2 columns. The formatted text is
 * stored packed, with its links turned into ids before storing and turned back into links after
 * loading. Caret position and tab index go to a separate per-user view. TNoteTabList copies its
 * row condition and event handlers from the owning note list, and holds a flag that tells each
 * loading tab whether its formatted text is being read.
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
#include "model/packedblob.h"
#include "model/rtflinks.h"
#include "shell/language.h"
#include "shell/textids.h"
#include "tagged_text/taggedtext.h"
#include "util/datetime.h"
#include "util/text.h"

#include <algorithm>

namespace {

// Column sizes in bytes (the columns carry no character set).
constexpr int TabNameBytes = 100;
// Only the first 4000 bytes go to Text. For a 4500-byte text, bytes 0 to 3999 go to Text and bytes
// 4000 to 4499 go to Text2. LoadFromSQL joins the two before decoding.
constexpr int TabTextBytes = 4000; // the rest goes to Text2
// Store cuts ResizedImages to this many bytes with Utf8Cut.
constexpr int ResizedImagesBytes = 1000;

// Where an anchor's tab lies, read from the database: the note's tree, and
// the path of the tab with the tab's name.
TAnchorList::TTabInfo noteTabInfo(TDB* db, int64_t idNoteTab) {
    // A default info is returned when there is no connection, when the tab row is missing, or when
    // the parent chain runs past 1000 steps.
    TAnchorList::TTabInfo info;
    if (!db || !db->Connected()) return info;
    int64_t parent = 0;
    QString path;
    {
        // The inner scope ends this query before the loop prepares its own.
        TQuery sql = db->PrepareReadSQL(QStringLiteral(
            "select N.idNoteTree,N.idParent,N.Title,T.Name from NoteTabEditView T join NoteEditView N "
            "on N.idNote=T.idNote where T.idNoteTab=:P0"));
        sql->Params(0).setAsInt64(idNoteTab);
        sql->ExecQuery();
        if (sql->Eof()) return info;
        info.idTree = sql->Fields(0).asInteger();
        parent = sql->Fields(1).asInt64();
        // The path starts as the note's title without tags, then the tab name, each followed by a
        // backslash. A note "Plans" with tab "Week" gives "Plans\Week\".
        path = TagsToText(sql->Fields(2).asUTF8String()) + u'\\' + sql->Fields(3).asUTF8String() + u'\\';
    }
    // As an item's path: each ancestor's title, starting with "\" only when
    // the chain reaches the top of the tree.
    TQuery sql =
        db->PrepareReadSQL(QStringLiteral("select idParent,Title from NoteEditView where idNote=:P0"));
    // Each step prepends the parent's title. When a parent id of 0 or below is reached, that is
    // the top of the tree and the leading backslash is added. A parent "Work" turns "Plans\Week\"
    // into "\Work\Plans\Week\".
    for (int steps = 0; parent > 0; ++steps) {
        if (steps >= 1000) return info; // a broken chain has no path
        sql->Params(0).setAsInt64(parent);
        sql->ExecQuery();
        // When a parent row is missing, the path built so far is returned without the leading
        // backslash.
        if (sql->Eof()) {
            info.Path = path;
            return info;
        }
        parent = sql->Fields(0).asInt64();
        path = TagsToText(sql->Fields(1).asUTF8String()) + u'\\' + path;
        // Closed so the same prepared statement can run again for the next parent.
        sql->Close();
    }
    info.Path = u'\\' + path;
    return info;
}

// clNone is stored as NULL, and LoadFromSQL turns a NULL colour back into clNone.
void setColorParam(TSQLParam param, TColor color) {
    if (color == clNone)
        param.setNull();
    else
        param.setAsInteger(color);
}

} // namespace

// Anchors ask the notes where their tabs lie.
void InstallNoteTabInfo() {
    // A function-local static is initialised once, so the resolver is set only on the first call.
    static const bool installed = [] {
        TAnchorList::SetTabInfoResolver(noteTabInfo);
        return true;
    }();
    (void)installed;
}

TNoteTab::TNoteTab(TORPAItemList* list) : TORPAItem(list) {}

TNoteTab::~TNoteTab() = default;

TNoteTabList* TNoteTab::List() const {
    return static_cast<TNoteTabList*>(FList);
}

TNote* TNoteTab::Note() const {
    return List()->Note();
}

// A tab in a note's list reports the note's current id; FidParent is used only when the list has
// no note.
int64_t TNoteTab::idParent() const {
    TNote* note = Note();
    return note ? note->idItem() : FidParent;
}

// Every content setter ends here, so the note's LastChanged matches the tab's.
void TNoteTab::changed() {
    FLastChanged = Now();
    FModified = true;
    if (TNote* note = Note()) note->setLastChanged(FLastChanged);
}

void TNoteTab::setName(const QString& value) {
    if (NetworkReadOnly() || value == FSubject) return;
    DoBeforeChange();
    FSubject = value;
    FSubjectHTML = value;
    changed();
}

// A new text also resets the caret to -1, and that reset counts as per-user data to store.
void TNoteTab::setText(const QString& value) {
    if (NetworkReadOnly() || value == FText) return;
    DoBeforeChange();
    FText = value;
    FFormatedText.Clear();
    FFormatedTextKnown = true;
    FCarPos = -1;
    FUserDataModified = true;
    changed();
}

void TNoteTab::setFormatedText(const QByteArray& rtf) {
    // When the formatted text in memory is unknown, it cannot be compared, so any value is taken
    // as a change.
    if (NetworkReadOnly() || (FFormatedTextKnown && rtf == FFormatedText.Data())) return;
    DoBeforeChange();
    FFormatedText.Clear();
    FFormatedText.WriteBytes(rtf);
    FFormatedText.setPosition(0);
    FFormatedTextKnown = true;
    changed();
}

// The caret is per-user data. It skips the read-only check and DoBeforeChange, and does not stamp
// the note.
void TNoteTab::setCarPos(int32_t value) {
    if (value == FCarPos) return;
    FCarPos = value;
    FUserDataModified = true;
}

void TNoteTab::setColor(TColor value) {
    if (NetworkReadOnly() || value == FColor) return;
    DoBeforeChange();
    FColor = value;
    changed();
}

void TNoteTab::setBackColor(TColor value) {
    if (NetworkReadOnly() || value == FBackColor) return;
    DoBeforeChange();
    FBackColor = value;
    changed();
}

void TNoteTab::setResizedImages(const QString& value) {
    if (NetworkReadOnly() || value == FResizedImages) return;
    DoBeforeChange();
    FResizedImages = value;
    changed();
}

TAnchorList* TNoteTab::Anchors() {
    if (!FAnchors) {
        // Only a stored tab reads its anchors from the database; a new tab starts with an empty
        // list.
        FAnchors = std::make_unique<TAnchorList>(DB(), FidItem);
        if (FIsStored && DB()) FAnchors->Load();
    }
    return FAnchors.get();
}

void TNoteTab::setStatus(TItemStatus value) {
    const TItemStatus before = Status();
    TORPAItem::setStatus(value);
    // Nothing follows when the base setter left the status as it was.
    if (Status() == before) return;
    TNote* note = Note();
    if (!note) return;
    // A public tab in a private note could not be seen.
    if (Status() == TItemStatus::isPublic) note->setStatus(TItemStatus::isPublic);
    note->setLastChanged(FLastChanged);
}

void TNoteTab::setStatusReadOnly(bool value) {
    const bool before = StatusReadOnly();
    TORPAItem::setStatusReadOnly(value);
    if (StatusReadOnly() == before) return;
    if (TNote* note = Note()) note->setLastChanged(FLastChanged);
}

QString TNoteTab::Path() {
    TNote* note = Note();
    if (!note) return {};
    return note->Path() + note->Title() + u'\\';
}

// Unpacks the column, turns link ids back into links and rewinds the stream for readers.
void TNoteTab::readFormatedText(const TSQLField& column) {
    FFormatedText.Clear();
    ReadPackedBlob(column, FFormatedText);
    ResolveRtfLinks(this, FFormatedText);
    FFormatedText.setPosition(0);
}

// A missing row leaves the formatted text empty, and it still counts as known.
void TNoteTab::LoadFormatedText() {
    TDB* db = DB();
    TQuery sql =
        db->PrepareReadSQL(QStringLiteral("select FormatedText from NoteTabEditView where idNoteTab=:P0"));
    sql->Params(0).setAsInt64(FidItem);
    sql->ExecQuery();
    FFormatedText.Clear();
    if (!sql->Eof()) readFormatedText(sql->Fields(0));
    FFormatedTextKnown = true;
}

void TNoteTab::LoadFromSQL(TSQL* sql) {
    // idNoteTab,LastChanged,Name,Text,FormatedText,CarPos,Color,TabIndex,idEditor,ReadAccess,
    // WriteAccess,Text2,BackColor,ResizedImages
    setidItem(sql->Fields(0).asInt64());
    // Taken from the note when the list has one, otherwise 0.
    FidParent = Note() ? Note()->idItem() : 0;
    FLastChanged = sql->Fields(1).asDateTime();
    FSubject = sql->Fields(2).asUTF8String();
    FSubjectHTML = FSubject;
    FSubjectHTMLLinksLoaded = true;
    QByteArray text = sql->Fields(3).asBytes();
    // Text2 holds the overflow bytes. They are joined before decoding, so a character split at the
    // 4000-byte boundary decodes whole.
    if (!sql->Fields(11).isNull()) text += sql->Fields(11).asBytes();
    FText = QString::fromUtf8(text);
    // The owning list's flag decides this. When the formatted text is not read, the tab is marked
    // unknown so Store keeps the stored formatted text.
    FFormatedTextKnown = List()->FLoadingFormatedText;
    if (FFormatedTextKnown)
        readFormatedText(sql->Fields(4));
    else
        FFormatedText.Clear();
    // A NULL caret becomes -1 and NULL colours become clNone, matching the defaults.
    FCarPos = sql->Fields(5).isNull() ? -1 : sql->Fields(5).asInteger();
    FColor = sql->Fields(6).isNull() ? clNone : sql->Fields(6).asInteger();
    FIndex = sql->Fields(7).asInteger();
    FidEditor = sql->Fields(8).asInteger();
    FReadAccess = static_cast<uint64_t>(sql->Fields(9).asInt64());
    FWriteAccess = static_cast<uint64_t>(sql->Fields(10).asInt64());
    FBackColor = sql->Fields(12).isNull() ? clNone : sql->Fields(12).asInteger();
    FResizedImages = sql->Fields(13).asUTF8String();
    // A freshly loaded tab has nothing to store.
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TNoteTab::Store() {
    // The shared tab row (FModified) and the per-user row (FUserDataModified) are written
    // independently, each only when flagged, under one transaction.
    if (!FModified && !FUserDataModified) return;
    bool isNew = false;
    // isNew only matters when the tab row is written.
    if (FModified) isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    TWriteTransaction transaction(*db);
    if (FModified) {
        // Rebuilding the text links is no change of the tab: its time stays.
        const TDateTime lastChanged = FLastChanged;
        // A tab loaded without its formatted text leaves the stored one and
        // the links it refers to as they are: a name or colour change must
        // not wipe formatting nobody looked at.
        const bool writeFormated = FFormatedTextKnown || isNew;
        QByteArray rtf;
        if (writeFormated) {
            // The stored rows go too, whether they were loaded or not.
            Links()->Clear();
            Links()->setModified(true);
            TMemoryStream copy(FFormatedText.Data());
            RtfLinksToIds(this, copy);
            rtf = copy.Data();
        }
        // Restores the time that adding links may have moved.
        FLastChanged = lastChanged;
        const QByteArray text = FText.toUtf8();
        // Parameters are bound in column order. withFormated inserts the FormatedText parameter,
        // which shifts all later ones by one. With it, Color is P4; without it, Color is P3, which
        // matches updateKeepFormatedText.
        auto write = [&](const QString& sqlText, bool withFormated) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            int p = 0;
            sql->Params(p++).setAsInt64(idParent());
            sql->Params(p++).setAsBytes(Utf8Cut(FSubject, TabNameBytes));
            // Text takes the first 4000 bytes; the rest goes to Text2 below, or NULL when nothing
            // is left over.
            sql->Params(p++).setAsBytes(text.left(TabTextBytes));
            if (withFormated) {
                TMemoryStream packed(rtf);
                WritePackedBlob(packed, sql->Params(p++));
            }
            setColorParam(sql->Params(p++), FColor);
            sql->Params(p++).setAsInt64(static_cast<int64_t>(FReadAccess));
            sql->Params(p++).setAsInt64(static_cast<int64_t>(FWriteAccess));
            sql->Params(p++).setAsDateTime(FCreated);
            sql->Params(p++).setAsDateTime(FLastChanged);
            if (text.size() > TabTextBytes)
                sql->Params(p++).setAsBytes(text.mid(TabTextBytes));
            else
                sql->Params(p++).setNull();
            setColorParam(sql->Params(p++), FBackColor);
            sql->Params(p++).setAsBytes(Utf8Cut(FResizedImages, ResizedImagesBytes));
            sql->Params(p++).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        static const QString insertText = QStringLiteral(
            "insert into NoteTabEditView (idNote,Name,Text,FormatedText,Color,ReadAccess,WriteAccess,Created,"
            "LastChanged,Text2,BackColor,ResizedImages,idNoteTab) "
            "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)");
        static const QString updateText = QStringLiteral(
            "update NoteTabEditView set "
            "idNote=:P0,Name=:P1,Text=:P2,FormatedText=:P3,Color=:P4,ReadAccess=:P5,"
            "WriteAccess=:P6,Created=:P7,LastChanged=:P8, Text2=:P9,BackColor=:P10,ResizedImages=:P11 "
            "where idNoteTab=:P12");
        static const QString updateKeepFormatedText = QStringLiteral(
            "update NoteTabEditView set "
            "idNote=:P0,Name=:P1,Text=:P2,Color=:P3,ReadAccess=:P4,WriteAccess=:P5,"
            "Created=:P6,LastChanged=:P7, Text2=:P8,BackColor=:P9,ResizedImages=:P10 where idNoteTab=:P11");
        // A tab taken for stored whose row is gone is inserted again rather
        // than lost.
        if (isNew) {
            // A new row always gets the formatted text column.
            write(insertText, true);
        } else if (write(writeFormated ? updateText : updateKeepFormatedText, writeFormated) == 0) {
            // Not loaded, the formatted text is gone with the row.
            isNew = true;
            write(insertText, true);
        }
        FModified = false;
        // Links are stored only when they were rebuilt above.
        if (writeFormated) StoreLinks(isNew);
        if (FAnchors) {
            // The anchors take the tab's id before storing, and pass on isNew.
            FAnchors->setidParent(FidItem);
            FAnchors->Store(isNew);
        }
        // Restored again, after links and anchors.
        FLastChanged = lastChanged;
    }
    if (FUserDataModified) {
        auto write = [&](const QString& sqlText) {
            TQuery sql = db->PrepareWriteSQL(1, sqlText);
            sql->Params(0).setAsInteger(FCarPos);
            sql->Params(1).setAsInteger(FIndex);
            sql->Params(2).setAsInt64(FidItem);
            sql->ExecQuery();
            return sql->RowsAffected();
        };
        // Update first; zero affected rows means this user has no row for the tab yet, so one is
        // inserted.
        if (write(QStringLiteral(
                "update NoteTabUserDataView set CarPos=:P0,TabIndex=:P1 where idNoteTab=:P2")) == 0)
            write(QStringLiteral(
                "insert into NoteTabUserDataView (CarPos,TabIndex,idNoteTab) values(:P0,:P1,:P2)"));
        FUserDataModified = false;
    }
    transaction.Commit();
}

void TNoteTab::Assign(TORPAItem* item, bool FullCopy) {
    auto* source = dynamic_cast<TNoteTab*>(item);
    if (!source || (NetworkReadOnly() && !FullCopy)) return;
    // The source's formatted text is read first, so the copy gets the real RTF rather than an
    // empty unknown one.
    if (!source->FFormatedTextKnown && source->FIsStored && source->DB()) source->LoadFormatedText();
    setName(source->FSubject);
    // setText clears the formatted text and the caret, so both are set after it.
    setText(source->FText);
    setFormatedText(source->FFormatedText.Data());
    setCarPos(source->FCarPos);
    setColor(source->FColor);
    setBackColor(source->FBackColor);
    setResizedImages(source->FResizedImages);
    TORPAItem::Assign(item, FullCopy);
    // A stored source's anchors are read first: a copy keeps its bookmarks.
    TAnchorList* anchors = source->FAnchors || source->FIsStored ? source->Anchors() : nullptr;
    if (anchors && anchors->Count() > 0)
        Anchors()->Assign(anchors, FullCopy);
    else if (FAnchors)
        FAnchors->Clear();
}

void TNoteTab::StoreToStream(TMemoryStream& stream) {
    // The stream always carries the full RTF, so text not read yet is loaded first.
    if (!FFormatedTextKnown && FIsStored && DB()) LoadFormatedText();
    stream.WriteUInt64(FReadAccess);
    stream.WriteUInt64(FWriteAccess);
    WriteStreamString(stream, FSubject);
    WriteStreamString(stream, FText);
    // The stream order is: read access, write access, name, text, RTF size and bytes, caret,
    // colour, anchors (a 0 count when there are none), back colour. LoadFromStream reads back in
    // the same order.
    stream.WriteInt32(static_cast<int32_t>(FFormatedText.Size()));
    stream.WriteBytes(FFormatedText.Data());
    stream.WriteInt32(FCarPos);
    stream.WriteInt32(FColor);
    if (FAnchors)
        FAnchors->StoreToStream(stream);
    else
        stream.WriteInt32(0);
    stream.WriteInt32(FBackColor);
}

void TNoteTab::LoadFromStream(TMemoryStream& stream) {
    FReadAccess = stream.ReadUInt64();
    FWriteAccess = stream.ReadUInt64();
    FSubject = ReadStreamString(stream);
    FSubjectHTML = FSubject;
    FText = ReadStreamString(stream);
    const int32_t size = stream.ReadInt32();
    // A negative size is rejected before any bytes are read.
    if (size < 0) throw EStreamError(QStringLiteral("Stream read error"));
    FFormatedText.Clear();
    FFormatedText.WriteBytes(stream.ReadBytes(size));
    FFormatedText.setPosition(0);
    FFormatedTextKnown = true;
    FCarPos = stream.ReadInt32();
    FColor = stream.ReadInt32();
    // Peeks at the anchor count. When it is nonzero, the position is rewound so the anchor list
    // reads its own count. When it is zero, the value is consumed.
    const qsizetype anchorsAt = stream.Position();
    if (stream.ReadInt32() != 0) {
        stream.setPosition(anchorsAt);
        if (!FAnchors) FAnchors = std::make_unique<TAnchorList>(DB(), FidItem);
        FAnchors->LoadFromStream(stream);
    }
    FBackColor = stream.ReadInt32();
    // A tab read from a stream counts as modified, so Store writes it; IsStored decides insert or
    // update.
    FModified = true;
}

TNoteTabList::TNoteTabList(TDB* db, TNote* note) : TORPAItemList(db, TItemType::itNoteTab), FNote(note) {
    InstallNoteTabInfo();
    // The prefix ends in a space, and AddNew appends a number to it.
    FNewName = GetText(txNewTab) + u' ';
    // A tab list inside a note list takes its settings and handlers. Without a note list, it
    // selects only rows with Status=0.
    auto* notes = note ? dynamic_cast<TNoteList*>(note->List()) : nullptr;
    if (notes) {
        FLoadPrivate = notes->LoadPrivate();
        FSelectStr = notes->tabCondition();
        FOnBeforeChange = notes->OnBeforeChange();
        FOnStore = notes->OnStore();
        FOnDelete = notes->OnDelete();
    } else {
        FSelectStr = QStringLiteral("Status=0");
    }
}

TNoteTabList::~TNoteTabList() {
    Clear();
}

TORPAItem* TNoteTabList::CreateItem() {
    return new TNoteTab(this);
}

TNoteTab* TNoteTabList::AddNew() {
    int largest = 0;
    for (int i = 0; i < Count(); ++i) {
        const QString& name = Get(i)->Name();
        if (!name.startsWith(FNewName)) continue;
        bool ok = false;
        // Only names of the form prefix plus a number count. With tabs named prefix plus 2 and
        // prefix plus 5, the new tab gets prefix plus 6. Names whose rest is not a number are
        // ignored.
        const int n = name.mid(FNewName.size()).trimmed().toInt(&ok);
        if (ok) largest = std::max(largest, n);
    }
    // The new index is one past the last tab's index, not the count, and 0 for an empty list.
    const int32_t nextIndex = isEmpty() ? 0 : Get(Count() - 1)->Index() + 1;
    auto* tab = static_cast<TNoteTab*>(AddNewItem());
    tab->FSubject = FNewName + QString::number(largest + 1);
    tab->FSubjectHTML = tab->FSubject;
    tab->FSubjectHTMLLinksLoaded = true;
    tab->FidParent = FNote ? FNote->idItem() : 0;
    if (FNote) {
        tab->FReadAccess = FNote->ReadAccess();
        tab->FWriteAccess = FNote->WriteAccess();
    }
    tab->FIndex = nextIndex;
    // A new tab's place among its note's tabs is the user's data too.
    tab->FUserDataModified = true;
    return tab;
}

void TNoteTabList::loadRows(TQuery sql, bool withFormatedText) {
    // Each tab's LoadFromSQL reads this flag. It is set back to true even when loading throws, so
    // later loads read the RTF.
    FLoadingFormatedText = withFormatedText;
    try {
        LoadFromSQL(std::move(sql));
    } catch (...) {
        FLoadingFormatedText = true;
        throw;
    }
    FLoadingFormatedText = true;
}

void TNoteTabList::Load() {
    // This requires a note, because its id is dereferenced below.
    Clear();
    TQuery sql =
        FDB->PrepareReadSQL(QStringLiteral("select %1 from %2 where idNote=:P0 and %3 order by TabIndex")
                                .arg(FLoadFields, FLoadTable, FSelectStr));
    sql->Params(0).setAsInt64(FNote->idItem());
    sql->ExecQuery();
    loadRows(std::move(sql), true);
}

void TNoteTabList::Load(const QString& IDs) {
    Clear();
    const QString text = QStringLiteral("select %1 from %2 where idNoteTab=:P0 and idNote=:P1 and %3")
                             .arg(FLoadFields, FLoadTable, FSelectStr);
    // Each id is queried on its own, together with the note's id, so ids of other notes' tabs find
    // nothing. Entries that are not numbers are skipped.
    for (const QString& part : IDs.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int64_t id = part.trimmed().toLongLong(&ok);
        if (!ok) continue;
        TQuery sql = FDB->PrepareReadSQL(text);
        sql->Params(0).setAsInt64(id);
        sql->Params(1).setAsInt64(FNote->idItem());
        sql->ExecQuery();
        loadRows(std::move(sql), true);
    }
}

// The -1 and 0 fill the CarPos and TabIndex positions that LoadFromSQL reads.
QString TNoteTabList::HistoryFields() const {
    // History rows keep no per-user data.
    return QStringLiteral("idNoteTab,LastChanged,Name,Text,FormatedText,-1,Color,0,idEditor,ReadAccess,"
                          "WriteAccess,Text2,BackColor,ResizedImages");
}

void TNoteTabList::LoadHistory(int64_t idHistory) {
    Clear();
    loadRows(FDB->ExecReadSQL(QStringLiteral("select %1 from HistNoteTabView where idNoteHistory=%2")
                                  .arg(HistoryFields())
                                  .arg(idHistory)),
             true);
    // Each loaded tab is flagged as history.
    for (int i = 0; i < Count(); ++i)
        Get(i)->setHistory(true);
}

// Read-only items are left in place; a deletion stamps the note with the current time.
void TNoteTabList::DeleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL) {
    if (!item || item->ReadOnly()) return;
    TORPAItemList::DeleteItem(item, ToTrash, SQL);
    if (FNote) FNote->setLastChanged(Now());
}

// Each tab's Store is wrapped in one outer transaction.
void TNoteTabList::Store() {
    if (isEmpty()) return;
    TWriteTransaction transaction(*FDB);
    for (int i = 0; i < Count(); ++i)
        Get(i)->Store();
    transaction.Commit();
}

// An empty stream is left alone. The stream is rewritten only when RtfResolveLinkIds returns true.
void ResolveRtfLinks(TORPAItem* tab, TMemoryStream& stream) {
    if (stream.Size() == 0) return;
    QByteArray rtf = stream.Data();
    if (!RtfResolveLinkIds(rtf, [tab](int64_t idLink) { return tab->GetLink(idLink); })) return;
    stream.Clear();
    stream.WriteBytes(rtf);
    stream.setPosition(0);
}

// Each link text is passed to the tab's AddLink. The stream is rewritten only when
// RtfLinksToLinkIds returns true.
void RtfLinksToIds(TORPAItem* tab, TMemoryStream& stream) {
    if (stream.Size() == 0) return;
    QByteArray rtf = stream.Data();
    if (!RtfLinksToLinkIds(rtf, [tab](const QString& link) { return tab->AddLink(link); })) return;
    stream.Clear();
    stream.WriteBytes(rtf);
    stream.setPosition(0);
}
