/*
 * Builds the missing-file message from the language text, when that module is available to the
 * build.
 */
#include "outlook/outlookerrors.h"

#if __has_include("shell/language.h")
#include "shell/language.h"
#define ORPA_HAVE_LANGUAGE_TEXTS 1
#endif

QString EFileNotFound::textMessage() const {
#ifdef ORPA_HAVE_LANGUAGE_TEXTS
    return FormatText(GetText(TextID), {FFileName});
#else
    // Without the language module the message is empty.
    return QString();
#endif
}
