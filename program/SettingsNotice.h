#pragma once
// Settings the program could not save (a settings write that failed, whatever the reason) are said to the user
// once a run, in a box over the main window once it shows, besides each one's line in the log: the user would
// otherwise meet them only as settings that are gone at the next start. The box names each file that cannot be
// saved at that moment: one that lost a write, and one whose writes are kept until another process lets go of its
// lock (a kept write made before the box is due is nothing to tell).

// After Log_init, on the UI thread: each failed write, and what became of kept ones, goes on to the log's report,
// and to the notice.
void InstallSettingsNotice();
// On the UI thread once the main window shows: a failure before it is said now, any later one at once.
void SettingsNoticeMainWindowShown();
// Puts the log's report back alone, as the application ends.
void RemoveSettingsNotice();
