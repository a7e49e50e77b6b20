#pragma once

#include "outlook/mapi/mapicode.h"
#include "outlook/mapi/mapidefs.h"
#include "outlook/mapi/mapiinterfaces.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TRowSet;

// The MAPI library is found through Outlook's registration, loaded at run
// time and shared by the whole process: one session, one profile
// administration object and an open count. Everything here is used by one
// thread at a time (the main window's lists or the run's worker).

// Logon flags: no mail spooler, extended MAPI, a session of our own; the
// store-file list logs on to the default profile and may share its session.
constexpr ULONG MAPI_OPEN_LOGON_FLAGS = MAPI_NO_MAIL | MAPI_EXTENDED | MAPI_NEW_SESSION; // 0x8022
constexpr ULONG MAPI_STORE_FILES_LOGON_FLAGS =
    MAPI_NO_MAIL | MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_ALLOW_OTHERS; // 0x8068

// The profile the program adds a PST file to for the length of its work.
inline const char* const ORPAProfileName = "ORPAProfile";

bool LoadMAPILibrary();
void UnloadMAPILibrary();

// Opens MAPI (counted): the first open loads and initialises the library,
// creates ProfileName (an existing one is accepted) and logs on to it.
void MAPIOpen(const QByteArray& ProfileName);
// Closes one open; the last one logs off, deletes the profile when asked,
// uninitialises and unloads MAPI.
void MAPIClose(bool DeleteProfile);

// Raises EMAPIError for a failure code. The text the failing object gives for
// it (when it is one of the MAPI objects that can tell) comes first, because
// that is what the user can act on; the code follows on a line of its own.
void CheckMAPIError(HRESULT Result, IUnknown* Obj = nullptr);

// Runs a table to its end: the given columns, all rows in table order.
// Failing calls raise through CheckMAPIError.
void QueryAllRows(IMAPITable* Table, const SPropTagArray* Columns, TRowSet& Rows);
// The same for the message-store table of a session.
void QueryStoreTable(IMAPISession* Session, const SPropTagArray* Columns, TRowSet& Rows);

bool IsOutlookAvailable();
// These need MAPI open. Each answers the index of the default entry or -1.
int ListProfiles(QStringList& List);
int ListMessageStores(const QByteArray& ProfileName, QStringList& List);
int ListStoreFiles(QStringList& List, bool WithNames);

// Logs on to ProfileName in a session of its own (the logon flags of
// MAPIOpen); MAPI must be open. The caller releases the session after
// Logoff. Raises through CheckMAPIError.
IMAPISession* MAPILogonProfile(const QByteArray& ProfileName);

// The session logged on by MAPIOpen; nullptr while closed or when no profile
// was named.
IMAPISession* MAPISession();
IProfAdmin* MAPIProfAdmin();
int MAPIOpenCount();
bool MAPILibraryLoaded();
// The library path found by the last lookup (empty when none was found).
QString MAPILibraryPath();
// Program end: unloads the library if still loaded and forgets the path and
// the qualifiers, so a later load looks everything up again.
void FinalizeMAPI();

// The Office folders put in front of PATH before MAPI is loaded, and PATH
// with them in front (unchanged when it already starts with them). Only a
// Windows build changes the process's PATH; see AddPathPrefix.
QString MAPIPathPrefix();
QByteArray MAPIPrefixedPath(const QByteArray& Path);

// MAPI memory through the loaded library. Freeing nullptr does nothing.
SCODE AllocateMAPIBuffer(ULONG size, void** buffer);
SCODE AllocateMAPIMore(ULONG size, void* object, void** buffer);
void FreeMAPIBuffer(void* buffer);
