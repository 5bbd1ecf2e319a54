#pragma once
// The media player host ("mediaplayer"), as the framework creates it from its tag.

#include "dui/views/DuiActiveX.h"

class CDuiMediaPlayer : public CDuiActiveX {
public:
    CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"mediaplayer"; }
};
