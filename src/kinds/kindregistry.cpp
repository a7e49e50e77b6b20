/*
 * Holds the single table of synchronized kinds and checks it while compiling: every options place
 * from 0 to the kind count minus one is held by exactly one kind, and every kind has a nonzero
 * settings bit shared with no other. KindRegistry hands out the table; KindIndex looks a kind up
 * by name.
 */
#include "shell/kindregistry.h"

#include "kinds/contacts/contactrow.h"
#include "kinds/events/eventrow.h"
#include "kinds/notes/noterow.h"
#include "kinds/todos/todorow.h"

namespace {

// The only list of all kinds, in the order a run works through them.
constexpr TKindDescriptor Kinds[] = {ContactKindRow, EventKindRow, ToDoKindRow, NoteKindRow};

constexpr bool OptionsPlacesEachOnce() {
    for (int place = 0; place < int(std::size(Kinds)); ++place) {
        int found = 0;
        for (const TKindDescriptor& kind : Kinds)
            found += kind.OptionsOrder == place ? 1 : 0;
        if (found != 1) return false;
    }
    return true;
}
static_assert(OptionsPlacesEachOnce(), "one options check box per place, top to bottom");

constexpr bool BitsDistinct() {
    int bits = 0;
    for (const TKindDescriptor& kind : Kinds) {
        // A zero bit fails here just as a repeated one does.
        if (kind.SettingsBit == 0 || (bits & kind.SettingsBit) != 0) return false;
        bits |= kind.SettingsBit;
    }
    return true;
}
static_assert(BitsDistinct(), "each kind has a \"SyncItems\" bit of its own");

} // namespace

std::span<const TKindDescriptor> KindRegistry() {
    return Kinds;
}

int KindIndex(std::string_view Name) {
    for (size_t k = 0; k < std::size(Kinds); ++k)
        if (Name == Kinds[k].Name) return int(k);
    // An unknown name gives -1.
    return -1;
}
