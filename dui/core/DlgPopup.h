#pragma once
// A borderless popup window (drop-down lists, menus, the skin picker) whose controls come from a "popup"
// element. Popups delete themselves when their window is destroyed. The order of its virtual operations
// is shared with the derived popups of the controls and the companion modules.

#include "dui/core/ControlBase.h"
#include "dui/core/DuiHostWnd.h"
#include "dui/core/DuiObject.h"
#include "dui/core/Timer.h"
#include "platform/win/Wnd.h"

#include <cstdint>
#include <vector>

namespace Gdiplus {
class Image;
}

class CDlgPopup : public CWnd, public CTimer, public CDuiObject, public IDuiHostWnd {
public:
    CDlgPopup();
    ~CDlgPopup() override;

    void PostNcDestroy() override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- The popup's own operations, in their binding order ----
    virtual CDuiObject* GetParentObject();
    virtual void InitUI(CRect clientRect);
    virtual BOOL LoadChildControls(CRect clientRect, DuiXmlNode element);
    virtual void DrawWindowEx(HDC dc, CRect rect);
    virtual void DrawWindowEx2(HDC dc, CRect rect);
    virtual BOOL OnMouseMoveHook(int x, int y);
    virtual BOOL OnLButtonDownHook(int x, int y);
    virtual BOOL OnLButtonUpHook(int x, int y);
    virtual BOOL OnLButtonDblClkHook(int x, int y);
    virtual BOOL OnRButtonDownHook(int x, int y);
    virtual BOOL OnRButtonUpHook(int x, int y);
    virtual BOOL OnRButtonDblClkHook(int x, int y);
    virtual int OnKeyDownHook(UINT key, UINT repeat, UINT flags);
    virtual int OnKeyUpHook(UINT key, UINT repeat, UINT flags);
    virtual LRESULT OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL CloseWindow();
    virtual CControlBase* SetControlRect(CControlBase* control, int left, int top, int right, int bottom);
    virtual CControlBase* SetControlRect(UINT controlId, int left, int top, int right, int bottom);
    virtual CControlBase* SetControlVisible(CControlBase* control, BOOL isVisible);
    virtual CControlBase* SetControlVisible(UINT controlId, BOOL isVisible);
    virtual CControlBase* SetControlDisable(CControlBase* control, BOOL isDisabled);
    virtual CControlBase* SetControlDisable(UINT controlId, BOOL isDisabled);
    virtual void ResetControls();

    // ---- The object part ----
    BOOL IsClass(LPCWSTR className) const override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    BOOL Load(DuiXmlNode node, BOOL loadChildren);

    // ---- The timer part ----
    void OnTimer(UINT_PTR timerId) override;

    // ---- The host of its controls ----
    CDuiObject* GetHostObject() override { return this; }
    CDuiObject* GetHostOwnerObject() override { return GetParentObject(); }
    CDlgBase* GetHostDialog() override { return nullptr; }
    HWND GetPaintHWnd() override { return m_hWnd; }
    void TestMainThread() override {}
    void HostClientToScreen(POINT& point) override;
    // The popup repaints itself.
    void InvalidateHostRect(const RECT*, BOOL) override {}
    CControlBase* GetFocusControl() const override { return focusControl; }
    void SetFocusControl(CControlBase* control) override;
    void ClearFocusControl(CControlBase* control) override;
    BOOL FocusHostWindow() override;
    void SetCaptureControl(CControlBase* control) override { captureControl = control; }
    CControlBase* GetCaptureControl() const override { return captureControl; }
    void SetHostCursor(HCURSOR cursor) override;
    // Tooltips belong to the dialog behind the popup.
    void SetTooltip(CControlBase*, const CString&, const CRect&, BOOL, int) override {}
    void ClearTooltip() override {}
    int GetTooltipControlId() const override { return 0; }
    void SetTooltipControlId(int) override {}
    BOOL OpenDlgPopup(CDlgPopup* popup, CRect, UINT, BOOL) override {
        delete popup;
        return FALSE;
    }
    void CloseDlgPopup() override {}

    BOOL LoadXmlFile(const CString& xml);
    BOOL Create(CWnd* parentWnd, CRect screenRect, UINT closeMessage);
    CControlBase* GetControlById(UINT controlId) override;
    CControlBase* GetControl(const CString& controlName) override;
    void SendMessageToParent(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL PostMessageToParentWnd(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL SendMessageToParentWnd(UINT msg, WPARAM wParam, LPARAM lParam);
    void SetParentObject(CDuiObject* object) { ownerObject = object; }
    // Loads "bkimg"; false for an empty reference or an empty "skin:" entry. An image that does not load
    // leaves the previous one.
    BOOL SetBackgroundImage(const CString& reference);
    void DrawWindow(HDC screenDC);

    static constexpr std::int32_t kCloseButtonId = 902;

    BOOL open{FALSE};
    BOOL mouseTracked{FALSE};
    BOOL leftButtonDown{FALSE};
    BOOL leftDoubleClick{FALSE};
    BOOL rightButtonDown{FALSE};
    BOOL rightDoubleClick{FALSE};
    std::int32_t reservedFlag{0};
    CDuiObject* ownerObject{nullptr};
    Gdiplus::Image* backgroundImage{nullptr};
    std::int32_t imageWidth{0};
    std::int32_t imageHeight{0};
    std::int32_t left{0};
    std::int32_t top{0};
    std::int32_t width{0};
    std::int32_t height{0};
    UINT messageId{0};
    std::int32_t bkMode{1};
    std::int32_t bkAlpha{1};
    std::int32_t translucent{255};
    std::int32_t frameSize{4};
    std::int32_t widthLT{0};
    std::int32_t heightLT{0};
    std::int32_t widthRB{0};
    std::int32_t heightRB{0};
    BOOL drawingEnabled{FALSE};
    std::int32_t autoClose{1};
    std::int32_t topmost{1};
    std::int32_t noFrame{0};
    std::int32_t imgEcm{0};
    BOOL active{FALSE};
    std::vector<CControlBase*> controls;
    std::vector<CControlBase*> areas;
    CControlBase* hotControl{nullptr};
    CControlBase* focusControl{nullptr};
    CControlBase* captureControl{nullptr};
    UINT_PTR tickTimerId{0};
    CString xmlName;
    CString spareText;

protected:
    void RedrawNow();
    void HandleMouseMove(UINT flags, CPoint point);
    // Runs the mouse-move handling again at the cursor after a control changed under it.
    void RecheckMouse();
    void ClearFocusFor(CControlBase* pressed);
    BOOL HandleButton(UINT msg, UINT flags, CPoint point, LRESULT* result);
    LRESULT OnNcActivate(BOOL isActive);
};

// Makes the window of a popup that an opener hands over. When that fails the popup is gone on return: it
// deleted itself if its window existed long enough to end, and is deleted here otherwise.
bool CreatePopupWindow(CDlgPopup& popup, CWnd* parent, CRect screenRect, UINT closeMessage);
