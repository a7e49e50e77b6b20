#pragma once

#include "kinds/notes/notekind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"

// The language text that names notes to the user.
constexpr int kTextNotes = 123;

// The kind registry's row for notes.
inline constexpr TKindDescriptor NoteKindRow{
    "notes", "notes", siNotes, TOutlookDefFolder::olFolderNotes, kTextNotes, 2, "SyncNotesCB", &MakeNoteKind,
};
