#pragma once

#include "model/memorystream.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDB;
class TORPAItem;
class TLinkList;
class TAnchorList;
class TParticipantList;

// One item link of an item: written inside its texts, or attached outside them.
class TLink {
    friend class TLinkList;

public:
    explicit TLink(TLinkList* list);
    TLinkList* List() const { return FList; }
    int64_t idLink() const { return FidLink; }
    void setidLink(int64_t value) { FidLink = value; }
    const QString& Link() const { return FLink; }
    void setLink(const QString& value);

private:
    TLinkList* FList;
    int64_t FidLink;
    QString FLink;
};

// The links of one item, kept in table Links. Every change marks the list and
// makes the owning item changed now.
class TLinkList {
public:
    TLinkList(TORPAItem* item, bool NonText);
    ~TLinkList();
    TLinkList(const TLinkList&) = delete;
    TLinkList& operator=(const TLinkList&) = delete;

    TORPAItem* Item() const { return FItem; }
    bool NonText() const { return FNonText; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int Count() const { return int(FItems.size()); }
    TLink* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TLink* AddNew();
    void Delete(int index);
    int Remove(TLink* link);
    void Clear();
    int IndexOfLink(int64_t idLink) const;
    int IndexOfLink(const QString& text) const; // last link whose text contains text
    void Assign(TLinkList* list, bool FullCopy);
    void Load();
    void Store(bool New);
    void StoreToStream(TMemoryStream& stream) const;
    void LoadFromStream(TMemoryStream& stream);

    void Changed();

private:
    TDB* DB() const;
    TORPAItem* FItem;
    bool FNonText;
    bool FModified = false;
    std::vector<std::unique_ptr<TLink>> FItems;
};

// A named place (bookmark) inside a note tab's text.
class TAnchor {
    friend class TAnchorList;

public:
    explicit TAnchor(TAnchorList* list);
    TAnchorList* List() const { return FList; }
    int32_t idAnchor() const { return FidAnchor; }
    void setidAnchor(int32_t value);
    int64_t idParent() const { return FidParent; }
    void setidParent(int64_t value) { FidParent = value; }
    const QString& Name() const { return FName; }
    void setName(const QString& value);
    int32_t ItemNo() const { return FItemNo; }
    void setItemNo(int32_t value);
    int32_t idTree() const;
    QString Link() const;
    QString Path() const;
    bool IsStored();
    void Assign(const TAnchor* anchor, bool FullCopy);

private:
    TAnchorList* FList;
    int32_t FidAnchor;
    int64_t FidParent;
    QString FName;
    int32_t FItemNo = 0;
    bool FIsStored = false;
};

// The anchors of one note tab (or, loaded with LoadAll, of every live tab).
class TAnchorList {
public:
    // Where a tab lies: its note tree, and its path with the tab's name. The
    // notes classes answer these; until they are installed an anchor has tree
    // 0 and an empty path.
    struct TTabInfo {
        int32_t idTree = 0;
        QString Path; // the tab's path + the tab's name + "\"
    };
    using TTabInfoResolver = std::function<TTabInfo(TDB* db, int64_t idNoteTab)>;
    static void SetTabInfoResolver(TTabInfoResolver resolver);

    TAnchorList(TDB* db, int64_t idParent);
    ~TAnchorList();
    TAnchorList(const TAnchorList&) = delete;
    TAnchorList& operator=(const TAnchorList&) = delete;

    TDB* DB() const { return FDB; }
    int64_t idParent() const { return FidParent; }
    void setidParent(int64_t value) { FidParent = value; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int Count() const { return int(FItems.size()); }
    TAnchor* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TAnchor* AddNew();
    int IndexOfAnchor(int32_t idAnchor) const;
    int IndexOfAnchor(const QString& name) const;
    void Delete(int index);
    void DeleteAnchor(int32_t idAnchor);
    void Clear();
    void Assign(const TAnchorList* list, bool FullCopy);
    void Load();
    void LoadAll();
    void Store(bool New);
    void StoreToStream(TMemoryStream& stream) const;
    void LoadFromStream(TMemoryStream& stream);

    TTabInfo TabInfo(int64_t idNoteTab) const;

private:
    void loadFrom(const QString& sqlText, bool byParent);
    TDB* FDB;
    int64_t FidParent;
    bool FModified = false;
    std::vector<std::unique_ptr<TAnchor>> FItems;
};

enum class TParticipantStatus {
    tpsNeedsAction = 0,
    tpsAccepted = 1,
    tpsDeclined = 2,
    tpsTentative = 3,
    tpsOrganizer = 4,
    tpsOrganizerCancelled = 5,
};

// What the participant list needs of the item that holds a meeting's
// organizer (calendar events and to-dos).
class TOrganizerHolder {
public:
    virtual ~TOrganizerHolder() = default;
    virtual QString OrganizerName() const = 0;
    virtual QString OrganizerEMail() const = 0;
    virtual bool OrganizerCancelled() const = 0;
    // The organizer as read with the participants: no change is announced.
    virtual void LoadOrganizer(const QString& name, const QString& email, bool cancelled) = 0;
};

class TParticipant {
    friend class TParticipantList;

public:
    explicit TParticipant(TORPAItem* parentItem);
    int64_t idParticipant() const { return FidParticipant; }
    void setidParticipant(int64_t value) { FidParticipant = value; }
    TORPAItem* ParentItem() const { return FParentItem; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }
    const QString& Name() const { return FName; }
    void setName(const QString& value);
    const QString& Email() const { return FEmail; }
    void setEmail(const QString& value);
    int64_t idContact() const { return FidContact; }
    void setidContact(int64_t value);
    TParticipantStatus Status() const { return FStatus; }
    void setStatus(TParticipantStatus value);
    bool Optional() const { return FOptional; }
    void setOptional(bool value);
    bool InviteAsked() const { return FInviteAsked; }
    void setInviteAsked(bool value);
    bool InviteSent() const { return FInviteSent; }
    void setInviteSent(bool value);

    void Assign(const TParticipant* participant, bool FullCopy);
    void Store();

private:
    template <typename T> void change(T& field, const T& value);
    int64_t FidParticipant;
    TORPAItem* FParentItem;
    bool FModified = true;
    QString FEmail;
    QString FName;
    int64_t FidContact = 0;
    bool FOptional = false;
    TParticipantStatus FStatus = TParticipantStatus::tpsNeedsAction;
    bool FInviteAsked = false;
    bool FInviteSent = false;
};

// The participants of a calendar event or to-do. The organizer is not kept in
// the list: loading hands it to the item, storing writes it from the item.
class TParticipantList {
public:
    explicit TParticipantList(TORPAItem* parentItem);
    ~TParticipantList();
    TParticipantList(const TParticipantList&) = delete;
    TParticipantList& operator=(const TParticipantList&) = delete;

    TORPAItem* ParentItem() const { return FParentItem; }
    TDB* DB() const { return FDB; }
    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }

    int Count() const { return int(FItems.size()); }
    TParticipant* Get(int index) const { return FItems.at(size_t(index)).get(); }
    TParticipant* AddNew();
    void Delete(int index);
    int Remove(TParticipant* participant);
    void Clear();
    int IndexOfParticipant(int64_t id) const;
    TParticipant* FindParticipant(int64_t id) const;
    TParticipant* FindByAddress(const QString& email) const;
    void Assign(const TParticipantList* list, bool FullCopy);
    void Load();
    void Store();
    QString AsText() const;
    QString AsTextList(bool NamesOnly) const;
    void StoreToStream(TMemoryStream& stream) const;
    void LoadFromStream(TMemoryStream& stream);

private:
    TORPAItem* FParentItem;
    bool FModified = false;
    TDB* FDB;
    std::vector<std::unique_ptr<TParticipant>> FItems;
};
