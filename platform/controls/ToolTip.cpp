// The tooltip window: its tools, its timers and its drawing.

#include "platform/controls/ToolTip.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Both timers belong to the tip window, and setting one again under the same id restarts its
// count.
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kAutoPopTimer = 2;
constexpr int kPaddingX = 4;
constexpr int kPaddingY = 2;
constexpr int kCursorGap = 20; // below the pointer, clear of the arrow
constexpr COLORREF kBackground = RGB(255, 255, 225);
constexpr COLORREF kBorder = RGB(118, 118, 118);
constexpr COLORREF kText = RGB(0, 0, 0);

struct Tool {
    UINT flags{0};
    HWND hwnd{nullptr};
    UINT_PTR id{0};
    RECT rect{0, 0, 0, 0};
    std::wstring text;
};

// One per tooltip window, created in WM_NCCREATE and freed in WM_NCDESTROY. hot and shown are
// indexes into tools, with -1 for none, so removing a tool must also adjust them.
struct ToolTipState {
    std::vector<Tool> tools;
    bool active{true};
    // Width of the whole tip, border and padding included; zero or less means a single line
    // without wrapping.
    int maxWidth{-1};
    UINT initialMs{500};
    UINT autoPopMs{5000};
    int hot{-1};             // tool under the mouse
    bool clicked{false};     // the hot tool was clicked: no tip until the mouse reaches another tool
    int shown{-1};           // tool whose tip shows
    POINT anchor{0, 0};      // screen point the tip hangs from
    bool tracking{false};
    POINT trackPos{0, 0};
    HFONT font{nullptr};
};

ToolTipState* StateOf(HWND hwnd) {
    return reinterpret_cast<ToolTipState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// A tool is identified by its window and id together; flags, rectangle and text play no part.
bool SameTool(const Tool& t, HWND hwnd, UINT_PTR id) {
    return t.hwnd == hwnd && t.id == id;
}

int FindTool(const ToolTipState& s, const TOOLINFOW* info) {
    if (!info)
        return -1;
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (SameTool(s.tools[i], info->hwnd, info->uId))
            return static_cast<int>(i);
    return -1;
}

// The tool of `hwnd` under `pt` (client coordinates of hwnd).
int ToolAt(const ToolTipState& s, HWND hwnd, POINT pt) {
    // Tools are tried in the order they were added, so the earlier one wins where rectangles
    // overlap.
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        if (t.flags & TTF_TRACK)
            continue;
        // Here the id holds a window handle, and the tool covers that whole window whatever its
        // rectangle says.
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == hwnd)
                return static_cast<int>(i);
        } else if (t.hwnd == hwnd && PtInRect(&t.rect, pt)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Adds 4 pixels of padding and 1 of border at the left and right, 2 and 1 at the top and bottom:
// text of 80 by 15 gives a tip of 90 by 21. Paint insets its text by the same amounts and wraps by
// the same rule, so change both together.
SIZE MeasureTip(HWND tip, const ToolTipState& s, const std::wstring& text) {
    HDC dc = GetDC(tip);
    HGDIOBJ old = dc ? SelectObject(dc, s.font) : nullptr;
    // With a maximum of 200 the text may take 190. The floor of 1 keeps the width positive when
    // the maximum is smaller than the margins. Without a maximum, DT_CALCRECT shrinks the 4096 to
    // the width of the line.
    RECT rc{0, 0, s.maxWidth > 0 ? std::max(1, s.maxWidth - 2 * kPaddingX - 2) : 4096, 0};
    UINT format = DT_CALCRECT | DT_NOPREFIX | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    if (dc) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
        SelectObject(dc, old);
        ReleaseDC(tip, dc);
    }
    return SIZE{rc.right - rc.left + 2 * kPaddingX + 2, rc.bottom - rc.top + 2 * kPaddingY + 2};
}

// Stops both timers, so it cancels a tip still waiting for its delay as well as a visible one. hot
// is left alone, so a mouse resting on the same tool does not bring the tip back.
void Hide(HWND tip, ToolTipState& s) {
    KillTimer(tip, kInitialTimer);
    KillTimer(tip, kAutoPopTimer);
    s.shown = -1;
    if (IsWindowVisible(tip))
        ShowWindow(tip, SW_HIDE);
}

// Also used to move or resize a tip already on screen. A bad index or an empty text hides the tip
// instead of showing an empty box.
void Show(HWND tip, ToolTipState& s, int tool, POINT at) {
    if (tool < 0 || tool >= static_cast<int>(s.tools.size()) || s.tools[tool].text.empty()) {
        Hide(tip, s);
        return;
    }
    s.shown = tool;
    SIZE size = MeasureTip(tip, s, s.tools[tool].text);
    // Kept on the work area of the screen.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // The full screen size set above remains in use if this call fails.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // In a work area from 0 to 1920, a tip 100 wide wanted at 1900 moves to 1820. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires; a tip
    // wider than the area starts at its left edge.
    int x = std::clamp<int>(at.x, work.left, std::max<int>(work.left, work.right - size.cx));
    int y = at.y;
    // A tip that would run off the bottom goes above the pointer. With the pointer at 1030, at.y
    // is 1050; a height of 21 passes a bottom of 1060, so y becomes 1050 - 20 - 21 - 4 = 1005 and
    // the tip ends 4 pixels above the pointer.
    if (y + size.cy > work.bottom)
        y = std::max<int>(work.top, at.y - kCursorGap - size.cy - 4);
    SetWindowPos(tip, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // A new text may need the same window size, so the repaint is asked for explicitly.
    InvalidateRect(tip, nullptr, TRUE);
    KillTimer(tip, kInitialTimer);
    // Each showing restarts the auto-pop count. A tracking tool starts no such timer, since the
    // program decides when it goes.
    if (!(s.tools[tool].flags & TTF_TRACK))
        SetTimer(tip, kAutoPopTimer, s.autoPopMs, nullptr);
}

// Compares the tool under the mouse with the hot one and acts only when they differ; button
// messages just hide the tip.
void Relay(HWND tip, ToolTipState& s, const MSG& msg) {
    switch (msg.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // A release hides the tip too, but only a press marks the tool as clicked.
        if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN)
            s.clicked = true;
        if (!s.tracking)
            Hide(tip, s);
        return;
    default:
        return;
    }
    // While tracking, the program controls the tip, so mouse moves must not hide or replace it.
    if (s.tracking)
        return;
    POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // WM_NCMOUSEMOVE means the mouse is outside the client area and carries screen coordinates, so
    // it counts as being over no tool.
    int tool = msg.message == WM_MOUSEMOVE ? ToolAt(s, msg.hwnd, pt) : -1;
    // Moves inside the same tool neither restart the delay nor bring back a tip that has timed
    // out.
    if (tool != s.hot) {
        s.hot = tool;
        s.clicked = false;
        // Read before Hide, which resets shown to -1.
        bool wasShown = s.shown >= 0;
        Hide(tip, s);
        if (tool < 0 || !s.active)
            return;
        POINT screen = pt;
        ClientToScreen(msg.hwnd, &screen);
        // A pointer at screen (300, 200) gives the anchor (300, 220). It marks where the mouse
        // entered the tool and does not follow later moves inside it.
        s.anchor = POINT{screen.x, screen.y + kCursorGap};
        // Moving straight from one tip to the next shows the next one at once.
        if (wasShown)
            Show(tip, s, tool, s.anchor);
        else
            SetTimer(tip, kInitialTimer, s.initialMs, nullptr);
    }
}

// Fills the whole client area itself, because WM_ERASEBKGND leaves the background undrawn.
void Paint(HWND tip, ToolTipState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(tip, &ps);
    if (dc) {
        RECT rc;
        GetClientRect(tip, &rc);
        HBRUSH back = CreateSolidBrush(kBackground);
        HBRUSH border = CreateSolidBrush(kBorder);
        FillRect(dc, &rc, back);
        FrameRect(dc, &rc, border);
        DeleteObject(back);
        DeleteObject(border);
        if (s.shown >= 0 && s.shown < static_cast<int>(s.tools.size())) {
            const std::wstring& text = s.tools[s.shown].text;
            HGDIOBJ old = SelectObject(dc, s.font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, kText);
            RECT textRect{rc.left + 1 + kPaddingX, rc.top + 1 + kPaddingY, rc.right - 1 - kPaddingX,
                          rc.bottom - 1 - kPaddingY};
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                      DT_NOPREFIX | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
            SelectObject(dc, old);
        }
    }
    EndPaint(tip, &ps);
}

// Copies the text, so the caller's buffer need not outlive the message.
Tool ToolFrom(const TOOLINFOW& info) {
    Tool t;
    t.flags = info.uFlags;
    t.hwnd = info.hwnd;
    t.id = info.uId;
    t.rect = info.rect;
    // Text from a resource or a callback is not offered: such tools show nothing.
    if (info.lpszText && !IS_INTRESOURCE(info.lpszText) && info.lpszText != reinterpret_cast<LPWSTR>(-1))
        t.text = info.lpszText;
    return t;
}

LRESULT ToolTipProc(HWND tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    ToolTipState* s = StateOf(tip);
    // Messages that come before WM_NCCREATE has stored the state, or after WM_NCDESTROY has
    // cleared it, get default handling.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProcW(tip, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        auto* state = new ToolTipState;
        // A negative height sets the character height, here 12 pixels. This one font serves both
        // measuring and painting.
        state->font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                                  L"微軟正黑體");
        SetWindowLongPtrW(tip, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        return DefWindowProcW(tip, msg, wParam, lParam);
    }
    case WM_NCDESTROY:
        // Cleared before the delete, so a later message cannot reach freed state.
        SetWindowLongPtrW(tip, GWLP_USERDATA, 0);
        DeleteObject(s->font);
        delete s;
        return DefWindowProcW(tip, msg, wParam, lParam);
    // Lets the mouse reach the window beneath, so the tip does not cut off the moves that control
    // it.
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_PAINT:
        Paint(tip, *s);
        return 0;
    // Reports the background as erased: Paint covers it all, and erasing first would only add
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == kInitialTimer) {
            // Window timers repeat, so this one is stopped to fire once. The state is checked
            // again below because a timer message may already be queued when a click or
            // deactivation stops the timer.
            KillTimer(tip, kInitialTimer);
            if (s->active && s->hot >= 0 && !s->clicked)
                Show(tip, *s, s->hot, s->anchor);
        } else if (wParam == kAutoPopTimer) {
            Hide(tip, *s);
        }
        return 0;
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        if (!s->active)
            Hide(tip, *s);
        return 0;
    case TTM_SETDELAYTIME: {
        // The low word is read as signed: 0xFFFF becomes -1, and a negative value restores the
        // standard delay. The longest delay that can be set is therefore 32767 ms.
        int ms = static_cast<short>(LOWORD(lParam));
        auto value = [&](UINT standard) { return ms < 0 ? standard : static_cast<UINT>(ms); };
        if (wParam == TTDT_INITIAL)
            s->initialMs = value(500);
        else if (wParam == TTDT_AUTOPOP)
            s->autoPopMs = value(5000);
        else if (wParam == TTDT_AUTOMATIC) {
            // The automatic setting derives both delays from one number: 300 gives 300 ms before
            // showing and 3000 ms until auto-pop, while -1 restores 500 and 5000.
            s->initialMs = value(500);
            s->autoPopMs = ms < 0 ? 5000 : static_cast<UINT>(ms) * 10;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return wParam == TTDT_AUTOPOP ? s->autoPopMs : s->initialMs;
    case TTM_SETMAXTIPWIDTH: {
        int old = s->maxWidth;
        s->maxWidth = static_cast<int>(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return s->maxWidth;
    case TTM_ADDTOOLW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        // A second tool with the same window and id is refused, which keeps FindTool's answer
        // unique.
        if (!info || FindTool(*s, info) >= 0)
            return FALSE;
        s->tools.push_back(ToolFrom(*info));
        return TRUE;
    }
    case TTM_DELTOOLW: {
        int i = FindTool(*s, reinterpret_cast<const TOOLINFOW*>(lParam));
        if (i < 0)
            return 0;
        // If either index points at the tool being removed, both end at -1: Hide resets shown, and
        // hot is reset here.
        if (s->shown == i || s->hot == i) {
            Hide(tip, *s);
            s->hot = -1;
            s->tracking = false;
        }
        s->tools.erase(s->tools.begin() + i);
        // Later tools move down one place. Removing tool 1 turns index 3 into 2, while 0 and -1
        // stay; an index equal to i was already reset above.
        auto shift = [&](int& index) { index = index > i ? index - 1 : index; };
        shift(s->hot);
        shift(s->shown);
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = FindTool(*s, info);
        if (i >= 0)
            s->tools[i].rect = info->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        int i = FindTool(*s, info);
        if (i < 0)
            return 0;
        // Goes through ToolFrom so that resource and callback texts are turned into an empty text
        // here too, which makes Show hide the tip.
        s->tools[i].text = ToolFrom(*info).text;
        if (s->shown == i)
            Show(tip, *s, i, s->tracking ? s->trackPos : s->anchor);
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(s->tools.size());
    case TTM_RELAYEVENT:
        if (auto* relayed = reinterpret_cast<const MSG*>(lParam))
            Relay(tip, *s, *relayed);
        return 0;
    case TTM_TRACKACTIVATE: {
        int i = FindTool(*s, reinterpret_cast<const TOOLINFOW*>(lParam));
        // A zero wParam, an unknown tool or a deactivated control ends any tracking under way.
        if (wParam && i >= 0 && s->active) {
            s->tracking = true;
            Show(tip, *s, i, s->trackPos);
        } else {
            s->tracking = false;
            Hide(tip, *s);
        }
        return 0;
    }
    case TTM_TRACKPOSITION:
        // Stored even when nothing is tracked, so the position may be sent before
        // TTM_TRACKACTIVATE. The coordinates are signed, which allows points left of or above the
        // screen origin.
        s->trackPos = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (s->tracking && s->shown >= 0)
            Show(tip, *s, s->shown, s->trackPos);
        return 0;
    case TTM_POP:
        Hide(tip, *s);
        return 0;
    case TTM_UPDATE:
        if (s->shown >= 0)
            InvalidateRect(tip, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(tip, msg, wParam, lParam);
    }
}

// Only borrows the text pointer, so the result must be used while the caller's text is alive.
// Flags stay zero for the caller to fill in.
TOOLINFOW MakeInfo(CWnd* wnd, UINT_PTR id, LPCWSTR text, LPCRECT rect) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
    info.uId = id;
    if (rect)
        info.rect = *rect;
    info.lpszText = const_cast<LPWSTR>(text);
    return info;
}

} // namespace

namespace platform {

void RegisterToolTipClass() {
    // Registration runs once even when several threads get here together.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ToolTipProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = TOOLTIPS_CLASSW;
        RegisterClassW(&wc);
    });
}

} // namespace platform

// The requested class flags are not looked at: a call with a structure registers the tooltip
// class, and a null one fails.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init)
        return FALSE;
    platform::RegisterToolTipClass();
    return TRUE;
}

void InitCommonControls() {
    platform::RegisterToolTipClass();
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    // The class must exist before CreateEx can use its name.
    platform::RegisterToolTipClass();
    // Sized and placed when it shows.
    return CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0, 1, 1,
                    parent ? parent->GetSafeHwnd() : nullptr, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT toolRect, UINT_PTR toolId) {
    TOOLINFOW info = MakeInfo(wnd, toolId, text, toolRect);
    // Without a rectangle the tool is the whole window: its handle becomes the tool's id, in the
    // form ToolAt compares with the window of a relayed message.
    if (!toolRect && wnd) {
        info.uFlags |= TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(wnd->GetSafeHwnd());
    }
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW info = MakeInfo(wnd, toolId, nullptr, nullptr);
    ::SendMessageW(m_hWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW info = MakeInfo(wnd, toolId, text, nullptr);
    ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT rect) {
    TOOLINFOW info = MakeInfo(wnd, toolId, nullptr, rect);
    ::SendMessageW(m_hWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::Activate(BOOL activate) {
    ::SendMessageW(m_hWnd, TTM_ACTIVATE, static_cast<WPARAM>(activate), 0);
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
    return static_cast<int>(::SendMessageW(m_hWnd, TTM_SETMAXTIPWIDTH, 0, width));
}

// The delay is cut to 16 bits; -1 travels as 0xFFFF, which the window reads back as negative and
// takes as the standard delay.
void CToolTipCtrl::SetDelayTime(DWORD which, int ms) {
    ::SendMessageW(m_hWnd, TTM_SETDELAYTIME, which, MAKELPARAM(static_cast<WORD>(ms), 0));
}

// Messages relayed before the tip window exists are dropped, so an owner can relay from the start.
void CToolTipCtrl::RelayEvent(LPMSG msg) {
    if (m_hWnd)
        ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

void CToolTipCtrl::Pop() {
    ::SendMessageW(m_hWnd, TTM_POP, 0, 0);
}

int CToolTipCtrl::GetToolCount() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
}
