// Default window and dialog processing, key translation and dialogs built from in-memory templates.

#include "platform/win/InputServices.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstring>

namespace platform::win {
namespace {

// Works in screen coordinates and narrows from the outside in: outside the window, client area,
// sizing band, caption, and HTBORDER for what is left. The lock is held throughout, so the
// rectangles belong to one state of the window.
LRESULT DefHitTest(HWND hwnd, POINT pt) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return HTNOWHERE;
    RECT rc = WindowRectOnScreenLocked(*w);
    if (!PtInRect(&rc, pt))
        return HTNOWHERE;
    POINT o = ClientOriginOnScreenLocked(*w);
    RECT client{o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
    if (PtInRect(&client, pt))
        return HTCLIENT;
    if (w->style & WS_THICKFRAME) {
        // The sizing band is the outer 4 pixels of the window rectangle: with rc.left 100 and
        // rc.right 300, x from 100 to 103 is left and from 296 to 299 is right.
        constexpr int b = 4;
        bool left = pt.x < rc.left + b, right = pt.x >= rc.right - b;
        bool top = pt.y < rc.top + b, bottom = pt.y >= rc.bottom - b;
        // Corners come before edges, because a corner point also passes both edge tests.
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared;
    // otherwise a merely bordered window would seem to have a caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < client.top)
        return HTCAPTION;
    return HTBORDER;
}

// Maps a virtual key to a character on the US layout. 0 means the key gives no character, and
// TranslateMessage then queues nothing.
wchar_t KeyToChar(UINT vk, bool shift, bool ctrl, bool caps) {
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives its control code whatever Shift and Caps Lock say: Ctrl+C is
        // 'C' - 'A' + 1 = 3.
        if (ctrl)
            return static_cast<wchar_t>(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out, for letters only.
        bool upper = shift != caps;
        return static_cast<wchar_t>(upper ? vk : vk - 'A' + 'a');
    }
    // Any other key held with Ctrl ends here, so Ctrl with a digit or a comma gives no character.
    if (ctrl) {
        switch (vk) {
        case VK_RETURN:
            return L'\n';
        case VK_BACK:
            return 0x7F;
        case VK_ESCAPE:
            return 0x1B;
        case VK_OEM_4:
            return 0x1B;
        case VK_OEM_6:
            return 0x1D;
        case VK_OEM_5:
            return 0x1C;
        default:
            return 0;
        }
    }
    // The digit indexes the row of shifted signs, which starts at 0: Shift+2 picks index 2, '@'.
    if (vk >= '0' && vk <= '9')
        return shift ? L")!@#$%^&*("[vk - '0'] : static_cast<wchar_t>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<wchar_t>(L'0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE:
        return L' ';
    case VK_RETURN:
        return L'\r';
    case VK_BACK:
        return 0x08;
    case VK_TAB:
        return L'\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_MULTIPLY:
        return L'*';
    case VK_ADD:
        return L'+';
    case VK_SUBTRACT:
        return L'-';
    case VK_DECIMAL:
        return L'.';
    case VK_DIVIDE:
        return L'/';
    case VK_OEM_1:
        return shift ? L':' : L';';
    case VK_OEM_PLUS:
        return shift ? L'+' : L'=';
    case VK_OEM_COMMA:
        return shift ? L'<' : L',';
    case VK_OEM_MINUS:
        return shift ? L'_' : L'-';
    case VK_OEM_PERIOD:
        return shift ? L'>' : L'.';
    case VK_OEM_2:
        return shift ? L'?' : L'/';
    case VK_OEM_3:
        return shift ? L'~' : L'`';
    case VK_OEM_4:
        return shift ? L'{' : L'[';
    case VK_OEM_5:
        return shift ? L'|' : L'\\';
    case VK_OEM_6:
        return shift ? L'}' : L']';
    case VK_OEM_7:
        return shift ? L'"' : L'\'';
    default:
        return 0;
    }
}

// Reads a template's zero-terminated string or ordinal; false when no terminator is found within reach.
bool ReadSzOrOrd(const WORD*& p, std::wstring& text, WORD& ordinal) {
    text.clear();
    ordinal = 0;
    // 0xFFFF says that the next word is an ordinal; the text stays empty. A lone zero word leaves
    // both empty, which callers take as "not given".
    if (*p == 0xFFFF) {
        ordinal = p[1];
        p += 2;
        return true;
    }
    // The limit keeps text without a terminator from being read on and on. On success p stands
    // just past the terminator, at the next field.
    for (int i = 0; i < 4096; ++i) {
        WORD c = *p++;
        if (!c)
            return true;
        text.push_back(static_cast<wchar_t>(c));
    }
    return false;
}

// Rounds up to a multiple of 4: 0x1002 becomes 0x1004, and 0x1004 stays. It rounds the address and
// not the offset, so the template itself has to start on a DWORD boundary.
const WORD* AlignDword(const WORD* p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<const WORD*>((v + 3) & ~static_cast<uintptr_t>(3));
}

// The predefined class ordinals of dialog templates; null makes the caller skip the item.
LPCWSTR ItemClass(WORD ordinal) {
    switch (ordinal) {
    case 0x0080:
        return L"BUTTON";
    case 0x0081:
        return L"EDIT";
    case 0x0082:
        return L"STATIC";
    case 0x0083:
        return L"LISTBOX";
    case 0x0084:
        return L"SCROLLBAR";
    case 0x0085:
        return L"COMBOBOX";
    default:
        return nullptr;
    }
}

HWND FirstTabStop(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongW(c, GWL_STYLE);
        // Looks at the control's own WS_VISIBLE bit, not at whether it can be seen: the dialog is
        // still hidden when its first stop is looked up.
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            return c;
    }
    return nullptr;
}

// Collects the stops in child order and steps from the current one, wrapping at both ends.
HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
    std::vector<HWND> stops;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongW(c, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            stops.push_back(c);
    }
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), from);
    // The focus may be on no stop at all, for instance nowhere or in a nested child; Tab then
    // enters at the first stop and Shift+Tab at the last.
    if (it == stops.end())
        return backwards ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Adding n before subtracting keeps the unsigned index from going below zero: with 3 stops,
    // back from 0 is (0 + 3 - 1) % 3 = 2, and forward from 2 is 0.
    return stops[backwards ? (i + n - 1) % n : (i + 1) % n];
}

} // namespace
} // namespace platform::win

using namespace platform::win;

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc)
        return 0;
    return proc(hwnd, msg, wParam, lParam);
}

// The last stop for messages a window procedure or DefDlgProcW leaves alone. Several cases send a
// further message instead of acting directly, so the window can still step in; messages not listed
// answer 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The name may be an integer resource id in place of a pointer, and that must not be read
        // as text.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            DefSetText(hwnd, cs->lpszName);
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        if (!lParam)
            return 0;
        // A nonzero wParam means lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the
        // new window rectangle; otherwise it is a bare RECT. Either way it is changed in place.
        RECT* rc = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        DefNcCalcSize(hwnd, *rc);
        return 0;
    }
    case WM_WINDOWPOSCHANGING:
        if (lParam)
            DefWindowPosChanging(hwnd, *reinterpret_cast<WINDOWPOS*>(lParam));
        return 0;
    case WM_WINDOWPOSCHANGED:
        if (lParam)
            DefWindowPosChanged(hwnd, *reinterpret_cast<const WINDOWPOS*>(lParam));
        return 0;
    case WM_SETTEXT:
        DefSetText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return DefGetText(hwnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return DefGetTextLength(hwnd);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but the pair validates the update region; an area left invalid would
        // keep asking to be painted.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_NCPAINT:
        return 0;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_NCHITTEST:
        return DefHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCLBUTTONDOWN:
        // wParam is the hit code from WM_NCHITTEST. The eight sizing codes run without a gap from
        // HTLEFT to HTBOTTOMRIGHT, so a range test covers them.
        if (wParam == HTCAPTION)
            BeginSystemMove(hwnd);
        else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
            BeginSystemSize(hwnd, static_cast<int>(wParam));
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // Goes through WM_SYSCOMMAND, so a window that handles that message also sees a
        // double-click on its caption.
        if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are for the system's own use and may carry a hit code: 0xF012 & 0xFFF0
        // is 0xF010, SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MOVE:
            BeginSystemMove(hwnd);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is set while Alt is down. The close goes to the root window, since the
        // focus may be in a child, and it is posted, so it runs after this message is finished.
        if (wParam == VK_F4 && (lParam & (1L << 29))) {
            HWND top = GetAncestor(hwnd, GA_ROOT);
            PostMessageW(top ? top : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_MOUSEACTIVATE: {
        HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
        if (parent) {
            // The request climbs through the parents that use this default; the first nonzero
            // answer on the way back decides.
            LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    }
    case WM_SETCURSOR:
        return platform::win::DefSetCursor(hwnd, wParam, lParam);
    case WM_IME_COMPOSITION:
    case WM_IME_CHAR:
        return platform::win::DefImeMessage(hwnd, msg, wParam, lParam);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        // A child that does not scroll passes the wheel to its parent, step by step, until a
        // window handles it or one without WS_CHILD answers 0.
        HWND parent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
        if (parent)
            return SendMessageW(parent, msg, wParam, lParam);
        return 0;
    }
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which is activated without getting the
        // focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            SetFocus(hwnd);
        return 0;
    case WM_SETICON: {
        HICON old = nullptr;
        SetIcon(hwnd, wParam, reinterpret_cast<HICON>(lParam), &old);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(GetIcon(hwnd, wParam));
    default:
        return 0;
    }
}

// ---- Keys --------------------------------------------------------------------------------------------------------

BOOL TranslateMessage(const MSG* msg) {
    if (!msg)
        return FALSE;
    // A key release counts as translated but yields no character; other kinds of message answer
    // FALSE.
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    auto q = CurrentQueue();
    // In the thread's key state, bit 0x80 means held down and bit 0x01 means toggled on, which is
    // the one that matters for Caps Lock.
    bool shift = (q->keyState[VK_SHIFT] & 0x80) != 0;
    bool ctrl = (q->keyState[VK_CONTROL] & 0x80) != 0;
    bool alt = (q->keyState[VK_MENU] & 0x80) != 0;
    bool caps = (q->keyState[VK_CAPITAL] & 0x01) != 0;
    // Ctrl together with Alt does not count as Ctrl, so Ctrl+Alt+Q gives 'q' and not the control
    // code 0x11.
    wchar_t ch = KeyToChar(static_cast<UINT>(msg->wParam), shift, ctrl && !alt, caps);
    if (!ch)
        return TRUE;
    QueuedMessage m;
    // Copying the key message keeps its window and lParam; only the message number and wParam are
    // replaced.
    m.msg = *msg;
    m.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.msg.wParam = static_cast<WPARAM>(ch);
    {
        std::lock_guard lock(q->mutex);
        q->posted.push_front(std::move(m)); // the character is the next message the thread sees
    }
    return TRUE;
}

// ---- Dialogs ------------------------------------------------------------------------------------------------------

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        // Cleared before each call, so a procedure that returns TRUE without storing a result
        // answers 0.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, msg, wParam, lParam);
        if (handled) {
            // For these messages the procedure's return value is itself the answer. For the rest
            // it only says "handled", and the answer lies in DWLP_MSGRESULT.
            switch (msg) {
            case WM_INITDIALOG:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORSTATIC:
            case WM_QUERYDRAGICON:
                return handled;
            default:
                return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
            }
        }
    }
    switch (msg) {
    case WM_CLOSE:
        // Closing is turned into a Cancel command, so the dialog decides how to end;
        // DefWindowProcW would destroy the window at once.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
    case WM_ERASEBKGND:
        return 0;
    default:
        return DefWindowProcW(dialog, msg, wParam, lParam);
    }
}

// Walks the template with p: head, menu, class, title, optional font, then head.cdit items. The
// window is created hidden, filled with its controls, sent WM_INITDIALOG and only then shown. Null
// means a bad template, a failed creation or a dialog destroyed during WM_INITDIALOG.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc, LPARAM init) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* words = reinterpret_cast<const WORD*>(tmpl);
    // Version 1 followed by 0xFFFF marks the extended layout, whose fields lie elsewhere than this
    // reader expects.
    if (words[0] == 1 && words[1] == 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER); // extended templates are not used by the program
        return nullptr;
    }
    DLGTEMPLATE head;
    std::memcpy(&head, tmpl, sizeof(head));
    const WORD* p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(tmpl) + sizeof(DLGTEMPLATE));
    std::wstring menu, cls, title, face;
    WORD menuOrd, clsOrd, titleOrd;
    // The order is the template's own: each read leaves p at the start of the next field.
    if (!ReadSzOrOrd(p, menu, menuOrd) || !ReadSzOrOrd(p, cls, clsOrd) || !ReadSzOrOrd(p, title, titleOrd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Size and face are there only with DS_SETFONT. They are read to move p on to the first item;
    // nothing below uses them.
    if (head.style & DS_SETFONT) {
        ++p; // point size
        WORD ord;
        if (!ReadSzOrOrd(p, face, ord)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    DWORD style = head.style;
    DWORD exStyle = head.dwExtendedStyle;
    if (style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    RECT rc{head.x, head.y, head.x + head.cx, head.y + head.cy};
    // Template units become pixels first; then the frame, which is measured in pixels, is added
    // around the client area.
    MapDialogRect(nullptr, &rc);
    AdjustWindowRectEx(&rc, style, FALSE, exStyle);
    // A popup's position counts from the parent's client area and has to be moved to the screen.
    // Children are placed relative to the parent anyway, and DS_ABSALIGN positions are screen
    // positions already.
    if (parent && !(style & WS_CHILD) && !(style & DS_ABSALIGN)) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        OffsetRect(&rc, o.x, o.y);
    }
    if (style & DS_CENTER) {
        RECT wa{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // Replaces the position and keeps the size: a 400 wide dialog in a work area from 0 to
        // 1920 starts at (1920 - 400) / 2 = 760.
        rc.left = wa.left + (wa.right - wa.left - w) / 2;
        rc.top = wa.top + (wa.bottom - wa.top - h) / 2;
        rc.right = rc.left + w;
        rc.bottom = rc.top + h;
    }
    // The standard dialog class, used unless the template names its own by ordinal or text.
    LPCWSTR className = L"#32770";
    if (clsOrd)
        className = MAKEINTATOM(clsOrd);
    else if (!cls.empty())
        className = cls.c_str();
    // WS_VISIBLE is held back until WM_INITDIALOG has run. The low word holds the DS_ bits, which
    // are evaluated here and not passed on.
    HWND hwnd =
        CreateWindowExW(exStyle, className, title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE | 0xFFFF), rc.left,
                        rc.top, rc.right - rc.left, rc.bottom - rc.top, parent, nullptr, instance, nullptr);
    if (!hwnd)
        return nullptr;
    // Attached after creation, so the procedure does not get the messages sent while the window is
    // being created.
    SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (WORD i = 0; i < head.cdit; ++i) {
        // Each item starts on a DWORD boundary, while the strings and data before it may end on
        // any word.
        p = AlignDword(p);
        DLGITEMTEMPLATE item;
        std::memcpy(&item, p, sizeof(item));
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + sizeof(DLGITEMTEMPLATE));
        std::wstring itemCls, itemTitle;
        WORD itemClsOrd, itemTitleOrd;
        if (!ReadSzOrOrd(p, itemCls, itemClsOrd) || !ReadSzOrOrd(p, itemTitle, itemTitleOrd))
            break;
        // Creation data follows the title as a byte count and that many bytes. It is stepped over,
        // and the control is created without it.
        WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        LPCWSTR itemClass = itemClsOrd ? ItemClass(itemClsOrd) : itemCls.c_str();
        // p is already past this item, so skipping it does not upset the reading of the next.
        if (!itemClass)
            continue;
        RECT irc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(hwnd, &irc);
        // Controls whose class is not registered are left out.
        CreateWindowExW(item.dwExtendedStyle, itemClass, itemTitle.c_str(), item.style | WS_CHILD, irc.left, irc.top,
                        irc.right - irc.left, irc.bottom - irc.top, hwnd,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance, nullptr);
    }
    HWND first = FirstTabStop(hwnd);
    // The first tab stop is offered as wParam. A nonzero answer accepts the default focus; zero
    // means the handler has placed the focus itself.
    LRESULT focus = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
    // The handler may have destroyed the dialog, so the handle is checked before it is used again.
    if (!IsWindow(hwnd))
        return nullptr;
    if (style & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        if (focus)
            SetFocus(first ? first : hwnd);
    }
    return hwnd;
}

// Destroys nothing: it marks the window as ended and stores the result for DialogEnded to read
// under the same lock.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto w = Find(dialog);
    if (!w)
        return FALSE;
    {
        std::lock_guard lock(Sys().mutex);
        w->dialogEnded = true;
        w->dialogResult = result;
    }
    // The empty message wakes a loop that is waiting for input, so it gets to look at the mark.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

// TRUE means the message is used up, including the ordinary case where it is translated and
// dispatched here; the caller must not dispatch it again.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The focused control says which keys it wants. One that asks for all keys gets Tab,
        // Escape and Enter by normal dispatch.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
            switch (msg->wParam) {
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    // GetKeyState is negative while the key is down, so Shift+Tab walks backwards.
                    HWND next = NextTabStop(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                    if (next)
                        SetFocus(next);
                    return TRUE;
                }
                break;
            case VK_ESCAPE:
                // Sent with notification code 0, like a button click. It works without a Cancel
                // button too; lParam is then null.
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                return TRUE;
            case VK_RETURN:
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
                return TRUE;
            default:
                break;
            }
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

namespace platform::win {
bool DialogEnded(HWND dialog, INT_PTR* result) {
    auto w = Find(dialog);
    // A window that no longer exists counts as ended, and *result is left as the caller set it.
    if (!w)
        return true;
    std::lock_guard lock(Sys().mutex);
    if (result)
        *result = w->dialogResult;
    return w->dialogEnded;
}
} // namespace platform::win
