#pragma once
// The application services the framework reads: feature switches, the application's font face and its
// log, all through the application's service registry.

#include "platform/base/String.h"

namespace DuiSkin {

// Whether the named feature switch is enabled in the version-control service.
bool IsVersionEnabled(const CString& name);

} // namespace DuiSkin

// The face of the first font setting of the user-settings service.
CString GetAppFontFace();
