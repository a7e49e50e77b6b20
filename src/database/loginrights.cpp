/*
 * Holds the one process-wide TLoginRights, created on the first call.
 */
#include "database/loginrights.h"

TLoginRights& LoginRights() {
    static TLoginRights rights;
    return rights;
}
