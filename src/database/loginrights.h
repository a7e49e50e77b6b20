#pragma once

#include <QString>
#include <cstdint>

// The login of the open database and the connected user's rights. Set when
// the main connection opens; read by the item classes to decide what may be
// changed. Process-wide, written only by the main thread while no run is going.
struct TLoginRights {
    QString LoginUserName; // "SYSDBA" for a local file
    QString LoginPassword;
    int64_t UserMask = -1;        // read mask of the user
    int64_t WriteAccessMask = -1; // write mask of the user
    bool FullAccess = true;
    bool CategoriesReadOnly = false;
    bool ContactFieldsReadOnly = false;
    bool NoteIconsReadOnly = false;
    bool BackupFailed = false; // forces an integrity check at the next open
};

TLoginRights& LoginRights();
