#include "outlook/msgstore.h"

#include "outlook/mapi/mapicode.h"
#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapisession.h"
#include "outlook/mappinglog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The PST service has had several names over Outlook's versions; the first
// one is tried again last so that its error is the one reported.
const char* const PSTServiceNames[] = {"MSUPST MS", "INTERSTOR", "MSPST MS", "MSUPST MS"};
const char* const NewPSTDisplayName = "Personal folders";
constexpr ULONG PSTOpenFlags = MDB_NO_MAIL | MDB_TEMPORARY | MAPI_BEST_ACCESS; // 0xB0
constexpr ULONG ProfileStoreOpenFlags = MDB_NO_MAIL | MAPI_BEST_ACCESS;        // 0x90
// An unconfigured PST service shows in the store table with this first byte.
constexpr BYTE UnconfiguredStoreMark = 0xFF;

struct TDefFolderInfo {
    ULONG tag;
    bool onStore;
    TOutlookItemType fallback;
};

const TDefFolderInfo DefFolderInfo[] = {
    {0, true, TOutlookItemType::itUnknown},                               // olFolderInbox
    {PR_IPM_OUTBOX_ENTRYID, true, TOutlookItemType::itUnknown},           // olFolderOutbox
    {PR_IPM_SENTMAIL_ENTRYID, true, TOutlookItemType::itUnknown},         // olFolderSentMail
    {PR_IPM_WASTEBASKET_ENTRYID, true, TOutlookItemType::itUnknown},      // olFolderDeletedItems
    {PR_IPM_DRAFTS_ENTRYID, false, TOutlookItemType::itUnknown},          // olFolderDrafts
    {PR_ADDITIONAL_REN_ENTRYIDS, false, TOutlookItemType::itUnknown},     // olFolderJunk
    {PR_IPM_APPOINTMENT_ENTRYID, false, TOutlookItemType::itAppointment}, // olFolderCalendar
    {PR_IPM_CONTACT_ENTRYID, false, TOutlookItemType::itContact},         // olFolderContacts
    {PR_IPM_JOURNAL_ENTRYID, false, TOutlookItemType::itJournal},         // olFolderJournal
    {PR_IPM_NOTE_ENTRYID, false, TOutlookItemType::itNote},               // olFolderNotes
    {PR_IPM_TASK_ENTRYID, false, TOutlookItemType::itTask},               // olFolderTasks
};
// The Junk folder is the fifth of the Inbox's additional special folders.
constexpr ULONG JunkIndex = 4;

struct TClassMapping {
    const char* containerClass;
    TOutlookItemType type;
};

const TClassMapping ContainerClasses[] = {
    {"IPF.Note", TOutlookItemType::itMail},       {"IPF.Appointment", TOutlookItemType::itAppointment},
    {"IPF.Contact", TOutlookItemType::itContact}, {"IPF.Task", TOutlookItemType::itTask},
    {"IPF.Journal", TOutlookItemType::itJournal}, {"IPF.StickyNote", TOutlookItemType::itNote},
};

// Tested in this order; the first class part found anywhere decides.
const TClassMapping MessageClasses[] = {
    {"IPM.Note", TOutlookItemType::itMail},        {"IPM.Appointment", TOutlookItemType::itAppointment},
    {"IPM.Contact", TOutlookItemType::itContact},  {"IPM.Task", TOutlookItemType::itTask},
    {"IPM.Activity", TOutlookItemType::itJournal}, {"IPM.StickyNote", TOutlookItemType::itNote},
    {"IPM.Post", TOutlookItemType::itPost},        {"IPM.DistList", TOutlookItemType::itDistList},
};

TSBinary BinaryColumn(const SPropValue* value) {
    if (!value || PROP_TYPE(value->ulPropTag) != PT_BINARY) return {};
    return TSBinary(value->Value.bin);
}

QString TextColumn(const SPropValue* value) {
    return value ? PropToStr(*value) : QString();
}

bool BoolColumn(const SPropValue* value) {
    return value && PropToBool(*value);
}

std::u16string Wide(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

TMAPIPtr<IMAPIFolder> OpenFolder(IMsgStore* store, const TSBinary& id, HRESULT* result = nullptr) {
    TMAPIPtr<IMAPIFolder> folder;
    ULONG type = 0;
    HRESULT hr = store->OpenEntry(id.cb(), id.entryID(), &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                                  folder.putAs<IUnknown>());
    if (result)
        *result = hr;
    else
        CheckMAPIError(hr, store);
    if (hr < 0) folder.reset();
    return folder;
}

// Reads one property of an object; nullptr in the buffer when the call
// failed outright.
void GetOneProp(IMAPIProp* obj, ULONG tag, TMAPIBuffer<SPropValue>& value) {
    SizedSPropTagArray<1> tags;
    tags.aulPropTag[0] = tag;
    ULONG count = 0;
    HRESULT hr = obj->GetProps(tags.get(), 0, &count, value.put());
    if (hr < 0 || count < 1) value.reset();
}

void ProcessPendingEvents() {
    // Keeps the windows responsive while a large tree loads; a worker thread
    // has no windows to serve.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

} // namespace

// --- Class mappings -------------------------------------------------------

TOutlookItemType ContainerClassToItemType(const QString& Class) {
    for (const TClassMapping& m : ContainerClasses)
        if (Class == QLatin1String(m.containerClass)) return m.type;
    return TOutlookItemType::itUnknown;
}

QString ItemTypeToContainerClass(TOutlookItemType ItemType) {
    for (const TClassMapping& m : ContainerClasses)
        if (m.type == ItemType) return QString::fromLatin1(m.containerClass);
    return {};
}

TOutlookItemType MessageClassToItemType(const QString& Class) {
    if (Class == QLatin1String("IPM")) return TOutlookItemType::itMail;
    for (const TClassMapping& m : MessageClasses)
        if (Class.contains(QLatin1String(m.containerClass), Qt::CaseSensitive)) return m.type;
    return TOutlookItemType::itUnknown;
}

QString GetLastIDStr(IMAPIFolder* Folder) {
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(Folder->GetContentsTable(0, table.put()), Folder);
    SizedSPropTagArray<1> columns;
    columns.aulPropTag[0] = PR_ENTRYID;
    CheckMAPIError(table->SetColumns(columns.get(), 0), table.get());
    // Only the last row is wanted: reading the whole table after every item
    // created would make a first run over many items quadratic.
    LONG sought = 0;
    CheckMAPIError(table->SeekRow(BOOKMARK_END, -1, &sought), table.get());
    if (sought == 0) return {};
    TRowSet rows;
    CheckMAPIError(table->QueryRows(1, 0, rows.put()), table.get());
    if (rows.count() == 0) return {};
    return BinToHexStr(BinaryColumn(rows.column(rows.count() - 1, 0)));
}

// --- TMsgStore ------------------------------------------------------------

TMsgStore::TMsgStore(IMAPISession* Session, const QString& FileName, bool CanCreate,
                     const std::optional<QByteArray>& Password, bool ShowConfDlg) {
    FPropertiesID.fill(0);
    const bool existed = QFileInfo::exists(FileName);
    if (existed)
        OpenStoreByPath(Session, FileName);
    else if (!CanCreate)
        throw EFileNotFound(FileName);
    if (!FMsgStore) {
        AddPSTService(Session, FileName, existed, Password, ShowConfDlg);
        if (!OpenStoreByPath(Session, FileName)) throw EAddStoreError();
    }
}

TMsgStore::TMsgStore(IMAPISession* Session, const QString& FileName) {
    FPropertiesID.fill(0);
    SizedSPropTagArray<3> columns;
    columns.aulPropTag[0] = PR_ENTRYID;
    columns.aulPropTag[1] = PR_DISPLAY_NAME_W;
    columns.aulPropTag[2] = PR_DEFAULT_STORE;
    TRowSet rows;
    QueryStoreTable(Session, columns.get(), rows);
    for (ULONG i = 0; i < rows.count(); ++i) {
        bool match =
            FileName.isEmpty() ? BoolColumn(rows.column(i, 2)) : TextColumn(rows.column(i, 1)) == FileName;
        if (!match) continue;
        TSBinary id = BinaryColumn(rows.column(i, 0));
        CheckMAPIError(Session->OpenMsgStore(0, id.cb(), id.entryID(), &IID_IMsgStore, ProfileStoreOpenFlags,
                                             FMsgStore.put()),
                       Session);
        return;
    }
    throw EAddStoreError();
}

TMsgStore::~TMsgStore() = default;

bool TMsgStore::OpenStoreByPath(IMAPISession* Session, const QString& FileName) {
    SizedSPropTagArray<1> columns;
    columns.aulPropTag[0] = PR_ENTRYID;
    TRowSet rows;
    QueryStoreTable(Session, columns.get(), rows);
    for (ULONG i = 0; i < rows.count(); ++i) {
        TSBinary id = BinaryColumn(rows.column(i, 0));
        if (id.isEmpty()) continue;
        QString path = StoreEntryIDToPath(BinToHexStr(id));
        if (path.compare(FileName, Qt::CaseInsensitive) != 0) continue;
        HRESULT hr =
            Session->OpenMsgStore(0, id.cb(), id.entryID(), &IID_IMsgStore, PSTOpenFlags, FMsgStore.put());
        if (hr == MAPI_E_EXTENDED_ERROR) throw EOutl2003NotInst();
        CheckMAPIError(hr, Session);
        return true;
    }
    return false;
}

void TMsgStore::AddPSTService(IMAPISession* Session, const QString& FileName, bool Existed,
                              const std::optional<QByteArray>& Password, bool ShowConfDlg) {
    TMAPIPtr<IMsgServiceAdmin> admin;
    CheckMAPIError(Session->AdminServices(0, admin.put()), Session);
    const size_t nameCount = std::size(PSTServiceNames);
    for (size_t i = 0; i < nameCount; ++i) {
        QByteArray name(PSTServiceNames[i]);
        HRESULT hr = admin->CreateMsgService(name.data(), nullptr, 0, 0);
        if (hr >= 0) break;
        if (i + 1 == nameCount) CheckMAPIError(hr, admin.get());
    }

    TMAPIPtr<IMAPITable> services;
    CheckMAPIError(admin->GetMsgServiceTable(0, services.put()), admin.get());
    SizedSPropTagArray<1> serviceColumns;
    serviceColumns.aulPropTag[0] = PR_SERVICE_UID;
    TRowSet serviceRows;
    QueryAllRows(services.get(), serviceColumns.get(), serviceRows);

    // The new service is the one whose store is not configured yet; its row
    // in the store table has the same index as its row in the service table.
    SizedSPropTagArray<1> storeColumns;
    storeColumns.aulPropTag[0] = PR_ENTRYID;
    TRowSet storeRows;
    QueryStoreTable(Session, storeColumns.get(), storeRows);
    ULONG serviceIndex = ULONG(-1);
    for (ULONG i = 0; i < storeRows.count(); ++i) {
        TSBinary id = BinaryColumn(storeRows.column(i, 0));
        if (!id.isEmpty() && BYTE(id.bytes().at(0)) == UnconfiguredStoreMark) {
            serviceIndex = i;
            break;
        }
    }
    if (serviceIndex >= serviceRows.count()) return;
    TSBinary uid = BinaryColumn(serviceRows.column(serviceIndex, 0));
    if (uid.cb() < sizeof(MAPIUID)) return;

    std::u16string path = Wide(FileName);
    QByteArray displayName(NewPSTDisplayName);
    QByteArray password = Password.value_or(QByteArray());
    std::vector<SPropValue> props;
    auto add = [&props](ULONG tag) -> SPropValue& {
        SPropValue v;
        std::memset(&v, 0, sizeof(v));
        v.ulPropTag = tag;
        props.push_back(v);
        return props.back();
    };
    add(PR_PST_PATH_W).Value.lpszW = path.data();
    ULONG flags = 0;
    if (!Existed && !ShowConfDlg) {
        add(PR_DISPLAY_NAME_A).Value.lpszA = displayName.data();
    } else {
        flags = SERVICE_UI_ALLOWED;
        if (Password) {
            add(PR_PST_PW_SZ_OLD).Value.lpszA = password.data();
            add(PR_PST_REMEMBER_PW).Value.b = TRUE;
            if (!ShowConfDlg) {
                add(PR_PST_PW_SZ_NEW).Value.lpszA = password.data();
                flags = 0;
            }
        }
    }
    HRESULT hr = admin->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(uid.lpb()), 0, flags,
                                            ULONG(props.size()), props.data());
    if (hr == MAPI_E_USER_CANCEL) throw EUserCancel();
    CheckMAPIError(hr, admin.get());
}

bool IsRealPSTFile(const QString& FileName) {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("!BDN");
}

bool TMsgStore::IsReadOnly() {
    constexpr LONG StoreReadOnly = 0x00000002; // STORE_READONLY
    TMAPIBuffer<SPropValue> value;
    GetOneProp(FMsgStore.get(), PR_STORE_SUPPORT_MASK, value);
    return value && PROP_TYPE(value->ulPropTag) == PT_LONG && (value->Value.l & StoreReadOnly) != 0;
}

void TMsgStore::GetDefaultFolder(TOutlookDefFolder FolderType, TSBinary& EntryID) {
    EntryID.clear();
    const TDefFolderInfo& info = DefFolderInfo[static_cast<int>(FolderType)];

    TSBinary inbox;
    {
        std::u16string messageClass = u"IPM.Note";
        ULONG cb = 0;
        TMAPIBuffer<ENTRYID> id;
        TMAPIBuffer<char> explicitClass;
        HRESULT hr = FMsgStore->GetReceiveFolder(reinterpret_cast<LPTSTR>(messageClass.data()), MAPI_UNICODE,
                                                 &cb, id.put(), explicitClass.put());
        if (hr >= 0 && id && cb)
            inbox = TSBinary(QByteArray(reinterpret_cast<const char*>(id.get()), qsizetype(cb)));
    }
    if (FolderType == TOutlookDefFolder::olFolderInbox) {
        EntryID = inbox;
        return;
    }

    TSBinary candidate;
    {
        TMAPIBuffer<SPropValue> value;
        if (info.onStore) {
            GetOneProp(FMsgStore.get(), info.tag, value);
        } else if (!inbox.isEmpty()) {
            HRESULT hr = S_OK;
            TMAPIPtr<IMAPIFolder> inboxFolder = OpenFolder(FMsgStore.get(), inbox, &hr);
            if (inboxFolder) GetOneProp(inboxFolder.get(), info.tag, value);
        }
        if (value && PROP_TYPE(value->ulPropTag) != PT_ERROR) {
            if (FolderType == TOutlookDefFolder::olFolderJunk) {
                if (PROP_TYPE(value->ulPropTag) == PT_MV_BINARY && value->Value.MVbin.cValues > JunkIndex)
                    candidate = TSBinary(value->Value.MVbin.lpbin[JunkIndex]);
            } else if (PROP_TYPE(value->ulPropTag) == PT_BINARY) {
                candidate = TSBinary(value->Value.bin);
            }
        }
    }
    if (!candidate.isEmpty()) {
        // Only an identifier the store no longer knows counts as missing;
        // any other trouble opening it is left for the caller to meet.
        HRESULT hr = S_OK;
        OpenFolder(FMsgStore.get(), candidate, &hr);
        if (hr != MAPI_E_INVALID_ENTRYID) {
            EntryID = candidate;
            return;
        }
    }
    if (info.fallback == TOutlookItemType::itUnknown) return;
    TFolderList folders;
    folders.Load(this, false);
    for (int i = 1; i < folders.Count(); ++i) {
        if (folders[i]->DefaultItemType() == info.fallback) {
            EntryID = folders[i]->FolderID();
            return;
        }
    }
}

ULONG TMsgStore::GetPropertyID(TNamedProperty Property) {
    ULONG& cached = FPropertiesID[static_cast<size_t>(Property)];
    if (cached != 0) return cached;
    const NamedProperty& np = NamedPropertyInfo(Property);
    cached = GetNamedPropTag(FMsgStore.get(), np.guid, np.ID,
                             np.Name ? QString::fromUtf16(np.Name) : QString(), np.PropType);
    return cached;
}

// --- TFolder --------------------------------------------------------------

TFolder::TFolder(TFolderList* Folders, const TSBinary& FolderID, const QString& Name,
                 TOutlookItemType DefaultItemType, TFolder* Parent, int ItemCount)
    : FFolders(Folders), FFolderID(FolderID), FFolderIDStr(BinToHexStr(FolderID)), FName(Name),
      FDefaultItemType(DefaultItemType), FParent(Parent), FItemCount(ItemCount) {
    FFolder = OpenFolder(Folders->MsgStore()->MsgStore(), FolderID);
    TMAPIBuffer<SPropValue> own;
    GetOneProp(FFolder.get(), PR_ENTRYID, own);
    if (own && PROP_TYPE(own->ulPropTag) == PT_BINARY) {
        QString ownStr = BinToHexStr(own->Value.bin);
        if (ownStr != FFolderIDStr) FFolderIDStr2 = ownStr;
    }
}

QString TFolder::FullName() const {
    QString quoted = FName;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return (FParent ? FParent->FullName() : QString()) + u'\\' + u'"' + quoted + u'"';
}

QString TFolder::Path() const {
    if (!FParent) return QStringLiteral("\\");
    return FParent->Path() + FName + u'\\';
}

TFolder* TFolder::CreateFolder(const QString& Name, TOutlookItemType DefaultItemType) {
    std::u16string name = Wide(Name);
    TMAPIPtr<IMAPIFolder> folder;
    CheckMAPIError(FFolder->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(name.data()), nullptr,
                                         nullptr, MAPI_UNICODE, folder.put()),
                   FFolder.get());
    std::u16string containerClass = Wide(ItemTypeToContainerClass(DefaultItemType));
    SPropValue value;
    std::memset(&value, 0, sizeof(value));
    value.ulPropTag = PR_CONTAINER_CLASS_W;
    value.Value.lpszW = containerClass.data();
    CheckMAPIError(folder->SetProps(1, &value, nullptr), folder.get());
    TMAPIBuffer<SPropValue> id;
    GetOneProp(folder.get(), PR_ENTRYID, id);
    TSBinary folderID = id && PROP_TYPE(id->ulPropTag) == PT_BINARY ? TSBinary(id->Value.bin) : TSBinary();
    return FFolders->Add(std::make_unique<TFolder>(FFolders, folderID, Name, DefaultItemType, this, 0));
}

// --- TFolderList ----------------------------------------------------------

void TFolderList::Clear() {
    FItems.clear();
}

TFolder* TFolderList::Add(std::unique_ptr<TFolder> Folder) {
    FItems.push_back(std::move(Folder));
    return FItems.back().get();
}

int TFolderList::IndexOf(const TFolder* Folder) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Folder) return int(i);
    return -1;
}

void TFolderList::Load(TMsgStore* MsgStore, bool LoadDeletedItems) {
    Clear();
    FMsgStore = MsgStore;
    FDeletedItems.reset();

    SizedSPropTagArray<2> tags;
    tags.aulPropTag[0] = PR_IPM_SUBTREE_ENTRYID;
    tags.aulPropTag[1] = PR_DISPLAY_NAME_W;
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(MsgStore->MsgStore()->GetProps(tags.get(), 0, &count, values.put()), MsgStore->MsgStore());
    TSBinary rootID = count > 0 ? BinaryColumn(&values.get()[0]) : TSBinary();
    QString storeName = count > 1 ? PropToStr(values.get()[1]) : QString();
    TFolder* root =
        Add(std::make_unique<TFolder>(this, rootID, storeName, TOutlookItemType::itMail, nullptr, 0));
    LoadChildren(root, LoadDeletedItems);
}

void TFolderList::LoadChildren(TFolder* Parent, bool LoadDeletedItems) {
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(Parent->Folder()->GetHierarchyTable(0, table.put()), Parent->Folder());
    SizedSPropTagArray<6> columns;
    columns.aulPropTag[0] = PR_ENTRYID;
    columns.aulPropTag[1] = PR_DISPLAY_NAME_W;
    columns.aulPropTag[2] = PR_CONTAINER_CLASS_W;
    columns.aulPropTag[3] = PR_CONTENT_COUNT;
    columns.aulPropTag[4] = PR_SUBFOLDERS;
    columns.aulPropTag[5] = PR_ATTR_HIDDEN;
    TRowSet rows;
    QueryAllRows(table.get(), columns.get(), rows);
    for (ULONG i = 0; i < rows.count(); ++i) {
        // The first folder at the top of the tree is taken to be Deleted Items.
        if (!LoadDeletedItems && i == 0 && Count() == 1) continue;
        if (BoolColumn(rows.column(i, 5))) continue;
        const SPropValue* countValue = rows.column(i, 3);
        int itemCount = countValue && PROP_TYPE(countValue->ulPropTag) == PT_LONG ? countValue->Value.l : 0;
        TFolder* folder = Add(std::make_unique<TFolder>(
            this, BinaryColumn(rows.column(i, 0)), TextColumn(rows.column(i, 1)),
            ContainerClassToItemType(TextColumn(rows.column(i, 2))), Parent, itemCount));
        if (BoolColumn(rows.column(i, 4))) LoadChildren(folder, LoadDeletedItems);
        ProcessPendingEvents();
    }
}

int TFolderList::IndexOfDefaultFolder(TOutlookDefFolder FolderType) const {
    if (!FMsgStore) return -1;
    TSBinary id = FMsgStore->GetDefaultFolder(FolderType);
    if (id.isEmpty()) return -1;
    return IndexOfFolder(BinToHexStr(id));
}

TFolder* TFolderList::FindDefaultFolder(TOutlookDefFolder FolderType) const {
    int index = IndexOfDefaultFolder(FolderType);
    return index >= 0 ? Get(index) : nullptr;
}

int TFolderList::IndexOfFolder(const QString& FolderIDStr) const {
    for (int i = Count() - 1; i >= 0; --i) {
        const TFolder* f = Get(i);
        if (f->FolderIDStr() == FolderIDStr ||
            (!f->FolderIDStr2().isEmpty() && f->FolderIDStr2() == FolderIDStr))
            return i;
    }
    return -1;
}

TFolder* TFolderList::FindFolder(const QString& FolderIDStr) const {
    int index = IndexOfFolder(FolderIDStr);
    return index >= 0 ? Get(index) : nullptr;
}

TFolder* TFolderList::FindSubFolder(const TFolder* Folder, const QString& Name) const {
    for (int i = Count() - 1; i >= 0; --i) {
        TFolder* f = Get(i);
        if (f->Parent() == Folder && f->Name().compare(Name, Qt::CaseInsensitive) == 0) return f;
    }
    return nullptr;
}

TFolder* TFolderList::FindItem(int Index, TFolderList& FolderList, bool AllowAdd) const {
    const TFolder* folder = Get(Index);
    if (!folder->Parent()) return FolderList.Count() > 0 ? FolderList.Get(0) : nullptr;
    TFolder* otherParent = FindItem(IndexOf(folder->Parent()), FolderList, AllowAdd);
    if (!otherParent) return nullptr;
    TFolder* found = FolderList.FindSubFolder(otherParent, folder->Name());
    if (!found && AllowAdd) found = otherParent->CreateFolder(folder->Name(), folder->DefaultItemType());
    return found;
}

void TFolderList::Delete(int Index) {
    TFolder* folder = Get(Index);
    if (TFolder* parent = folder->Parent()) {
        const TSBinary& id = folder->FolderID();
        if (FDeletedItems) {
            CheckMAPIError(parent->Folder()->CopyFolder(id.cb(), id.entryID(), &IID_IMAPIFolder,
                                                        FDeletedItems.get(), nullptr, 0, nullptr,
                                                        FOLDER_MOVE | COPY_SUBFOLDERS),
                           parent->Folder());
        } else {
            CheckMAPIError(folder->Folder()->EmptyFolder(0, nullptr, DEL_ASSOCIATED), folder->Folder());
            CheckMAPIError(parent->Folder()->DeleteFolder(id.cb(), id.entryID(), 0, nullptr, 0),
                           parent->Folder());
        }
    }
    // The folder's descendants went with it; their entries point at it.
    auto descends = [folder](const TFolder* f) {
        for (; f; f = f->Parent())
            if (f == folder) return true;
        return false;
    };
    std::vector<std::unique_ptr<TFolder>> kept;
    std::vector<std::unique_ptr<TFolder>> removed;
    for (auto& f : FItems)
        (descends(f.get()) ? removed : kept).push_back(std::move(f));
    FItems = std::move(kept);
}

// --- TOutlItemInfoList ----------------------------------------------------

void TOutlItemInfoList::LoadFromFolder(TMsgStore* MsgStore, IMAPIFolder* Folder,
                                       TOutlookItemTypes LoadItems) {
    FItems.clear();
    FFolder = TMAPIPtr<IMAPIFolder>::share(Folder);
    FMsgStore = MsgStore;
    FWastebasket.reset();
    FWastebasketLooked = false;
    FHardDeleteLogged = false;
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(Folder->GetContentsTable(0, table.put()), Folder);
    SizedSPropTagArray<3> columns;
    columns.aulPropTag[0] = PR_MESSAGE_CLASS_W;
    columns.aulPropTag[1] = PR_ENTRYID;
    columns.aulPropTag[2] = PR_LAST_MODIFICATION_TIME;
    TRowSet rows;
    QueryAllRows(table.get(), columns.get(), rows);
    for (ULONG i = 0; i < rows.count(); ++i) {
        TOutlookItemType type = MessageClassToItemType(TextColumn(rows.column(i, 0)));
        if (!LoadItems.contains(type)) continue;
        const SPropValue* modified = rows.column(i, 2);
        FItems.push_back(std::make_unique<TOutlItemInfo>(BinaryColumn(rows.column(i, 1)), type,
                                                         modified ? PropToDateTime(*modified) : 0));
    }
}

int TOutlItemInfoList::IndexOfItemInfo(const QString& ItemIDStr) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->ItemIDStr().right(8) == ItemIDStr) return i;
    return -1;
}

IMAPIFolder* TOutlItemInfoList::Wastebasket() {
    if (FWastebasketLooked || !FMsgStore) return FWastebasket.get();
    const TSBinary id = FMsgStore->GetDefaultFolder(TOutlookDefFolder::olFolderDeletedItems);
    FNoMoveReason = QStringLiteral("the store has no Deleted Items folder to move them to");
    if (!id.isEmpty()) {
        // Items of Deleted Items itself have nowhere further to go.
        TMAPIBuffer<SPropValue> own;
        GetOneProp(FFolder.get(), PR_ENTRYID, own);
        if (own && PROP_TYPE(own->ulPropTag) == PT_BINARY && TSBinary(own->Value.bin) == id)
            FNoMoveReason = QStringLiteral("they are in Deleted Items already");
        else
            // A folder that is there but will not open stops the deletion
            // rather than turning it into a destruction.
            FWastebasket = OpenFolder(FMsgStore->MsgStore(), id);
    }
    FWastebasketLooked = true;
    return FWastebasket.get();
}

void TOutlItemInfoList::HardDelete(ENTRYLIST& List, const QString& Why) {
    if (!FHardDeleteLogged) {
        FHardDeleteLogged = true;
        MappingLog(QStringLiteral("Items deleted in Outlook by this run are removed for good: %1.").arg(Why));
    }
    CheckMAPIError(FFolder->DeleteMessages(&List, 0, nullptr, 0), FFolder.get());
}

void TOutlItemInfoList::Delete(int Index) {
    TOutlItemInfo* info = Get(Index);
    SBinary id = info->ItemID().bin();
    ENTRYLIST list{1, &id};
    // A deletion that reached Outlook by mistake must not destroy the user's
    // only copy: the item goes where Outlook's own deletions go.
    if (IMAPIFolder* bin = Wastebasket()) {
        const HRESULT hr = FFolder->CopyMessages(&list, &IID_IMAPIFolder, bin, 0, nullptr, MESSAGE_MOVE);
        if (hr == MAPI_E_NO_SUPPORT)
            HardDelete(list, QStringLiteral("the store cannot move them to Deleted Items"));
        else
            CheckMAPIError(hr, FFolder.get());
    } else if (FMsgStore) {
        HardDelete(list, FNoMoveReason);
    } else {
        CheckMAPIError(FFolder->DeleteMessages(&list, 0, nullptr, 0), FFolder.get());
    }
    FItems.erase(FItems.begin() + Index);
}
