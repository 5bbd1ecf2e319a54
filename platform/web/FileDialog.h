#pragma once
// The system's open-file dialog: a GTK file chooser shown by the web engine's thread, the one thread that
// makes GTK calls (it starts the toolkit when no page has done so yet). The calling thread waits in a modal
// loop that goes on handling its messages, so the program's windows stay alive and repaint meanwhile.

#include "platform/win/WinUser.h"

#include <string>

namespace platform {

struct OpenFileDialogOptions {
    // Kept below the chooser (as its transient owner) and disabled while the chooser is open; may be null.
    HWND owner{nullptr};
    // The chooser's title; empty: "Open".
    std::wstring title;
    // Filters in the Windows form "Name|*.a;*.b|Other name|*.c||": pairs of a shown name and the patterns it
    // lets through, matched without regard to case.
    std::wstring filter;
    // Which filter is chosen at first, from 1.
    int filterIndex{1};
};

// Shows the chooser and waits: true with the file the user opened, false when the chooser was cancelled,
// when there is no display, when a quit message arrived (it is posted again for the loops outside), or while
// another open-file dialog of this thread is open.
bool ShowOpenFileDialog(const OpenFileDialogOptions& options, std::wstring& path);

} // namespace platform
