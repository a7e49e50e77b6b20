#pragma once

// The Firebird status vector and interface holders shared by the database
// layer's sources. Private to src/database: nothing outside it sees the
// Firebird headers.

#include "database/edberror.h"
#include "database/tdb.h"

#include <firebird/Interface.h>

#include <QString>
#include <algorithm>

template <typename T> void TFBRelease::operator()(T* ptr) const {
    ptr->release();
}

// A call that ends a Firebird object on the server (commit, rollback,
// detach, free, close) releases the interface itself when it succeeds: the
// holder then lets go without releasing it again.
template <typename T> void FBEnded(TFBPtr<T>& holder) {
    (void)holder.release();
}

// A status vector for one or more calls; check() turns a failure into an
// EDBError with the server's text and first error code.
class TFBStatus {
public:
    TFBStatus() : FRaw(TDB::Master()->getStatus()), FWrap(FRaw) {}
    ~TFBStatus() { FRaw->dispose(); }
    TFBStatus(const TFBStatus&) = delete;
    TFBStatus& operator=(const TFBStatus&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return &FWrap; }
    bool failed() const { return (FWrap.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    void clear() { FWrap.init(); }
    QString text() {
        char buffer[4096];
        buffer[0] = 0;
        const unsigned n = TDB::Master()->getUtilInterface()->formatStatus(buffer, sizeof(buffer), &FWrap);
        return QString::fromUtf8(buffer, static_cast<qsizetype>(std::min<unsigned>(n, sizeof(buffer) - 1)))
            .trimmed();
    }
    [[noreturn]] void raise() {
        const intptr_t* errors = FWrap.getErrors();
        const intptr_t code = (errors && errors[0] == isc_arg_gds) ? errors[1] : 0;
        QString message = text();
        clear();
        throw EDBError(message, code);
    }
    void check() {
        if (failed()) raise();
    }

private:
    Firebird::IStatus* FRaw;
    Firebird::CheckStatusWrapper FWrap;
};

// A parameter-block builder (DPB, TPB, SPB), disposed on every path.
class TFBXpb {
public:
    explicit TFBXpb(unsigned kind) {
        TFBStatus st;
        FBuilder = TDB::Master()->getUtilInterface()->getXpbBuilder(&st, kind, nullptr, 0);
        st.check();
    }
    ~TFBXpb() {
        if (FBuilder) FBuilder->dispose();
    }
    TFBXpb(const TFBXpb&) = delete;
    TFBXpb& operator=(const TFBXpb&) = delete;

    void tag(unsigned char tag) {
        TFBStatus st;
        FBuilder->insertTag(&st, tag);
        st.check();
    }
    void string(unsigned char tag, const QByteArray& value) {
        TFBStatus st;
        FBuilder->insertString(&st, tag, value.constData());
        st.check();
    }
    void string(unsigned char tag, const QString& value) { string(tag, value.toUtf8()); }
    void integer(unsigned char tag, int value) {
        TFBStatus st;
        FBuilder->insertInt(&st, tag, value);
        st.check();
    }
    unsigned length() {
        TFBStatus st;
        const unsigned n = FBuilder->getBufferLength(&st);
        st.check();
        return n;
    }
    const unsigned char* buffer() {
        TFBStatus st;
        const unsigned char* b = FBuilder->getBuffer(&st);
        st.check();
        return b;
    }

private:
    Firebird::IXpbBuilder* FBuilder = nullptr;
};
