/*
 * Helpers shared by the property objects: packing problem lists into one MAPI buffer, listing the
 * tags a property map shows its caller, and reaching the store and object number behind a plain
 * IUnknown through the ObjectNumber base.
 */
#include "propobject.h"

namespace lmapi {

// An empty list yields null, and so does a failed allocation; otherwise the whole array sits in
// one buffer.
LPSPropProblemArray MakeProblems(const std::vector<SPropProblem>& problems) {
    if (problems.empty()) return nullptr;
    void* p = nullptr;
    if (MAPIAllocateBuffer(ULONG(CbNewSPropProblemArray(ULONG(problems.size()))), &p) != S_OK) return nullptr;
    auto* a = static_cast<LPSPropProblemArray>(p);
    a->cProblem = ULONG(problems.size());
    for (size_t i = 0; i < problems.size(); ++i)
        a->aProblem[i] = problems[i];
    return a;
}

std::vector<ULONG> PresentTags(const PropMap& m, ULONG flags) {
    std::vector<ULONG> tags;
    for (auto& [id, v] : m) {
        ULONG t = v.tag;
        // Single- and multi-valued text are both lowered so a non-Unicode caller sees PT_STRING8
        // tags; the tag kept in the map is unchanged.
        if (!(flags & MAPI_UNICODE) && PROP_TYPE(t) == PT_UNICODE) t = CHANGE_PROP_TYPE(t, PT_STRING8);
        if (!(flags & MAPI_UNICODE) && PROP_TYPE(t) == PT_MV_UNICODE) t = CHANGE_PROP_TYPE(t, PT_MV_STRING8);
        tags.push_back(t);
    }
    return tags;
}

std::shared_ptr<StoreDb> StoreDbOf(IUnknown* store) {
    // A null pointer, or an object that does not derive from ObjectNumber, gives null here and 0
    // in ObjectNumberOf.
    auto* o = dynamic_cast<ObjectNumber*>(store);
    return o ? o->storeDb() : nullptr;
}

uint32_t ObjectNumberOf(IUnknown* object) {
    auto* o = dynamic_cast<ObjectNumber*>(object);
    return o ? o->objectNumber() : 0;
}

} // namespace lmapi
