/*
 * Declares the MAPI object model as pure abstract classes whose only content is a vtable, so a
 * pointer received from the library can be called through directly. IUnknown supplies reference
 * counting and interface lookup, and IMAPIProp adds property access. Containers, folders, stores,
 * messages and attachments extend IMAPIProp, while tables, sessions and the profile and service
 * administrators derive straight from IUnknown. Objects reach the program through the out
 * parameters of these methods and are given back with Release. Results come back as HRESULT codes,
 * except where the second macro names another return type.
 */
#pragma once

// The MAPI interfaces as abstract classes, methods in their published vtable
// order. The classes have no data and no virtual destructor, so a pointer to
// one is a pointer to a COM vtable pointer, exactly as the real library hands
// it out. Every method that the program never calls is still declared so the
// slots after it line up.
//
// The destructors are protected and not virtual: a virtual one would add
// vtable slots the COM layout has no place for, and an object is only ever
// freed by its own Release, never by a delete through an interface pointer.

#include "outlook/mapi/mapicode.h"
#include "outlook/mapi/mapidefs.h"

// Every method declared this way is pure virtual and uses the library's calling convention. A
// derived class appends its slots after its base's, so the declaration order inside each class is
// the vtable slot order and must not be rearranged.
#define MAPIMETHOD(name) virtual HRESULT MAPI_STDCALL name
// Works like MAPIMETHOD but is for the few methods whose return value is not an HRESULT, such as
// AddRef, Release and OnNotify.
#define MAPIMETHOD_(type, name) virtual type MAPI_STDCALL name

// These forward declarations let the pointer aliases and parameters refer to interfaces defined
// later. IAddrBook, IProfSect and IProviderAdmin stay incomplete types here, so they can be passed
// and stored as pointers but not called through.
class IUnknown;
class IStream;
class IMAPIProp;
class IMAPIContainer;
class IMAPIFolder;
class IMsgStore;
class IMessage;
class IAttach;
class IMAPITable;
class IMAPISession;
class IProfAdmin;
class IMsgServiceAdmin;
class IMAPIProgress;
class IMAPIAdviseSink;
class IAddrBook;
class IProfSect;
class IProviderAdmin;

using LPUNKNOWN = IUnknown*;
using LPSTREAM = IStream*;
using LPMAPIPROP = IMAPIProp*;
using LPMAPICONTAINER = IMAPIContainer*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMDB = IMsgStore*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMAPITABLE = IMAPITable*;
using LPMAPISESSION = IMAPISession*;
using LPPROFADMIN = IProfAdmin*;
using LPSERVICEADMIN = IMsgServiceAdmin*;
using LPMAPIPROGRESS = IMAPIProgress*;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
using LPADRBOOK = IAddrBook*;
using LPPROFSECT = IProfSect*;
using LPPROVIDERADMIN = IProviderAdmin*;

// Root of every interface. QueryInterface returns another interface of the same object for an IID
// from mapiguid.h, and AddRef and Release keep the count of references the object uses to decide
// its lifetime.
class IUnknown {
public:
    // On success, the pointer written to ppvObject already carries a reference that the caller
    // must balance with Release, for example by handing it to a TMAPIPtr.
    MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
    MAPIMETHOD_(ULONG, AddRef)() = 0;
    MAPIMETHOD_(ULONG, Release)() = 0;

protected:
    ~IUnknown() = default;
};

// Adds byte-level reading and writing. Because IStream derives from it, these two slots come
// directly after Release in every stream's vtable.
class ISequentialStream : public IUnknown {
public:
    // Reads up to cb bytes into pv and reports through pcbRead how many were actually read, which
    // can be fewer than cb near the end of the stream.
    MAPIMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    MAPIMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

// A full seekable stream, as obtained for instance by opening a large property with
// IMAPIProp::OpenProperty and IID_IStream.
class IStream : public ISequentialStream {
public:
    // Adds the signed offset to the base chosen by dwOrigin and writes the resulting absolute
    // position to plibNewPosition when that pointer is given.
    MAPIMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    MAPIMETHOD(SetSize)(ULARGE_INTEGER libNewSize) = 0;
    // Copies up to cb bytes from this stream's current position into pstm and reports the counts
    // read and written separately.
    MAPIMETHOD(CopyTo)
    (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    MAPIMETHOD(Commit)(DWORD grfCommitFlags) = 0;
    MAPIMETHOD(Revert)() = 0;
    MAPIMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    MAPIMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    // Fills a STATSTG whose cbSize field carries the stream's length, which gives the size without
    // reading the data.
    MAPIMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    MAPIMETHOD(Clone)(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};

// A callback object supplied by the caller to long operations such as CopyTo, CopyMessages and
// EmptyFolder. MAPI calls into it to report progress, not the other way round.
class IMAPIProgress : public IUnknown {
public:
    MAPIMETHOD(Progress)(ULONG ulValue, ULONG ulCount, ULONG ulTotal) = 0;
    MAPIMETHOD(GetFlags)(ULONG* lpulFlags) = 0;
    MAPIMETHOD(GetMax)(ULONG* lpulMax) = 0;
    MAPIMETHOD(GetMin)(ULONG* lpulMin) = 0;
    MAPIMETHOD(SetLimits)(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) = 0;

protected:
    ~IMAPIProgress() = default;
};

// Receives notifications once it has been registered through an Advise method. A single OnNotify
// call can deliver several events, counted by cNotif.
class IMAPIAdviseSink : public IUnknown {
public:
    MAPIMETHOD_(ULONG, OnNotify)(ULONG cNotif, LPNOTIFICATION lpNotifications) = 0;

protected:
    ~IMAPIAdviseSink() = default;
};

// Base of every object that carries properties. Properties are addressed by tags, and
// GetIDsFromNames turns named properties, meaning a property-set GUID plus a name, into such tags.
class IMAPIProp : public IUnknown {
public:
    MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    MAPIMETHOD(SaveChanges)(ULONG ulFlags) = 0;
    // The property array comes back in a MAPI-allocated buffer that must be released with
    // MAPIFreeBuffer, for instance by holding it in a TMAPIBuffer.
    MAPIMETHOD(GetProps)
    (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppPropArray) = 0;
    MAPIMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) = 0;
    // Opens a property too large for GetProps as the interface named by lpiid, such as
    // IID_IStream. The result is written through an IUnknown pointer, so TMAPIPtr::putAs is used
    // to receive it as the requested type.
    MAPIMETHOD(OpenProperty)
    (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags, LPUNKNOWN* lppUnk) = 0;
    // lppProblems receives any failures for individual properties, so a successful HRESULT does
    // not guarantee that every value was set.
    MAPIMETHOD(SetProps)(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) = 0;
    MAPIMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) = 0;
    // lpDestObj is untyped, so lpInterface must name the interface it really implements;
    // everything not excluded by the IID or tag lists is copied.
    MAPIMETHOD(CopyTo)
    (ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
     LPSPropProblemArray* lppProblems) = 0;
    MAPIMETHOD(CopyProps)
    (LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, LPCIID lpInterface,
     LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) = 0;
    MAPIMETHOD(GetNamesFromIDs)
    (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
     LPMAPINAMEID** lpppPropNames) = 0;
    // The tag array is written to lppPropTags as a MAPI buffer and holds one tag per name in
    // cPropNames.
    MAPIMETHOD(GetIDsFromNames)
    (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags) = 0;

protected:
    ~IMAPIProp() = default;
};

// Adds tables over an object's children: the contents table lists items and the hierarchy table
// lists subcontainers.
class IMAPIContainer : public IMAPIProp {
public:
    MAPIMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    // Opens a child by its entry ID. lpulObjType reports the kind of object written to lppUnk, so
    // the caller can tell which interface to treat it as.
    MAPIMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) = 0;
    MAPIMETHOD(SetSearchCriteria)
    (LPSRestriction lpRestriction, LPENTRYLIST lpContainerList, ULONG ulSearchFlags) = 0;
    MAPIMETHOD(GetSearchCriteria)
    (ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
     ULONG* lpulSearchState) = 0;

protected:
    ~IMAPIContainer() = default;
};

// Adds message and subfolder creation, copying and deletion to a container, each addressed by
// entry IDs or ENTRYLIST batches of them.
class IMAPIFolder : public IMAPIContainer {
public:
    MAPIMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) = 0;
    // The destination folder is passed untyped, with lpInterface naming its interface. lpProgress
    // may receive progress callbacks while the copy runs.
    MAPIMETHOD(CopyMessages)
    (LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(DeleteMessages)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(CreateFolder)
    (ULONG ulFolderType, LPTSTR lpszFolderName, LPTSTR lpszFolderComment, LPCIID lpInterface, ULONG ulFlags,
     LPMAPIFOLDER* lppFolder) = 0;
    MAPIMETHOD(CopyFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder, LPTSTR lpszNewFolderName,
     ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(DeleteFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(SetReadFlags)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(GetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulMessageStatus) = 0;
    MAPIMETHOD(SetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
     ULONG* lpulOldStatus) = 0;
    MAPIMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
    MAPIMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;

protected:
    ~IMAPIFolder() = default;
};

// The root object of one message store. Its OpenEntry opens folders and messages of this store by
// entry ID.
class IMsgStore : public IMAPIProp {
public:
    // The connection number written to lpulConnection identifies this registration and is the
    // value Unadvise takes to end it.
    MAPIMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG_PTR* lpulConnection) = 0;
    MAPIMETHOD(Unadvise)(ULONG_PTR ulConnection) = 0;
    MAPIMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) = 0;
    MAPIMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) = 0;
    MAPIMETHOD(SetReceiveFolder)
    (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    MAPIMETHOD(GetReceiveFolder)
    (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
     LPTSTR* lppszExplicitClass) = 0;
    MAPIMETHOD(GetReceiveFolderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(StoreLogoff)(ULONG* lpulFlags) = 0;
    MAPIMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) = 0;
    MAPIMETHOD(GetOutgoingQueue)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(SetLockState)(LPMESSAGE lpMessage, ULONG ulLockState) = 0;
    MAPIMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    MAPIMETHOD(NotifyNewMail)(LPNOTIFICATION lpNotification) = 0;

protected:
    ~IMsgStore() = default;
};

// A single message. Its recipients and attachments are reached through tables, while its own
// fields come through the inherited IMAPIProp methods.
class IMessage : public IMAPIProp {
public:
    MAPIMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(OpenAttach)(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) = 0;
    MAPIMETHOD(CreateAttach)
    (LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) = 0;
    MAPIMETHOD(DeleteAttach)
    (ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) = 0;
    MAPIMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) = 0;
    MAPIMETHOD(SubmitMessage)(ULONG ulFlags) = 0;
    MAPIMETHOD(SetReadFlag)(ULONG ulFlags) = 0;

protected:
    ~IMessage() = default;
};

// Declares no methods of its own, so its vtable is exactly IMAPIProp's and attachment data is read
// through GetProps and OpenProperty.
class IAttach : public IMAPIProp {
protected:
    ~IAttach() = default;
};
using IAttachment = IAttach;

// A tabular view with a cursor. SetColumns, Restrict and SortTable shape the view, SeekRow moves
// the cursor, and QueryRows reads from the cursor onward.
class IMAPITable : public IUnknown {
public:
    MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    MAPIMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG_PTR* lpulConnection) = 0;
    MAPIMETHOD(Unadvise)(ULONG_PTR ulConnection) = 0;
    MAPIMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) = 0;
    MAPIMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) = 0;
    MAPIMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) = 0;
    MAPIMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) = 0;
    // Moves lRowCount rows from the bookmark, backward when the count is negative. lplRowsSought
    // reports how many rows were actually crossed, which is fewer when an end of the table is
    // reached.
    MAPIMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) = 0;
    MAPIMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) = 0;
    MAPIMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) = 0;
    MAPIMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) = 0;
    MAPIMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) = 0;
    MAPIMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) = 0;
    MAPIMETHOD(FreeBookmark)(BOOKMARK bkPosition) = 0;
    MAPIMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) = 0;
    MAPIMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) = 0;
    // Returns at most lRowCount rows starting at the cursor. Each row's property array is a
    // separate MAPI buffer, which is why TRowSet frees the rows one by one before the set.
    MAPIMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) = 0;
    MAPIMETHOD(Abort)() = 0;
    MAPIMETHOD(ExpandRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
     ULONG* lpulMoreRows) = 0;
    MAPIMETHOD(CollapseRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) = 0;
    MAPIMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) = 0;
    MAPIMETHOD(GetCollapseState)
    (ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
     LPBYTE* lppbCollapseState) = 0;
    MAPIMETHOD(SetCollapseState)
    (ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState, BOOKMARK* lpbkLocation) = 0;

protected:
    ~IMAPITable() = default;
};

// The logged-on session from MAPILogonEx. Its message stores table supplies the entry IDs that
// OpenMsgStore expects.
class IMAPISession : public IUnknown {
public:
    MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    MAPIMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(OpenMsgStore)
    (ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
     LPMDB* lppMDB) = 0;
    MAPIMETHOD(OpenAddressBook)
    (ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) = 0;
    MAPIMETHOD(OpenProfileSection)
    (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) = 0;
    MAPIMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) = 0;
    MAPIMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) = 0;
    MAPIMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG_PTR* lpulConnection) = 0;
    MAPIMETHOD(Unadvise)(ULONG_PTR ulConnection) = 0;
    MAPIMETHOD(MessageOptions)
    (ULONG_PTR ulUIParam, ULONG ulFlags, LPTSTR lpszAdrType, LPMESSAGE lpMessage) = 0;
    MAPIMETHOD(QueryDefaultMessageOpt)
    (LPTSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) = 0;
    MAPIMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG* lpcAdrTypes, LPTSTR** lpppszAdrTypes) = 0;
    MAPIMETHOD(QueryIdentity)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) = 0;
    MAPIMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) = 0;
    MAPIMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) = 0;
    MAPIMETHOD(AdminServices)(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) = 0;
    MAPIMETHOD(ShowForm)
    (ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
     ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
     ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) = 0;
    MAPIMETHOD(PrepareForm)(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) = 0;

protected:
    ~IMAPISession() = default;
};

// Manages profiles by name and is obtained from MAPIAdminProfiles; AdminServices opens one
// profile's message services as an IMsgServiceAdmin.
class IProfAdmin : public IUnknown {
public:
    MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    MAPIMETHOD(GetProfileTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(CreateProfile)
    (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
    MAPIMETHOD(DeleteProfile)(LPTSTR lpszProfileName, ULONG ulFlags) = 0;
    MAPIMETHOD(ChangeProfilePassword)
    (LPTSTR lpszProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewPassword, ULONG ulFlags) = 0;
    MAPIMETHOD(CopyProfile)
    (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName, ULONG_PTR ulUIParam,
     ULONG ulFlags) = 0;
    MAPIMETHOD(RenameProfile)
    (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName, ULONG_PTR ulUIParam,
     ULONG ulFlags) = 0;
    MAPIMETHOD(SetDefaultProfile)(LPTSTR lpszProfileName, ULONG ulFlags) = 0;
    MAPIMETHOD(AdminServices)
    (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags,
     LPSERVICEADMIN* lppServiceAdmin) = 0;

protected:
    ~IProfAdmin() = default;
};

// Administers the message services of a single profile and is reached through
// IMAPISession::AdminServices or IProfAdmin::AdminServices.
class IMsgServiceAdmin : public IUnknown {
public:
    MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
    MAPIMETHOD(GetMsgServiceTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;
    MAPIMETHOD(CreateMsgService)
    (LPTSTR lpszService, LPTSTR lpszDisplayName, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
    MAPIMETHOD(DeleteMsgService)(LPMAPIUID lpUID) = 0;
    MAPIMETHOD(CopyMsgService)
    (LPMAPIUID lpUID, LPTSTR lpszDisplayName, LPCIID lpInterfaceToCopy, LPCIID lpInterfaceDst,
     LPVOID lpObjectDst, ULONG_PTR ulUIParam, ULONG ulFlags) = 0;
    MAPIMETHOD(RenameMsgService)(LPMAPIUID lpUID, ULONG ulFlags, LPTSTR lpszDisplayName) = 0;
    MAPIMETHOD(ConfigureMsgService)
    (LPMAPIUID lpUID, ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cValues, LPSPropValue lpProps) = 0;
    MAPIMETHOD(OpenProfileSection)
    (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) = 0;
    MAPIMETHOD(MsgServiceTransportOrder)(ULONG cUID, LPMAPIUID lpUIDList, ULONG ulFlags) = 0;
    MAPIMETHOD(AdminProviders)(LPMAPIUID lpUID, ULONG ulFlags, LPPROVIDERADMIN* lppProviderAdmin) = 0;
    MAPIMETHOD(SetPrimaryIdentity)(LPMAPIUID lpUID, ULONG ulFlags) = 0;
    MAPIMETHOD(GetProviderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) = 0;

protected:
    ~IMsgServiceAdmin() = default;
};

#undef MAPIMETHOD
#undef MAPIMETHOD_
