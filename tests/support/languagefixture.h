#pragma once

#include "platformsandbox.h"

#include <QByteArray>

namespace testsupport {

// Copies the English language file of the source tree into the sandbox's
// Languages folder, then loads settings and texts as the program does at its
// start. False when the texts could not be loaded.
bool loadEnglish(TPlatformSandbox& box);

// Settings from a fresh folder and the one language file given.
void installLanguage(TPlatformSandbox& box, const QByteArray& file);

// A language file with the texts the dialogs use.
QByteArray dialogLanguageFile(const char* name, const char* id, const char* translator = "",
                              const char* translatorUrl = "");

// The texts the conflict preview shows, and the M/d/yyyy dates it is checked with.
void installPreviewLanguage(TPlatformSandbox& box);

} // namespace testsupport
