#pragma once
// The desktop session ends for the program: the session manager's SIGTERM at a logout, SIGHUP when its terminal
// goes away, Ctrl+C's SIGINT, or the X server ending. Each is heard on the UI thread from whichever of its loops
// runs, so that the run ends as its close does, without the question; a second of those signals ends the process
// at once (StartSignals.h). Installed on the UI thread once the log runs.

#include "platform/base/String.h"

#include <functional>

// `endRun` runs on the UI thread, once, with what ended the session ("SIGTERM", "the display went away").
void InstallSessionEnd(std::function<void(const CString& cause)> endRun);
// Undoes InstallSessionEnd when the application that installed it ends: the signals end the process again.
void RemoveSessionEnd();
