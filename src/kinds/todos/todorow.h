#pragma once

#include "kinds/todos/todokind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"

// The language text that names to-dos to the user.
constexpr int kTextToDos = 122;

// The kind registry's row for to-dos.
inline constexpr TKindDescriptor ToDoKindRow{
    "todos", "todos", siToDos, TOutlookDefFolder::olFolderTasks, kTextToDos, 1, "SyncToDosCB", &MakeToDoKind,
};
