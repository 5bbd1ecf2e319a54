#pragma once
// The ActiveX host ("activex"): embeds a COM object named by CLSID or ProgID, optionally from a library of the
// program's own, in a skinned dialog; the browser, Flash and media player hosts derive from it. UI thread
// only.

#include "dui/core/ControlBase.h"
#include "platform/com/Ole.h"

#include <cstddef>

class CActiveXCtrl;

class CDuiActiveX : public CControlBase {
public:
    CDuiActiveX(HWND hWnd, CDuiObject* parentObject);
    ~CDuiActiveX() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;

    virtual void SetDefaultClass() {}
    virtual void OnObjectCreated(IUnknown*) {}
    virtual CActiveXCtrl* CreateSite();
    virtual void OnActivated() {}
    virtual int Navigate(const CString&) { return 1; }

    bool CreateControl();
    void ReleaseControl();
    CRect GetControlRect() const { return rect; }
    HWND GetDialogWindow() const { return ownerWnd; }
    void SetNativeHwnd(HWND hwnd) { nativeWnd = hwnd; }
    // The owner's rectangle, moved to the origin for a windowed object.
    CRect ObjectRect(bool windowless) const;

    static LPCWSTR GetClassNameStatic() { return L"activex"; }

    CLSID clsid{};
    CString moduleName;
    CString url;
    bool created{false};
    bool delayCreate{false};
    bool showContextMenu{true};
    bool showScroll{true};
    IOleObject* object{nullptr};
    IConnectionPoint* connectionPoint{nullptr};
    DWORD cookie{0};
    CActiveXCtrl* site{nullptr};
    // "invoke" of the browser host: every browser event goes to the parent as a DUI message.
    bool invokeEvents{false};

private:
    IOleObject* CreateFromModule();
    void* module{nullptr};
};

// The screen's logical pixels per inch across and down, 96 where the screen does not say: the scale between
// the container's pixels and an object's HIMETRIC.
SIZE ScreenPixelsPerInch();

// Storage for a Flash host, or null when no Flash player is installed (checked once per process).
void* AllocIfFlashPlayerInstalled(std::size_t size);
