#pragma once
// The application's own entry to the skin message box "dlg_msgbox". UI thread.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class CDlgBase;

// Type: button set in the low four bits, icon in bits 4 to 7. Width 0 keeps the skin's width; empty
// position and alignment keep the skin's. 0 when the skin has no message box.
int AppMessageBox(const CString& text, const CString& caption, UINT type, int width = 0, const CString& position = L"",
                  const CString& verticalAlignment = L"");

// Sets the box's attributes as AppMessageBox does, before it runs (tests look at them).
void PrepareAppMessageBox(CDlgBase& box, const CString& text, const CString& caption, UINT type, int width,
                          const CString& position, const CString& verticalAlignment);
