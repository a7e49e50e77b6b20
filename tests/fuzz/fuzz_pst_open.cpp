// Real Outlook PST files come from anywhere (old archives, copies from other
// machines, half-finished downloads): opening any bytes as one must end in
// the store or in an error, never in a crash or a read past a buffer, and an
// opened store must give all its folders, messages and attachments.
#include "storedb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Walk(lmapi::StoreDb& db, uint32_t folder, int depth) {
    if (depth > 100) std::abort(); // the reader must have stopped a loop
    lmapi::PropMap props;
    db.folderProps(folder, props);
    for (uint32_t msg : db.children(folder, lmapi::ObjKind::Message)) {
        db.messageProps(msg, props);
        lmapi::AttachmentMap attachments;
        db.loadAttachments(msg, attachments);
    }
    for (uint32_t child : db.children(folder, lmapi::ObjKind::Folder))
        Walk(db, child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only bytes that look like a PST file reach the reader; the rest would
    // test SQLite.
    if (size < 4 || std::string(reinterpret_cast<const char*>(data), 4) != "!BDN") return 0;
    static const std::string path = "/tmp/fuzz_pst_open-" + std::to_string(::getpid()) + ".pst";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::shared_ptr<lmapi::StoreDb> db;
    std::string error;
    if (SUCCEEDED(lmapi::StoreDb::open(path, db, error))) {
        if (!db->readOnly()) std::abort();
        lmapi::PropMap store;
        db->storeProps(store);
        Walk(*db, db->rootFolder(), 0);
        // Every write is refused.
        uint32_t num = 0;
        if (db->saveMessage(num, db->rootFolder(), store, nullptr) != MAPI_E_NO_ACCESS) std::abort();
    } else if (error.empty()) {
        std::abort(); // a failure always says why
    }
    ::unlink(path.c_str());
    return 0;
}
