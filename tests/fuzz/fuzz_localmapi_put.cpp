// Any bytes as the standard input of the admin tool's "put": TAG=VALUE
// lines. Input it cannot take is refused with an exception; what it takes
// gives values whose every pointer can be followed to the end, and which a
// message of a real store file accepts.

#include "objects.h"
#include "putinput.h"

#include "outlook/mapi/mapiguid.h"

#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

IMAPIFolder* Folder() {
    static QTemporaryDir dir;
    static IMAPIFolder* folder = nullptr;
    if (!folder) {
        const std::string path = dir.filePath(QStringLiteral("put.pst")).toStdString();
        std::string error;
        LPMDB store = nullptr;
        if (FAILED(lmapi::StoreDb::create(path, "Put", error)) ||
            FAILED(lmapi::OpenStore(path, u"", &store, error)))
            std::abort();
        ULONG type = 0;
        if (FAILED(store->OpenEntry(0, nullptr, &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                                    reinterpret_cast<LPUNKNOWN*>(&folder))))
            std::abort();
        // The folder keeps the store's file open to the end.
        store->Release();
    }
    return folder;
}

// Reads every byte a value points to, so that a dangling pointer shows.
size_t Touch(const SPropValue& v) {
    size_t sum = 0;
    auto wide = [&](const char16_t* s) {
        for (; s && *s; ++s)
            sum += *s;
    };
    auto narrow = [&](const char* s) { sum += s ? std::strlen(s) : 0; };
    auto bin = [&](const SBinary& b) {
        for (ULONG i = 0; i < b.cb; ++i)
            sum += b.lpb[i];
    };
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_UNICODE:
        wide(v.Value.lpszW);
        break;
    case PT_STRING8:
        narrow(v.Value.lpszA);
        break;
    case PT_BINARY:
        bin(v.Value.bin);
        break;
    case PT_CLSID:
        sum += v.Value.lpguid->Data1;
        break;
    case PT_MV_UNICODE:
        for (ULONG i = 0; i < v.Value.MVszW.cValues; ++i)
            wide(v.Value.MVszW.lppszW[i]);
        break;
    case PT_MV_STRING8:
        for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i)
            narrow(v.Value.MVszA.lppszA[i]);
        break;
    case PT_MV_BINARY:
        for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i)
            bin(v.Value.MVbin.lpbin[i]);
        break;
    default:
        if (PROP_TYPE(v.ulPropTag) & MV_FLAG) {
            const size_t each = lmapi::FixedSize(PROP_TYPE(v.ulPropTag) & ~MV_FLAG);
            const auto* p = reinterpret_cast<const unsigned char*>(v.Value.MVl.lpl);
            for (size_t i = 0; i < each * v.Value.MVl.cValues; ++i)
                sum += p[i];
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    lmapi::PutInput input;
    // Named properties get ids of their own without a store, so that the
    // parser is what the input reaches.
    auto resolve = [](MAPINAMEID& name, const std::string&) -> ULONG {
        ULONG h = name.ulKind == MNID_ID ? ULONG(name.Kind.lID) : 0;
        for (const char16_t* s = name.ulKind == MNID_STRING ? name.Kind.lpwstrName : nullptr; s && *s; ++s)
            h = h * 31 + *s;
        return PROP_TAG(PT_UNSPECIFIED, 0x8000 + h % 0x7FFE);
    };
    try {
        lmapi::ParsePutInput(in, resolve, input);
    } catch (const std::exception&) {
        return 0;
    }
    volatile size_t sum = 0;
    for (const SPropValue& v : input.values)
        sum = sum + Touch(v);
    // A message that is never saved: the values go through the provider's
    // conversions without growing the file.
    IMessage* msg = nullptr;
    if (FAILED(Folder()->CreateMessage(&IID_IMessage, 0, &msg))) std::abort();
    LPSPropProblemArray problems = nullptr;
    msg->SetProps(ULONG(input.values.size()), input.values.data(), &problems);
    MAPIFreeBuffer(problems);
    msg->Release();
    return 0;
}
