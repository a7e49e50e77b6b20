#pragma once

#include "util/exceptions.h"

// A misuse of the database layer by the program itself (never a server
// failure), such as starting a write transaction that is already running.
// Not an EDBError, so that code dropping server errors never drops it.
class EDBLogicError : public EORPAError {
public:
    using EORPAError::EORPAError;
    const char* className() const override { return "EDBLogicError"; }
};
