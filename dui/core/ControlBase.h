#pragma once
// The base class of every windowless control: the tree of child controls, visibility, enablement and
// focus, the common skin attributes, the drawing pass, mouse and keyboard dispatch, tooltips, and the
// DUI message that reports an event to the container and from there to an action or a handler. The
// order of the virtual operations is shared with the companion modules. Controls live on the thread of
// their dialog. A control can be removed inside its own calls: see the rule in DuiObject.h.

#include "dui/core/DuiHostWnd.h"
#include "dui/core/DuiObject.h"
#include "dui/core/DuiValues.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <vector>

class CDlgBase;
class CDlgPopup;

class CControlBase : public CDuiObject {
public:
    // DUI message codes of the control base.
    enum : UINT {
        MSG_BUTTON_DOWN = 1,
        MSG_BUTTON_UP = 2,
        MSG_MOUSE_LDBLCLK = 3,
        MSG_MOUSE_MOVE = 7,
        MSG_MOUSE_LEAVE = 8,
        MSG_MOUSE_LDOWN = 9,
        MSG_MOUSE_LUP = 10,
        MSG_MOUSE_RDOWN = 11,
        MSG_MOUSE_RUP = 12,
        MSG_KEY_DOWN = 13,
        MSG_MOUSE_RDBLCLK = 15,
        MSG_DROP_FILE = 18,
        MSG_FOCUS_CHANGE = 19,
        MSG_KEY_UP = 20,
        MSG_CONTROL_SIZE = 21,
        MSG_CONTROL_DRAG = 23,
    };

    CControlBase(HWND hWnd, CDuiObject* parentObject);
    CControlBase(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, BOOL isVisible = TRUE,
                 BOOL isDisabled = FALSE, BOOL isResponse = TRUE);
    ~CControlBase() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    using CDuiObject::InvalidateRect;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void SetRect(int left, int top, int right, int bottom) override;

    virtual CDuiObject* GetParent() const;
    virtual void SetHWnd(HWND hWnd);
    virtual void Draw(HDC dc, CRect updateRect);
    virtual void DrawControl(HDC dc, CRect updateRect);
    virtual BOOL DrawSubControls(HDC dc, CRect updateRect);
    virtual BOOL HitTestInnerButton(CPoint point);
    virtual void SetUpdate(BOOL isUpdated, BOOL extra = FALSE);
    virtual void SetControlRect(int left, int top, int right, int bottom);
    virtual void UpdatePosition();
    virtual void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    virtual HRESULT SetPos(const CString& pos, BOOL loading);
    virtual void SetControlVisible(BOOL isVisible);
    virtual BOOL IsVisible() const;
    virtual void SetControlWndVisible(BOOL isVisible);
    virtual void SetControlDisable(BOOL isDisabled);
    virtual BOOL PtInControl(CPoint point) const;
    virtual BOOL SetWindowFocus();
    virtual int SetControlFocus(BOOL focused);
    virtual int ClearChildFocus(int flag);
    virtual BOOL OnMouseMove(UINT flags, CPoint point);
    virtual BOOL OnLButtonDown(UINT flags, CPoint point);
    virtual BOOL OnLButtonUp(UINT flags, CPoint point);
    virtual BOOL OnLButtonDblClk(UINT flags, CPoint point);
    virtual BOOL OnScroll(BOOL vertical, UINT down, CPoint point, int notches);
    virtual BOOL OnScrollEx(BOOL vertical, UINT down, CPoint point);
    virtual BOOL OnKeyDown(UINT key, UINT repeat, UINT modifier);
    virtual BOOL OnKeyUp(UINT key, UINT repeat, UINT modifier);
    virtual BOOL OnRButtonDown(UINT flags, CPoint point);
    virtual BOOL OnRButtonUp(UINT flags, CPoint point);
    virtual BOOL OnRButtonDblClk(UINT flags, CPoint point);
    virtual BOOL OnTimer();
    virtual BOOL TranslatePoint(CPoint& point);
    virtual BOOL AcceptsMouse(UINT flags, CPoint point);
    virtual BOOL OnControlMouseMove(UINT flags, CPoint point);
    virtual BOOL OnControlSetCursor(UINT flags, CPoint point);
    virtual BOOL OnControlLButtonDown(UINT flags, CPoint point);
    virtual BOOL OnControlLButtonUp(UINT flags, CPoint point);
    virtual BOOL OnControlLButtonDblClk(UINT flags, CPoint point);
    virtual BOOL OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches);
    virtual BOOL OnControlScrollEx(BOOL vertical, UINT down, CPoint point);
    virtual BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier);
    virtual BOOL OnControlKeyUp(UINT key, UINT repeat, UINT modifier);
    virtual BOOL EnableDuiEvent(const CString& eventName);
    virtual BOOL OnControlRButtonDown(UINT flags, CPoint point);
    virtual BOOL OnControlRButtonUp(UINT flags, CPoint point);
    virtual BOOL OnControlRButtonDblClk(UINT flags, CPoint point);
    virtual BOOL OnDropFile(CPoint point, const CString& fileName);
    virtual BOOL OnControlTimer();
    virtual BOOL OnNativeWndMouse(UINT flags, CPoint point);
    virtual void PropagateScrollOffset(int offset);
    virtual BOOL AcceptsDrop();
    virtual BOOL LoadXmlFile(const CString& xml, const CString& mode);
    virtual void HideNativeWnd();
    virtual void ShowNativeWnd();
    // The message sink: the control's action, the dialog buttons, or the handler.
    virtual LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator);
    virtual void LoadState(const rapidjson::Value& state);
    // Whether the control animates now and needs the framework tick (OnControlTimer). A control that starts to
    // animate calls RequestTimer; the host stops its tick when no control needs it any more.
    virtual BOOL NeedsTimer() const;

    // ---- The framework tick ----
    // This control or one of its children needs the tick.
    BOOL WantsTimer() const;
    // Asks the window that holds the control for the tick.
    void RequestTimer();

    // ---- The DUI message path ----
    LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT CallDuiHandler(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- Children ----
    void AddControl(CControlBase* control);
    BOOL RemoveControl(CControlBase* control);
    CControlBase* GetControl(const CString& controlName);
    CControlBase* GetControl(UINT controlId);
    std::vector<CControlBase*>& GetControls() { return controls; }
    std::vector<CControlBase*>& GetAreas() { return areas; }
    CControlBase* GetNextTabStop(CControlBase* current);
    CControlBase* GetPrevTabStop(CControlBase* current);

    // ---- Where the control lives ----
    CDlgBase* GetParentDialog(BOOL throughPopups = TRUE) const;
    // The host interface of the control's dialog; a popup on the way ends the search unless asked to pass.
    IDuiHostWnd* GetDialogHost(BOOL throughPopups = TRUE) const;
    // The dialog or popup that holds the control; null when none.
    IDuiHostWnd* GetNearestHost() const;
    IDuiHostWnd* GetParentPanelHost() const;
    // A new control of that tag with this control as its parent, made in this control's window; not added
    // to any list.
    CControlBase* CreateControlByName(LPCWSTR className);
    HWND GetPaintWnd() const;
    void ClientToScreen(POINT& point) const;
    BOOL IsFocusControl() const;
    HWND GetHWnd() const { return ownerWnd; }
    HWND GetNativeHWnd() const { return nativeWnd; }

    // ---- State ----
    void SetVisible(BOOL isVisible);
    BOOL GetVisible() const { return visible; }
    // Disabled while it (or a control inside it) has the keyboard, the control hands the keyboard to the next Tab
    // stop.
    void SetDisable(BOOL isDisabled);
    BOOL GetDisable() const { return disabled; }
    BOOL GetResponse() const { return response; }
    BOOL GetTabStop() const { return tabStop; }
    LRESULT UpdateControl(BOOL erase = FALSE, BOOL force = FALSE);
    void PrepareMemDC(HDC dc, int width, int height);
    BOOL SetPositionWithParent(int left, int top, int right, int bottom);
    const CString& GetPosText() const { return posText; }
    const CString& GetAction() const { return action; }
    void SetAction(const CString& newAction) { action = newAction; }
    int GetFixedWidth() const { return fixedWidth; }
    int GetFixedHeight() const { return fixedHeight; }

    // ---- Tooltips and helpers ----
    void ClearTooltip();
    int GetTooltipControlId() const;
    void SetTooltipControlId(int controlId);
    void ShowTooltip(CControlBase* control, const CString& text, const CRect& tipRect, BOOL fit, int width);
    void SetScrollOffset(int xOffset, int yOffset);
    // The popup this control opened, or null once it has closed (and deleted itself).
    CDlgPopup* GetOpenPopup() const;
    void TestMainThread() const;
    BOOL LoadXmlAtPoint(CPoint point, const CString& xml, const CString& mode);
    void RemoveHandlers();

    static int GetHorzAlignFlag(int align);
    static int GetVertAlignFlag(int align);
    // The next id the control counter hands out.
    static std::int32_t PeekControlCounter();

    CDuiObject* parent{nullptr};
    HWND ownerWnd{nullptr};
    HWND nativeWnd{nullptr};
    CString posText;
    BOOL visible{TRUE};
    BOOL disabled{FALSE};
    BOOL response{TRUE};
    BOOL tabStop{FALSE};
    BOOL dblClick{FALSE};
    BOOL leftDown{FALSE};
    BOOL drag{FALSE};
    BOOL dropFile{FALSE};
    std::int32_t shortcutKey{0};
    std::int32_t shortcutModifier{0};
    BOOL updated{FALSE};
    std::int32_t imgEcm{0};
    std::int32_t imgChange{0};
    CString skin2;
    CString skin1;
    std::vector<CControlBase*> controls;
    std::vector<CControlBase*> areas;
    CControlBase* hotControl{nullptr};
    std::int32_t memWidth{0};
    std::int32_t memHeight{0};
    HBITMAP memBitmap{nullptr};
    HDC memDC{nullptr};
    HGDIOBJ memDCOldBitmap{nullptr};
    HBITMAP memBitmap2{nullptr};
    HDC memDC2{nullptr};
    HGDIOBJ memDC2OldBitmap{nullptr};
    std::int32_t fixedWidth{0};
    std::int32_t fixedHeight{0};
    std::int32_t menuPosCount{0};
    DuiPosItem menuPos[4];
    CString tip;
    std::int32_t tipWidth{0};
    CString action;
    std::int32_t taskMsg{0};
    CDlgPopup* popup{nullptr};
    // Expires when `popup` deletes itself (with its window); the pointer is trusted only while it holds.
    std::weak_ptr<const void> popupAlive;
    HCURSOR cursor{nullptr};
    std::int32_t lastMouseX{0};
    std::int32_t lastMouseY{0};
    BOOL evtMouseMove{FALSE};
    BOOL evtLButtonDown{FALSE};
    BOOL evtLButtonUp{FALSE};
    BOOL evtLButtonDblClk{FALSE};
    BOOL evtRButtonDown{FALSE};
    BOOL evtRButtonUp{FALSE};
    BOOL evtRButtonDblClk{FALSE};
    BOOL evtKeyDown{FALSE};
    BOOL evtKeyUp{FALSE};
    BOOL evtFocusChange{FALSE};
    BOOL mouseOutside{TRUE};
    BOOL evtControlDrag{FALSE};
    CControlBase* nativeHotControl{nullptr};
    std::int32_t scrollOffsetX{0};
    std::int32_t scrollOffsetY{0};

    // Running animation flag of animated controls.
    std::int32_t running{0};

    // Frees the kept images; the next drawing makes them again (a list frees the rows that left its view).
    void ReleaseMemDC();

protected:
    // The host's focus control is this control or one inside it: the keyboard goes on to the next Tab stop.
    void HandOnKeyboard();
    // The dialog's host (through popups), else the panel host; tooltips go there.
    IDuiHostWnd* GetTooltipHost() const;
    // The object part of the control's dialog (through popups), or null.
    CDuiObject* GetDialogObject() const;
    LRESULT RunAction(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam, bool& ran);
    void OpenActionMenu(const CString& menuXml);

private:
    static std::int32_t TakeControlId();
};

// The arguments of the wheel dispatch (OnScroll) for a wheel delta: `down` when the wheel turned towards the
// user (a negative delta, also one of less than a notch), and the whole notches turned.
struct DuiWheelStep {
    UINT down{0};
    int notches{0};
};
DuiWheelStep DuiWheelStepFromDelta(int delta);

// The system cursor of an IDC_ id, as the window layer knows it.
HCURSOR DuiSystemCursor(int cursorId);
