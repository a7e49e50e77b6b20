#pragma once

#include "shell/textids.h"
#include "util/exceptions.h"

#include <cstdint>

// A failing MAPI call. The message is the provider's own error text (if it
// gave one), then "\r\n" and "Mapi Error: XXXXXXXX."; the code is kept for
// callers that react to particular results.
class EMAPIError : public EORPAError {
public:
    EMAPIError(int32_t result, const QString& message) : EORPAError(message), FResult(result) {}
    int32_t result() const { return FResult; }
    const char* className() const override { return "EMAPIError"; }

private:
    int32_t FResult;
};

// The MAPI library could not be loaded: the system's text for the failed load,
// then CR LF and the library path.
ORPA_DECLARE_EXCEPTION(EMAPILoadError, EORPAError)

// Store-opening problems. They carry no message of their own: the run turns
// each into the language text it shows (a missing PST file names the file,
// which EFileNotFound keeps for that purpose).
class EFileNotFound : public EORPAError {
public:
    // The language text that names the missing file (one string placeholder).
    static constexpr int TextID = txOutlookFileMissing;

    explicit EFileNotFound(const QString& fileName = {}) : EORPAError(), FFileName(fileName) {}
    const QString& fileName() const { return FFileName; }
    const char* className() const override { return "EFileNotFound"; }
    // The user's message: the text of TextID with the file name.
    QString textMessage() const;

private:
    QString FFileName;
};
ORPA_DECLARE_EXCEPTION(EAddStoreError, EORPAError)
// A run that would write to a store that can only be read; the message is
// the user's, naming the store.
ORPA_DECLARE_EXCEPTION(EReadOnlyStore, EORPAError)
ORPA_DECLARE_EXCEPTION(EOutl2003NotInst, EORPAError)
// EUserCancel (a cancelled password or configuration dialog) is the program's
// general one from util/exceptions.h.
