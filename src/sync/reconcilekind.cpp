#include "sync/reconcilekind.h"

#include <cstring>

TIdentityKey& TIdentityKey::operator<<(const QString& Text) {
    // The length first, so that ("ab", "c") and ("a", "bc") stay apart.
    const qint64 size = Text.size();
    FBytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    FBytes.append(reinterpret_cast<const char*>(Text.utf16()), Text.size() * qsizetype(sizeof(char16_t)));
    return *this;
}

TIdentityKey& TIdentityKey::operator<<(TDateTime Time) {
    // Equal times have equal bits once the two zeros are made one.
    const double value = Time == 0 ? 0.0 : Time;
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    FBytes.append(bytes, sizeof value);
    return *this;
}
