#pragma once
// The window class of every skinned dialog: an MFC dialog on the empty template whose content comes from
// a dialog XML file ("dlg" with its "base" and "body" controls). The dialog is its own skin object (the
// root of its control tree) and its own timer owner. The order of its virtual operations is shared with
// the application's dialogs and the companion modules. A dialog lives on the thread that constructed it.
// A dialog can be deleted inside its own calls (a handler, its close question, a chooser): see DuiObject.h.

#include "dui/core/ControlBase.h"
#include "dui/core/DuiHostWnd.h"
#include "dui/core/DuiObject.h"
#include "dui/core/Timer.h"
#include "dui/core/WndShadow.h"
#include "platform/controls/ToolTip.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/win/Dialog.h"
#include "platform/win/ShellApi.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Gdiplus {
class Image;
}
class CDlgPopup;
class CDuiHandler;

class CDlgBase : public CDialog, public CTimer, public CDuiObject, public IDuiHostWnd {
public:
    // Function flags ("func").
    enum : UINT {
        FUNC_AUTO_OFFSET = 1,
        FUNC_ONLY_ONE = 2,
        FUNC_CUSTOM_SAVE = 4,
        FUNC_AMOUNT_LIMIT = 8,
        FUNC_FUNCTION_DLG = FUNC_AUTO_OFFSET | FUNC_CUSTOM_SAVE | FUNC_AMOUNT_LIMIT,
    };
    // How many "amount_limit" dialogs may be shown at once.
    static constexpr int AmountLimit = 8;

    CDlgBase(UINT templateId, CWnd* parentWnd = nullptr, int activateFlag = 1);
    ~CDlgBase() override;

    // ---- MFC operations ----
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PreSubclassWindow() override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // ---- The dialog's own operations, in their binding order ----
    virtual CDuiObject* GetParentObject();
    virtual void OnEndDrag();
    virtual void GetPanelHandler(CControlBase* panel, const CString& handlerName);
    virtual CControlBase* SetControlRect(CControlBase* control, int left, int top, int right, int bottom);
    virtual CControlBase* SetControlRect(UINT controlId, int left, int top, int right, int bottom);
    virtual CControlBase* SetControlVisible(CControlBase* control, BOOL isVisible);
    virtual CControlBase* SetControlVisible(UINT controlId, BOOL isVisible);
    virtual CControlBase* SetControlDisable(CControlBase* control, BOOL isDisabled);
    virtual CControlBase* SetControlDisable(UINT controlId, BOOL isDisabled);
    virtual void DrawControl(HDC dc, CRect updateRect);
    virtual void ResetControls();
    virtual void InitUI(CRect clientRect, DuiXmlNode body);
    virtual void OnSize(int left, int top, int right, int bottom);
    virtual LRESULT OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator);
    virtual void LoadState(const rapidjson::Value& state);
    virtual int OnCloseButton();
    // Asks "dlg_CloseWindow"; its answer 1 ends the dialog with 7.
    void AskClose();
    virtual void OnMinimize();
    virtual int OnMaximize();
    virtual int OnMaximizeLite();
    virtual int OnSkinButton();
    virtual void UpdateMaxButton();

    // ---- The object part ----
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;

    // ---- The timer part ----
    void OnTimer(UINT_PTR timerId) override;
    void OnTimer(UINT_PTR timerId, const CString& timerName) override;

    // ---- The host of its controls ----
    CDuiObject* GetHostObject() override { return this; }
    CDuiObject* GetHostOwnerObject() override { return GetParentObject(); }
    CDlgBase* GetHostDialog() override { return this; }
    HWND GetPaintHWnd() override { return m_hWnd; }
    void HostClientToScreen(POINT& point) override;
    void InvalidateHostRect(const RECT* rect, BOOL erase) override;
    BOOL FocusHostWindow() override;
    void SetCaptureControl(CControlBase* control) override { captureSink = control; }
    CControlBase* GetCaptureControl() const override { return captureSink; }
    void SetHostCursor(HCURSOR cursor) override;
    void SetTooltip(CControlBase* control, const CString& text, const CRect& rect, BOOL fit, int width) override;
    void ClearTooltip() override;
    BOOL OpenDlgPopup(CDlgPopup* popup, CRect clientRect, UINT creationValue, BOOL show) override;
    void CloseDlgPopup() override;
    void WakeTimer() override;

    // ---- Controls ----
    CControlBase* GetControl(const CString& controlName) override;
    CControlBase* GetControlById(UINT controlId) override;
    CControlBase* GetBaseControl(const CString& controlName);
    CControlBase* GetBaseControlById(UINT controlId);
    // The close button, known by its reserved name or, as its press is, by its reserved id.
    CControlBase* GetCloseButton();
    // Records an attribute for a control (or, with an empty control name, for the dialog) that is applied
    // once, when the dialog initialises.
    void SetControlAttribute(const CString& controlName, const CString& attributeName, const CString& value);
    void SetFocusControl(CControlBase* control) override;
    CControlBase* GetFocusControl() const override { return focusControl; }
    void ClearFocusControl(CControlBase* control) override;
    void FocusNextTabStop() override;
    void TestMainThread() override;

    // ---- Background and painting ----
    void InitWindowBackground();
    void LoadBackgroundFile(const CString& path);
    void BuildBackgroundBitmap(HBITMAP bitmap);
    void SetupRegion();

    // ---- Placement and window states ----
    void PlaceWindow();
    void SetGravity(int value) { gravity = value; }
    void ReShow();
    void EnterLiteStrip();
    bool IsFullHeight();

    // ---- Input, focus, popups, tooltips, drags ----
    CControlBase* GetNextTabControl();
    CControlBase* GetPrevTabControl();
    void StartDragControl(CControlBase* source, const CString& dialogXml, const CString& xml, const CString& mode);
    // The control the page drag started from, or null once it is gone.
    CControlBase* DragSource() const { return dragState.sourceAlive.expired() ? nullptr : dragState.source; }
    int DispatchDropToControl(CPoint point, const CString& xml, const CString& mode);
    // Dropped files (client point; pointValid when the drop point was read): a control under the point, or the
    // background when the file is a picture, as "enableDragFile" allows.
    void DropFiles(CPoint point, bool pointValid, const std::vector<CString>& paths);

    // The tooltip the dialog shows for its controls.
    struct TooltipState {
        bool active{false};
        CString text;
        CRect rect;
        int maxWidth{0};
    };
    const TooltipState& GetTooltip() const { return tooltip; }

    // The picker of a skin picture: the system's open-file dialog unless replaced (null: that dialog again).
    using FileChooser = std::function<bool(CDlgBase* owner, CString& path)>;
    static void SetSkinFileChooser(FileChooser chooser);
    // The layer has no taskbar to ask: whether it auto-hides is supplied the same way (default: it does not).
    static void SetTaskbarAutoHideQuery(std::function<bool()> query);

    int DuiMessageBox(CDuiObject* parent, const CString& text, const CString& caption = L"", UINT type = 0,
                      int width = 0, int height = 0);

    // ---- What DuiSystem sets and reads ----
    void SetParentObject(CDuiObject* object) { parentObject = object; }
    void SetXmlName(const CString& xml) { xmlName = xml; }
    const CString& GetXmlName() const { return xmlName; }
    void SetXmlText(const CString& xml) { xmlText = xml; }
    void SetShownModeless(BOOL modeless) { shownModeless = modeless; }
    // Off: the window stays hidden when it is made, for an owner that shows it once it is ready (the main window
    // behind the start-up board), rather than showing it and hiding it again.
    void SetShowOnCreate(bool show) { showOnCreate = show; }
    BOOL IsShownModeless() const { return shownModeless; }
    UINT GetFunctionFlags() const { return functionFlags; }
    UINT GetTemplateId() const { return templateId; }
    BOOL IsInitialised() const { return initialised; }
    DWORD GetThreadId() const { return threadId; }
    CSize GetMaxSize() const { return CSize(maxWidth, maxHeight); }
    int GetTooltipControlId() const override { return tooltipControlId; }
    void SetTooltipControlId(int controlId) override { tooltipControlId = controlId; }
    void SetTrayMenu(CDuiHandler* handler, const CString& menuXml) {
        trayMenuHandler = handler;
        trayMenuName = menuXml;
    }

    struct AttributeRecord {
        CString control;
        CString attribute;
        CString value;
    };

    UINT templateId{0};
    BOOL initialised{FALSE};
    CString xmlName;
    CString xmlText;
    CDuiObject* parentObject{nullptr};
    DWORD threadId{0};
    static constexpr UINT kTickMs = 30;
    UINT_PTR tickTimerId{0}; // 0 while no control needs the tick
    UINT_PTR autoCloseTimerId{0};
    std::int32_t resize{0};
    std::int32_t width{0};
    std::int32_t height{0};
    std::int32_t maxWidth{0};
    std::int32_t maxHeight{0};
    CRgn region;
    std::int32_t topmost{0};
    CString title;
    CFont dialogFont;
    HICON icon{nullptr};
    std::int32_t appwin{0};
    CDlgPopup* openPopup{nullptr};
    // Expires when the open popup deletes itself.
    std::weak_ptr<const void> openPopupAlive;
    COLORREF backgroundColor{0x202020};
    CBitmap backgroundBitmap;
    CSize backgroundSize{100, 100};
    CString frameImage;
    HDC backgroundDC{nullptr};
    HBITMAP backgroundDCBitmap{nullptr};
    HGDIOBJ backgroundDCReplaced{nullptr};
    BOOL backgroundReady{FALSE};
    std::int32_t frameSize{3};
    std::int32_t widthLT{0};
    std::int32_t heightLT{0};
    std::int32_t widthRB{0};
    std::int32_t heightRB{0};
    CString backgroundImage;
    CColorRef crbk{static_cast<COLORREF>(0)};
    CColorRef crtransparent{static_cast<COLORREF>(0xFFFFFF)};
    std::int32_t translucent{255};
    std::int32_t borderX{3};
    std::int32_t borderY{3};
    CSize transitionSize{100, 100};
    BOOL active{FALSE};
    BOOL mouseTracked{FALSE};
    BOOL leftButtonDown{FALSE};
    BOOL leftDoubleClick{FALSE};
    BOOL rightButtonDown{FALSE};
    BOOL rightDoubleClick{FALSE};
    std::int32_t wndDrag{1};
    std::int32_t autoClose{0};
    std::int32_t hideOnAutoClose{0};
    std::int32_t autoCloseDelay{0};
    std::int32_t imgEcm{0};
    CToolTipCtrl tooltipCtrl;
    std::int32_t tooltipControlId{0};
    CDuiHandler* trayMenuHandler{nullptr};
    CString trayMenuName;
    std::vector<CControlBase*> controls;
    std::vector<CControlBase*> areas;
    CControlBase* hotControl{nullptr};
    CControlBase* focusControl{nullptr};
    std::vector<AttributeRecord> attributeRecords;
    CWndShadow shadow;
    std::int32_t shadowWLT{0};
    std::int32_t shadowHLT{0};
    std::int32_t shadowWRB{0};
    std::int32_t shadowHRB{0};
    std::int32_t shadowSize{0};
    struct DragState {
        BOOL pending{FALSE};
        BOOL dragging{FALSE};
        BOOL firstMove{FALSE};
        CPoint pressPoint;
        CPoint dropPoint;
        // The pressed control, which may live in a popup that closes mid-drag: read it through DragSource().
        CControlBase* source{nullptr};
        std::weak_ptr<const void> sourceAlive;
        CString dialogXml;
        CString xml;
        CString mode;
    } dragState;
    BOOL shownModeless{FALSE};
    bool liteStrip{false};
    bool askingClose{false};
    std::int32_t gravity{0};
    std::int32_t gravityOffset{0};
    HCURSOR dragCursor{nullptr};
    CString userSettingsPath;
    MONITORINFO monitorInfo{};
    std::int32_t activate{1};
    bool showOnCreate{true};
    CString singleMessage;
    UINT functionFlags{0};
    std::vector<CControlBase*> baseControls;
    std::vector<CControlBase*> baseAreas;
    std::int32_t ncPaintCount{0};
    struct WindowDrag {
        BOOL active{FALSE};
        CPoint press{-1, -1};
        CPoint origin{-1, -1};
    } windowDrag;
    CControlBase* captureSink{nullptr};
    Gdiplus::Image* shadowImage{nullptr};
    CSize shadowImageSize;
    // The parameter text the application's dialogs keep for the companion modules' panels.
    CString parameterText;

    // ---- Window messages ----
    int OnCreate(LPCREATESTRUCTW create);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(HDC dc);
    void OnNcPaint();
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    LRESULT OnNcHitTest(CPoint screenPoint);
    int OnMouseActivate();
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnRButtonDblClk(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnCaptureChanged();
    BOOL OnNcActivate(BOOL isActive);
    LRESULT OnSkinPicture(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnDropFiles(HDROP drop);
    HICON OnQueryDragIcon() const { return icon; }
    void OnShowWindow(BOOL show, UINT status);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnWindowPosChanging(WINDOWPOS* position);
    void OnDisplayChange();
    void OnNcLButtonDblClk(UINT hitTest, CPoint point);
    // The modifier value given to controls with a key: 0x12 Alt, 0x11 Ctrl, 0x10 Shift, or-ed.
    static UINT KeyModifiers();

protected:
    bool ControlsWantTimer() const;
    void CreateBaseControl(DuiXmlNode element);
    void CreateBodyControl(DuiXmlNode element);
    void ApplyDialogAttributes();
    void ApplyControlAttributes();
    LRESULT OnModalResult(WPARAM result);
    LRESULT OnRunTask(WPARAM task, LPARAM queue);
    LRESULT OnInterprocessMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnRefresh();
    CControlBase* AfterControlChange(CControlBase* control);
    void ReleaseBackground();
    void CancelPendingTasks();
    void CreateDialogFont();
    void ClampToWorkArea();
    void CreateShadow();
    void PlaceWithOffset();
    void RefreshMonitorInfo();
    void MoveUpForAutoHideTaskbar();
    void UpdateMaxButtonLook(CControlBase* button, bool changed);
    void ChangeSkinFromFile(const CString& path);
    CPoint CursorInClient() const;
    // Hands a release or double click to the hot control and forgets it once the mouse left it; false when the
    // call ended this dialog.
    bool ReleaseHotControl(CPoint point, const std::function<void(CControlBase*)>& call);

    TooltipState tooltip;

private:
    void OnActivateChange(bool nowActive, bool minimized);

    // The control that had the keyboard when the dialog lost the activation (a box opened over it, the user
    // went to another window): it has the keyboard again when the dialog is active again.
    CControlBase* keyboardControl{nullptr};
    std::weak_ptr<const void> keyboardControlAlive;
};
