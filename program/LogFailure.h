#pragma once
// A log that cannot be opened ends the program from its UI thread: the log hands the failure's text over
// (from its writer thread, or from Log_init on the UI thread), the UI thread shows it in a plain box, stops
// the program's other work and ends the process with 899. Installed on the UI thread before Log_init.

#include "platform/base/String.h"

#include <functional>

// `stopOtherWork` runs on the UI thread after the box, before the end; it stops the threads the program
// started (connections, timers, downloads).
void InstallLogFailureEnd(std::function<void()> stopOtherWork);
// Undoes InstallLogFailureEnd when the application that installed it ends.
void RemoveLogFailureEnd();

// Shows the text, stops the other work and ends the process with 899, on the UI thread. Returns only when a
// failure is already being ended.
void EndAfterLogFailure(const CString& text);
