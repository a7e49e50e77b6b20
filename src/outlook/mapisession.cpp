#include "outlook/mapisession.h"

#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"
#include "outlook/mapi/mapix.h"
#include "outlook/mapiholder.h"
#include "outlook/mapiprops.h"
#include "outlook/outlookerrors.h"
#include "platform/platform.h"
#include "util/text.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

namespace {

const char* const OutlookComponentID = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
const char* const OfficeVersion = "16.0";
const char* const OutlookQualifierFormat = "Microsoft\\Office\\%s\\Outlook";
const char* const LanguageQualifierFormat = "Microsoft\\Office\\%s\\Common\\LanguageResources";
const char* const OutlookRegistryKey = "HKEY_LOCAL_MACHINE\\Software\\Clients\\Mail\\Microsoft Outlook";
const char* const OutlookRegistryValue = "DLLPathEx";
#ifdef _WIN32
const char* const MAPIStubLibrary = "mapi32.dll";
#else
const char* const MAPIStubLibrary = "libmapi32.so";
#endif
const char* const PathPrefix =
    "C:\\Program Files\\Microsoft Office\\root\\Office16;"
    "C:\\Program Files\\Microsoft Office\\root\\vfs\\ProgramFilesCommonX64\\Microsoft "
    "Shared\\OFFICE16;";
constexpr DWORD ComponentPathSize = 260;

struct TMAPIState {
    QString libraryPath;
    void* library = nullptr;
    LPMAPIINITIALIZE MAPIInitialize = nullptr;
    LPMAPIUNINITIALIZE MAPIUninitialize = nullptr;
    LPMAPILOGONEX MAPILogonEx = nullptr;
    LPMAPIALLOCATEBUFFER MAPIAllocateBuffer = nullptr;
    LPMAPIALLOCATEMORE MAPIAllocateMore = nullptr;
    LPMAPIFREEBUFFER MAPIFreeBuffer = nullptr;
    LPMAPIADMINPROFILES MAPIAdminProfiles = nullptr;
    QByteArray outlookQualifier;
    QByteArray languageQualifier;
    int openCount = 0;
    TMAPIPtr<IProfAdmin> profAdmin;
    TMAPIPtr<IMAPISession> session;
    QByteArray ownProfileName;

    // At process exit the library may already have run its own clean-up, so
    // objects still held then are left to it rather than released into it.
    ~TMAPIState() {
        session.detach();
        profAdmin.detach();
    }
};

TMAPIState& State() {
    static TMAPIState state;
    return state;
}

QByteArray FormatQualifier(const char* format) {
    return QByteArray(format).replace("%s", OfficeVersion);
}

// dlopen treats an empty name as "the program itself", which is never the
// MAPI library, so an empty path fails here like a missing file.
void* OpenLibrary(const QString& path) {
    if (path.isEmpty()) return nullptr;
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

template <class F> F Symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Asks the stub MAPI library where Outlook's MAPI is, with the Outlook
// qualifier, then the language-resources one, then none.
QString PathFromStub() {
    TMAPIState& s = State();
    void* stub =
        OpenLibrary(QDir(platform::folders().programFolder()).filePath(QString::fromLatin1(MAPIStubLibrary)));
    if (!stub) stub = dlopen(MAPIStubLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!stub) return {};
    QString result;
    if (auto getPath = Symbol<LPFGETCOMPONENTPATH>(stub, "FGetComponentPath")) {
        if (s.outlookQualifier.isEmpty()) s.outlookQualifier = FormatQualifier(OutlookQualifierFormat);
        if (s.languageQualifier.isEmpty()) s.languageQualifier = FormatQualifier(LanguageQualifierFormat);
        char* qualifiers[] = {s.outlookQualifier.data(), s.languageQualifier.data(), nullptr};
        for (char* qualifier : qualifiers) {
            char buffer[ComponentPathSize + 1] = {};
            if (getPath(OutlookComponentID, qualifier, buffer, ComponentPathSize, TRUE)) {
                buffer[ComponentPathSize] = 0;
                if (buffer[0]) result = QString::fromLocal8Bit(buffer);
                break;
            }
        }
    }
    dlclose(stub);
    return result;
}

void FindLibraryPath() {
    TMAPIState& s = State();
    if (!s.libraryPath.isEmpty()) return;
    if (auto value = platform::registry().readString(QString::fromLatin1(OutlookRegistryKey),
                                                     QString::fromLatin1(OutlookRegistryValue)))
        s.libraryPath = *value;
    if (s.libraryPath.isEmpty()) s.libraryPath = PathFromStub();
}

// The Office folders hold the libraries Outlook's MAPI depends on. The prefix
// is made of Windows paths with drive letters: on a system whose PATH
// separator is ':' it would split into pieces and swallow the first folder
// of the old PATH, so it is only added where it means something. It is not
// added again while PATH already starts with it, so repeated runs in one
// process do not grow PATH.
void AddPathPrefix() {
#ifdef _WIN32
    qputenv("PATH", MAPIPrefixedPath(qgetenv("PATH")));
#endif
}

QString LoadErrorText() {
    TMAPIState& s = State();
    QString text;
    if (s.libraryPath.isEmpty())
        text = QString::fromLocal8Bit(std::strerror(ENOENT));
    else if (const char* error = dlerror())
        text = QString::fromLocal8Bit(error);
    else
        text = QString::fromLocal8Bit(std::strerror(ENOENT));
    return text + QStringLiteral("\r\n") + s.libraryPath;
}

// Logs on in a session of its own. Raises through CheckMAPIError.
TMAPIPtr<IMAPISession> LogonSession(const char* ProfileName, ULONG Flags) {
    TMAPIState& s = State();
    if (!s.MAPILogonEx) CheckMAPIError(MAPI_E_CALL_FAILED);
    QByteArray name(ProfileName);
    TMAPIPtr<IMAPISession> session;
    CheckMAPIError(s.MAPILogonEx(0, ProfileName ? name.data() : nullptr, nullptr, Flags, session.put()));
    return session;
}

// Runs Work in a session of its own that is logged off on every way out.
template <class F> void InOwnSession(const char* ProfileName, ULONG Flags, F Work) {
    TMAPIPtr<IMAPISession> session = LogonSession(ProfileName, Flags);
    try {
        Work(session.get());
    } catch (...) {
        session->Logoff(0, 0, 0);
        throw;
    }
    session->Logoff(0, 0, 0);
}

bool IsTrue(const SPropValue* value) {
    return value && PROP_TYPE(value->ulPropTag) == PT_BOOLEAN && value->Value.b != 0;
}

} // namespace

bool LoadMAPILibrary() {
    TMAPIState& s = State();
    if (s.library) return true;
    FindLibraryPath();
    s.library = OpenLibrary(s.libraryPath);
    if (!s.library) return false;
    s.MAPIInitialize = Symbol<LPMAPIINITIALIZE>(s.library, "MAPIInitialize");
    s.MAPIUninitialize = Symbol<LPMAPIUNINITIALIZE>(s.library, "MAPIUninitialize");
    s.MAPILogonEx = Symbol<LPMAPILOGONEX>(s.library, "MAPILogonEx");
    s.MAPIAllocateBuffer = Symbol<LPMAPIALLOCATEBUFFER>(s.library, "MAPIAllocateBuffer");
    s.MAPIAllocateMore = Symbol<LPMAPIALLOCATEMORE>(s.library, "MAPIAllocateMore");
    s.MAPIFreeBuffer = Symbol<LPMAPIFREEBUFFER>(s.library, "MAPIFreeBuffer");
    s.MAPIAdminProfiles = Symbol<LPMAPIADMINPROFILES>(s.library, "MAPIAdminProfiles");
    return true;
}

void UnloadMAPILibrary() {
    TMAPIState& s = State();
    if (s.library) dlclose(s.library);
    s.library = nullptr;
    s.MAPIInitialize = nullptr;
    s.MAPIUninitialize = nullptr;
    s.MAPILogonEx = nullptr;
    s.MAPIAllocateBuffer = nullptr;
    s.MAPIAllocateMore = nullptr;
    s.MAPIFreeBuffer = nullptr;
    s.MAPIAdminProfiles = nullptr;
}

void MAPIOpen(const QByteArray& ProfileName) {
    TMAPIState& s = State();
    if (s.openCount != 0) {
        ++s.openCount;
        return;
    }
    AddPathPrefix();
    if (!LoadMAPILibrary()) throw EMAPILoadError(LoadErrorText());
    if (s.MAPIInitialize) s.MAPIInitialize(nullptr);
    if (!s.profAdmin && s.MAPIAdminProfiles) s.MAPIAdminProfiles(0, s.profAdmin.put());
    if (s.profAdmin && !s.session) {
        s.ownProfileName = ProfileName;
        if (!ProfileName.isEmpty()) {
            QByteArray name = ProfileName;
            HRESULT hr = s.profAdmin->CreateProfile(name.data(), nullptr, 0, 0);
            if (hr != MAPI_E_NO_ACCESS) CheckMAPIError(hr, s.profAdmin.get());
            if (!s.MAPILogonEx) CheckMAPIError(MAPI_E_CALL_FAILED);
            hr = s.MAPILogonEx(0, name.data(), nullptr, MAPI_OPEN_LOGON_FLAGS, s.session.put());
            if (hr == MAPI_E_CALL_FAILED)
                hr = s.MAPILogonEx(0, name.data(), nullptr, MAPI_OPEN_LOGON_FLAGS, s.session.put());
            CheckMAPIError(hr);
        }
    }
    ++s.openCount;
}

void MAPIClose(bool DeleteProfile) {
    TMAPIState& s = State();
    // A close without a matching open must not drive the count below zero
    // and unload a library someone else still uses.
    if (s.openCount <= 0) return;
    if (--s.openCount > 0) return;
    if (s.session) {
        CheckMAPIError(s.session->Logoff(0, 0, 0), s.session.get());
        s.session.reset();
    }
    if (DeleteProfile && s.profAdmin && !s.ownProfileName.isEmpty()) {
        QByteArray name = s.ownProfileName;
        s.profAdmin->DeleteProfile(name.data(), 0);
    }
    s.ownProfileName.clear();
    s.profAdmin.reset();
    if (s.MAPIUninitialize) s.MAPIUninitialize();
    UnloadMAPILibrary();
}

void CheckMAPIError(HRESULT Result, IUnknown* Obj) {
    if (Result >= 0) return;
    QString detail;
    if (Obj) {
        TMAPIBuffer<MAPIERROR> error;
        // Each of these declares its own GetLastError; the first interface
        // the object answers to is asked.
        auto ask = [&](const IID& iid, auto* typed) -> bool {
            using T = std::remove_pointer_t<decltype(typed)>;
            TMAPIPtr<T> intf;
            if (Obj->QueryInterface(iid, intf.template putAs<void>()) < 0 || !intf) return false;
            intf->GetLastError(Result, MAPI_UNICODE, error.put());
            return true;
        };
        ask(IID_IMAPISession, static_cast<IMAPISession*>(nullptr)) ||
            ask(IID_IProfAdmin, static_cast<IProfAdmin*>(nullptr)) ||
            ask(IID_IMsgServiceAdmin, static_cast<IMsgServiceAdmin*>(nullptr)) ||
            ask(IID_IMsgStore, static_cast<IMsgStore*>(nullptr)) ||
            ask(IID_IMAPIFolder, static_cast<IMAPIFolder*>(nullptr)) ||
            ask(IID_IMessage, static_cast<IMessage*>(nullptr)) ||
            ask(IID_IMAPITable, static_cast<IMAPITable*>(nullptr));
        if (error && error->lpszError)
            detail = QString::fromUtf16(reinterpret_cast<const char16_t*>(error->lpszError));
    }
    const QString code = QStringLiteral("Mapi Error: %1.")
                             .arg(QString::number(uint32_t(Result), 16).toUpper().rightJustified(8, u'0'));
    throw EMAPIError(Result, detail.isEmpty() ? code : detail + QStringLiteral("\r\n") + code);
}

void QueryAllRows(IMAPITable* Table, const SPropTagArray* Columns, TRowSet& Rows) {
    CheckMAPIError(Table->SetColumns(const_cast<SPropTagArray*>(Columns), 0), Table);
    ULONG count = 0;
    CheckMAPIError(Table->GetRowCount(0, &count), Table);
    CheckMAPIError(Table->QueryRows(LONG(count), 0, Rows.put()), Table);
}

void QueryStoreTable(IMAPISession* Session, const SPropTagArray* Columns, TRowSet& Rows) {
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(Session->GetMsgStoresTable(0, table.put()), Session);
    QueryAllRows(table.get(), Columns, Rows);
}

bool IsOutlookAvailable() {
    try {
        MAPIOpen(ORPAProfileName);
        bool result = false;
        try {
            QStringList list;
            ListStoreFiles(list, false);
            if (list.isEmpty()) ListProfiles(list);
            result = !list.isEmpty();
        } catch (...) {
            MAPIClose(true);
            throw;
        }
        MAPIClose(true);
        return result;
    } catch (...) {
        return false;
    }
}

int ListProfiles(QStringList& List) {
    TMAPIState& s = State();
    List.clear();
    if (!s.profAdmin) return -1;
    TMAPIPtr<IMAPITable> table;
    CheckMAPIError(s.profAdmin->GetProfileTable(0, table.put()), s.profAdmin.get());
    SizedSPropTagArray<2> columns;
    columns.aulPropTag[0] = PR_DISPLAY_NAME_A;
    columns.aulPropTag[1] = PR_DEFAULT_PROFILE;
    TRowSet rows;
    QueryAllRows(table.get(), columns.get(), rows);
    int result = -1;
    for (ULONG i = 0; i < rows.count(); ++i) {
        const SPropValue* name = rows.column(i, 0);
        List.append(name ? platform::FromAnsi(PropToAnsiStr(*name)) : QString());
        if (IsTrue(rows.column(i, 1))) result = int(i);
    }
    return result;
}

IMAPISession* MAPILogonProfile(const QByteArray& ProfileName) {
    return LogonSession(ProfileName.constData(), MAPI_OPEN_LOGON_FLAGS).detach();
}

int ListMessageStores(const QByteArray& ProfileName, QStringList& List) {
    List.clear();
    int result = -1;
    try {
        if (!State().MAPILogonEx) return -1;
        InOwnSession(ProfileName.constData(), MAPI_OPEN_LOGON_FLAGS, [&](IMAPISession* session) {
            SizedSPropTagArray<2> columns;
            columns.aulPropTag[0] = PR_DISPLAY_NAME_W;
            columns.aulPropTag[1] = PR_DEFAULT_STORE;
            TRowSet rows;
            QueryStoreTable(session, columns.get(), rows);
            for (ULONG i = 0; i < rows.count(); ++i) {
                const SPropValue* display = rows.column(i, 0);
                List.append(display ? PropToStr(*display) : QString());
                if (IsTrue(rows.column(i, 1))) result = int(List.size() - 1);
            }
        });
    } catch (...) {
        // The list is only a convenience for the main window.
    }
    return result;
}

int ListStoreFiles(QStringList& List, bool WithNames) {
    List.clear();
    int result = -1;
    try {
        if (!State().MAPILogonEx) return -1;
        InOwnSession(nullptr, MAPI_STORE_FILES_LOGON_FLAGS, [&](IMAPISession* session) {
            SizedSPropTagArray<3> columns;
            columns.aulPropTag[0] = PR_ENTRYID;
            columns.aulPropTag[1] = PR_DEFAULT_STORE;
            columns.aulPropTag[2] = PR_DISPLAY_NAME_W;
            TRowSet rows;
            QueryStoreTable(session, columns.get(), rows);
            for (ULONG i = 0; i < rows.count(); ++i) {
                const SPropValue* entryID = rows.column(i, 0);
                if (!entryID || PROP_TYPE(entryID->ulPropTag) != PT_BINARY) continue;
                QString path = StoreEntryIDToPath(BinToHexStr(entryID->Value.bin)).trimmed();
                if (path.isEmpty() || ExtractFileExt(path).toLower() == QStringLiteral(".ost")) continue;
                if (WithNames) {
                    const SPropValue* display = rows.column(i, 2);
                    List.append((display ? PropToStr(*display) : QString()) + QStringLiteral("  (") + path +
                                QStringLiteral(")"));
                } else {
                    List.append(path);
                }
                if (IsTrue(rows.column(i, 1))) result = int(List.size() - 1);
            }
        });
    } catch (...) {
        // As above: an unusable default profile simply lists nothing.
    }
    return result;
}

IMAPISession* MAPISession() {
    return State().session.get();
}
IProfAdmin* MAPIProfAdmin() {
    return State().profAdmin.get();
}
int MAPIOpenCount() {
    return State().openCount;
}
bool MAPILibraryLoaded() {
    return State().library != nullptr;
}
QString MAPILibraryPath() {
    return State().libraryPath;
}
QString MAPIPathPrefix() {
    return QString::fromLatin1(PathPrefix);
}

QByteArray MAPIPrefixedPath(const QByteArray& Path) {
    if (Path.startsWith(PathPrefix)) return Path;
    return QByteArray(PathPrefix) + Path;
}

void FinalizeMAPI() {
    TMAPIState& s = State();
    s.session.reset();
    s.profAdmin.reset();
    s.openCount = 0;
    s.ownProfileName.clear();
    UnloadMAPILibrary();
    s.libraryPath.clear();
    s.outlookQualifier.clear();
    s.languageQualifier.clear();
}

SCODE AllocateMAPIBuffer(ULONG size, void** buffer) {
    TMAPIState& s = State();
    if (!s.MAPIAllocateBuffer) {
        *buffer = nullptr;
        return MAPI_E_NOT_INITIALIZED;
    }
    return s.MAPIAllocateBuffer(size, buffer);
}

SCODE AllocateMAPIMore(ULONG size, void* object, void** buffer) {
    TMAPIState& s = State();
    if (!s.MAPIAllocateMore) {
        *buffer = nullptr;
        return MAPI_E_NOT_INITIALIZED;
    }
    return s.MAPIAllocateMore(size, object, buffer);
}

void FreeMAPIBuffer(void* buffer) {
    TMAPIState& s = State();
    if (buffer && s.MAPIFreeBuffer) s.MAPIFreeBuffer(buffer);
}
