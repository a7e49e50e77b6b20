// The local MAPI provider through its ABI, loaded at run time as the program
// loads it, and through its admin tool.

#include "outlook/mapi/mapi.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Tests the MAPI provider library, loaded at run time with QLibrary, through the entry points
// resolved into an Api. The test slots run in declaration order, after initTestCase has set the
// profile directory and called MAPIInitialize. Most slots build a profile, a service and a store
// through makeProfileWithStore, then work on folders, messages, tables and attachments with the
// query, prop, open and createMessage helpers. Each MAPI buffer is freed with the resolved
// MAPIFreeBuffer. Other slots start the localmapi admin tool, sqlite3 or crash_writer as child
// processes to make, damage, downgrade or interrupt store files in one shared temporary directory.
// Ptr releases each interface when it goes out of scope, so within a slot objects are let go in
// reverse order of declaration.
struct Api {
    // Keeps the library loaded; each function pointer below is resolved from it in initTestCase
    // and is only usable while it stays loaded.
    QLibrary lib;
    // Each pointer stays null until it is resolved; initTestCase stops the run unless all eight
    // are found.
    LPMAPIINITIALIZE init = nullptr;
    LPMAPIUNINITIALIZE uninit = nullptr;
    LPMAPILOGONEX logon = nullptr;
    LPMAPIALLOCATEBUFFER alloc = nullptr;
    LPMAPIALLOCATEMORE more = nullptr;
    LPMAPIFREEBUFFER free = nullptr;
    LPMAPIADMINPROFILES admin = nullptr;
    LPFGETCOMPONENTPATH componentPath = nullptr;
};

// Holds one reference: the destructor calls Release once if the pointer is set. put hands out the
// slot for a MAPI out-parameter, which the call fills with a new reference.
template <class T> struct Ptr {
    T* p = nullptr;
    ~Ptr() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    T** put() { return &p; }
    void** pv() { return reinterpret_cast<void**>(&p); }
};

// Copies the UTF-16 code units of s. data() of a std::u16string is zero-terminated, which the
// lpszW fields passed to MAPI rely on.
std::u16string W(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}
// Deep copy, so the result outlives the MAPI buffer that the SBinary points into.
QByteArray Bin(const SBinary& b) {
    return QByteArray(reinterpret_cast<const char*>(b.lpb), int(b.cb));
}
// Gives an empty string for any value that is not Unicode text, PT_ERROR entries included, so a
// comparison with expected text fails instead of reading a wrong union member.
QString Str(const SPropValue& v) {
    return PROP_TYPE(v.ulPropTag) == PT_UNICODE ? QString::fromUtf16(v.Value.lpszW) : QString();
}

} // namespace

// Each slot uses its own profile name and, apart from the rows of namedPropertyForms, its own
// store file, so profiles and stores left by earlier slots do not meet later ones.
class TestMapiProvider : public QObject {
    Q_OBJECT

private:
    Api api;
    // Removed with its contents when the test object is destroyed; it holds the store files and,
    // through LOCALMAPI_PROFILE_DIR, the profiles.
    QTemporaryDir dir;
    // Path of the admin tool, set in initTestCase and started by runTool.
    QString localmapi;

    // Frees each row's property array first, then the row set itself. With a null row set the loop
    // does nothing and only null is passed to free, which componentPathAndMemory shows is
    // accepted.
    void freeRows(LPSRowSet rows) {
        for (ULONG i = 0; rows && i < rows->cRows; ++i)
            api.free(rows->aRow[i].lpProps);
        api.free(rows);
    }

    // All rows of a table with the given columns; the caller frees them.
    LPSRowSet query(IMAPITable* table, std::initializer_list<ULONG> cols) {
        // Builds an SPropTagArray in place, count first and then the tags, matching that struct's
        // layout. Example: {PR_ENTRYID, PR_SUBJECT_W} gives buf = {2, PR_ENTRYID, PR_SUBJECT_W}.
        std::vector<ULONG> buf(cols.size() + 1);
        buf[0] = ULONG(cols.size());
        std::copy(cols.begin(), cols.end(), buf.begin() + 1);
        // A rejected column set gives null, which callers catch with QVERIFY(rows).
        if (FAILED(table->SetColumns(reinterpret_cast<LPSPropTagArray>(buf.data()), 0))) return nullptr;
        ULONG count = 0;
        // The row count is read first so that one QueryRows call fetches every row. The results of
        // these two calls are not checked, so their failure only shows as missing or short rows.
        table->GetRowCount(0, &count);
        LPSRowSet rows = nullptr;
        table->QueryRows(LONG(count), 0, &rows);
        return rows;
    }

    // Reads one property with MAPI_UNICODE and returns it as bytes: binary values raw, Unicode
    // text as UTF-8. Any other type gives an empty array and, when out is given, a copy of the
    // SPropValue. A missing property comes back as PT_ERROR, so the bytes are empty and out holds
    // the error code.
    QByteArray prop(IMAPIProp* obj, ULONG tag, SPropValue* out = nullptr) {
        SizedSPropTagArray<1> tags{1, {tag}};
        ULONG n = 0;
        LPSPropValue v = nullptr;
        obj->GetProps(tags.get(), MAPI_UNICODE, &n, &v);
        QByteArray result;
        if (v && PROP_TYPE(v->ulPropTag) == PT_BINARY) result = Bin(v->Value.bin);
        if (v && PROP_TYPE(v->ulPropTag) == PT_UNICODE) result = QString::fromUtf16(v->Value.lpszW).toUtf8();
        // Only scalar values are handed out; pointers die with the buffer.
        if (v && out && PROP_TYPE(v->ulPropTag) != PT_UNICODE && PROP_TYPE(v->ulPropTag) != PT_BINARY)
            *out = *v;
        api.free(v);
        return result;
    }

    // Opens an entry and compares the HRESULT with expect, which is S_OK unless a failure is under
    // test. A failing QCOMPARE returns from this helper only; the calling slot goes on.
    template <class T>
    void open(IMsgStore* store, const QByteArray& id, const IID& iid, ULONG flags, Ptr<T>& out,
              HRESULT expect = S_OK) {
        ULONG type = 0;
        HRESULT hr =
            store->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                             &iid, flags, &type, reinterpret_cast<LPUNKNOWN*>(out.put()));
        QCOMPARE(hr, expect);
    }

    // A profile with one store service pointing at path (created when missing).
    void makeProfileWithStore(const char* profile, const QString& path, Ptr<IMAPISession>& session,
                              Ptr<IMsgStore>& store) {
        // The order is needed: a profile must exist before logon, and the store service is added
        // through the session's service admin. A failed QCOMPARE returns from this helper only,
        // which is why callers then check QTest::currentTestFailed.
        Ptr<IProfAdmin> admin;
        QCOMPARE(api.admin(0, admin.put()), S_OK);
        QCOMPARE(admin->CreateProfile(const_cast<char*>(profile), nullptr, 0, 0), S_OK);
        QCOMPARE(api.logon(0, const_cast<char*>(profile), nullptr,
                           MAPI_NO_MAIL | MAPI_EXTENDED | MAPI_NEW_SESSION, session.put()),
                 S_OK);
        Ptr<IMsgServiceAdmin> services;
        QCOMPARE(session->AdminServices(0, services.put()), S_OK);
        QCOMPARE(services->CreateMsgService(const_cast<char*>("MSUPST MS"), nullptr, 0, 0), S_OK);

        // Not yet configured: the store row is there, marked by 0xFF.
        Ptr<IMAPITable> stores;
        QCOMPARE(session->GetMsgStoresTable(0, stores.put()), S_OK);
        LPSRowSet rows = query(stores.p, {PR_ENTRYID});
        QVERIFY(rows);
        QCOMPARE(rows->cRows, 1u);
        QCOMPARE(uint8_t(rows->aRow[0].lpProps[0].Value.bin.lpb[0]), uint8_t(0xFF));
        freeRows(rows);

        Ptr<IMAPITable> svcTable;
        QCOMPARE(services->GetMsgServiceTable(0, svcTable.put()), S_OK);
        // The service's UID is the key ConfigureMsgService needs. There is one service, so it is
        // row 0.
        rows = query(svcTable.p, {PR_SERVICE_UID});
        QVERIFY(rows && rows->cRows == 1);
        std::u16string wpath = W(path);
        SPropValue props[1] = {};
        props[0].ulPropTag = PR_PST_PATH_W;
        props[0].Value.lpszW = wpath.data();
        // The path is passed as the only property, as a UTF-16 string; profilesAndDefaultFolders
        // then checks that the file exists.
        QCOMPARE(services->ConfigureMsgService(
                     reinterpret_cast<LPMAPIUID>(rows->aRow[0].lpProps[0].Value.bin.lpb), 0, 0, 1, props),
                 S_OK);
        freeRows(rows);

        // A new table, read after configuring, must now show the configured store.
        Ptr<IMAPITable> stores2;
        QCOMPARE(session->GetMsgStoresTable(0, stores2.put()), S_OK);
        rows = query(stores2.p, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME_W});
        QVERIFY(rows && rows->cRows == 1);
        QByteArray eid = Bin(rows->aRow[0].lpProps[0].Value.bin);
        freeRows(rows);
        // After configuring, the id no longer starts with the 0xFF marker.
        QVERIFY(uint8_t(eid[0]) != 0xFF);
        // The path in UTF-16LE with its zero terminator ends the id.
        QByteArray tail(reinterpret_cast<const char*>(wpath.data()), int(wpath.size() * 2));
        QVERIFY(eid.endsWith(tail + QByteArray(2, '\0')));
        // Opening from the id just read shows that this id leads to the store that was configured.
        QCOMPARE(session->OpenMsgStore(0, ULONG(eid.size()), reinterpret_cast<LPENTRYID>(eid.data()),
                                       &IID_IMsgStore, MDB_NO_MAIL | MAPI_BEST_ACCESS, store.put()),
                 S_OK);
    }

    // Some default folder ids are properties of the store and the others are properties of the
    // Inbox, found as the receive folder for class IPM.Note. If the Inbox cannot be opened, the
    // result is empty and folderName then gives an empty name.
    QByteArray defaultFolderId(IMsgStore* store, ULONG tag, bool onInbox) {
        if (!onInbox) return prop(store, tag);
        ULONG cb = 0;
        LPENTRYID eid = nullptr;
        // MAPI_UNICODE tells the call that the class name is UTF-16, hence the cast of a char16_t
        // literal to LPTSTR.
        store->GetReceiveFolder(reinterpret_cast<LPTSTR>(const_cast<char16_t*>(u"IPM.Note")), MAPI_UNICODE,
                                &cb, &eid, nullptr);
        // Copied before the free, because eid lies in a MAPI buffer.
        QByteArray inboxId(reinterpret_cast<const char*>(eid), int(cb));
        api.free(eid);
        Ptr<IMAPIFolder> inbox;
        ULONG type = 0;
        store->OpenEntry(cb, reinterpret_cast<LPENTRYID>(inboxId.data()), &IID_IMAPIFolder, MAPI_BEST_ACCESS,
                         &type, reinterpret_cast<LPUNKNOWN*>(inbox.put()));
        return inbox.p ? prop(inbox.p, tag) : QByteArray();
    }

    // Opens the folder read-only (flags 0) and returns its display name and, if asked, its
    // container class. An id that fails to open gives an empty name, so a wrong id fails the
    // caller's comparison instead of crashing.
    QString folderName(IMsgStore* store, const QByteArray& id, QString* cls = nullptr) {
        Ptr<IMAPIFolder> f;
        ULONG type = 0;
        if (FAILED(store->OpenEntry(ULONG(id.size()),
                                    reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                                    &IID_IMAPIFolder, 0, &type, reinterpret_cast<LPUNKNOWN*>(f.put()))))
            return QString();
        if (cls) *cls = QString::fromUtf8(prop(f.p, PR_CONTAINER_CLASS_W));
        return QString::fromUtf8(prop(f.p, PR_DISPLAY_NAME_W));
    }

    // extra is taken by value, so the subject is appended without touching the caller's list. The
    // string pointers in it must stay valid until SetProps returns. KEEP_OPEN_READWRITE leaves msg
    // usable after the save, so its entry id can be read from the same object; any failure gives
    // an empty array.
    QByteArray createMessage(IMAPIFolder* folder, const QString& subject,
                             std::vector<SPropValue> extra = {}) {
        Ptr<IMessage> msg;
        if (FAILED(folder->CreateMessage(&IID_IMessage, 0, msg.put()))) return {};
        std::u16string s = W(subject);
        SPropValue v{};
        v.ulPropTag = PR_SUBJECT_W;
        v.Value.lpszW = s.data();
        extra.push_back(v);
        if (FAILED(msg->SetProps(ULONG(extra.size()), extra.data(), nullptr)) ||
            FAILED(msg->SaveChanges(KEEP_OPEN_READWRITE)))
            return {};
        return prop(msg.p, PR_ENTRYID);
    }

    // Starts localmapi with args, writes input to its stdin and closes it so the tool sees end of
    // input, then waits up to 60 seconds. When exitCode is given the caller judges the code;
    // otherwise a nonzero code is only logged. Returns stdout decoded as UTF-8.
    QString runTool(const QStringList& args, int* exitCode = nullptr, const QByteArray& input = {}) {
        QProcess p;
        p.start(localmapi, args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (exitCode)
            *exitCode = p.exitCode();
        else if (p.exitCode() != 0)
            qWarning() << "localmapi" << args << "failed:" << p.readAllStandardError();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private Q_SLOTS:
    // Must run before the other slots. The profile directory is set in the environment before the
    // library is loaded and initialized, so the library sees the temporary directory at either
    // time. Then every entry point is resolved, and MAPIInitialize is called once for all slots.
    void initTestCase() {
        QVERIFY(dir.isValid());
        qputenv("LOCALMAPI_PROFILE_DIR", (dir.path() + "/profiles").toUtf8());
        api.lib.setFileName(testsupport::binDir() + "/libmapi32.so");
        QVERIFY2(api.lib.load(), qPrintable(api.lib.errorString()));
        api.init = reinterpret_cast<LPMAPIINITIALIZE>(api.lib.resolve("MAPIInitialize"));
        api.uninit = reinterpret_cast<LPMAPIUNINITIALIZE>(api.lib.resolve("MAPIUninitialize"));
        api.logon = reinterpret_cast<LPMAPILOGONEX>(api.lib.resolve("MAPILogonEx"));
        api.alloc = reinterpret_cast<LPMAPIALLOCATEBUFFER>(api.lib.resolve("MAPIAllocateBuffer"));
        api.more = reinterpret_cast<LPMAPIALLOCATEMORE>(api.lib.resolve("MAPIAllocateMore"));
        api.free = reinterpret_cast<LPMAPIFREEBUFFER>(api.lib.resolve("MAPIFreeBuffer"));
        api.admin = reinterpret_cast<LPMAPIADMINPROFILES>(api.lib.resolve("MAPIAdminProfiles"));
        api.componentPath = reinterpret_cast<LPFGETCOMPONENTPATH>(api.lib.resolve("FGetComponentPath"));
        QVERIFY(api.init && api.uninit && api.logon && api.alloc && api.more && api.free && api.admin &&
                api.componentPath);
        QCOMPARE(api.init(nullptr), S_OK);
        // The admin tool is looked for in the same binary directory as the library.
        localmapi = testsupport::binDir() + "/localmapi";
    }

    // Pairs with the single MAPIInitialize of initTestCase and runs after all slots.
    void cleanupTestCase() { api.uninit(); }

    void componentPathAndMemory() {
        char path[260] = {};
        // The first argument is looked up and must resolve to this very library; canonical paths
        // let a relative or symlinked answer still compare equal.
        QVERIFY(
            api.componentPath("{FF1D0740-D227-11D1-A4B0-006008AF820E}", nullptr, path, sizeof path, TRUE));
        QCOMPARE(QFileInfo(QString::fromUtf8(path)).canonicalFilePath(),
                 QFileInfo(testsupport::binDir() + "/libmapi32.so").canonicalFilePath());
        // With an unknown name and a four-byte buffer, the call must report failure.
        char tiny[4];
        QVERIFY(!api.componentPath("x", nullptr, tiny, sizeof tiny, TRUE));

        // Blocks chained with MAPIAllocateMore, also to another chained
        // block, all go with one free of the root (the sanitizer build
        // reports anything left).
        void* root = nullptr;
        QCOMPARE(api.alloc(64, &root), S_OK);
        // How the chain grows: i = 0 hangs a block on root, i = 1 on the block made at i = 0, and
        // i = 2 on root again, so odd rounds chain onto a chained block. The last block, made at i
        // = 99, is 16 + 99 = 115 bytes, which the memset fills exactly.
        void* child = root;
        for (int i = 0; i < 100; ++i)
            QCOMPARE(api.more(ULONG(16 + i), i % 2 ? child : root, &child), S_OK);
        std::memset(child, 0xAB, 115);
        // MAPIFreeBuffer returns a ULONG, zero on success, for the root and for null alike.
        QCOMPARE(api.free(root), 0u);
        QCOMPARE(api.free(nullptr), 0u);
    }

    void profilesAndDefaultFolders() {
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        QString path = dir.path() + "/first store.pst";
        makeProfileWithStore("First", path, session, store);
        // makeProfileWithStore fails only inside itself; returning here keeps the later steps from
        // using null interfaces.
        if (QTest::currentTestFailed()) return;
        QVERIFY(QFile::exists(path));

        Ptr<IProfAdmin> admin;
        QCOMPARE(api.admin(0, admin.put()), S_OK);
        // "first" differs from the existing "First" only in case and is refused as existing, so
        // profile names are compared without regard to case.
        QCOMPARE(admin->CreateProfile(const_cast<char*>("first"), nullptr, 0, 0), MAPI_E_NO_ACCESS);
        LPMAPIERROR err = nullptr;
        // The error text is fetched with the same HRESULT the failed call returned; it must
        // mention that the profile exists, and its buffer is freed like any MAPI buffer.
        QCOMPARE(admin->GetLastError(MAPI_E_NO_ACCESS, MAPI_UNICODE, &err), S_OK);
        QVERIFY(err && QString::fromUtf16(reinterpret_cast<char16_t*>(err->lpszError)).contains("exists"));
        api.free(err);
        QCOMPARE(admin->SetDefaultProfile(const_cast<char*>("First"), 0), S_OK);
        Ptr<IMAPITable> profiles;
        QCOMPARE(admin->GetProfileTable(0, profiles.put()), S_OK);
        // The profile table has one row here, since First is the only profile made so far, and
        // that row is marked as the default.
        LPSRowSet rows = query(profiles.p, {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE});
        QVERIFY(rows && rows->cRows == 1);
        QCOMPARE(QByteArray(rows->aRow[0].lpProps[0].Value.lpszA), QByteArray("First"));
        QCOMPARE(rows->aRow[0].lpProps[1].Value.b, 1);
        freeRows(rows);

        // Default folders with their classes, on the store and on the Inbox.
        struct Expect {
            ULONG tag;
            bool onInbox;
            const char* name;
            const char* cls;
        };
        const Expect expected[] = {{PR_IPM_OUTBOX_ENTRYID, false, "Outbox", "IPF.Note"},
                                   {PR_IPM_SENTMAIL_ENTRYID, false, "Sent Items", "IPF.Note"},
                                   {PR_IPM_WASTEBASKET_ENTRYID, false, "Deleted Items", "IPF.Note"},
                                   {PR_IPM_DRAFTS_ENTRYID, true, "Drafts", "IPF.Note"},
                                   {PR_IPM_APPOINTMENT_ENTRYID, true, "Calendar", "IPF.Appointment"},
                                   {PR_IPM_CONTACT_ENTRYID, true, "Contacts", "IPF.Contact"},
                                   {PR_IPM_JOURNAL_ENTRYID, true, "Journal", "IPF.Journal"},
                                   {PR_IPM_NOTE_ENTRYID, true, "Notes", "IPF.StickyNote"},
                                   {PR_IPM_TASK_ENTRYID, true, "Tasks", "IPF.Task"}};
        for (const auto& e : expected) {
            QString cls;
            // defaultFolderId and folderName are chained, so a missing id shows up as an empty
            // name.
            QCOMPARE(folderName(store.p, defaultFolderId(store.p, e.tag, e.onInbox), &cls), QString(e.name));
            QCOMPARE(cls, QString(e.cls));
        }
        // The Junk folder is the fifth of the additional ids on the Inbox.
        ULONG cb = 0;
        LPENTRYID inboxId = nullptr;
        // Flags 0 here, unlike in defaultFolderId: the class is passed as an 8-bit string.
        QCOMPARE(store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &inboxId, nullptr), S_OK);
        QByteArray inboxBytes(reinterpret_cast<const char*>(inboxId), int(cb));
        api.free(inboxId);
        QCOMPARE(folderName(store.p, inboxBytes), QString("Inbox"));
        Ptr<IMAPIFolder> inbox;
        open(store.p, inboxBytes, IID_IMAPIFolder, MAPI_BEST_ACCESS, inbox);
        SizedSPropTagArray<1> ren{1, {PR_ADDITIONAL_REN_ENTRYIDS}};
        ULONG n = 0;
        LPSPropValue v = nullptr;
        QCOMPARE(inbox->GetProps(ren.get(), 0, &n, &v), S_OK);
        QCOMPARE(v->Value.MVbin.cValues, 5u);
        QCOMPARE(folderName(store.p, Bin(v->Value.MVbin.lpbin[4])), QString("Junk E-mail"));
        api.free(v);

        // The IPM subtree lists Deleted Items first.
        Ptr<IMAPIFolder> ipm;
        open(store.p, prop(store.p, PR_IPM_SUBTREE_ENTRYID), IID_IMAPIFolder, MAPI_BEST_ACCESS, ipm);
        Ptr<IMAPITable> hier;
        QCOMPARE(ipm->GetHierarchyTable(0, hier.put()), S_OK);
        rows = query(hier.p, {PR_DISPLAY_NAME_W, PR_SUBFOLDERS, PR_ATTR_HIDDEN});
        // Eleven folders directly under the IPM subtree, Deleted Items first.
        QVERIFY(rows && rows->cRows == 11);
        QCOMPARE(Str(rows->aRow[0].lpProps[0]), QString("Deleted Items"));
        // Deleted Items has no subfolders.
        QCOMPARE(rows->aRow[0].lpProps[1].Value.b, 0);
        // PR_ATTR_HIDDEN is not set on the folder, so its column is a PT_ERROR entry carrying
        // MAPI_E_NOT_FOUND rather than a failed call.
        QCOMPARE(rows->aRow[0].lpProps[2].ulPropTag, CHANGE_PROP_TYPE(PR_ATTR_HIDDEN, PT_ERROR));
        QCOMPARE(rows->aRow[0].lpProps[2].Value.err, MAPI_E_NOT_FOUND);
        freeRows(rows);

        // Logs off before deleting the profile; the second delete shows the profile is gone.
        QCOMPARE(session->Logoff(0, 0, 0), S_OK);
        QCOMPARE(admin->DeleteProfile(const_cast<char*>("First"), 0), S_OK);
        QCOMPARE(admin->DeleteProfile(const_cast<char*>("First"), 0), MAPI_E_NOT_FOUND);
    }

    void messagesTablesAndIds() {
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        makeProfileWithStore("Messages", dir.path() + "/messages.pst", session, store);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> contacts;
        open(store.p, defaultFolderId(store.p, PR_IPM_CONTACT_ENTRYID, true), IID_IMAPIFolder,
             MAPI_BEST_ACCESS, contacts);

        // A creation time the caller sets is kept.
        SPropValue created{};
        created.ulPropTag = PR_CREATION_TIME;
        // FILETIME is {low, high}; only the high word is checked in the contents table below.
        created.Value.ft = {0x12345678, 0x01C00000};
        QByteArray a = createMessage(contacts.p, "A", {created});
        QByteArray b = createMessage(contacts.p, "B");
        QByteArray c = createMessage(contacts.p, "C");
        QByteArray uid = prop(store.p, PR_STORE_RECORD_KEY);
        // Each of the three ids is 24 bytes: four zero bytes, the sixteen-byte store record key,
        // then a four-byte message number.
        for (const QByteArray& id : {a, b, c}) {
            QCOMPARE(id.size(), 24);
            QCOMPARE(id.left(4), QByteArray(4, '\0'));
            QCOMPARE(id.mid(4, 16), uid);
        }
        // Byte by byte: GCC's bounds check under the sanitizers takes the raw
        // pointer of a QByteArray for its one-byte empty buffer.
        auto number = [](const QByteArray& id) {
            quint32 value = 0;
            // Bytes 20 to 23 are read as a little-endian number: bytes 01 02 00 00 give 0x0201,
            // that is 513.
            for (int i = 23; i >= 20; --i)
                value = (value << 8) | quint8(id.at(i));
            return value;
        };
        // The numbers grow in creation order.
        QVERIFY(number(a) < number(b) && number(b) < number(c));

        Ptr<IMAPITable> table;
        QCOMPARE(contacts->GetContentsTable(0, table.put()), S_OK);
        // The rows come in creation order: row 0 is A and row 2 is C.
        LPSRowSet rows = query(
            table.p, {PR_ENTRYID, PR_SUBJECT_W, PR_LAST_MODIFICATION_TIME, PR_CREATION_TIME, PR_BODY_W});
        QVERIFY(rows && rows->cRows == 3);
        QCOMPARE(Bin(rows->aRow[0].lpProps[0].Value.bin), a);
        QCOMPARE(Str(rows->aRow[2].lpProps[1]), QString("C"));
        QCOMPARE(PROP_TYPE(rows->aRow[1].lpProps[2].ulPropTag), PT_SYSTIME);
        QCOMPARE(rows->aRow[0].lpProps[3].Value.ft.dwHighDateTime, 0x01C00000u);
        // A was made without a body, so its PR_BODY_W column holds PT_ERROR with MAPI_E_NOT_FOUND.
        QCOMPARE(rows->aRow[0].lpProps[4].ulPropTag, CHANGE_PROP_TYPE(PR_BODY_W, PT_ERROR));
        QCOMPARE(rows->aRow[0].lpProps[4].Value.err, MAPI_E_NOT_FOUND);
        freeRows(rows);
        SPropValue count{};
        // PR_CONTENT_COUNT is a long, so it comes back through out while the returned bytes are
        // empty.
        prop(contacts.p, PR_CONTENT_COUNT, &count);
        QCOMPARE(count.Value.l, 3);

        // Deleting: the number is never given out again, and the old id is
        // an invalid entry id from then on.
        ENTRYLIST list{1, nullptr};
        // bin points into c's data, so c must outlive the DeleteMessages call.
        SBinary bin{ULONG(c.size()), reinterpret_cast<LPBYTE>(c.data())};
        list.lpbin = &bin;
        QCOMPARE(contacts->DeleteMessages(&list, 0, nullptr, 0), S_OK);
        QByteArray d = createMessage(contacts.p, "D");
        // c held the highest number and was deleted, yet d still gets a higher one.
        QVERIFY(number(d) > number(c));
        Ptr<IMessage> gone;
        open(store.p, c, IID_IMessage, 0, gone, MAPI_E_INVALID_ENTRYID);
        LPMAPIERROR err = nullptr;
        // The failed open leaves an error text on the store, and it must not be empty.
        QCOMPARE(store->GetLastError(MAPI_E_INVALID_ENTRYID, 0, &err), S_OK);
        QVERIFY(err && err->lpszError && *err->lpszError);
        api.free(err);

        // Deleting a property the item lacks is a problem entry, not a failure;
        // a read-only message refuses changes.
        Ptr<IMessage> msg;
        open(store.p, a, IID_IMessage, MAPI_BEST_ACCESS, msg);
        // A has no body, so deleting PR_BODY_W succeeds and reports one problem entry.
        SizedSPropTagArray<1> del{1, {PR_BODY_W}};
        LPSPropProblemArray problems = nullptr;
        QCOMPARE(msg->DeleteProps(del.get(), &problems), S_OK);
        QVERIFY(problems && problems->aProblem[0].scode == MAPI_E_NOT_FOUND);
        api.free(problems);
        Ptr<IMessage> readOnly;
        // Flags 0 opens the message read-only, as the refused SetProps shows.
        open(store.p, a, IID_IMessage, 0, readOnly);
        SPropValue sv{};
        // sv's value stays zero; only the access check is exercised.
        sv.ulPropTag = PR_IMPORTANCE;
        QCOMPARE(readOnly->SetProps(1, &sv, nullptr), MAPI_E_NO_ACCESS);

        // A deleted default folder answers as an invalid entry id.
        Ptr<IMAPIFolder> ipm;
        open(store.p, prop(store.p, PR_IPM_SUBTREE_ENTRYID), IID_IMAPIFolder, MAPI_BEST_ACCESS, ipm);
        QByteArray journal = defaultFolderId(store.p, PR_IPM_JOURNAL_ENTRYID, true);
        // A default folder may be deleted together with its subfolders and messages; afterwards
        // its old id fails to open.
        QCOMPARE(ipm->DeleteFolder(ULONG(journal.size()), reinterpret_cast<LPENTRYID>(journal.data()), 0,
                                   nullptr, DEL_FOLDERS | DEL_MESSAGES),
                 S_OK);
        Ptr<IMAPIFolder> deleted;
        open(store.p, journal, IID_IMAPIFolder, MAPI_BEST_ACCESS, deleted, MAPI_E_INVALID_ENTRYID);
    }

    // A contents table hands out the columns asked for and no others, over
    // the rows asked for; its rows are the folder's messages as they were
    // when it read them, a message deleted since reading as all missing.
    void contentsTableColumnsAndRange() {
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        makeProfileWithStore("Columns", dir.path() + "/columns.pst", session, store);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> contacts, tasks;
        open(store.p, defaultFolderId(store.p, PR_IPM_CONTACT_ENTRYID, true), IID_IMAPIFolder,
             MAPI_BEST_ACCESS, contacts);
        open(store.p, defaultFolderId(store.p, PR_IPM_TASK_ENTRYID, true), IID_IMAPIFolder, MAPI_BEST_ACCESS,
             tasks);
        // Each message gets a body and an importance, so the table has to leave out columns that
        // do exist.
        std::u16string body = u"A body the table is not asked for";
        SPropValue extra[2] = {};
        extra[0].ulPropTag = PR_BODY_W;
        extra[0].Value.lpszW = body.data();
        extra[1].ulPropTag = PR_IMPORTANCE;
        extra[1].Value.l = 2;
        QList<QByteArray> ids;
        for (const char* subject : {"A", "B", "C", "D"}) {
            ids << createMessage(contacts.p, subject, {extra[0], extra[1]});
            // Another folder's messages lie between this folder's.
            QVERIFY(!createMessage(tasks.p, QString("task ") + subject).isEmpty());
        }

        Ptr<IMAPITable> table;
        QCOMPARE(contacts->GetContentsTable(0, table.put()), S_OK);
        // Two columns in this order; each row must carry exactly these two.
        SizedSPropTagArray<2> cols{2, {PR_SUBJECT_W, PR_ENTRYID}};
        QCOMPARE(table->SetColumns(cols.get(), 0), S_OK);
        ULONG count = 0;
        QCOMPARE(table->GetRowCount(0, &count), S_OK);
        QCOMPARE(count, 4u);
        LONG sought = 0;
        // Moves one row past the beginning, so the next QueryRows starts at B; sought receives the
        // number of rows moved.
        QCOMPARE(table->SeekRow(BOOKMARK_BEGINNING, 1, &sought), S_OK);
        LPSRowSet rows = nullptr;
        QCOMPARE(table->QueryRows(2, 0, &rows), S_OK);
        QVERIFY(rows && rows->cRows == 2);
        for (ULONG r = 0; r < 2; ++r) {
            const SRow& row = rows->aRow[r];
            QCOMPARE(row.cValues, 2u);
            QCOMPARE(row.lpProps[0].ulPropTag, ULONG(PR_SUBJECT_W));
            // Row r has the subject 'B' + r and ids[r + 1]: r = 0 gives B with ids[1], and r = 1
            // gives C with ids[2].
            QCOMPARE(Str(row.lpProps[0]), QString(QChar(u'B' + r)));
            QCOMPARE(row.lpProps[1].ulPropTag, ULONG(PR_ENTRYID));
            QCOMPARE(Bin(row.lpProps[1].Value.bin), ids[int(r) + 1]);
        }
        freeRows(rows);

        // D goes, E comes after the table has read its rows.
        SBinary gone{ULONG(ids[3].size()), reinterpret_cast<LPBYTE>(ids[3].data())};
        ENTRYLIST list{1, &gone};
        QCOMPARE(contacts->DeleteMessages(&list, 0, nullptr, 0), S_OK);
        QVERIFY(!createMessage(contacts.p, "E").isEmpty());
        rows = nullptr;
        // The cursor stands after C, and ten rows are asked for. Only D comes back, read before
        // its deletion, now with both columns as PT_ERROR. E is not among the rows the table read.
        QCOMPARE(table->QueryRows(10, 0, &rows), S_OK);
        QVERIFY(rows && rows->cRows == 1);
        QCOMPARE(rows->aRow[0].cValues, 2u);
        QCOMPARE(rows->aRow[0].lpProps[0].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT_W, PT_ERROR));
        QCOMPARE(rows->aRow[0].lpProps[1].ulPropTag, CHANGE_PROP_TYPE(PR_ENTRYID, PT_ERROR));
        freeRows(rows);
    }

    // A caller without MAPI_UNICODE is told that text values, single and
    // multi-valued, are 8-bit strings, by GetPropList as by GetProps.
    void textTagsForCallersWithoutUnicode() {
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        makeProfileWithStore("Ansi", dir.path() + "/ansi.pst", session, store);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> contacts;
        open(store.p, defaultFolderId(store.p, PR_IPM_CONTACT_ENTRYID, true), IID_IMAPIFolder,
             MAPI_BEST_ACCESS, contacts);
        const ULONG keywords = PROP_TAG(PT_MV_UNICODE, 0x6800);
        std::u16string word = u"blue";
        LPWSTR words[1] = {word.data()};
        SPropValue mv{};
        mv.ulPropTag = keywords;
        mv.Value.MVszW.cValues = 1;
        mv.Value.MVszW.lppszW = words;
        Ptr<IMessage> msg;
        // The new message is opened again read-only.
        open(store.p, createMessage(contacts.p, "Text", {mv}), IID_IMessage, 0, msg);

        // The tags that a caller without MAPI_UNICODE must see for the subject and for the
        // keywords.
        const QList<ULONG> textTags{CHANGE_PROP_TYPE(PR_SUBJECT_W, PT_STRING8),
                                    CHANGE_PROP_TYPE(keywords, PT_MV_STRING8)};
        // Runs once with flags 0 and once with MAPI_UNICODE. GetPropList and GetProps must give
        // the same tags in the same order, and the 8-bit forms may appear only when flags is 0.
        for (ULONG flags : {ULONG(0), ULONG(MAPI_UNICODE)}) {
            LPSPropTagArray list = nullptr;
            QCOMPARE(msg->GetPropList(flags, &list), S_OK);
            QList<ULONG> listed(list->aulPropTag, list->aulPropTag + list->cValues);
            api.free(list);
            ULONG count = 0;
            LPSPropValue values = nullptr;
            // A null tag array asks for every property.
            QCOMPARE(msg->GetProps(nullptr, flags, &count, &values), S_OK);
            QList<ULONG> read;
            for (ULONG i = 0; i < count; ++i)
                read << values[i].ulPropTag;
            api.free(values);
            QCOMPARE(listed, read);
            for (ULONG tag : textTags)
                QCOMPARE(listed.contains(tag), flags == 0);
        }
    }

    void largeValuesStreamsNamedAndAttachments() {
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        makeProfileWithStore("Large", dir.path() + "/large.pst", session, store);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> notes;
        open(store.p, defaultFolderId(store.p, PR_IPM_NOTE_ENTRYID, true), IID_IMAPIFolder, MAPI_BEST_ACCESS,
             notes);

        // Named properties: ids from 0x8000, stable, unknown without MAPI_CREATE.
        GUID address = PSETID_Address, strings = PS_PUBLIC_STRINGS;
        // An MNID_ID name carries a number and an MNID_STRING name a UTF-16 string; the Kind union
        // of each is filled below.
        MAPINAMEID byId{&address, MNID_ID, {}}, byName{&strings, MNID_STRING, {}},
            unknown{&address, MNID_ID, {}};
        byId.Kind.lID = 0x8005;
        byName.Kind.lpwstrName = const_cast<char16_t*>(u"Keywords");
        unknown.Kind.lID = 0x8999;
        LPMAPINAMEID names[2] = {&byId, &byName};
        LPSPropTagArray tags = nullptr;
        // MAPI_CREATE maps names not seen before. The returned tags are retyped with
        // CHANGE_PROP_TYPE to the types the values will have.
        QCOMPARE(store->GetIDsFromNames(2, names, MAPI_CREATE, &tags), S_OK);
        ULONG fileAs = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNICODE);
        ULONG keywords = CHANGE_PROP_TYPE(tags->aulPropTag[1], PT_MV_UNICODE);
        QVERIFY(PROP_ID(fileAs) >= 0x8000 && PROP_ID(keywords) >= 0x8000 && fileAs != keywords);
        api.free(tags);
        // Without MAPI_CREATE, the name already mapped gives the same id.
        QCOMPARE(store->GetIDsFromNames(1, names, 0, &tags), S_OK);
        QCOMPARE(PROP_ID(tags->aulPropTag[0]), PROP_ID(fileAs));
        api.free(tags);
        LPMAPINAMEID missing[1] = {&unknown};
        // An unmapped name is not created: the call returns a warning, and that tag's type is
        // PT_ERROR.
        QCOMPARE(store->GetIDsFromNames(1, missing, 0, &tags), MAPI_W_ERRORS_RETURNED);
        QCOMPARE(PROP_TYPE(tags->aulPropTag[0]), PT_ERROR);
        api.free(tags);

        QString longBody;
        // 100000 letters cycling from a to z, which is 200000 bytes in UTF-16.
        for (int i = 0; i < 100000; ++i)
            longBody += QChar(u'a' + i % 26);
        std::u16string body = W(longBody), file = W("File as");
        // The second keyword holds a semicolon and comes back as a single value.
        char16_t k1[] = u"one", k2[] = u"two;three";
        LPWSTR kw[2] = {k1, k2};
        std::vector<SPropValue> values(3);
        values[0].ulPropTag = PR_BODY_W;
        values[0].Value.lpszW = body.data();
        values[1].ulPropTag = fileAs;
        values[1].Value.lpszW = file.data();
        values[2].ulPropTag = keywords;
        values[2].Value.MVszW = {2, kw};
        QByteArray id = createMessage(notes.p, "Long", values);
        QVERIFY(!id.isEmpty());

        Ptr<IMessage> msg;
        open(store.p, id, IID_IMessage, MAPI_BEST_ACCESS, msg);
        SizedSPropTagArray<3> want{3, {PR_BODY_W, fileAs, keywords}};
        ULONG n = 0;
        LPSPropValue v = nullptr;
        // The body is too large for GetProps: it comes back as PT_ERROR with
        // MAPI_E_NOT_ENOUGH_MEMORY, and the call returns a warning, while the other two values
        // come back whole.
        QCOMPARE(msg->GetProps(want.get(), MAPI_UNICODE, &n, &v), MAPI_W_ERRORS_RETURNED);
        QCOMPARE(v[0].ulPropTag, CHANGE_PROP_TYPE(PR_BODY_W, PT_ERROR));
        QCOMPARE(v[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
        QCOMPARE(Str(v[1]), QString("File as"));
        QCOMPARE(v[2].Value.MVszW.cValues, 2u);
        QCOMPARE(QString::fromUtf16(v[2].Value.MVszW.lppszW[1]), QString("two;three"));
        api.free(v);
        // ... the same in a contents table, and whole through the stream.
        Ptr<IMAPITable> table;
        QCOMPARE(notes->GetContentsTable(0, table.put()), S_OK);
        LPSRowSet rows = query(table.p, {PR_BODY_W});
        QVERIFY(rows && rows->cRows == 1);
        QCOMPARE(rows->aRow[0].lpProps[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
        freeRows(rows);
        Ptr<IStream> stream;
        QCOMPARE(msg->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put())),
                 S_OK);
        QByteArray data;
        char buf[7000];
        ULONG got = 0;
        // Reads in 7000-byte chunks until a read returns no bytes or fails. 200000 is not a
        // multiple of 7000, so the last read is short.
        while (stream->Read(buf, sizeof buf, &got) == S_OK && got)
            data.append(buf, int(got));
        // Byte count halved to UTF-16 units; the text read must equal the original.
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2),
                 longBody);

        // Attachment written through a stream, committed with the message.
        ULONG attNum = 99;
        Ptr<IAttach> att;
        QCOMPARE(msg->CreateAttach(&IID_IAttachment, 0, &attNum, att.put()), S_OK);
        {
            Ptr<IStream> s;
            QCOMPARE(att->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                       reinterpret_cast<LPUNKNOWN*>(s.put())),
                     S_OK);
            QByteArray jpeg("\xFF\xD8picture", 9);
            ULONG written = 0;
            QCOMPARE(s->Write(jpeg.constData(), ULONG(jpeg.size()), &written), S_OK);
            // Commit writes the stream into the attachment. The attachment and then the message
            // are saved after it.
            QCOMPARE(s->Commit(0), S_OK);
        }
        SPropValue ap[2] = {};
        ap[0].ulPropTag = PR_ATTACHMENT_CONTACTPHOTO;
        ap[0].Value.b = 1;
        ap[1].ulPropTag = PR_ATTACH_METHOD;
        ap[1].Value.l = ATTACH_BY_VALUE;
        QCOMPARE(att->SetProps(2, ap, nullptr), S_OK);
        QCOMPARE(att->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        QCOMPARE(msg->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

        Ptr<IMessage> again;
        open(store.p, id, IID_IMessage, MAPI_BEST_ACCESS, again);
        SPropValue has{};
        // PR_HASATTACH is a boolean, so it is read through out.
        prop(again.p, PR_HASATTACH, &has);
        QCOMPARE(has.Value.b, 1);
        Ptr<IMAPITable> attTable;
        QCOMPARE(again->GetAttachmentTable(0, attTable.put()), S_OK);
        rows = query(attTable.p, {PR_ATTACHMENT_CONTACTPHOTO, PR_ATTACH_NUM});
        QVERIFY(rows && rows->cRows == 1);
        QCOMPARE(rows->aRow[0].lpProps[0].Value.b, 1);
        ULONG num = ULONG(rows->aRow[0].lpProps[1].Value.l);
        QCOMPARE(num, attNum);
        freeRows(rows);
        Ptr<IAttach> opened;
        QCOMPARE(again->OpenAttach(num, &IID_IAttachment, 0, opened.put()), S_OK);
        QCOMPARE(prop(opened.p, PR_ATTACH_DATA_BIN), QByteArray("\xFF\xD8picture", 9));
        // After the delete and save, a third, read-only open shows PR_HASATTACH back at false.
        QCOMPARE(again->DeleteAttach(num, 0, nullptr, 0), S_OK);
        QCOMPARE(again->SaveChanges(0), S_OK);
        Ptr<IMessage> third;
        open(store.p, id, IID_IMessage, 0, third);
        prop(third.p, PR_HASATTACH, &has);
        QCOMPARE(has.Value.b, 0);
    }

    // Moving keeps the message whole and its entry id (the number in the id
    // says nothing of the folder); copying makes a new message with a new id.
    // Either is one transaction, and entries that are not messages of the
    // source folder are passed over with a warning.
    void moveAndCopyMessages() {
        const QString path = dir.path() + "/move.pst";
        Ptr<IMAPISession> session;
        Ptr<IMsgStore> store;
        makeProfileWithStore("Move", path, session, store);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> contacts, wastebasket, notes;
        open(store.p, defaultFolderId(store.p, PR_IPM_CONTACT_ENTRYID, true), IID_IMAPIFolder,
             MAPI_BEST_ACCESS, contacts);
        // Kept as bytes to compare with the moved message's parent id.
        const QByteArray binId = prop(store.p, PR_IPM_WASTEBASKET_ENTRYID);
        open(store.p, binId, IID_IMAPIFolder, MAPI_BEST_ACCESS, wastebasket);
        open(store.p, defaultFolderId(store.p, PR_IPM_NOTE_ENTRYID, true), IID_IMAPIFolder, MAPI_BEST_ACCESS,
             notes);

        GUID address = PSETID_Address;
        MAPINAMEID fileAsName{&address, MNID_ID, {}};
        fileAsName.Kind.lID = 0x8005;
        LPMAPINAMEID names[1] = {&fileAsName};
        LPSPropTagArray tags = nullptr;
        QCOMPARE(store->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);
        const ULONG fileAs = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNICODE);
        api.free(tags);
        std::u16string fileAsText = W("Smith, Ann");
        SPropValue extra{};
        extra.ulPropTag = fileAs;
        extra.Value.lpszW = fileAsText.data();
        const QByteArray ann = createMessage(contacts.p, "Ann", {extra});
        const QByteArray bob = createMessage(contacts.p, "Bob");
        ULONG attNum = 0;
        {
            Ptr<IMessage> msg;
            open(store.p, ann, IID_IMessage, MAPI_BEST_ACCESS, msg);
            Ptr<IAttach> att;
            QCOMPARE(msg->CreateAttach(&IID_IAttachment, 0, &attNum, att.put()), S_OK);
            QByteArray photo("\xFF\xD8photo", 7);
            SPropValue ap{};
            ap.ulPropTag = PR_ATTACH_DATA_BIN;
            ap.Value.bin = {ULONG(photo.size()), reinterpret_cast<LPBYTE>(photo.data())};
            QCOMPARE(att->SetProps(1, &ap, nullptr), S_OK);
            QCOMPARE(att->SaveChanges(0), S_OK);
            QCOMPARE(msg->SaveChanges(0), S_OK);
        }
        // The modification time before the move, which the move must leave as it is.
        SPropValue before{};
        {
            Ptr<IMessage> msg;
            open(store.p, ann, IID_IMessage, 0, msg);
            prop(msg.p, PR_LAST_MODIFICATION_TIME, &before);
        }

        // Builds an ENTRYLIST over ids. bins is cleared and refilled, so the list points into
        // bins' storage, and the bins and ids must outlive the call the list is passed to.
        // Building the next list reuses bins, and the earlier list then no longer points at valid
        // entries.
        auto entries = [](std::vector<QByteArray>& ids, std::vector<SBinary>& bins) {
            bins.clear();
            for (QByteArray& id : ids)
                bins.push_back(SBinary{ULONG(id.size()), reinterpret_cast<LPBYTE>(id.data())});
            return ENTRYLIST{ULONG(bins.size()), bins.data()};
        };
        std::vector<SBinary> bins;
        std::vector<QByteArray> moveIds{ann};
        ENTRYLIST moveList = entries(moveIds, bins);
        // With MESSAGE_MOVE, CopyMessages moves the messages instead of copying them.
        QCOMPARE(contacts->CopyMessages(&moveList, &IID_IMAPIFolder, wastebasket.p, 0, nullptr, MESSAGE_MOVE),
                 S_OK);

        // The entry ids of a folder's contents, in table order.
        auto ids = [&](IMAPIFolder* folder) {
            Ptr<IMAPITable> table;
            folder->GetContentsTable(0, table.put());
            QList<QByteArray> out;
            LPSRowSet rows = query(table.p, {PR_ENTRYID});
            for (ULONG i = 0; rows && i < rows->cRows; ++i)
                out << Bin(rows->aRow[i].lpProps[0].Value.bin);
            freeRows(rows);
            return out;
        };
        QCOMPARE(ids(contacts.p), QList<QByteArray>{bob});
        QCOMPARE(ids(wastebasket.p), QList<QByteArray>{ann});
        {
            Ptr<IMessage> moved;
            open(store.p, ann, IID_IMessage, 0, moved);
            QCOMPARE(prop(moved.p, PR_PARENT_ENTRYID), binId);
            QCOMPARE(prop(moved.p, PR_SUBJECT_W), QByteArray("Ann"));
            QCOMPARE(prop(moved.p, fileAs), QByteArray("Smith, Ann"));
            SPropValue after{};
            prop(moved.p, PR_LAST_MODIFICATION_TIME, &after);
            // Both FILETIME words are equal: the move kept the modification time.
            QCOMPARE(after.Value.ft.dwLowDateTime, before.Value.ft.dwLowDateTime);
            QCOMPARE(after.Value.ft.dwHighDateTime, before.Value.ft.dwHighDateTime);
            Ptr<IAttach> att;
            // The attachment keeps its number across the move.
            QCOMPARE(moved->OpenAttach(attNum, &IID_IAttachment, 0, att.put()), S_OK);
            QCOMPARE(prop(att.p, PR_ATTACH_DATA_BIN), QByteArray("\xFF\xD8photo", 7));
        }
        // The admin tool finds it by the folder's name.
        QCOMPARE(runTool({"items", path, "Deleted Items"}).section('\t', 0, 0),
                 QString::fromLatin1(ann.toHex().toUpper()));

        // A copy: a new id, the same properties and attachment; the original stays.
        std::vector<QByteArray> copyIds{ann};
        ENTRYLIST copyList = entries(copyIds, bins);
        // Flags 0 copies; the source is the wastebasket, where ann now lies.
        QCOMPARE(wastebasket->CopyMessages(&copyList, &IID_IMAPIFolder, notes.p, 0, nullptr, 0), S_OK);
        const QList<QByteArray> copies = ids(notes.p);
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies[0] != ann);
        QCOMPARE(ids(wastebasket.p), QList<QByteArray>{ann});
        {
            Ptr<IMessage> copy;
            open(store.p, copies[0], IID_IMessage, 0, copy);
            QCOMPARE(prop(copy.p, fileAs), QByteArray("Smith, Ann"));
            Ptr<IAttach> att;
            QCOMPARE(copy->OpenAttach(attNum, &IID_IAttachment, 0, att.put()), S_OK);
            QCOMPARE(prop(att.p, PR_ATTACH_DATA_BIN), QByteArray("\xFF\xD8photo", 7));
        }

        // An entry of another folder, and one that is no entry id at all, are
        // passed over; the rest still moves.
        std::vector<QByteArray> mixed{ann, QByteArray("junk"), bob};
        ENTRYLIST mixedList = entries(mixed, bins);
        // ann now lies in the wastebasket, not in contacts, and "junk" is no entry id, so both are
        // passed over while bob moves. The call returns MAPI_W_PARTIAL_COMPLETION.
        QCOMPARE(
            contacts->CopyMessages(&mixedList, &IID_IMAPIFolder, wastebasket.p, 0, nullptr, MESSAGE_MOVE),
            MAPI_W_PARTIAL_COMPLETION);
        QCOMPARE(ids(contacts.p), QList<QByteArray>{});
        // ann first, then bob.
        QCOMPARE(ids(wastebasket.p), (QList<QByteArray>{ann, bob}));

        // No target, or a target of another store, is refused before anything moves.
        QCOMPARE(wastebasket->CopyMessages(&mixedList, &IID_IMAPIFolder, nullptr, 0, nullptr, MESSAGE_MOVE),
                 MAPI_E_INVALID_PARAMETER);
        Ptr<IMAPISession> otherSession;
        Ptr<IMsgStore> otherStore;
        makeProfileWithStore("MoveOther", dir.path() + "/move-other.pst", otherSession, otherStore);
        if (QTest::currentTestFailed()) return;
        Ptr<IMAPIFolder> otherBin;
        open(otherStore.p, prop(otherStore.p, PR_IPM_WASTEBASKET_ENTRYID), IID_IMAPIFolder, MAPI_BEST_ACCESS,
             otherBin);
        // A folder of another store is refused with MAPI_E_NO_SUPPORT, and the wastebasket keeps
        // its contents.
        QCOMPARE(
            wastebasket->CopyMessages(&mixedList, &IID_IMAPIFolder, otherBin.p, 0, nullptr, MESSAGE_MOVE),
            MAPI_E_NO_SUPPORT);
        QCOMPARE(ids(wastebasket.p), (QList<QByteArray>{ann, bob}));
    }

    void corruptAndForeignFiles_data() {
        // Each row names the way the store file is spoiled before it is opened.
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("empty") << "empty";
        QTest::newRow("truncated store") << "truncated";
        QTest::newRow("foreign sqlite") << "foreign";
    }
    void corruptAndForeignFiles() {
        QFETCH(QString, kind);
        QString path = dir.path() + "/bad-" + kind + ".pst";
        if (kind == "random") {
            // A new random file on each run.
            QByteArray bytes(70000, '\0');
            for (auto& c : bytes)
                c = char(QRandomGenerator::global()->bounded(256));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else if (kind == "empty") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "truncated") {
            // A real store holding 30 messages with 4000-byte values, large enough that cutting it
            // in half takes away pages.
            runTool({"new-store", path});
            for (int i = 0; i < 30; ++i)
                runTool({"put", path, "Contacts"}, nullptr, "0x1000001F=" + QByteArray(4000, 'b') + "\n");
            // Fold the log into the file first so the cut hits real pages.
            QProcess::execute("sqlite3", {path, "PRAGMA wal_checkpoint(TRUNCATE);"});
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8192);
            // Half the file is cut off, and the WAL and shared-memory files are removed so SQLite
            // cannot restore the lost pages from them.
            f.resize(f.size() / 2);
            QFile::remove(path + "-wal");
            QFile::remove(path + "-shm");
        } else {
            // A valid SQLite file with a meta table but not the store's other tables.
            QCOMPARE(QProcess::execute("sqlite3",
                                       {path, "CREATE TABLE meta(key TEXT, value BLOB); CREATE TABLE t(x);"}),
                     0);
        }
        QByteArray before;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }

        int code = 0;
        // The tool must fail for each kind of file.
        runTool({"folders", path}, &code);
        QVERIFY(code != 0);

        // Through the ABI: configuring a service with the file fails with a
        // MAPI error and a text, and the file is left as it was.
        Ptr<IMAPISession> session;
        Ptr<IProfAdmin> admin;
        QCOMPARE(api.admin(0, admin.put()), S_OK);
        QByteArray profile = "Bad" + kind.toUtf8();
        // One profile name per row, e.g. Badrandom, so the rows do not collide.
        QCOMPARE(admin->CreateProfile(profile.data(), nullptr, 0, 0), S_OK);
        Ptr<IMsgServiceAdmin> services;
        // The service admin comes from the profile admin, without logging on.
        QCOMPARE(admin->AdminServices(profile.data(), nullptr, 0, 0, services.put()), S_OK);
        QCOMPARE(services->CreateMsgService(const_cast<char*>("MSUPST MS"), nullptr, 0, 0), S_OK);
        Ptr<IMAPITable> svcTable;
        QCOMPARE(services->GetMsgServiceTable(0, svcTable.put()), S_OK);
        LPSRowSet rows = query(svcTable.p, {PR_SERVICE_UID});
        QVERIFY(rows && rows->cRows == 1);
        QByteArray pathA = path.toLocal8Bit();
        SPropValue pv{};
        // The 8-bit path property, unlike the PR_PST_PATH_W used in makeProfileWithStore.
        pv.ulPropTag = PR_PST_PATH_A;
        pv.Value.lpszA = pathA.data();
        HRESULT hr = services->ConfigureMsgService(
            reinterpret_cast<LPMAPIUID>(rows->aRow[0].lpProps[0].Value.bin.lpb), 0, 0, 1, &pv);
        freeRows(rows);
        QVERIFY(FAILED(hr));
        LPMAPIERROR err = nullptr;
        QCOMPARE(services->GetLastError(hr, 0, &err), S_OK);
        // The error text must name the file, whose name contains "bad-".
        QVERIFY(err && QByteArray(err->lpszError).contains("bad-"));
        api.free(err);
        if (kind != "truncated") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // Opening a store right after configuring its service does not read the
    // whole file a second time; a file damaged in between is refused all the
    // same.
    void fileDamagedAfterConfiguringIsRefused() {
        const QString path = dir.path() + "/damaged-later.pst";
        runTool({"new-store", path});
        for (int i = 0; i < 30; ++i)
            runTool({"put", path, "Contacts"}, nullptr, "0x1000001F=" + QByteArray(4000, 'c') + "\n");
        // The checkpoint moves all pages into the main file, so the overwrite below hits the
        // stored data itself.
        QProcess::execute("sqlite3", {path, "PRAGMA wal_checkpoint(TRUNCATE);"});
        QByteArray eid;
        Ptr<IMAPISession> session;
        {
            Ptr<IMsgStore> store;
            makeProfileWithStore("DamagedLater", path, session, store);
            eid = prop(store.p, PR_STORE_ENTRYID);
            QVERIFY(!eid.isEmpty());
        }
        {
            // Pages of the messages' properties overwritten; the start of the
            // file, which opening reads anyway, stays whole.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 half = f.size() / 2;
            QVERIFY(f.seek(half));
            // The second half is overwritten with 'U' bytes, and the file keeps its size.
            f.write(QByteArray(int(f.size() - half), 'U'));
        }
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        Ptr<IMsgStore> again;
        // Same session and same id: the open must fail and hand back no store.
        QVERIFY(FAILED(session->OpenMsgStore(0, ULONG(eid.size()), reinterpret_cast<LPENTRYID>(eid.data()),
                                             &IID_IMsgStore, MDB_NO_MAIL | MAPI_BEST_ACCESS, again.put())));
        QVERIFY(!again.p);
    }

    // A process that opens a store seen whole before, by itself or another
    // process, skips reading it all; a file changed since is checked again,
    // even when its modification time has been put back.
    void damagedFileWithOldTimesIsRefused() {
        const QString path = dir.path() + "/old-times.pst";
        // The tool records checked stores in the profile directory, which must exist first.
        QVERIFY(QDir().mkpath(dir.path() + "/profiles"));
        runTool({"new-store", path});
        for (int i = 0; i < 30; ++i)
            runTool({"put", path, "Contacts"}, nullptr, "0x1000001F=" + QByteArray(4000, 'd') + "\n");
        int code = -1;
        // A first, successful run records the file as checked.
        runTool({"folders", path}, &code);
        QCOMPARE(code, 0);
        QVERIFY(QFile::exists(dir.path() + "/profiles/checked-stores"));
        const QByteArray file = QFile::encodeName(path);
        struct stat before {};
        QCOMPARE(::stat(file.constData(), &before), 0);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 half = f.size() / 2;
            QVERIFY(f.seek(half));
            f.write(QByteArray(int(f.size() - half), 'U'));
        }
        // The access and modification times are put back to those from before the overwrite, so
        // the times alone do not show a change.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
        runTool({"folders", path}, &code);
        // The second run must still find the damage.
        QVERIFY(code != 0);
    }

    void killedWriterLeavesSavedMessages() {
        QString path = dir.path() + "/crash.pst";
        runTool({"new-store", path});
        QString contactsId;
        // folders prints tab-separated lines ending in the display name; the first field is the
        // hex entry id.
        for (const QString& line : runTool({"folders", path}).split('\n'))
            if (line.endsWith("\tContacts")) contactsId = line.section('\t', 0, 0);
        QVERIFY(!contactsId.isEmpty());
        // The folder's number is bytes 20 to 23 of its id, read little-endian; crash_writer takes
        // it as its second argument.
        uint contactsNum =
            qFromLittleEndian<quint32>(QByteArray::fromHex(contactsId.toLatin1()).constData() + 20);

        QStringList saved;
        // Three rounds on the same file, each killed at a random point, so the later rounds open a
        // store that a kill has left behind.
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            // CRASH_WRITER must name the crash_writer program. 1000 messages are more than any
            // round waits for.
            writer.start(qEnvironmentVariable("CRASH_WRITER"), {path, QString::number(contactsNum), "1000"});
            QVERIFY(writer.waitForStarted());
            // Between 50 and 299 lines, since bounded(250) gives 0 to 249.
            int stopAfter = 50 + QRandomGenerator::global()->bounded(250);
            QByteArray out;
            // Waits for lines until there are enough or the writer has ended.
            while (out.count('\n') < stopAfter && writer.state() == QProcess::Running) {
                writer.waitForReadyRead(5000);
                out += writer.readAllStandardOutput();
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            writer.waitForFinished(10000);
            // Lines printed between the last read and the kill are counted too.
            out += writer.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n'))
                if (line.contains(' ')) saved << QString::fromLatin1(line.left(line.indexOf(' ')));
            QVERIFY(saved.size() >= stopAfter);
        }

        // The store opens, and every message a SaveChanges returned for is
        // there with its data.
        QStringList listed;
        int code = 0;
        for (const QString& line :
             runTool({"items", path, "Contacts"}, &code).split('\n', Qt::SkipEmptyParts))
            listed << line.section('\t', 0, 0);
        QCOMPARE(code, 0);
        for (const QString& id : saved)
            QVERIFY2(listed.contains(id), qPrintable(id));
        // The last id saved, from the last round, must still carry the subject crash_writer gave
        // it.
        QString dump = runTool({"dump", path, saved.last()}, &code);
        QCOMPARE(code, 0);
        QVERIFY(dump.contains("0x0037001F\tContact "));
    }

    void adminTool() {
        QString path = dir.path() + "/tool.pst";
        int code = -1;
        runTool({"new-store", path}, &code);
        QCOMPARE(code, 0);
        // new-store refuses a path that already exists.
        runTool({"new-store", path}, &code);
        QVERIFY(code != 0);
        QStringList folders = runTool({"folders", path}).split('\n', Qt::SkipEmptyParts);
        // A new store lists fourteen folders, and exactly one of them is Contacts with class
        // IPF.Contact.
        QCOMPARE(folders.size(), 14);
        QVERIFY(folders.filter("\tIPF.Contact\t0\tContacts").size() == 1);

        QByteArray input = "0x001A001F=IPM.Contact\n"
                           "0x0037001F=Line\\none\\ttab\\\\back\n"
                           "0x00170003=2\n"
                           "0x3A420040=1990-05-06T07:08:09Z\n"
                           "0x0E1B000B=1\n"
                           "0x10090102=00AB\n"
                           "{00062004-0000-0000-C000-000000000046}:0x8005:PT_UNICODE=Smith, John\n"
                           "{00020329-0000-0000-C000-000000000046}:Keywords:PT_MV_UNICODE=a;b\\;c\n"
                           "{00062004-0000-0000-C000-000000000046}:0x8028:PT_MV_LONG=0;1\n";
        // put prints the new entry id: 24 bytes as 48 hex digits.
        QString id = runTool({"put", path, "Contacts"}, &code, input).trimmed();
        QCOMPARE(code, 0);
        QCOMPARE(id.size(), 48);
        QString dump = runTool({"dump", path, id});
        // Each expected line must appear followed by a newline.
        for (const char* line : {"0x001A001F\tIPM.Contact", "0x0037001F\tLine\\none\\ttab\\\\back",
                                 "0x00170003\t2", "0x3A420040\t1990-05-06T07:08:09Z", "0x10090102\t00AB",
                                 "{00062004-0000-0000-C000-000000000046}:0x8005:PT_UNICODE\tSmith, John",
                                 "{00020329-0000-0000-C000-000000000046}:Keywords:PT_MV_UNICODE\ta;b\\;c",
                                 "{00062004-0000-0000-C000-000000000046}:0x8028:PT_MV_LONG\t0;1"})
            QVERIFY2(dump.contains(QString::fromUtf8(line) + "\n"), line);

        // Change, touch, list, delete.
        QCOMPARE(runTool({"put", path, "Contacts", id}, &code, "0x0037001F=Changed\n").trimmed(), id);
        runTool({"touch", path, id, "2001-02-03T04:05:06Z"}, &code);
        QCOMPARE(code, 0);
        // touch sets the modification time that items prints as its third field.
        QCOMPARE(runTool({"items", path, "Contacts"}), id + "\tIPM.Contact\t2001-02-03T04:05:06Z\n");
        QVERIFY(runTool({"dump", path, id}).contains("0x0037001F\tChanged\n"));
        runTool({"delete", path, id}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(runTool({"items", path, "Contacts"}), QString());
        // A second delete of the same id fails.
        runTool({"delete", path, id}, &code);
        QVERIFY(code != 0);
        runTool({"items", path, "No such folder"}, &code);
        QVERIFY(code != 0);

        // Profiles.
        runTool({"profile-add", "Tool", "--default"}, &code);
        QCOMPARE(code, 0);
        runTool({"profile-add", "Tool"}, &code);
        QVERIFY(code != 0);
        // The display name ends in CR LF: stores prints it escaped, while the ABI returns it raw.
        runTool({"store-add", "Tool", path, "Named\r\n"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(runTool({"profiles"}).contains("Tool\tdefault\n"));
        QCOMPARE(runTool({"stores", "Tool"}), "Named\\r\\n\t" + path + "\tdefault\n");
        Ptr<IMAPISession> session;
        // MAPI_USE_DEFAULT logs on to the default profile, here Tool, made default by --default.
        QCOMPARE(
            api.logon(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NO_MAIL, session.put()),
            S_OK);
        Ptr<IMAPITable> stores;
        QCOMPARE(session->GetMsgStoresTable(0, stores.put()), S_OK);
        LPSRowSet rows = query(stores.p, {PR_DISPLAY_NAME_W, PR_DEFAULT_STORE});
        QVERIFY(rows && rows->cRows == 1);
        QCOMPARE(Str(rows->aRow[0].lpProps[0]), QString("Named\r\n"));
        QCOMPARE(rows->aRow[0].lpProps[1].Value.b, 1);
        freeRows(rows);
        runTool({"profile-delete", "Tool"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(!runTool({"profiles"}).contains("Tool"));
    }

    // A file written before a message's values moved into its objects row:
    // made from a new store by taking the column away again and putting a
    // message in the old way, values as rows of props. Opened, it keeps the
    // message with its id, is brought up to date in place, and still never
    // gives out the number of a message deleted before.
    void storeOfFirstLayoutIsUpgraded() {
        const QString path = dir.path() + "/first-layout.pst";
        runTool({"new-store", path});
        const QString contacts = runTool({"folders", path}).split('\n').filter("\tContacts").value(0);
        const QByteArray folderId = QByteArray::fromHex(contacts.section('\t', 0, 0).toLatin1());
        QCOMPARE(folderId.size(), 24);
        uint32_t folderNum = 0;
        // A raw copy of bytes 20 to 23; on a little-endian host this equals the qFromLittleEndian
        // reading used elsewhere.
        std::memcpy(&folderNum, folderId.constData() + 20, 4);
        auto utf16Hex = [](const QString& text) {
            return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex();
        };
        // 2001-02-03T04:05:06Z as a FILETIME.
        const quint64 fileTime = (quint64(981173106) + 11644473600ULL) * 10000000ULL;
        // The raw bytes of the 64-bit value, written into the SQL as a hex literal.
        const QByteArray time(reinterpret_cast<const char*>(&fileTime), 8);
        const QString folder = QString::number(folderNum);
        // The SQL drops the props column, marks version 1 and adds message 30 to the folder with
        // three props rows. It also adds and then deletes message 40, so 40 is the highest number
        // ever used.
        const QString sql =
            "ALTER TABLE objects DROP COLUMN props; UPDATE meta SET value = 1 WHERE key = 'version';"
            "INSERT INTO objects(num, kind, parent) VALUES(30, 2, " +
            folder +
            ");"
            "INSERT INTO props VALUES(30, 26, 31, X'" +
            utf16Hex("IPM.Contact") +
            "'),"
            "(30, 55, 31, X'" +
            utf16Hex("Kept") + "'), (30, 12296, 64, X'" + time.toHex() +
            "');"
            "INSERT INTO objects(num, kind, parent) VALUES(40, 2, " +
            folder +
            ");"
            "DELETE FROM objects WHERE num = 40;";
        QCOMPARE(QProcess::execute("sqlite3", {path, sql}), 0);

        // The kept message's id: the folder id's first 20 bytes followed by 30 as four bytes.
        QByteArray keptId = folderId.left(20);
        const uint32_t keptNum = 30;
        keptId.append(reinterpret_cast<const char*>(&keptNum), 4);
        const QString kept = QString::fromLatin1(keptId.toHex().toUpper());
        QCOMPARE(runTool({"items", path, "Contacts"}), kept + "\tIPM.Contact\t2001-02-03T04:05:06Z\n");
        QVERIFY(runTool({"dump", path, kept}).contains("0x0037001F\tKept\n"));
        QProcess version;
        version.start("sqlite3", {path, "SELECT value FROM meta WHERE key = 'version'"});
        QVERIFY(version.waitForFinished());
        // Opening brought the file to version 3.
        QCOMPARE(version.readAllStandardOutput().trimmed(), QByteArray("3"));

        int code = -1;
        const QString added = runTool({"put", path, "Contacts"}, &code, "0x0037001F=Added\n").trimmed();
        QCOMPARE(code, 0);
        // The next number is 41, hex 29, after the deleted 40; written little-endian, the id ends
        // in 29000000.
        QCOMPARE(added.right(8), QString("29000000"));
        QVERIFY(runTool({"dump", path, kept}).contains("0x0037001F\tKept\n"));
        QVERIFY(runTool({"dump", path, added}).contains("0x0037001F\tAdded\n"));
    }

    // A file of the second layout numbered its objects through SQLite's
    // sequence table: its highest number, that of a deleted message, comes
    // over into the upgraded file, and the sequence is no longer written.
    void storeOfSecondLayoutIsUpgraded() {
        const QString path = dir.path() + "/second-layout.pst";
        runTool({"new-store", path});
        int code = -1;
        const QString kept =
            runTool({"put", path, "Contacts"}, &code, "0x001A001F=IPM.Contact\n0x0037001F=Kept\n").trimmed();
        QCOMPARE(code, 0);
        runTool({"touch", path, kept, "2001-02-03T04:05:06Z"}, &code);
        QCOMPARE(code, 0);
        // Rebuilds objects as an AUTOINCREMENT table so SQLite's sequence records the numbers,
        // removes the top key and its trigger, and sets version 2. Adding and deleting message 40
        // leaves 40 in the sequence.
        const QString sql =
            "DROP TRIGGER objects_top; DELETE FROM meta WHERE key = 'top';"
            "UPDATE meta SET value = 2 WHERE key = 'version';"
            "CREATE TABLE old(num INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,"
            " parent INTEGER NOT NULL, props BLOB);"
            "INSERT INTO old SELECT num, kind, parent, props FROM objects;"
            "DROP TABLE objects; ALTER TABLE old RENAME TO objects;"
            "CREATE INDEX objects_parent ON objects(parent, kind, num);"
            "INSERT INTO objects(num, kind, parent) SELECT 40, 2, parent FROM objects WHERE kind = 2;"
            "DELETE FROM objects WHERE num = 40;";
        QCOMPARE(QProcess::execute("sqlite3", {path, sql}), 0);

        QCOMPARE(runTool({"items", path, "Contacts"}), kept + "\tIPM.Contact\t2001-02-03T04:05:06Z\n");
        QVERIFY(runTool({"dump", path, kept}).contains("0x0037001F\tKept\n"));
        // Hides the member query inside this slot; it runs one SQL statement through sqlite3 and
        // returns the trimmed output.
        auto query = [&](const QString& statement) {
            QProcess p;
            p.start("sqlite3", {path, statement});
            p.waitForFinished();
            return p.readAllStandardOutput().trimmed();
        };
        QCOMPARE(query("SELECT value FROM meta WHERE key = 'version'"), QByteArray("3"));

        const QString added = runTool({"put", path, "Contacts"}, &code, "0x0037001F=Added\n").trimmed();
        QCOMPARE(code, 0);
        // 41 again: the 40 from the sequence came over into the upgraded file.
        QCOMPARE(added.right(8), QString("29000000"));
        QVERIFY(runTool({"dump", path, added}).contains("0x0037001F\tAdded\n"));
        // No sequence row for objects remains after the upgrade and a new message.
        QCOMPARE(query("SELECT count(*) FROM sqlite_sequence WHERE name = 'objects'"), QByteArray("0"));
    }

    // The number of the highest message, once deleted, is not given out
    // again by a later run of the program either, also when the folder has
    // been emptied in between.
    void deletedHighestNumberIsNotReused() {
        const QString path = dir.path() + "/numbers.pst";
        runTool({"new-store", path});
        auto number = [](const QString& id) {
            return qFromLittleEndian<quint32>(QByteArray::fromHex(id.toLatin1()).constData() + 20);
        };
        int code = -1;
        // Puts a message with the given subject and returns its id, or an empty string if put
        // failed.
        auto put = [&](const char* name) {
            const QString id =
                runTool({"put", path, "Contacts"}, &code, QByteArray("0x0037001F=") + name + "\n").trimmed();
            return code == 0 ? id : QString();
        };
        const QString a = put("A"), b = put("B");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        runTool({"delete", path, b}, &code);
        QCOMPARE(code, 0);
        // b held the highest number and is deleted; c still gets a higher one.
        const QString c = put("C");
        QVERIFY(number(c) > number(b));
        runTool({"delete", path, c}, &code);
        QCOMPARE(code, 0);
        runTool({"delete", path, a}, &code);
        QCOMPARE(code, 0);
        // The folder is now empty, and each tool run is a new process, yet d's number is still
        // above c's.
        QCOMPARE(runTool({"items", path, "Contacts"}), QString());
        const QString d = put("D");
        QVERIFY(number(d) > number(c));
        QVERIFY(runTool({"dump", path, d}).contains("0x0037001F\tD\n"));
    }

    // Outlook items of every kind are built by hand with named properties in
    // both forms (long id and string name); what dump prints is again input
    // for put. An empty dump line: put refuses the line.
    void namedPropertyForms_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("dumped");
        const QString appt = "{00062002-0000-0000-C000-000000000046}";
        const QString common = "{00062008-0000-0000-C000-000000000046}";
        const QString task = "{00062003-0000-0000-C000-000000000046}";
        const QString strings = "{00020329-0000-0000-C000-000000000046}";
        // Each row is named after the line from its first closing brace on, e.g.
        // ":0x8223:PT_BOOLEAN=1".
        auto row = [](const QString& line, const QString& dumped) {
            QTest::newRow(qPrintable(line.section('}', 1))) << line << dumped;
        };
        // The expected dump is the input with its first '=' turned into a tab.
        auto same = [&](const QString& line) {
            row(line, QString(line).replace(line.indexOf('='), 1, '\t'));
        };
        // Hex is printed in upper case, so this row's dump differs from its input.
        row(appt + ":0x8216:PT_BINARY=0430043000ff", appt + ":0x8216:PT_BINARY\t0430043000FF");
        same(appt + ":0x8223:PT_BOOLEAN=1");
        // "false" is accepted as input and printed as 0.
        row(appt + ":0x8215:PT_BOOLEAN=false", appt + ":0x8215:PT_BOOLEAN\t0");
        same(appt + ":0x820D:PT_SYSTIME=2024-05-06T08:00:00Z");
        same(common + ":0x8501:PT_LONG=-15");
        same(appt + ":0x8208:PT_UNICODE=Room 4; 2nd floor \\\\ east\\ttab");
        same(strings + ":Keywords:PT_MV_UNICODE=Work;Semi\\;colon");
        same(task + ":0x8102:PT_DOUBLE=0.25");
        same(strings + ":Reviewed:PT_APPTIME=45000.5");
        same(strings + ":Pattern copy:PT_BINARY=0BAD");
        same(strings + ":Flag:PT_BOOLEAN=0");
        same(strings + ":Due:PT_SYSTIME=1601-01-01T00:00:00Z");
        same(strings + ":Count:PT_LONG=2147483647");
        same(strings + ":Ratio:PT_DOUBLE=-1.5");
        same(strings + ":Label:PT_UNICODE=\u00c4rger");
        same(common + ":0x8539:PT_MV_LONG=1;2;3");
        // Multi-valued kinds whose elements are not 8 bytes wide.
        same(strings + ":Weights:PT_MV_R4=1.5;-2.25;3");
        same(strings + ":Ids:PT_MV_CLSID={00062002-0000-0000-C000-000000000046};"
                       "{00020329-0000-0000-C000-000000000046}");
        same(strings + ":Small:PT_MV_I2=-7;0;32767");
        same(strings + ":Costs:PT_MV_CURRENCY=10000;-5");
        same(strings + ":When:PT_MV_SYSTIME=2024-05-06T08:00:00Z;1999-12-31T23:59:59Z");
        // A multi-valued Boolean given by tag is refused.
        QTest::newRow("multi-valued Boolean by tag") << QString("0x6800100B=1;0") << QString();
        // Each input from here on is malformed: an unknown Boolean word, a time without T and Z,
        // an odd number of hex digits, non-hex digits, an unknown type, a short set GUID and a
        // missing type. An empty expected dump means put must fail.
        row(appt + ":0x8223:PT_BOOLEAN=yes", "");
        row(appt + ":0x820D:PT_SYSTIME=2024-05-06 08:00", "");
        row(appt + ":0x8216:PT_BINARY=043", "");
        row(appt + ":0x8216:PT_BINARY=04zz", "");
        row(appt + ":0x8216:PT_WHATEVER=00", "");
        row("{00062002-0000-0000-C000}:0x8216:PT_BINARY=00", "");
        row(appt + ":0x8216=00", "");
    }
    void namedPropertyForms() {
        QFETCH(QString, line);
        QFETCH(QString, dumped);
        QString path = dir.path() + "/named.pst";
        // One store file is shared by all rows and made by the first.
        if (!QFile::exists(path)) runTool({"new-store", path});
        int code = -1;
        // Each row puts a single line into the Calendar folder.
        QString id = runTool({"put", path, "Calendar"}, &code, (line + '\n').toUtf8()).trimmed();
        // An empty expected dump marks a row that put must refuse.
        if (dumped.isEmpty()) {
            QVERIFY(code != 0);
            return;
        }
        QCOMPARE(code, 0);
        QString dump = runTool({"dump", path, id});
        QVERIFY2(dump.contains(dumped + '\n'), qPrintable(dump));
        // The printed form goes back in unchanged.
        QString again =
            runTool({"put", path, "Calendar"}, &code, (QString(dumped).replace('\t', '=') + '\n').toUtf8())
                .trimmed();
        QCOMPARE(code, 0);
        QVERIFY(runTool({"dump", path, again}).contains(dumped + '\n'));
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestMapiProvider)
#include "test_mapi_provider.moc"
