#pragma once

#include "model/memorystream.h"
#include "model/orpaitem.h"
#include "model/treeinfo.h"
#include "tagged_text/tagcolors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class TNote;
class TNoteList;
class TNoteTabList;
class TAnchorList;

// One tab of a note: a plain text and, apart from it, the same text
// formatted as RTF (empty when there is none).
class TNoteTab : public TORPAItem {
    friend class TNoteTabList;

public:
    explicit TNoteTab(TORPAItemList* list);
    ~TNoteTab() override;

    TNoteTabList* List() const;
    TNote* Note() const;
    int64_t idParent() const override;

    const QString& Name() const { return FSubject; }
    void setName(const QString& value);
    const QString& Text() const { return FText; }
    // Any change of the plain text drops the formatted text, which would
    // no longer match it.
    void setText(const QString& value);
    // The RTF bytes; position 0 after loading.
    TMemoryStream& FormatedText() { return FFormatedText; }
    const TMemoryStream& FormatedText() const { return FFormatedText; }
    void setFormatedText(const QByteArray& rtf);
    // Whether the formatted text in memory is the tab's (it was loaded or
    // set); a tab loaded without it leaves the stored one alone.
    bool FormatedTextKnown() const { return FFormatedTextKnown; }
    int32_t CarPos() const { return FCarPos; }
    void setCarPos(int32_t value);
    TColor Color() const { return FColor; }
    void setColor(TColor value);
    TColor BackColor() const { return FBackColor; }
    void setBackColor(TColor value);
    const QString& ResizedImages() const { return FResizedImages; }
    void setResizedImages(const QString& value);
    // Created on first use.
    TAnchorList* Anchors();
    bool HasAnchors() const { return FAnchors != nullptr; }

    void setStatus(TItemStatus value) override;
    void setStatusReadOnly(bool value) override;

    QString Path() override;
    QString ShortText() override { return Path() + FSubject; }
    QString FullText() override { return FSubject + QStringLiteral(":\r\n") + FText; }

    void LoadFormatedText();
    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;

private:
    // The tab changed: stamp the note with the same time.
    void changed();
    void readFormatedText(const TSQLField& column);

    QString FText;
    TMemoryStream FFormatedText;
    bool FFormatedTextKnown = true;
    int32_t FCarPos = -1;
    TColor FColor = clNone;
    std::unique_ptr<TAnchorList> FAnchors;
    TColor FBackColor = clNone;
    QString FResizedImages;
};

// The tabs of one note, in tab order.
class TNoteTabList : public TORPAItemList {
    friend class TNoteTab;
    friend class TNote;
    friend class TNoteList;

public:
    TNoteTabList(TDB* db, TNote* note);
    ~TNoteTabList() override;

    TNote* Note() const { return FNote; }
    TNoteTab* Get(int index) const { return static_cast<TNoteTab*>(TORPAItemList::Get(index)); }
    TNoteTab* FindTab(int64_t id) { return static_cast<TNoteTab*>(FindItem(id)); }
    // Appended, named with the new-tab prefix and the next free number.
    TNoteTab* AddNew();

    // Every tab of the note.
    void Load();
    // The tabs with these ids, if they are the note's.
    void Load(const QString& IDs) override;
    void LoadHistory(int64_t idHistory) override;
    void DeleteItem(TORPAItem* item, bool ToTrash, TSQL* SQL = nullptr) override;
    using TORPAItemList::DeleteItem;
    void Store();

protected:
    TORPAItem* CreateItem() override;
    QString HistoryFields() const override;

private:
    // Loads the rows of an executed statement into a cleared list.
    void loadRows(TQuery sql, bool withFormatedText);
    TNote* FNote;
    QString FNewName;
    bool FLoadingFormatedText = true;
};

// One page of a note tree; its content lives in its tabs.
class TNote : public TORPAItem {
    friend class TNoteList;

public:
    explicit TNote(TORPAItemList* list);
    ~TNote() override;

    TNoteList* List() const;
    int32_t idTree() const { return FidTree; }
    void setidTree(int32_t value);
    const QString& Title() const { return FSubject; }
    void setTitle(const QString& value);
    QString TitleHTML() { return SubjectHTML(); }
    void setTitleHTML(const QString& value);
    bool Expanded() const { return FExpanded; }
    void setExpanded(bool value);
    int32_t IconIndex() const { return FIconIndex; }
    void setIconIndex(int32_t value);
    int64_t SelectedTab() const { return FSelectedTab; }
    void setSelectedTab(int64_t value);
    TNoteTabList* Tabs() const { return FTabs.get(); }
    bool Favorite() const { return FFavorite; }
    void setFavorite(bool value);
    TDateTime LastViewed() const { return FLastViewed; }
    void setLastViewed(TDateTime value);

    void setidParent(int64_t value) override;
    void setStatusReadOnly(bool value) override;

    // Shown as an Outlook sticky note by the user's choice.
    bool IsSticky();
    void LoadTabs(bool LoadFormatedText);
    QString AllTabsText();
    QString FullText() override;

    void LoadFromSQL(TSQL* sql) override;
    void Store() override;
    void Assign(TORPAItem* item, bool FullCopy) override;
    void LoadFromStream(TMemoryStream& stream) override;
    void StoreToStream(TMemoryStream& stream) override;

protected:
    // The note's attachments, when they were loaded or edited.
    void StoreAttachments();

private:
    int32_t FidTree = 0;
    bool FExpanded = false;
    int32_t FIconIndex = 0;
    int64_t FSelectedTab = 0;
    std::unique_ptr<TNoteTabList> FTabs;
    bool FFavorite = false;
    TDateTime FLastViewed = 0;
};

// The notes of one or more trees.
class TNoteList : public TORPAItemList {
    friend class TNote;
    friend class TNoteTabList;

public:
    explicit TNoteList(TDB* db, bool Deleted = false);
    ~TNoteList() override;

    TNote* Get(int index) const { return static_cast<TNote*>(TORPAItemList::Get(index)); }
    TNote* FindNote(int64_t id) { return static_cast<TNote*>(FindItem(id)); }
    TNote* AddNew();

    void Load(const QString& IDs) override;
    void LoadAccount(int32_t idAccount);
    void LoadTree(int32_t idTree);
    void LoadHistory(int64_t idHistory) override;
    // The tabs of every note; MaxSize above 0 leaves out (not shortens) the
    // tabs whose formatted text is longer.
    void LoadTabs(bool LoadFormatedText, int MaxSize = 0);
    TNoteTab* FindTab(int64_t idTab);
    void Store();
    void LoadFromStream(TMemoryStream& stream);

    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void setDefaultidAccount(int32_t value);
    // Reading chooses the account's default tree when none is set.
    int32_t DefaultidTree();
    void setDefaultidTree(int32_t value);

protected:
    TORPAItem* CreateItem() override;
    QString HistoryFields() const override;

private:
    // The tab list condition follows the note list's (live or deleted).
    QString tabCondition() const;
    // The read mask a note takes when it moves into the tree; nothing when
    // the tree is not there.
    bool treeAccess(int32_t idTree, uint64_t& access);
    static QString tabLoadFields(bool withFormatedText);

    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidTree = 0;
    uint64_t FDefaultTreeAccess = AllAccess;
    int32_t FLastidTree = 0;
    uint64_t FLastTreeAccess = AllAccess;
};

// The user's note trees.
class TNoteTreeInfoList : public TTreeInfoList {
public:
    explicit TNoteTreeInfoList(TDB* db);
};

// The first tree of the account (of all accounts for 0) the user may write,
// made when there is none.
int32_t DefaultNoteTreeID(TDB* db, int32_t idAccount);
// Brings deleted notes back (into idTree, or the default tree for 0) and
// repairs notes whose tree or parent is gone.
void RestoreNotes(TDB* db, const QString& IDs, int32_t idTree);

// Lets anchors ask where a note tab lies (its tree and path); the note
// lists call it, and only the first call does anything.
void InstallNoteTabInfo();

// A tab's formatted text with its link ids turned into links (after
// loading), and back (on a copy, before storing).
void ResolveRtfLinks(TORPAItem* tab, TMemoryStream& stream);
void RtfLinksToIds(TORPAItem* tab, TMemoryStream& stream);
