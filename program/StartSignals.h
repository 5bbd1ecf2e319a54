#pragma once
// The signal dispositions the program sets at its start, before it writes any file.

#include <functional>

// A write past the file-size limit (`ulimit -f`, a limits setting) then fails with EFBIG, as on a full disk,
// and the writer says what it lost, in place of SIGXFSZ ending the process where it stands.
void IgnoreFileSizeSignal();

// The signals that ask a program to end: SIGTERM (a desktop's logout, a service manager), SIGHUP (the terminal
// went away) and SIGINT (Ctrl+C). The first of them no longer ends the process where it stands: `ask` hears
// its number on a thread of its own, where it may post and lock as any thread does. A second one ends the
// process at once, by that signal. A signal the program was started with ignored (nohup, a background job of
// a script) stays ignored. Once at a time; the handlers write only to a pipe.
void InstallEndSignals(std::function<void(int signal)> ask);
// The dispositions from before InstallEndSignals again; `ask` is not called from here on.
void RemoveEndSignals();
