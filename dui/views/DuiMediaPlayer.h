#pragma once
// The media player host ("mediaplayer"). No media player class is registered on this desktop: creation fails,
// is logged once by the host, and the control shows nothing.

#include "dui/views/DuiActiveX.h"

class CDuiMediaPlayer : public CDuiActiveX {
public:
    CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    void SetDefaultClass() override;
    void OnObjectCreated(IUnknown* created) override;
    int Navigate(const CString& target) override;

    static LPCWSTR GetClassNameStatic() { return L"mediaplayer"; }

    IUnknown* player{nullptr};
};
