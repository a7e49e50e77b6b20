#pragma once

#include "util/exceptions.h"

#include <QString>
#include <cstdint>

// A failure reported by the Firebird client or server. The message is the
// server's own text (all status lines joined by line breaks); gdsCode() is the
// first error code of the status vector, 0 for failures of our own.
class EDBError : public EORPAError {
public:
    explicit EDBError(QString message = {}, intptr_t gdsCode = 0)
        : EORPAError(std::move(message)), FGdsCode(gdsCode) {}
    const char* className() const override { return "EDBError"; }
    intptr_t gdsCode() const { return FGdsCode; }

private:
    intptr_t FGdsCode;
};
