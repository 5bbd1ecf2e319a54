#pragma once
// The toolbar function button ("funcbtn"): a text button with a coloured bar at the left of its text and
// a red dot marking a new function until the user has pressed it once. A press starts a drag of the
// function's page (an XML text) that the dialog hands to the panel it is dropped on. The dot's state
// survives restarts in the "Toolbar" section of the badge file, one key per "div".

#include "dui/controls/TextButton.h"

class CFunctionButton : public CTextButton {
public:
    CFunctionButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    BOOL OnLButtonDown(UINT flags, CPoint point) override;

    // "<program folder>/USER/UPDATE/User_Instructions.Ini".
    static CString BadgeFilePath();

    static LPCWSTR GetClassNameStatic() { return L"funcbtn"; }

    CColor lineColor{static_cast<DWORD>(0xFFFFFFFF)};
    CString pageTemplate;
    CString div;
    CString type;
    std::int32_t isNew{1};

private:
    void LoadPageTemplate(const CString& value);
};
