#pragma once

#include "kinds/todos/todokind.h"
#include "outlook/msgstore.h"
#include "shell/kindregistry.h"
#include "shell/settings.h"
#include "shell/textids.h"

// The kind registry's row for to-dos.
inline constexpr TKindDescriptor ToDoKindRow{
    "todos", "todos", siToDos, TOutlookDefFolder::olFolderTasks, txToDos, 1, "SyncToDosCB", &MakeToDoKind,
};
