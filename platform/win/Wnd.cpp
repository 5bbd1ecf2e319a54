/*
 * Binds CWnd objects to window handles and carries each window's messages to them. AfxWndProc
 * looks the handle up in a mutex-guarded map shared by all threads, records the message on a
 * per-thread stack and calls the object's WindowProc, which tries OnWndMsg and then the window's
 * previous procedure. An object enters the map through Attach, SubclassWindow or the hook that
 * CreateEx sets, and leaves it on Detach, on WM_NCDESTROY or in its destructor. Modal loops run on
 * flags in the object, which EndModalLoop clears before posting a message to wake the loop.
 */
#include "platform/win/Wnd.h"

#include "platform/win/WinApp.h"
#include "platform/win/WindowSystem.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// One mutex guards both maps and is not recursive, so code holding it must not call
// FromHandlePermanent or the map helpers. Permanent entries are borrowed pointers, while temporary
// entries own their wrappers.
struct HandleMap {
    std::mutex mutex;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMap& Map() {
    static HandleMap* map = new HandleMap; // outlives every window object
    return *map;
}

void MapPermanent(HWND hwnd, CWnd* wnd) {
    std::lock_guard lock(Map().mutex);
    Map().permanent[hwnd] = wnd;
}

void UnmapPermanent(HWND hwnd) {
    std::lock_guard lock(Map().mutex);
    Map().permanent.erase(hwnd);
}

struct CurrentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack, because a handler can send further messages that re-enter AfxWndProc on the same
// thread; the innermost message is at the back.
thread_local std::vector<CurrentMessage> t_messages;

} // namespace

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    // Records the message as it arrived, so Default can replay it even if an override passes
    // altered arguments on.
    t_messages.push_back(CurrentMessage{hwnd, msg, wParam, lParam});
    LRESULT result = wnd->WindowProc(msg, wParam, lParam);
    t_messages.pop_back();
    // Compares pointers only: a handler may have detached the object, or bound another one, while
    // the message ran, and then wnd must not be touched.
    if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        // The window is gone: unbind the object, which may then delete itself.
        UnmapPermanent(hwnd);
        // Cleared before EndModalLoop, which with no handle posts its wake-up to the thread
        // instead of to the dead window.
        wnd->m_hWnd = nullptr;
        wnd->m_pfnSuper = nullptr;
        // A modal loop of a window that is gone would otherwise wait forever.
        if (wnd->m_nFlags & WF_CONTINUEMODAL)
            wnd->EndModalLoop(wnd->m_nModalResult);
        // Must stay the last use of wnd, since the override may delete the object; the result is
        // already in a local.
        wnd->PostNcDestroy();
    }
    return result;
}

// These wrap special insert-after values, not real windows. They are not entered in the map, and
// the destructor does not try to destroy them.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
    // Only the permanently bound object destroys its window; a temporary wrapper fails the last
    // test and leaves the window alone.
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
        HWND hwnd = m_hWnd;
        // Windows lets only the creating thread destroy a window, so from another thread the
        // object is merely unbound.
        if (::GetWindowThreadProcessId(hwnd, nullptr) == platform::win::CurrentThreadId())
            ::DestroyWindow(hwnd);
        UnmapPermanent(hwnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    std::lock_guard lock(Map().mutex);
    auto it = Map().permanent.find(hwnd);
    return it == Map().permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    // Done before taking the lock below, because FromHandlePermanent locks the same mutex.
    if (CWnd* wnd = FromHandlePermanent(hwnd))
        return wnd;
    auto& map = Map();
    std::lock_guard lock(map.mutex);
    // Wrappers of windows that are gone are dropped here.
    for (auto it = map.temporary.begin(); it != map.temporary.end();) {
        // Erasing under the lock works because the wrapper's destructor stops at its own IsWindow
        // test, before the lookup that would lock again.
        if (!::IsWindow(it->first))
            it = map.temporary.erase(it);
        else
            ++it;
    }
    if (!::IsWindow(hwnd))
        return nullptr;
    auto& slot = map.temporary[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

HWND CWnd::GetSafeOwner_(HWND parent) {
    // A parent that is no longer a window gives null; there is no fallback to the main window.
    if (parent)
        return ::IsWindow(parent) ? ::GetAncestor(parent, GA_ROOT) : nullptr;
    // Without a parent the owner is the window the user is in: a dialog over the main window rather than the
    // main window under it, which a box would leave open to the user.
    CWnd* main = AfxGetMainWnd();
    const HWND top = main && ::IsWindow(main->m_hWnd) ? ::GetAncestor(main->m_hWnd, GA_ROOT) : nullptr;
    return top ? ::GetLastActivePopup(top) : nullptr;
}

// Keeps the binding one to one: fails on a null handle, an object already bound or a window that
// has an object. The window procedure is unchanged, so messages do not reach the object through
// this call alone.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd))
        return FALSE;
    m_hWnd = hwnd;
    MapPermanent(hwnd, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd)
        UnmapPermanent(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd))
        return FALSE;
    // Runs when the object is bound but the procedure is not yet replaced, so m_pfnSuper does not
    // yet hold this window's procedure.
    PreSubclassWindow();
    m_pfnSuper =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    // The procedure is restored first, because Detach clears m_hWnd.
    if (m_pfnSuper)
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::BindCreated(HWND hwnd) {
    m_hWnd = hwnd;
    MapPermanent(hwnd, this);
    m_pfnSuper =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    PreSubclassWindow();
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID param) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
    // Turns edges into a position and size: left 10, top 20, right 110, bottom 70 becomes x 10, y
    // 20, width 100, height 50.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd)
        return FALSE;
    // CREATESTRUCTW lists its fields in reverse of the CreateWindowExW arguments, so height comes
    // before width and y before x.
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(),   idOrMenu,   parent,    height, width, y,
                     x,     static_cast<LONG>(style), windowName, className, exStyle};
    if (!PreCreateWindow(cs)) {
        // A refused creation still ends in PostNcDestroy, so an object that owns itself can be
        // freed; no member may be used afterwards.
        PostNcDestroy();
        return FALSE;
    }
    // Binds the object while CreateWindowExW is still running, so it can receive messages sent
    // during creation. The hook is cleared straight after the call so that it cannot bind a later
    // window to this object.
    platform::win::SetCreateHook([this](HWND hwnd) { BindCreated(hwnd); });
    HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    platform::win::SetCreateHook(nullptr);
    // Answers from the local handle, since a creation that fails midway may already have run
    // PostNcDestroy.
    return hwnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(msg, wParam, lParam, &result))
        result = DefWindowProc(msg, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg == WM_COMMAND || msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC || msg == WM_NOTIFY) {
        // WM_NOTIFY names its sender inside NMHDR, the others in lParam. A WM_COMMAND from a menu
        // or accelerator has lParam 0, so nothing is reflected.
        HWND from = msg == WM_NOTIFY ? (lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr)
                                     : reinterpret_cast<HWND>(lParam);
        CWnd* child = from ? FromHandlePermanent(from) : nullptr;
        if (child && child != this && child->OnChildNotify(msg, wParam, lParam, result))
            return TRUE;
    }
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
BOOL CWnd::PreCreateWindow(CREATESTRUCTW&) {
    return TRUE;
}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

// Replays the innermost message with its original arguments through this object's previous
// procedure, so call it on the object whose handler is running. Outside any message it answers 0.
LRESULT CWnd::Default() {
    if (t_messages.empty())
        return 0;
    const auto& m = t_messages.back();
    return DefWindowProc(m.msg, m.wParam, m.lParam);
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    // GetParent gives the owner for a popup, so the walk can pass from a dialog to its owner
    // window.
    for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* wnd = FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(msg))
            return TRUE;
        // Tested after the offer, so the stop window gets its turn too; a null stop walks the
        // whole chain.
        if (hwnd == stop)
            break;
    }
    return FALSE;
}

int CWnd::RunModalLoop(DWORD flags) {
    bool showIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    // Setting the flags here means an EndModalLoop call made earlier does not end this loop. The
    // loop reads members after each message, so the object must outlive it.
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    CWinThread* thread = AfxGetThread();
    MSG msg;
    while (true) {
        if (!ContinueModal())
            break;
        // The window is shown once the queue first runs empty, after pending messages have been
        // handled; the loop then checks again whether it should go on.
        if (showIdle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            ShowWindow(SW_SHOWNORMAL);
            UpdateWindow();
            showIdle = false;
            continue;
        }
        BOOL pumped;
        if (thread) {
            pumped = thread->PumpMessage();
        } else {
            pumped = ::GetMessageW(&msg, nullptr, 0, 0);
            if (pumped && !WalkPreTranslateTree(nullptr, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        if (!pumped) {
            // The quit stays for the loops outside this one.
            ::PostQuitMessage(thread ? static_cast<int>(thread->m_msgCur.wParam) : static_cast<int>(msg.wParam));
            m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
            return -1;
        }
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

void CWnd::EndModalLoop(int result) {
    m_nModalResult = result;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wakes the loop, which may be waiting for a message.
        if (m_hWnd)
            ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
        else
            ::PostThreadMessageW(platform::win::CurrentThreadId(), WM_NULL, 0, 0);
    }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // Removal comes before addition, so a bit in both masks ends up set: style 6, remove 2, add 1
    // gives 5.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    // Without flags the frame is not refreshed; callers pass SWP_FRAMECHANGED when a style alters
    // the borders.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle();
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // A null insertAfter equals HWND_TOP, so it raises the window unless flags holds SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::GetWindowText(CString& text) const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    // One extra element holds the terminator, so an empty title still has a valid buffer.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, 0);
    int got = ::GetWindowTextW(m_hWnd, buffer.data(), length + 1);
    // Uses the count actually copied, as the text may have changed since its length was read.
    text = CString(buffer.data(), got);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT rc, area;
    ::GetWindowRect(m_hWnd, &rc);
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A hidden or minimized owner has no useful place on screen, so the primary monitor's work
    // area is used instead.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // For an area 1920 wide and a window of 400, x is left + 760; a window of 2000 gives left - 40
    // and overhangs both sides equally.
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
