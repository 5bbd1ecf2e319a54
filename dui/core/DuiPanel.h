#pragma once
// The container control ("div") whose children come from XML: optional scrolling with two bars (ids 1 and
// 2, always its first two children), a bound handler, page loading and the control-state JSON.

#include "dui/core/ControlBaseFont.h"

class CDuiPanel : public CControlBaseFont {
public:
    CDuiPanel(HWND hWnd, CDuiObject* parentObject);
    ~CDuiPanel() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) override;
    using CControlBase::InvalidateRect;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL DrawSubControls(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void UpdatePosition() override;
    void SetControlVisible(BOOL isVisible) override;
    void SetControlWndVisible(BOOL isVisible) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnMouseMove(UINT flags, CPoint point) override;
    BOOL OnLButtonDown(UINT flags, CPoint point) override;
    BOOL OnLButtonUp(UINT flags, CPoint point) override;
    BOOL OnLButtonDblClk(UINT flags, CPoint point) override;
    BOOL OnScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnScrollEx(BOOL vertical, UINT down, CPoint point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnKeyUp(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnRButtonDown(UINT flags, CPoint point) override;
    BOOL OnRButtonUp(UINT flags, CPoint point) override;
    BOOL OnRButtonDblClk(UINT flags, CPoint point) override;
    BOOL TranslatePoint(CPoint& point) override;
    BOOL AcceptsMouse(UINT flags, CPoint point) override;
    BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnNativeWndMouse(UINT flags, CPoint point) override;
    void PropagateScrollOffset(int offset) override;
    BOOL AcceptsDrop() override;
    BOOL LoadXmlFile(const CString& xml, const CString& mode) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override;
    void LoadState(const rapidjson::Value& state) override;

    virtual HRESULT LoadXmlContent(const CString& xml, BOOL loading);
    virtual BOOL LoadChildControls(CRect clientRect, DuiXmlNode element);
    virtual int GetVirtualTop();
    virtual int GetVirtualLeft();

    BOOL LoadXmlFile(const CString& xml);
    void CreateChildControl(DuiXmlNode element);
    HRESULT OnAttributeHandler(const CString& value, BOOL loading);
    HRESULT OnAttributeImageScrollV(const CString& value, BOOL loading);
    HRESULT OnAttributeImageScrollH(const CString& value, BOOL loading);
    HRESULT OnAttributeNormalScrollSkin(const CString& value, BOOL loading);

    static LPCWSTR GetClassNameStatic() { return L"div"; }

    CString xmlName;
    bool initialised{false};
    int virtualHeight{0};
    int virtualWidth{0};
    CControlBase* verticalBar{nullptr};
    CControlBase* horizontalBar{nullptr};
    int scrollWidth{8};
    int lastVerticalOffset{0};
    int lastHorizontalOffset{0};
    int scrollEnabled{0};
    bool swap{false};
    bool mouseInside{false};
    bool scrollActive{false};
    // "wnd-drag": a press on no child passes through to the dialog's window drag (a bar in a title bar).
    bool wndDrag{false};

protected:
    // While scroll is active every mouse or key event repaints the whole panel.
    void RepaintWhenScrolling();
    // A swap panel under a page being dragged shows a frame.
    bool ShowsDropFrame();
    // Removes the bound handler and every child but the two bars, with the handlers bound below them.
    void ClearContent();
    BOOL LoadPageElement(DuiXmlDocument& document, const CString& xml);
};
