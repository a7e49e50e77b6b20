#pragma once

// How the store's rows are read and written: a prepared statement that a
// caller binds, steps and reads, and the one-blob encoding of a message's
// values that its objects row holds. Private to the provider's store code.

#include "core.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace lmapi {

inline std::string U16Bytes(const std::u16string& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// A message's values in one blob: for each, its id, its type and the length
// of its bytes as 32-bit numbers in the machine's order (the file never
// leaves the machine that wrote it any more than SQLite's own pages do),
// then the bytes.
std::string EncodeProps(const PropMap& props);

// The values of ids (all when ids is null) out of an EncodeProps blob; the
// others are stepped over without being copied. False for a damaged blob.
bool DecodeProps(const void* blob, size_t size, PropMap& out, const std::vector<ULONG>* ids);

// A statement prepared once by StoreDb::prepare and kept by it; leaving the
// scope resets it and clears its bindings for the next use.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : FS(s) {}
    ~Stmt() {
        if (FS) {
            sqlite3_reset(FS);
            sqlite3_clear_bindings(FS);
        }
    }
    explicit operator bool() const { return FS != nullptr; }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(FS, i, v);
        return *this;
    }
    Stmt& bindBlob(int i, const std::string& v) {
        sqlite3_bind_blob(FS, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Only for a value that lives until the statement has run: the binding
    // points into it.
    Stmt& bindBlobNoCopy(int i, const std::string& v) {
        sqlite3_bind_blob(FS, i, v.data(), int(v.size()), SQLITE_STATIC);
        return *this;
    }
    Stmt& bindText(int i, const std::string& v) {
        sqlite3_bind_text(FS, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(FS); }
    bool run() {
        int rc = step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int64_t col(int i) { return sqlite3_column_int64(FS, i); }
    bool isNull(int i) { return sqlite3_column_type(FS, i) == SQLITE_NULL; }
    std::string blob(int i) {
        const void* p = sqlite3_column_blob(FS, i);
        int n = sqlite3_column_bytes(FS, i);
        return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }
    // The values of ids (all when null) from a column of EncodeProps.
    bool props(int i, PropMap& out, const std::vector<ULONG>* ids = nullptr) {
        const void* p = sqlite3_column_blob(FS, i);
        const int n = sqlite3_column_bytes(FS, i);
        return !p || DecodeProps(p, size_t(n), out, ids);
    }

private:
    sqlite3_stmt* FS;
};

} // namespace lmapi
