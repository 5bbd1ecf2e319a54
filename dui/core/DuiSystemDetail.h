#pragma once
// Internal links between the parts of DuiSystem.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class IDuiLoadCallback;

namespace DuiSkin::detail {

void SetApiLibraryPath(const CString& name, const CString& file);
IDuiLoadCallback* LoadCallback();
// A template id of 0 becomes the process-wide one; the first non-zero id becomes the process-wide one.
void AdoptDlgTemplateId(UINT& templateId);

// Drawing library start and end, once per initialisation and once at the end.
void StartDrawing();
void ShutdownDrawing();
void DestroyTrayIcon(HICON icon);

// The "UI" resource of that number built into the program.
bool FindSkinResource(int number, const BYTE*& data, DWORD& size);

// The language the system's user interface uses when the skin names none.
int SystemDefaultLanguageId();

} // namespace DuiSkin::detail
