#pragma once

namespace platform {
// Makes shell().openDocument go through Qt's desktop services.
void installDesktopShell();
} // namespace platform
