#pragma once

#include <memory>

// Releases a Firebird interface; defined beside the Firebird headers, in the
// database layer's own sources, which are the only ones that end the objects
// holding these.
struct TFBRelease {
    template <typename T> void operator()(T* ptr) const;
};
template <typename T> using TFBPtr = std::unique_ptr<T, TFBRelease>;
