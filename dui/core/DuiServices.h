#pragma once
// The application services the framework reads: feature switches, the application's font face and its
// log. Each answers as an application without settings would until the application's services exist.

#include "platform/base/String.h"

#include <functional>

namespace DuiSkin {

// Whether the named feature switch is enabled.
bool IsVersionEnabled(const CString& name);
// Replaces where the switches are read from (null: the application's version-control service).
void SetVersionSwitchSource(std::function<bool(const CString&)> source);

// A line for the application log at the given level ('E', 'W', 'M', 'D').
void WriteAppLog(const CString& text, wchar_t level);
void SetAppLogSink(std::function<void(const CString&, wchar_t)> sink);

// The face of the application's first font setting.
CString AppFontFace();
void SetAppFontFaceSource(std::function<CString()> source);

} // namespace DuiSkin
