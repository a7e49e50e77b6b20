// Any bytes as a store file, opened through the provider as the program
// opens one: a file that is not a usable store is refused with an error,
// and one that opens can have its folders and their messages read without
// a crash, whatever the tables inside hold.

#include "objects.h"

#include "outlook/mapi/mapiguid.h"
#include "outlook/mapi/mapitags.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

template <class T> void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void FreeRows(LPSRowSet rows) {
    for (ULONG i = 0; rows && i < rows->cRows; ++i)
        MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

// Every property of every message of the folder.
void ReadMessages(IMsgStore* store, IMAPIFolder* folder) {
    IMAPITable* table = nullptr;
    if (FAILED(folder->GetContentsTable(0, &table))) return;
    SizedSPropTagArray<3> cols{3, {PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_LAST_MODIFICATION_TIME}};
    LPSRowSet rows = nullptr;
    if (SUCCEEDED(table->SetColumns(cols.get(), 0)) && SUCCEEDED(table->QueryRows(1000, 0, &rows))) {
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue& id = rows->aRow[i].lpProps[0];
            if (PROP_TYPE(id.ulPropTag) != PT_BINARY) continue;
            IMessage* msg = nullptr;
            ULONG type = 0;
            if (FAILED(store->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb),
                                        &IID_IMessage, 0, &type, reinterpret_cast<LPUNKNOWN*>(&msg))))
                continue;
            ULONG count = 0;
            LPSPropValue values = nullptr;
            msg->GetProps(nullptr, MAPI_UNICODE, &count, &values);
            MAPIFreeBuffer(values);
            IMAPITable* attachments = nullptr;
            LPSRowSet attRows = nullptr;
            SizedSPropTagArray<1> attCols{1, {PR_ATTACH_NUM}};
            if (SUCCEEDED(msg->GetAttachmentTable(0, &attachments)) &&
                SUCCEEDED(attachments->SetColumns(attCols.get(), 0)))
                attachments->QueryRows(100, 0, &attRows);
            FreeRows(attRows);
            Release(attachments);
            Release(msg);
        }
    }
    FreeRows(rows);
    Release(table);
}

void ReadStore(const std::string& path) {
    std::string error;
    LPMDB store = nullptr;
    if (FAILED(lmapi::OpenStore(path, u"", &store, error))) {
        if (error.empty()) std::abort(); // a refusal says why
        return;
    }
    ULONG count = 0;
    LPSPropValue storeProps = nullptr;
    store->GetProps(nullptr, MAPI_UNICODE, &count, &storeProps);
    MAPIFreeBuffer(storeProps);
    IMAPIFolder* root = nullptr;
    ULONG type = 0;
    if (SUCCEEDED(
            store->OpenEntry(0, nullptr, &IID_IMAPIFolder, 0, &type, reinterpret_cast<LPUNKNOWN*>(&root)))) {
        IMAPITable* tree = nullptr;
        LPSRowSet rows = nullptr;
        SizedSPropTagArray<2> cols{2, {PR_ENTRYID, PR_DISPLAY_NAME_W}};
        if (SUCCEEDED(root->GetHierarchyTable(0x1 /* CONVENIENT_DEPTH */, &tree)) &&
            SUCCEEDED(tree->SetColumns(cols.get(), 0)) && SUCCEEDED(tree->QueryRows(1000, 0, &rows))) {
            for (ULONG i = 0; i < rows->cRows; ++i) {
                const SPropValue& id = rows->aRow[i].lpProps[0];
                if (PROP_TYPE(id.ulPropTag) != PT_BINARY) continue;
                IMAPIFolder* folder = nullptr;
                if (SUCCEEDED(store->OpenEntry(id.Value.bin.cb, reinterpret_cast<LPENTRYID>(id.Value.bin.lpb),
                                               &IID_IMAPIFolder, 0, &type,
                                               reinterpret_cast<LPUNKNOWN*>(&folder))))
                    ReadMessages(store, folder);
                Release(folder);
            }
        }
        FreeRows(rows);
        Release(tree);
        ReadMessages(store, root);
    }
    Release(root);
    Release(store);
}

// A store the program made: the default folders and a contact with an
// attachment.
void WriteSeed(const char* folder) {
    const std::string path = Dir().filePath(QStringLiteral("seed.pst")).toStdString();
    std::string error;
    LPMDB store = nullptr;
    if (FAILED(lmapi::StoreDb::create(path, "Seed", error)) ||
        FAILED(lmapi::OpenStore(path, u"", &store, error)))
        std::abort();
    IMAPIFolder* root = nullptr;
    ULONG type = 0;
    store->OpenEntry(0, nullptr, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                     reinterpret_cast<LPUNKNOWN*>(&root));
    IMessage* msg = nullptr;
    root->CreateMessage(&IID_IMessage, 0, &msg);
    char16_t cls[] = u"IPM.Contact", name[] = u"Ann Lee";
    SPropValue props[2] = {};
    props[0].ulPropTag = PR_MESSAGE_CLASS_W;
    props[0].Value.lpszW = cls;
    props[1].ulPropTag = PR_SUBJECT_W;
    props[1].Value.lpszW = name;
    msg->SetProps(2, props, nullptr);
    ULONG attNum = 0;
    IAttach* att = nullptr;
    msg->CreateAttach(&IID_IAttachment, 0, &attNum, &att);
    BYTE photo[] = {0xFF, 0xD8, 'p', 'h', 'o', 't', 'o'};
    SPropValue data{};
    data.ulPropTag = PR_ATTACH_DATA_BIN;
    data.Value.bin = {sizeof photo, photo};
    att->SetProps(1, &data, nullptr);
    att->SaveChanges(0);
    msg->SaveChanges(0);
    Release(att);
    Release(msg);
    Release(root);
    Release(store);
    QDir().mkpath(QString::fromLocal8Bit(folder));
    QFile::copy(QString::fromStdString(path), QString::fromLocal8Bit(folder) + QStringLiteral("/store"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("ORPA_FUZZ_WRITE_SEEDS"); folder && *folder) WriteSeed(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time: the provider remembers the files it has checked
    // by their name and state, and a rewrite must not pass for a file it knows.
    static unsigned counter = 0;
    const std::string path = Dir().filePath(QStringLiteral("input-%1.pst").arg(++counter)).toStdString();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ReadStore(path);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
    return 0;
}
