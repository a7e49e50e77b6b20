#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The kinds of items a run synchronizes (contacts, events, to-dos, notes),
// one descriptor each. Everything that lists the kinds (the run, its summary
// and log, the status area, the progress and changes windows, the command
// line and the options dialog) walks this table, so a kind is added by its
// folder under src/kinds and its row there. The table is defined by the
// kinds themselves; this header names nothing of them, so that the settings
// windows and the run body may both include it.

class TReconcileKind;
class TKindEnv;
enum class TOutlookDefFolder : uint8_t;

// Makes a kind's part for one run.
using TMakeKindPart = std::unique_ptr<TReconcileKind> (*)(TKindEnv& Env);

struct TKindDescriptor {
    // The kind's key in the headless program's summary and in the run log
    // ("contacts").
    const char* Name;
    // The word that chooses it in "--kinds".
    const char* CommandWord;
    // The "SyncItems" bit that chooses it.
    int SettingsBit;
    // The store's default folder of the kind.
    TOutlookDefFolder Folder;
    // The language text that names the kind to the user ("Contacts").
    int TextID;
    // Its check box in the options dialog: the place from the top, and the
    // box's object name.
    int OptionsOrder;
    const char* OptionsBoxName;
    // Makes the kind's part of the reconciliation.
    TMakeKindPart MakePart;
};

// The kinds in the order a run works through them; a kind's index in this
// table is its index in the run's summary and in the run log's last runs.
std::span<const TKindDescriptor> KindRegistry();

inline int KindCount() {
    return int(KindRegistry().size());
}

// The index of the kind whose Name is Name; -1 for none.
int KindIndex(std::string_view Name);
