#pragma once
// Action strings: the short commands a skin attaches to controls ("dlg:", "win:", "menu:", "link:",
// "run:", "close-window:", "show-window:"), and the program starter behind "run:".

#include "platform/base/String.h"

#include <functional>

struct DuiAction {
    enum Kind { None, Dialog, Window, Menu, Link, Run, CloseWindow, ShowWindow };
    Kind kind{None};
    CString argument;
    // "win:" with " -nop": the dialog opens without a parent.
    bool noParent{false};
};

// Recognises the prefix at the very start of the text, case-sensitively; None for anything else.
DuiAction ParseDuiAction(const CString& action);

struct DuiRunCommand {
    CString program;
    CString arguments;
    bool elevated{false};
    bool wait{false};
};

// Works out what a "run:" command starts. A command without ".exe" names a string resource; a leading
// "{platpath}" stands for the platform folder. Paths keep their letter case. False when nothing is named.
bool ParseRunCommand(const CString& command, const std::function<CString(const CString&)>& getString,
                     const CString& platformPath, DuiRunCommand& run);

// Starts the program with the argument text (split as a Windows command line; no shell) and, when asked,
// waits for its end. There is no elevation here: an elevated start is an ordinary one.
bool ExecuteProcess(const CString& program, const CString& arguments, bool elevated, bool wait);

// Runs a "run:" command: ParseRunCommand against the skin's strings and platform folder, then
// ExecuteProcess.
bool RunDuiCommand(const CString& command);
// Hands a "link:" target to the layer's opener (only what it allows).
bool OpenDuiLink(const CString& target);
