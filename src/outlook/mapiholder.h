#pragma once

#include "outlook/mapisession.h"

#include <utility>

// Owners for what MAPI hands out: interfaces are released, buffers are given
// back with MAPIFreeBuffer. Both must be cleared before the library is
// unloaded by the last MAPIClose.

template <class T> class TMAPIPtr {
public:
    TMAPIPtr() = default;
    // Takes over a reference the caller already owns.
    explicit TMAPIPtr(T* p) : FPtr(p) {}
    TMAPIPtr(const TMAPIPtr& other) : FPtr(other.FPtr) {
        if (FPtr) FPtr->AddRef();
    }
    TMAPIPtr(TMAPIPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    TMAPIPtr& operator=(TMAPIPtr other) noexcept {
        std::swap(FPtr, other.FPtr);
        return *this;
    }
    ~TMAPIPtr() { reset(); }

    // Shares an interface held elsewhere (adds a reference).
    static TMAPIPtr share(T* p) {
        if (p) p->AddRef();
        return TMAPIPtr(p);
    }

    void reset() {
        if (T* p = std::exchange(FPtr, nullptr)) p->Release();
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(FPtr, nullptr); }
    // For out parameters: releases the current interface first.
    T** put() {
        reset();
        return &FPtr;
    }
    // For calls that answer IUnknown** (OpenEntry, OpenProperty, ...).
    template <class U> U** putAs() {
        reset();
        return reinterpret_cast<U**>(&FPtr);
    }
    T* get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

// A buffer allocated by MAPI (and everything chained to it with
// MAPIAllocateMore).
template <class T> class TMAPIBuffer {
public:
    TMAPIBuffer() = default;
    explicit TMAPIBuffer(T* p) : FPtr(p) {}
    TMAPIBuffer(const TMAPIBuffer&) = delete;
    TMAPIBuffer& operator=(const TMAPIBuffer&) = delete;
    TMAPIBuffer(TMAPIBuffer&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    TMAPIBuffer& operator=(TMAPIBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            FPtr = std::exchange(other.FPtr, nullptr);
        }
        return *this;
    }
    ~TMAPIBuffer() { reset(); }

    void reset() {
        if (T* p = std::exchange(FPtr, nullptr)) FreeMAPIBuffer(p);
    }
    T** put() {
        reset();
        return &FPtr;
    }
    T* get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    template <class U = T> U& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

// A row set from QueryRows: every row's property array is its own buffer, so
// the rows are freed one by one and then the set.
class TRowSet {
public:
    TRowSet() = default;
    TRowSet(const TRowSet&) = delete;
    TRowSet& operator=(const TRowSet&) = delete;
    ~TRowSet() { reset(); }

    void reset() {
        if (SRowSet* rows = std::exchange(FRows, nullptr)) {
            for (ULONG i = 0; i < rows->cRows; ++i)
                FreeMAPIBuffer(rows->aRow[i].lpProps);
            FreeMAPIBuffer(rows);
        }
    }
    SRowSet** put() {
        reset();
        return &FRows;
    }
    ULONG count() const { return FRows ? FRows->cRows : 0; }
    const SRow& row(ULONG index) const { return FRows->aRow[index]; }
    // The value of a row's column, or nullptr when the row is shorter.
    const SPropValue* column(ULONG rowIndex, ULONG column) const {
        const SRow& r = row(rowIndex);
        return column < r.cValues ? &r.lpProps[column] : nullptr;
    }

private:
    SRowSet* FRows = nullptr;
};
