/*
 * Packs a message's values into one blob and unpacks them again. Each value becomes a 12-byte
 * header of id, type and byte length, followed by its bytes, written in PropMap order. Decoding
 * rebuilds each tag from the stored type and id, and checks every header and length against the
 * blob's end before reading.
 */
#include "storerows.h"

#include <algorithm>
#include <cstring>

namespace lmapi {

std::string EncodeProps(const PropMap& props) {
    size_t size = 0;
    for (const auto& [id, v] : props)
        size += 12 + v.data.size();
    std::string out(size, '\0');
    char* at = out.data();
    for (const auto& [id, v] : props) {
        const uint32_t head[3] = {uint32_t(id), uint32_t(PROP_TYPE(v.tag)), uint32_t(v.data.size())};
        std::memcpy(at, head, sizeof head);
        at += sizeof head;
        std::copy(v.data.begin(), v.data.end(), at);
        at += v.data.size();
    }
    return out;
}

bool DecodeProps(const void* blob, size_t size, PropMap& out, const std::vector<ULONG>* ids) {
    const char* at = static_cast<const char*>(blob);
    const char* end = at + size;
    while (at != end) {
        uint32_t head[3];
        if (size_t(end - at) < sizeof head) return false;
        std::memcpy(head, at, sizeof head);
        at += sizeof head;
        // A length that runs past the end of the blob is refused before any byte is copied, so a
        // cut-off blob returns false instead of reading beyond it.
        if (size_t(end - at) < head[2]) return false;
        const ULONG id = head[0];
        if (!ids || std::find(ids->begin(), ids->end(), id) != ids->end())
            out[id] = PropVal{PROP_TAG(head[1], id), std::string(at, head[2])};
        at += head[2];
    }
    return true;
}

} // namespace lmapi
