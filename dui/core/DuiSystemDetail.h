#pragma once
// Internal links between the parts of DuiSystem.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class IDuiLoadCallback;
class CControlBase;
class CDlgBase;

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

// A control's off-screen bitmap: made compatible with a DC, and released.
void CreateMemoryDC(HDC compatible, int width, int height, HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced);
void ReleaseMemoryDC(HDC& dc, HBITMAP& bitmap, HGDIOBJ& replaced);
bool WindowExists(HWND window);
// Records the button group, icon and size of a skin message box on the dialog.
void RecordMessageBoxLayout(CDlgBase* box, UINT type, int width, int height);
// Brings a window to the front and shows it.
void RaiseWindow(HWND window);
// Opens the popup menu of a control's "menu:" action.
void OpenControlMenu(CControlBase* control, const CString& menuXml);

} // namespace DuiSkin::detail
