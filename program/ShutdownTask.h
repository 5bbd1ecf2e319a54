#pragma once
// The shutdown task, started by the closing dialog two seconds after it opens: it closes the usage
// period, installs a pending mandatory update, stops every periodic task and both TCP connections, and
// tells the dialog it may close. Runs once, on the multimedia-timer thread.

#include "platform/base/WinTypes.h"

#include <functional>

// Posted to the closing dialog when the task is done.
inline constexpr UINT WM_CLOSEDLG_DONE = 1318;

// User data: the closing dialog's window, or 0 (then nothing is posted).
void ShutdownTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// Stops every periodic task and both TCP connections (the shutdown task's last part); timer thread.
void StopBackgroundWork();

// The update at exit: only when the update is enforced and the time lies outside the update window. The
// new program and the changed files are checked against the file list's size and digest where the list
// carries them, before anything is written; a file whose name would leave the program folder is refused.
void ApplyDownloadedPatch();

// Whether the time lies outside the update window (tests replace it).
std::function<bool()>& OutsideUpdateWindowCheck();
