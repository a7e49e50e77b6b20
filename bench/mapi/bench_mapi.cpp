// Creates, lists and reads 10 000 contacts through the MAPI ABI of the local
// provider (loaded at run time like the program does) and prints items per
// second for each phase, by the clock and by the processor time the process
// used (on a machine shared with other work the clock swings with the load),
// each beside its goal, and the peak memory.
// Usage: bench_mapi [BINDIR] [COUNT]

#include "outlook/mapi/mapi.h"

#include "../processtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Items a second that each phase should reach for 10 000 contacts.
constexpr double CreateGoal = 15000;
constexpr double ListGoal = 200000;
constexpr double ReadGoal = 60000;

void report(const char* what, double items, double wall, double cpu, double goal) {
    std::printf("%-40s goal %7.0f items/s, actual %7.0f items/s (cpu %7.0f items/s)  %s\n", what, goal,
                items / wall, items / cpu, items / wall >= goal ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString bin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath();
    int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir dir;
    qputenv("LOCALMAPI_PROFILE_DIR", dir.path().toUtf8());
    QLibrary lib(bin + "/libmapi32.so");
    if (!lib.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.errorString()));
        return 1;
    }
    auto logon = reinterpret_cast<LPMAPILOGONEX>(lib.resolve("MAPILogonEx"));
    auto admin = reinterpret_cast<LPMAPIADMINPROFILES>(lib.resolve("MAPIAdminProfiles"));
    auto freeBuffer = reinterpret_cast<LPMAPIFREEBUFFER>(lib.resolve("MAPIFreeBuffer"));
    auto check = [](HRESULT hr, const char* what) {
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s failed: %08X\n", what, unsigned(hr));
            std::exit(1);
        }
    };

    IProfAdmin* profAdmin = nullptr;
    check(admin(0, &profAdmin), "MAPIAdminProfiles");
    char profile[] = "Bench";
    check(profAdmin->CreateProfile(profile, nullptr, 0, 0), "CreateProfile");
    IMAPISession* session = nullptr;
    check(logon(0, profile, nullptr, MAPI_NO_MAIL | MAPI_EXTENDED | MAPI_NEW_SESSION, &session),
          "MAPILogonEx");
    IMsgServiceAdmin* services = nullptr;
    check(session->AdminServices(0, &services), "AdminServices");
    char service[] = "MSUPST MS";
    check(services->CreateMsgService(service, nullptr, 0, 0), "CreateMsgService");
    IMAPITable* table = nullptr;
    check(services->GetMsgServiceTable(0, &table), "GetMsgServiceTable");
    SizedSPropTagArray<1> uidCol{1, {PR_SERVICE_UID}};
    table->SetColumns(uidCol.get(), 0);
    LPSRowSet rows = nullptr;
    check(table->QueryRows(10, 0, &rows), "QueryRows");
    std::u16string path = (dir.path() + "/bench.pst").toStdU16String();
    SPropValue pathProp{};
    pathProp.ulPropTag = PR_PST_PATH_W;
    pathProp.Value.lpszW = path.data();
    check(services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                                        0, 0, 1, &pathProp),
          "ConfigureMsgService");
    freeBuffer(rows->aRow[0].lpProps);
    freeBuffer(rows);
    table->Release();

    check(session->GetMsgStoresTable(0, &table), "GetMsgStoresTable");
    SizedSPropTagArray<1> eidCol{1, {PR_ENTRYID}};
    table->SetColumns(eidCol.get(), 0);
    check(table->QueryRows(10, 0, &rows), "QueryRows");
    IMsgStore* store = nullptr;
    check(session->OpenMsgStore(0, rows->aRow[0].lpProps[0].Value.bin.cb,
                                reinterpret_cast<LPENTRYID>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                                &IID_IMsgStore, MAPI_BEST_ACCESS, &store),
          "OpenMsgStore");
    freeBuffer(rows->aRow[0].lpProps);
    freeBuffer(rows);
    table->Release();

    ULONG cb = 0;
    LPENTRYID inboxId = nullptr;
    check(store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &inboxId, nullptr),
          "GetReceiveFolder");
    ULONG type = 0;
    IMAPIFolder* inbox = nullptr;
    check(store->OpenEntry(cb, inboxId, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                           reinterpret_cast<LPUNKNOWN*>(&inbox)),
          "OpenEntry inbox");
    freeBuffer(inboxId);
    SizedSPropTagArray<1> contactTag{1, {PR_IPM_CONTACT_ENTRYID}};
    ULONG n = 0;
    LPSPropValue v = nullptr;
    check(inbox->GetProps(contactTag.get(), 0, &n, &v), "GetProps");
    IMAPIFolder* contacts = nullptr;
    check(store->OpenEntry(v->Value.bin.cb, reinterpret_cast<LPENTRYID>(v->Value.bin.lpb), &IID_IMAPIFolder,
                           MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(&contacts)),
          "OpenEntry contacts");
    freeBuffer(v);

    const ULONG texts[] = {PR_SUBJECT_W,           PR_DISPLAY_NAME_W,        PR_GIVEN_NAME_W,
                           PR_SURNAME_W,           PR_COMPANY_NAME_W,        PR_BUSINESS_TELEPHONE_NUMBER_W,
                           PR_HOME_ADDRESS_CITY_W, PR_HOME_ADDRESS_STREET_W, PR_BODY_W};
    QElapsedTimer timer;
    double cpuStart = cpuSeconds();
    timer.start();
    for (int i = 0; i < count; ++i) {
        IMessage* msg = nullptr;
        check(contacts->CreateMessage(&IID_IMessage, 0, &msg), "CreateMessage");
        std::vector<std::u16string> keep;
        std::vector<SPropValue> props;
        for (ULONG tag : texts) {
            keep.push_back(QStringLiteral("Value %1 of contact %2").arg(tag, 0, 16).arg(i).toStdU16String());
        }
        keep.push_back(u"IPM.Contact");
        for (size_t k = 0; k < keep.size(); ++k) {
            SPropValue p{};
            p.ulPropTag = k < std::size(texts) ? texts[k] : PR_MESSAGE_CLASS_W;
            p.Value.lpszW = keep[k].data();
            props.push_back(p);
        }
        SPropValue sens{};
        sens.ulPropTag = PR_SENSITIVITY;
        props.push_back(sens);
        check(msg->SetProps(ULONG(props.size()), props.data(), nullptr), "SetProps");
        check(msg->SaveChanges(KEEP_OPEN_READWRITE), "SaveChanges");
        msg->Release();
    }
    double created = double(timer.nsecsElapsed()) / 1e9;
    double createdCpu = cpuSeconds() - cpuStart;

    cpuStart = cpuSeconds();
    timer.restart();
    check(contacts->GetContentsTable(0, &table), "GetContentsTable");
    SizedSPropTagArray<3> listCols{3, {PR_MESSAGE_CLASS_W, PR_ENTRYID, PR_LAST_MODIFICATION_TIME}};
    table->SetColumns(listCols.get(), 0);
    ULONG rowCount = 0;
    table->GetRowCount(0, &rowCount);
    check(table->QueryRows(LONG(rowCount), 0, &rows), "QueryRows");
    double listed = double(timer.nsecsElapsed()) / 1e9;
    double listedCpu = cpuSeconds() - cpuStart;

    cpuStart = cpuSeconds();
    timer.restart();
    std::vector<ULONG> readTags(std::begin(texts), std::end(texts));
    readTags.insert(readTags.begin(), ULONG(readTags.size()));
    for (ULONG r = 0; r < rows->cRows; ++r) {
        const SBinary& id = rows->aRow[r].lpProps[1].Value.bin;
        IMessage* msg = nullptr;
        check(contacts->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage, MAPI_BEST_ACCESS,
                                  &type, reinterpret_cast<LPUNKNOWN*>(&msg)),
              "OpenEntry");
        LPSPropValue values = nullptr;
        check(msg->GetProps(reinterpret_cast<LPSPropTagArray>(readTags.data()), MAPI_UNICODE, &n, &values),
              "GetProps");
        freeBuffer(values);
        msg->Release();
    }
    double read = double(timer.nsecsElapsed()) / 1e9;
    double readCpu = cpuSeconds() - cpuStart;
    for (ULONG r = 0; r < rows->cRows; ++r)
        freeBuffer(rows->aRow[r].lpProps);
    freeBuffer(rows);
    table->Release();

    std::printf("contacts: %d\n", count);
    report("create (SetProps + SaveChanges)", count, created, createdCpu, CreateGoal);
    report("list (contents table, 3 columns)", rowCount, listed, listedCpu, ListGoal);
    report("read (OpenEntry + GetProps, 9 tags)", rowCount, read, readCpu, ReadGoal);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld MB\n", usage.ru_maxrss / 1024);

    contacts->Release();
    inbox->Release();
    store->Release();
    services->Release();
    session->Logoff(0, 0, 0);
    session->Release();
    profAdmin->DeleteProfile(profile, 0);
    profAdmin->Release();
    return 0;
}
