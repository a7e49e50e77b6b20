#pragma once

#include "kinds/notes/notekind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/textids.h"

// The kind registry's row for notes.
inline constexpr TKindDescriptor NoteKindRow{
    "notes", "notes", siNotes, TOutlookDefFolder::olFolderNotes, txNotes, 2, "SyncNotesCB", &MakeNoteKind,
};
