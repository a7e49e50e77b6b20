// Writes COUNT messages into the Contacts folder of a store file, printing
// each entry id as soon as SaveChanges has returned for it. The provider test
// kills this process at an arbitrary moment and checks what survived.

#include "objects.h"
#include "profiles.h"
#include "storedb.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lmapi;

// Takes a store path, a folder number and a message count; opens the store, turns the number into
// an entry id through the object StoreDbOf returns, and opens that entry as a folder. It then
// creates, fills and saves the messages one at a time, printing each one's hex entry id and its
// index. Exit code 2 means the argument count is wrong, and 1 means a call failed; the messages
// saved before a failure stay saved.
int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::string error;
    LPMDB store = nullptr;
    if (FAILED(OpenStore(argv[1], u"", &store, error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto db = StoreDbOf(store);
    std::string contacts = db->entryId(std::strtoul(argv[2], nullptr, 10));
    LPUNKNOWN unk = nullptr;
    ULONG type = 0;
    if (FAILED(store->OpenEntry(ULONG(contacts.size()), reinterpret_cast<LPENTRYID>(contacts.data()),
                                &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, &unk)))
        return 1;
    auto* folder = static_cast<IMAPIFolder*>(static_cast<void*>(unk));
    int count = std::atoi(argv[3]);
    // One 3000-character body is shared by every message, so each save writes several kilobytes.
    std::u16string body(3000, u'x');
    for (int i = 0; i < count; ++i) {
        LPMESSAGE msg = nullptr;
        if (FAILED(folder->CreateMessage(&IID_IMessage, 0, &msg))) return 1;
        std::u16string subject = u"Contact " + Utf8ToUtf16(std::to_string(i));
        SPropValue v[3] = {};
        v[0].ulPropTag = PR_SUBJECT_W;
        v[0].Value.lpszW = subject.data();
        v[1].ulPropTag = PR_MESSAGE_CLASS_W;
        v[1].Value.lpszW = const_cast<char16_t*>(u"IPM.Contact");
        v[2].ulPropTag = PR_BODY_W;
        v[2].Value.lpszW = body.data();
        if (FAILED(msg->SetProps(3, v, nullptr)) || FAILED(msg->SaveChanges(0))) return 1;
        SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
        ULONG n = 0;
        LPSPropValue id = nullptr;
        msg->GetProps(tags.get(), 0, &n, &id);
        std::printf("%s %d\n",
                    HexOf(std::string(reinterpret_cast<char*>(id->Value.bin.lpb), id->Value.bin.cb)).c_str(),
                    i);
        // Each line is flushed as soon as it is printed, so the parent reading the pipe holds
        // every id whose save returned before a kill. Without the flush, buffered ids would die
        // with the process.
        std::fflush(stdout);
        MAPIFreeBuffer(id);
        msg->Release();
    }
    folder->Release();
    store->Release();
    return 0;
}
