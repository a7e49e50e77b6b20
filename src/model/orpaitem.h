#pragma once

#include "model/itemtypes.h"
#include "model/memorystream.h"
#include "util/datetime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TDB;
class TSQL;
class TORPAItem;
class TORPAItemList;
class TLinkList;

class TAttachmentList;

// What the item base needs of its attachment list (TAttachmentList).
class TItemAttachments {
public:
    virtual ~TItemAttachments() = default;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    virtual void Load(bool LoadData) = 0;
    virtual void Store() = 0;
    virtual void AssignFrom(TItemAttachments* source, bool FullCopy) = 0;
    // The whole stream form, including its leading 32-bit count.
    virtual void StoreToStream(TMemoryStream& stream) = 0;
    virtual void LoadFromStream(TMemoryStream& stream) = 0;
};

// One entry of GetReferencesItemsID: an item id (decimal text) and how it is
// related: 0 a text of that item links here, 2 a non-text link of it does,
// 1 this item links to it.
struct TItemReference {
    QString ID;
    int Value = 0;
    bool operator==(const TItemReference&) const = default;
};
using TItemReferences = QList<TItemReference>;

using TORPAItemEvent = std::function<void(TORPAItem* item)>;
using TNotifyEvent = std::function<void()>;

constexpr uint64_t AllAccess = ~uint64_t(0);

// The base of every ORPA record object. The owning list gives the connection
// and the kind; kinds add their columns, their load and their store.
class TORPAItem {
    friend class TORPAItemList;

public:
    explicit TORPAItem(TORPAItemList* list);
    virtual ~TORPAItem();
    TORPAItem(const TORPAItem&) = delete;
    TORPAItem& operator=(const TORPAItem&) = delete;

    TORPAItemList* List() const { return FList; }
    TDB* DB() const;
    TItemType ItemType() const;

    bool Modified() const { return FModified; }
    void setModified(bool value) { FModified = value; }
    bool UserDataModified() const { return FUserDataModified; }
    void setUserDataModified(bool value) { FUserDataModified = value; }

    int64_t idItem() const { return FidItem; }
    virtual void setidItem(int64_t value);
    virtual int64_t idParent() const { return FidParent; }
    virtual void setidParent(int64_t value);
    int32_t idEditor() const { return FidEditor; }
    void setidEditor(int32_t value) { FidEditor = value; }

    uint64_t ReadAccess() const { return FReadAccess; }
    uint64_t WriteAccess() const { return FWriteAccess; }
    uint64_t Access() const { return FReadAccess; }
    void setAccess(uint64_t mask);
    TItemStatus Status() const;
    virtual void setStatus(TItemStatus value);
    virtual bool StatusReadOnly() const { return FWriteAccess == 0; }
    virtual void setStatusReadOnly(bool value);
    virtual bool NetworkReadOnly() const;
    virtual bool ReadOnly() const { return NetworkReadOnly(); }

    TDateTime Created() const { return FCreated; }
    void setCreated(TDateTime value) { ChangeValue(FCreated, value); }
    TDateTime LastChanged() const { return FLastChanged; }
    void setLastChanged(TDateTime value);

    const QString& Subject() const { return FSubject; }
    // The title as tagged text with its link ids turned back into links.
    QString SubjectHTML();

    int32_t Tag() const { return FTag; }
    void setTag(int32_t value) { FTag = value; }
    int32_t Index() const { return FIndex; }
    void setIndex(int32_t value);
    bool History() const { return FHistory; }
    void setHistory(bool value) { FHistory = value; }

    TORPAItem* Parent();
    bool HasParent(int64_t id);
    bool HasReadOnlyChild();
    int Level();
    virtual QString Path();
    virtual QString ShortText() { return FSubject; }
    virtual QString FullText() = 0;
    QString Link();
    virtual bool CanExport() const { return true; }

    QString Tags() const;
    QString TagsHTML() const { return Tags(); }
    void setTags(const QString& value);
    void AddTag(const QString& tagName);

    bool IsStored();
    void setIsStored(bool value) { FIsStored = value; }

    QString AttachmentNames();
    void UpdateAttachmentNames();
    bool AttNamesLoaded() const { return FAttNamesLoaded; }
    void ClearAttNamesLoaded() { FAttNamesLoaded = false; }
    // Created empty on first use.
    TAttachmentList* Attachments();
    bool HasAttachmentList() const { return FAttachments != nullptr; }

    // Created empty on first use; GetLink loads the text links when needed.
    TLinkList* Links();
    TLinkList* NonTextLinks();
    bool HasLinks() const { return FLinks != nullptr; }
    bool HasNonTextLinks() const { return FNonTextLinks != nullptr; }
    int64_t AddLink(const QString& link);
    QString GetLink(int64_t idLink);
    void StoreLinks(bool New);
    // Item links inside a tagged text become link ids before storing, and
    // link ids become links again for showing.
    QString LinksToIDs(const QString& tagged);
    QString IDsToLinks(const QString& tagged);

    // LastChanged := now and Modified, without announcing the change first
    // (used by the small lists that hang off an item).
    void SetChangedNow();

    virtual void LoadFromSQL(TSQL* sql) = 0;
    virtual void Store() = 0;
    virtual void DoBeforeChange();
    virtual void DoStore();
    virtual void DoCancel();
    virtual void DoDelete();
    virtual void LoadFromStream(TMemoryStream& stream);
    virtual void StoreToStream(TMemoryStream& stream);
    virtual void StoreLinkToStream(TMemoryStream& stream);
    virtual void GetReferencesItemsID(TItemReferences& IDs, bool BackTextOnly);
    virtual void Assign(TORPAItem* item, bool FullCopy);

protected:
    // The modification rule for a column value: compare, announce, assign,
    // LastChanged := now, Modified. Returns whether it changed.
    template <typename T, typename V> bool ChangeValue(T& field, const V& value) {
        if (field == value) return false;
        DoBeforeChange();
        field = value;
        FLastChanged = Now();
        FModified = true;
        return true;
    }
    // The same for a kind's setter that has assigned by itself.
    void MarkChanged() {
        FLastChanged = Now();
        FModified = true;
    }
    int32_t CurrentUserID() const;
    // Runs Place, which puts an item that has no container yet into its
    // list's default one and gives it that container's access. Landing there
    // was no choice of the user's, so a private item (one written from
    // Outlook, say) stays private instead of being shown to every user.
    template <typename F> void PlaceKeepingPrivacy(F&& Place) {
        const uint64_t readAccess = FReadAccess;
        const uint64_t writeAccess = FWriteAccess;
        Place();
        if (readAccess != 0) return;
        FReadAccess = readAccess;
        FWriteAccess = writeAccess;
    }

    int64_t FidItem = 0;
    int32_t FidEditor = 0;
    uint64_t FReadAccess = AllAccess;
    uint64_t FWriteAccess = AllAccess;
    int32_t FTag = 0;
    std::unique_ptr<TLinkList> FLinks;
    std::unique_ptr<TLinkList> FNonTextLinks;
    bool FAttNamesLoaded = false;
    bool FHistory = false;
    TORPAItemList* FList;
    bool FModified = true;
    bool FUserDataModified = false;
    int64_t FidParent = 0;
    TORPAItem* FParent = nullptr;
    TDateTime FCreated = 0;
    TDateTime FLastChanged = 0;
    QString FSubject;
    QString FSubjectHTML;
    bool FSubjectHTMLLinksLoaded = false;
    int32_t FIndex = 0;
    std::unique_ptr<TItemAttachments> FAttachments;
    QString FAttachmentNames;
    QString FTags;
    bool FIsStored = false;

private:
    uint64_t FParentGeneration = 0; // the list's removal count when FParent was cached
    bool FListed = false;           // held by FList now (created items join it later)
};

// The tags text as stored: names separated by "," without blanks, quotes or semicolons.
QString NormalizeTags(const QString& value);

// Users of items mostly need their lists and links too.
#include "model/attachment.h"
#include "model/itemlinks.h"
#include "model/orpaitemlist.h"
