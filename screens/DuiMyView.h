#pragma once
// The "myview" control: hosts a view window that a companion module makes. Every live view is listed
// program-wide (parallel lists of windows and controls, same index) so that the main window can relay
// messages to them and focus the control whose view asks. UI thread.

#include "dui/core/DuiNativeWnd.h"

#include <vector>

class CDuiMyView : public CDuiNativeWnd {
public:
    CDuiMyView(HWND hWnd, CDuiObject* parentObject);
    ~CDuiMyView() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override { return GetClassNameStatic(); }
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL OnAttributeLoaded() override;
    // A view in the Tab order takes the keyboard with the focus and gives it back to its dialog with it, so that
    // the view marks its focus and hears every key; views outside the Tab order keep the keyboard where their
    // module puts it.
    int SetControlFocus(BOOL focused) override;

    static LPCWSTR GetClassNameStatic() { return L"myview"; }

    // The hosted windows and their controls (an empty window entry for a view no module served).
    static std::vector<CWnd*>& HostedWindows();
    static std::vector<CDuiMyView*>& HostingControls();

    CString type;
    CString param;
    CString userDelete;
};
