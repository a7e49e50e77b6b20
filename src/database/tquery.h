#pragma once

#include "database/tsql.h"

// A pooled statement held for as long as the handle lives: while it is held
// the pool hands the statement to nobody else, so a caller's open cursor or
// parameters can never be taken over by a nested query. The handle's end
// closes the cursor and gives the statement back to its pool, still
// prepared for the next user of the same text. A handle must not outlive
// its TDB.
class TQuery {
public:
    TQuery() = default;
    ~TQuery() { reset(); }
    TQuery(TQuery&& other) noexcept : FSQL(other.FSQL) { other.FSQL = nullptr; }
    TQuery& operator=(TQuery&& other) noexcept {
        if (this != &other) {
            reset();
            FSQL = other.FSQL;
            other.FSQL = nullptr;
        }
        return *this;
    }
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    TSQL* operator->() const { return FSQL; }
    TSQL& operator*() const { return *FSQL; }
    TSQL* get() const { return FSQL; }
    explicit operator bool() const { return FSQL != nullptr; }
    // Closes and gives the statement back now.
    void reset() noexcept;

private:
    friend class TDB;
    explicit TQuery(TSQL* sql) noexcept : FSQL(sql) { FSQL->FPinned = true; }
    TSQL* FSQL = nullptr;
};
