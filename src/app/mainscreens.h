#pragma once

class TMainForm;
class TOptionsDialog;

// When ORPA_SCREENSHOT_DIR names a folder, the program photographs its own
// windows into it (main window, options, progress, conflict preview) while
// it runs one synchronization, and then ends. Used by tests/screenshots.sh.
void StartScreenshotsIfAsked(TMainForm& form, TOptionsDialog& options);
