#pragma once

#include "outlook/mapi/mapidefs.h"
#include "outlook/mapi/mapiinterfaces.h"
#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/outlookerrors.h"
#include "util/datetime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

enum class TOutlookItemType : uint8_t {
    itUnknown = 0,
    itMail = 1,
    itContact = 2,
    itDistList = 3,
    itAppointment = 4,
    itTask = 5,
    itNote = 6,
    itJournal = 7,
    itPost = 8,
    itReport = 9,
};

// A set of item types: bit n for the type of value n.
class TOutlookItemTypes {
public:
    constexpr TOutlookItemTypes() = default;
    constexpr TOutlookItemTypes(std::initializer_list<TOutlookItemType> types) {
        for (TOutlookItemType t : types)
            FMask = uint16_t(FMask | bit(t));
    }
    constexpr bool contains(TOutlookItemType t) const { return (FMask & bit(t)) != 0; }
    constexpr uint16_t mask() const { return FMask; }

private:
    static constexpr uint16_t bit(TOutlookItemType t) { return uint16_t(1u << static_cast<unsigned>(t)); }
    uint16_t FMask = 0;
};

enum class TOutlookDefFolder : uint8_t {
    olFolderInbox = 0,
    olFolderOutbox = 1,
    olFolderSentMail = 2,
    olFolderDeletedItems = 3,
    olFolderDrafts = 4,
    olFolderJunk = 5,
    olFolderCalendar = 6,
    olFolderContacts = 7,
    olFolderJournal = 8,
    olFolderNotes = 9,
    olFolderTasks = 10,
};

TOutlookItemType ContainerClassToItemType(const QString& Class);
QString ItemTypeToContainerClass(TOutlookItemType ItemType);
TOutlookItemType MessageClassToItemType(const QString& Class);

// Entry identifier (hexadecimal) of the last row of the folder's contents
// table: the item just created there. Empty for an empty folder.
QString GetLastIDStr(IMAPIFolder* Folder);

// A PST file that Outlook wrote (its header starts with "!BDN"): the
// provider reads it but cannot write it.
bool IsRealPSTFile(const QString& FileName);

class TMsgStore {
public:
    // Opens the PST file FileName, adding it to the session's profile first
    // when it is not there yet. Password: none, or the file's password.
    TMsgStore(IMAPISession* Session, const QString& FileName, bool CanCreate,
              const std::optional<QByteArray>& Password, bool ShowConfDlg);
    // Opens the store of the session's profile whose display name is
    // FileName (exactly), or the default store when FileName is empty.
    TMsgStore(IMAPISession* Session, const QString& FileName);
    ~TMsgStore();
    TMsgStore(const TMsgStore&) = delete;
    TMsgStore& operator=(const TMsgStore&) = delete;

    IMsgStore* MsgStore() const { return FMsgStore.get(); }

    // The folder's entry identifier, empty when it cannot be found.
    void GetDefaultFolder(TOutlookDefFolder FolderType, TSBinary& EntryID);
    TSBinary GetDefaultFolder(TOutlookDefFolder FolderType) {
        TSBinary id;
        GetDefaultFolder(FolderType, id);
        return id;
    }
    // The store can only be read (a real Outlook PST file, say): it says so
    // with STORE_READONLY in its support mask.
    bool IsReadOnly();
    // Tag of a named property in this store (resolved once, then cached); 0
    // when the store cannot supply it.
    ULONG GetPropertyID(TNamedProperty Property);

private:
    bool OpenStoreByPath(IMAPISession* Session, const QString& FileName);
    void AddPSTService(IMAPISession* Session, const QString& FileName, bool Existed,
                       const std::optional<QByteArray>& Password, bool ShowConfDlg);

    TMAPIPtr<IMsgStore> FMsgStore;
    std::array<ULONG, NamedPropertyCount> FPropertiesID{};
};

class TFolderList;

class TFolder {
public:
    TFolder(TFolderList* Folders, const TSBinary& FolderID, const QString& Name,
            TOutlookItemType DefaultItemType, TFolder* Parent, int ItemCount);
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    TFolderList* Folders() const { return FFolders; }
    IMAPIFolder* Folder() const { return FFolder.get(); }
    const TSBinary& FolderID() const { return FFolderID; }
    const QString& FolderIDStr() const { return FFolderIDStr; }
    const QString& FolderIDStr2() const { return FFolderIDStr2; }
    const QString& Name() const { return FName; }
    TOutlookItemType DefaultItemType() const { return FDefaultItemType; }
    TFolder* Parent() const { return FParent; }
    int ItemCount() const { return FItemCount; }
    QString FullName() const;
    QString Path() const;

    // Creates a sub-folder of this folder and adds it to the owning list.
    TFolder* CreateFolder(const QString& Name, TOutlookItemType DefaultItemType);
    QString GetLastIDStr() const { return ::GetLastIDStr(FFolder.get()); }

private:
    TFolderList* FFolders;
    TMAPIPtr<IMAPIFolder> FFolder;
    TSBinary FFolderID;
    QString FFolderIDStr;
    QString FFolderIDStr2;
    QString FName;
    TOutlookItemType FDefaultItemType;
    TFolder* FParent;
    int FItemCount;
};

// A store's folder tree, depth first; item 0 is the root (the IPM subtree).
class TFolderList {
public:
    TFolderList() = default;
    TFolderList(const TFolderList&) = delete;
    TFolderList& operator=(const TFolderList&) = delete;

    void Load(TMsgStore* MsgStore, bool LoadDeletedItems);
    void Clear();
    int Count() const { return int(FItems.size()); }
    TFolder* Get(int Index) const { return FItems.at(size_t(Index)).get(); }
    TFolder* operator[](int Index) const { return Get(Index); }
    TMsgStore* MsgStore() const { return FMsgStore; }
    IMAPIFolder* DeletedItems() const { return FDeletedItems.get(); }
    // Folders removed with Delete go here when it is set.
    void setDeletedItems(IMAPIFolder* Folder) { FDeletedItems = TMAPIPtr<IMAPIFolder>::share(Folder); }

    TFolder* FindDefaultFolder(TOutlookDefFolder FolderType) const;
    int IndexOfDefaultFolder(TOutlookDefFolder FolderType) const;
    int IndexOfFolder(const QString& FolderIDStr) const;
    TFolder* FindFolder(const QString& FolderIDStr) const;
    TFolder* FindSubFolder(const TFolder* Folder, const QString& Name) const;
    TFolder* FindItem(int Index, TFolderList& FolderList, bool AllowAdd) const;
    // Moves the folder to DeletedItems, or removes it from the store when
    // that is not set, and drops it and its sub-folders from the list.
    void Delete(int Index);

private:
    friend class TFolder;
    TFolder* Add(std::unique_ptr<TFolder> Folder);
    void LoadChildren(TFolder* Parent, bool LoadDeletedItems);
    int IndexOf(const TFolder* Folder) const;

    std::vector<std::unique_ptr<TFolder>> FItems;
    TMsgStore* FMsgStore = nullptr;
    TMAPIPtr<IMAPIFolder> FDeletedItems;
};

class TOutlItemInfo {
public:
    TOutlItemInfo(const TSBinary& ItemID, TOutlookItemType ItemType, TDateTime LastModificationTime)
        : FItemID(ItemID), FItemIDStr(BinToHexStr(ItemID)), FItemType(ItemType),
          FLastModificationTime(LastModificationTime) {}

    const TSBinary& ItemID() const { return FItemID; }
    const QString& ItemIDStr() const { return FItemIDStr; }
    TOutlookItemType ItemType() const { return FItemType; }
    TDateTime LastModificationTime() const { return FLastModificationTime; }

private:
    TSBinary FItemID;
    QString FItemIDStr;
    TOutlookItemType FItemType;
    TDateTime FLastModificationTime;
};

class TOutlItemInfoList {
public:
    TOutlItemInfoList() = default;
    TOutlItemInfoList(const TOutlItemInfoList&) = delete;
    TOutlItemInfoList& operator=(const TOutlItemInfoList&) = delete;

    void LoadFromFolder(TMsgStore* MsgStore, IMAPIFolder* Folder, TOutlookItemTypes LoadItems);
    // Compares the last eight digits (the item's number in its store).
    int IndexOfItemInfo(const QString& ItemIDStr) const;
    // Moves the item to the store's Deleted Items folder and drops the entry.
    // Only a store without that folder (or one that cannot move messages),
    // or an item already in it, has the item destroyed, and the mapping log
    // says so once per list.
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TOutlItemInfo* Get(int Index) const { return FItems.at(size_t(Index)).get(); }
    TOutlItemInfo* operator[](int Index) const { return Get(Index); }
    IMAPIFolder* Folder() const { return FFolder.get(); }

private:
    // Deleted Items, opened at the first deletion; null when there is none
    // to move to.
    IMAPIFolder* Wastebasket();
    void HardDelete(ENTRYLIST& List, const QString& Why);

    std::vector<std::unique_ptr<TOutlItemInfo>> FItems;
    TMAPIPtr<IMAPIFolder> FFolder;
    TMsgStore* FMsgStore = nullptr;
    TMAPIPtr<IMAPIFolder> FWastebasket;
    bool FWastebasketLooked = false;
    bool FHardDeleteLogged = false;
    QString FNoMoveReason;
};
