// Window classes, window objects and their tree, geometry, z-order and show state.

#include "platform/win/Cursor.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace platform::win {

namespace {

// Keeps the process's windows as records in one shared system object and builds the Win32 window
// calls on them: registering classes, creating and destroying windows, ordering, moving, showing
// and hit testing. That state sits behind a single mutex. Helpers whose names end in Locked expect
// the caller to hold it, while messages and backend calls go out after it is released, so handles
// are checked again afterwards. Moves, shows and the hiding before destruction meet in
// SetWindowPosImpl, which asks the window, stores the result, informs the backend and then reports
// the change. Z-order is the order of the sibling lists, front window first.
std::wstring LowerAscii(std::wstring s) {
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// A stand-alone handle for the desktop. No Window record is created for it here, so the functions
// that accept it test for it before they look in the window table.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));

// Internal SWP flags: the client area kept its size / origin; the show state changed.
constexpr UINT kNoClientSize = 0x0800;
constexpr UINT kNoClientMove = 0x1000;
// ShowWindow sets this when the minimized, maximized or normal state changes. It makes
// DefWindowPosChanged send WM_SIZE even if the client size is the same, and SetWindowPos strips it
// from what callers pass in.
constexpr UINT kStateChanged = 0x8000;

// Belongs to the calling thread and serves one creation: CreateWindowExW takes it out before doing
// anything else with the window.
thread_local std::function<void(HWND)> t_createHook;

// Ties a message queue to the life of its thread: as a thread_local object it is destroyed at
// thread exit, and its destructor then takes down the queue and the thread's windows.
struct QueueHolder {
    QueuePtr queue;
    ~QueueHolder();
};
thread_local QueueHolder t_queue;

// Thickness of the non-client frame on each side. DefNcCalcSize, AdjustWindowRectEx and
// SendMinMaxInfo all take it from here, so a changed number stays consistent between them.
// WS_CAPTION with WS_THICKFRAME gives 4 on the left, right and bottom and 4 + 23 = 27 on top.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    RECT in{0, 0, 0, 0};
    int border = 0;
    // The styles are tested from the thickest border down and only the first match counts. The
    // extended edges below are added to it, so a WS_BORDER window with WS_EX_CLIENTEDGE gets 1 + 2
    // = 3.
    if (style & WS_THICKFRAME)
        border = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        border += 2;
    if (exStyle & WS_EX_STATICEDGE)
        border += 1;
    in = RECT{border, border, border, border};
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask must match: a window
    // with just one of the two bits has a border but no caption bar.
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += 23;
    return in;
}

// A window also counts as topmost when a window up its owner chain is. Without this a plain dialog
// owned by a topmost window would be sorted below its owner.
bool IsTopmostBand(System& s, const Window& w) {
    if (w.exStyle & WS_EX_TOPMOST)
        return true;
    if (w.owner) {
        if (auto o = FindLocked(w.owner))
            return IsTopmostBand(s, *o);
    }
    return false;
}

// Keeps topmost windows first and owned windows above their owners.
void NormalizeTopLevelLocked(System& s) {
    auto& list = s.topLevel;
    // Stable, so windows keep their order inside the topmost and the ordinary group. A handle with
    // no live record sorts with the ordinary ones.
    std::stable_partition(list.begin(), list.end(), [&](HWND h) {
        auto w = FindLocked(h);
        return w && IsTopmostBand(s, *w);
    });
    // One pass can be too few for chains of owners, since lifting one window may leave another
    // below its own owner. The limit of 8 also ends the work if the ownership never settles.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < list.size(); ++i) {
            auto w = FindLocked(list[i]);
            if (!w || !w->owner)
                continue;
            auto ownerIt = std::find(list.begin(), list.end(), w->owner);
            if (ownerIt == list.end())
                continue;
            size_t ownerIndex = static_cast<size_t>(ownerIt - list.begin());
            // A smaller index is nearer the front. With [A, B, P] and P owned by A, P at 2 is
            // taken out and put at 0, giving [P, A, B]. The topmost grouping survives, because a
            // window owned by a topmost one is in that group too.
            if (ownerIndex < i) {
                HWND h = list[i];
                list.erase(list.begin() + static_cast<long>(i));
                list.insert(list.begin() + static_cast<long>(ownerIndex), h);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
}

// The list that holds the window's z-order: the parent's children for a child window, the
// top-level list otherwise. Null means the window has no siblings to be ordered among, and callers
// must test for it.
std::vector<HWND>* SiblingListLocked(Window& w) {
    if (w.IsChild()) {
        auto p = FindLocked(w.parent);
        return p ? &p->children : nullptr;
    }
    auto& list = Sys().topLevel;
    if (std::find(list.begin(), list.end(), w.hwnd) == list.end())
        return nullptr; // message-only window
    return &list;
}

// Places the window in its sibling list; answers true when the order changed.
bool RestackLocked(Window& w, HWND insertAfter) {
    auto* list = SiblingListLocked(w);
    if (!list)
        return false;
    // Kept for the comparison at the end. Normalizing may put the window back where it was, so the
    // answer has to come from the final list rather than from the steps taken.
    auto before = *list;
    auto& s = Sys();
    // The topmost bit is changed before the position is looked for, since IsTopmostBand below
    // reads it. HWND_TOP leaves the bit alone, and child windows don't take part in the topmost
    // group.
    if (!w.IsChild()) {
        if (insertAfter == HWND_TOPMOST)
            w.exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM)
            w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    }
    list->erase(std::remove(list->begin(), list->end(), w.hwnd), list->end());
    if (insertAfter == HWND_BOTTOM) {
        list->push_back(w.hwnd);
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        // The front place open to this window. A child or a topmost window goes to 0; an ordinary
        // one is placed behind the topmost group, so with two topmost windows in front HWND_TOP
        // means index 2.
        size_t pos = 0;
        if (!w.IsChild() && !IsTopmostBand(s, w)) {
            while (pos < list->size()) {
                auto other = FindLocked((*list)[pos]);
                if (!other || !IsTopmostBand(s, *other))
                    break;
                ++pos;
            }
        }
        list->insert(list->begin() + static_cast<long>(pos), w.hwnd);
    } else {
        // Here insertAfter is a real window and the moved one goes directly behind it. If that
        // handle is not among the siblings, the window goes to the front.
        auto it = std::find(list->begin(), list->end(), insertAfter);
        list->insert(it == list->end() ? list->begin() : it + 1, w.hwnd);
    }
    // Placing next to a given sibling can break the grouping, for example by putting an ordinary
    // window between topmost ones, so the rules are applied again to the whole list.
    if (!w.IsChild())
        NormalizeTopLevelLocked(s);
    return before != *list;
}

void NotifyStackLocked(std::vector<std::pair<HWND, HWND>>& out) {
    // Every top-level window with the window directly above it; the backend keeps what changed.
    auto& list = Sys().topLevel;
    // A list of [A, B, C] yields (A, null), (B, A), (C, B). The pairs are gathered under the lock
    // and handed to the backend later by NotifyBackendOfPos.
    for (size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i], i ? list[i - 1] : nullptr);
}

// Finds a class by name or by atom, where the atom is passed as a small integer in place of the
// pointer. Names match without regard to ASCII case, since the table's keys are stored in lower
// case.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    auto& s = Sys();
    if (!name)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        // The table is keyed by name, so an atom is looked up by walking it.
        for (auto& [key, cls] : s.classes)
            if (cls->atom == atom)
                return cls;
        return nullptr;
    }
    auto it = s.classes.find(LowerAscii(name));
    return it == s.classes.end() ? nullptr : it->second;
}

// Copies the description into a record of its own, so the caller's structure and name string need
// not outlive the call. Returns 0 with the last error set when the name or the procedure is
// missing or the name is taken.
ATOM RegisterClassLocked(const WNDCLASSEXW& wc) {
    auto& s = Sys();
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto key = LowerAscii(wc.lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS_QX);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc.lpszClassName;
    cls->atom = s.nextAtom++;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    // A negative count is treated as none. The value is later cast to size_t to size the byte
    // array, where a negative number would become a huge one.
    cls->clsExtra = std::max(0, wc.cbClsExtra);
    cls->wndExtra = std::max(0, wc.cbWndExtra);
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->iconSmall = wc.hIconSm;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    cls->extra.assign(static_cast<size_t>(cls->clsExtra), 0);
    s.classes[key] = cls;
    return cls->atom;
}

// Runs its body once per process. The plain static flag is enough because callers hold the system
// mutex.
void EnsureBuiltinClassesLocked() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DefDlgProcW;
    // The extra bytes must cover the standard dialog fields plus two further pointer-sized values.
    // ReadExtra refuses offsets beyond this size.
    wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(2 * sizeof(LONG_PTR));
    // The pointer over a dialog is the arrow again once a drag or a control's cursor is done with it.
    wc.hCursor = platform::SystemCursor(32512);
    // The name Windows itself uses for the dialog box class. As this runs ahead of
    // RegisterClassExW's own registration, a program that tries to register the name gets the
    // already-exists error.
    wc.lpszClassName = L"#32770";
    RegisterClassLocked(wc);
}

// Reads a LONG or a LONG_PTR from a window's or class's extra bytes; ok tells a stored zero from a
// bad offset. The whole value must fit: with 8 bytes, offset 4 and size 8 the end is 12, so the
// read is refused.
LONG_PTR ReadExtra(const std::vector<BYTE>& extra, int index, size_t size, bool& ok) {
    // The sign test comes first because the cast would turn a negative index into a large positive
    // one.
    ok = index >= 0 && static_cast<size_t>(index) + size <= extra.size();
    if (!ok)
        return 0;
    if (size == sizeof(LONG)) {
        LONG v;
        // Copied bytewise, since the offset need not be aligned for the type.
        std::memcpy(&v, extra.data() + index, sizeof(v));
        return v;
    }
    LONG_PTR v;
    std::memcpy(&v, extra.data() + index, sizeof(v));
    return v;
}

// Checks no bounds. Callers first run ReadExtra with the same index and size and write only if it
// answered ok.
void WriteExtra(std::vector<BYTE>& extra, int index, size_t size, LONG_PTR value) {
    if (size == sizeof(LONG)) {
        LONG v = static_cast<LONG>(value);
        std::memcpy(extra.data() + index, &v, sizeof(v));
    } else {
        std::memcpy(extra.data() + index, &value, sizeof(value));
    }
}

// Passed by address with WM_STYLECHANGING and WM_STYLECHANGED, so the field order is part of the
// message contract: old value first, then new.
struct STYLESTRUCT_QX {
    DWORD styleOld;
    DWORD styleNew;
};

// Serves the 32-bit and the pointer-sized getters. The named indices are negative and select a
// field, other values are byte offsets into the window's extra bytes, and size matters only for
// those.
LONG_PTR GetLongImpl(HWND hwnd, int index, size_t size) {
    if (hwnd == kDesktop)
        return 0;
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // One index answers two relations: the parent for a child window, the owner for a
        // top-level one.
        return reinterpret_cast<LONG_PTR>(w->IsChild() ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default: {
        bool ok = false;
        auto v = ReadExtra(w->extra, index, size, ok);
        if (!ok)
            SetLastError(1413u); // ERROR_INVALID_INDEX
        return v;
    }
    }
}

// Returns the previous value. Plain fields are swapped under the lock and returned at once, while
// the two style indices leave the switch, because their change is announced to the window
// procedure, which must run with the lock released.
LONG_PTR SetLongImpl(HWND hwnd, int index, LONG_PTR value, size_t size) {
    auto& s = Sys();
    WindowPtr w;
    LONG_PTR old = 0;
    {
        std::lock_guard lock(s.mutex);
        w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
            return 0;
        }
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            // Null would leave the window without a procedure, so it is ignored and the current
            // one is still returned.
            if (value)
                w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            if (w->IsChild())
                return reinterpret_cast<LONG_PTR>(w->parent);
            old = reinterpret_cast<LONG_PTR>(w->owner);
            // The owner is stored as a top-level window: if a control inside a dialog is passed
            // in, the dialog becomes the owner.
            w->owner = value ? TopLevelOfLocked(reinterpret_cast<HWND>(value)) : nullptr;
            // A window handed one of its own children resolves to itself here. It gets no owner
            // then, since walks up the owner chain would not end.
            if (w->owner == w->hwnd)
                w->owner = nullptr;
            // The new owner may be in front of this window in the list, and an owned window has to
            // be above its owner.
            NormalizeTopLevelLocked(s);
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWL_STYLE:
        case GWL_EXSTYLE:
            break; // below, with the change notifications
        default: {
            bool ok = false;
            // Doubles as the bounds check for the write that follows.
            old = ReadExtra(w->extra, index, size, ok);
            if (!ok) {
                SetLastError(1413u);
                return 0;
            }
            WriteExtra(w->extra, index, size, value);
            return old;
        }
        }
    }
    // Style changes: WM_STYLECHANGING may adjust the new value.
    DWORD oldStyle = index == GWL_STYLE ? w->style : w->exStyle;
    // Lives on the stack across both messages. The procedure may write styleNew while handling the
    // first one, and what it leaves there is what gets stored.
    STYLESTRUCT_QX ss{oldStyle, static_cast<DWORD>(value)};
    Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    DWORD style, exStyle;
    bool topLevel;
    {
        std::lock_guard lock(s.mutex);
        // The handler may have destroyed the window. The shared pointer keeps the record readable,
        // but its style no longer matters to anything.
        if (w->dead)
            return 0;
        if (index == GWL_STYLE) {
            // The child bit cannot change after creation.
            w->style = (ss.styleNew & ~static_cast<DWORD>(WS_CHILD)) | (w->style & WS_CHILD);
        } else {
            w->exStyle = ss.styleNew;
        }
        style = w->style;
        exStyle = w->exStyle;
        topLevel = !w->IsChild();
    }
    Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    // Children and windows still being created have not been announced to the backend as top-level
    // windows, so they are left out.
    if (topLevel && w->created)
        Backend()->WindowStyleChanged(hwnd, style, exStyle);
    return static_cast<LONG>(oldStyle);
}

void SetWindowPosImpl(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Fills in the default size limits and lets the window adjust them through WM_GETMINMAXINFO;
// callers use what is left in mmi. Call it without the lock, as the window procedure runs inside.
void SendMinMaxInfo(const WindowPtr& w, MINMAXINFO& mmi) {
    ScreenInfo screen;
    {
        std::lock_guard lock(Sys().mutex);
        screen = ProcessScreenLocked(Sys());
    }
    RECT work = screen.workArea;
    auto in = FrameInsets(w->style, w->exStyle);
    mmi.ptReserved = POINT{0, 0};
    // A framed window is maximized with its border outside the work area. For a work area of 1920
    // by 1040 at the origin and a border of 4, the size is 1928 by 1048 and the position -4, -4.
    // The left inset serves for the height too, because the top one includes the caption, which
    // must stay visible.
    mmi.ptMaxSize = POINT{work.right - work.left + in.left + in.right, work.bottom - work.top + in.left + in.right};
    if ((w->style & (WS_CAPTION | WS_THICKFRAME)) == 0)
        mmi.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
    mmi.ptMaxPosition = POINT{work.left - in.left, work.top - in.left};
    if ((w->style & (WS_CAPTION | WS_THICKFRAME)) == 0)
        mmi.ptMaxPosition = POINT{work.left, work.top};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    Send(w->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
}

// A window that takes no activation: a click-through layered window (a drop shadow) shows, never types. A tool
// window does take it: most dialogs are tool windows, kept off the taskbar only.
bool TakesNoActivation(const Window& w) {
    return (w.exStyle & WS_EX_NOACTIVATE) ||
           (w.exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
}

// Nor is a topmost tool window (a tooltip, a menu, a drop-down) the one the activation falls to when the active
// window goes: it would leave the keyboard with nothing to type in. A window it owns still hands it back to it.
bool TakesFallingActivation(const Window& w) {
    return !TakesNoActivation(w) &&
           (w.exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) != (WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
}

// Picks who takes over from a window that is losing activation. The owner comes first if it can be
// used, then the frontmost window of the same thread that is visible, enabled, not minimized and
// fit for falling activation. The result is null if there is none or if the leaving window is
// already gone.
void ActivateOtherLocked(HWND leaving, HWND& next) {
    auto& s = Sys();
    next = nullptr;
    auto w = FindLocked(leaving);
    if (w && w->owner) {
        auto o = FindLocked(w->owner);
        if (o && o->Visible() && !(o->style & WS_DISABLED) && !o->dead && !o->destroying && !TakesNoActivation(*o)) {
            next = o->hwnd;
            return;
        }
    }
    for (HWND h : s.topLevel) {
        auto c = FindLocked(h);
        // The same-thread test keeps activation from jumping to a window served by another
        // thread's queue.
        if (c && h != leaving && c->Visible() && !(c->style & (WS_DISABLED | WS_MINIMIZE)) && !c->dead &&
            !c->destroying && TakesFallingActivation(*c) && w && c->threadId == w->threadId) {
            next = h;
            return;
        }
    }
}

// Does nothing unless the window is the active one. The successor is chosen under the lock, but
// ActivateWindow is called after it, as activation involves messages.
void DeactivateIfActive(HWND hwnd) {
    HWND next = nullptr;
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        if (s.active != hwnd)
            return;
        ActivateOtherLocked(hwnd, next);
    }
    ActivateWindow(next, WA_ACTIVE);
}

} // namespace

void NoteActivatedLocked(System& s, HWND top) {
    auto w = FindLocked(top);
    // A menu or a drop-down is a passing stop that closes once another window takes the activation: a box owned
    // by it would go with it. The dialog it opened from stays the one the user is in.
    if (!w || !TakesFallingActivation(*w))
        return;
    // The window is recorded on itself and then on each owner above it, so GetLastActivePopup can
    // read the answer from whichever window in the chain it is asked about.
    w->lastActive = top;
    // Bounded, should a changed owner have closed a loop.
    auto o = FindLocked(w->owner);
    for (size_t depth = 0; o && depth < s.windows.size(); ++depth) {
        o->lastActive = top;
        o = FindLocked(o->owner);
    }
}

DWORD CurrentThreadId() {
    // Asked on every window call; a thread keeps its id.
    thread_local const auto id = static_cast<DWORD>(::gettid());
    return id;
}

System& Sys() {
    static System* system = new System; // never destroyed: threads may outlive static destruction
    return *system;
}

// Creates a headless backend on first use if none has been set. Callers get their own reference,
// so they can call it after the lock is released.
std::shared_ptr<IWindowBackend> Backend() {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    if (!s.backend)
        s.backend = std::make_shared<HeadlessBackend>();
    return s.backend;
}

// Dead windows are treated as missing, even while their record still exists. The mutex must be
// held by the caller.
WindowPtr FindLocked(HWND hwnd) {
    auto& s = Sys();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end() || it->second->dead)
        return nullptr;
    return it->second;
}

// The returned pointer keeps the record alive, not the window: once the lock is dropped the window
// can be destroyed at any time, so code that acts on it later tests dead or IsWindow again.
WindowPtr Find(HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    return FindLocked(hwnd);
}

// For operations reserved to the thread that created the window. The last error tells an unknown
// handle from a window of another thread.
WindowPtr FindOwn(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return nullptr;
    }
    if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return w;
}

// Makes the calling thread's queue on first use and lists it under the thread's id, where QueueOf
// finds it. The thread-local copy spares later calls the lock.
QueuePtr CurrentQueue() {
    if (!t_queue.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = CurrentThreadId();
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        s.queues[q->threadId] = q;
        t_queue.queue = q;
    }
    return t_queue.queue;
}

// Null when the thread has not made a queue yet or has already ended.
QueuePtr QueueOf(DWORD threadId) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto it = s.queues.find(threadId);
    return it == s.queues.end() ? nullptr : it->second;
}

namespace {

// Runs at thread exit. The windows are removed first, then the queue is closed and its waiting
// senders released, and the backend is told last. The system mutex and the queue mutexes are taken
// one after another, not nested, so this adds no lock order to respect.
QueueHolder::~QueueHolder() {
    if (!queue)
        return;
    auto& s = Sys();
    std::vector<HWND> gone;
    {
        std::lock_guard lock(s.mutex);
        s.queues.erase(queue->threadId);
        // The thread's windows go with it, without messages: nobody is left to handle them.
        for (auto& [h, w] : s.windows) {
            if (w->threadId == queue->threadId && !w->dead) {
                w->dead = true;
                // Handles are only collected here. The tray and backend calls follow at the end,
                // after the locks are released.
                if (!w->IsChild() && w->created)
                    gone.push_back(h);
            }
        }
        for (auto it = s.windows.begin(); it != s.windows.end();) {
            if (it->second->dead)
                it = s.windows.erase(it);
            else
                ++it;
        }
        // Runs after the dead records were erased, so a handle missing from the table is a stale
        // one. Both the top-level list and the remaining parents' child lists are cleaned this
        // way.
        auto dropDead = [&](std::vector<HWND>& v) {
            v.erase(std::remove_if(v.begin(), v.end(), [&](HWND h) { return !s.windows.count(h); }), v.end());
        };
        dropDead(s.topLevel);
        for (auto& [h, w] : s.windows)
            dropDead(w->children);
        // The system-wide handles may name a window that was just removed, and they would
        // otherwise keep pointing at it.
        for (HWND* p : {&s.focus, &s.active, &s.foreground, &s.capture})
            if (*p && !s.windows.count(*p))
                *p = nullptr;
    }
    std::deque<SentPtr> pending;
    // The posted messages nobody will retrieve: their payloads are freed here, outside the lock.
    std::deque<QueuedMessage> dropped;
    {
        std::lock_guard lock(queue->mutex);
        // Marked in the same locked step that empties the lists, so whoever checks the flag under
        // this mutex sees either an open queue or a closed, empty one.
        queue->alive = false;
        pending.swap(queue->sent);
        dropped.swap(queue->posted);
    }
    for (auto& m : pending) {
        // Notifications and messages without a sender have nobody waiting for a result.
        if (m->notify || !m->sender)
            continue;
        {
            std::lock_guard lock(m->sender->mutex);
            // A sender in another thread is blocked until its message is done. As this thread will
            // not handle it any more, it is marked done here, or the sender would wait forever.
            // The flag is set under the sender's mutex so the wake-up can't slip between its check
            // and its wait.
            m->done = true;
        }
        m->sender->cv.notify_all();
    }
    for (HWND h : gone)
        platform::RemoveTrayIconsOf(h);
    if (s.backend)
        for (HWND h : gone)
            s.backend->WindowDestroyed(h);
}

} // namespace

// Adds up offsets from the window to its top-level ancestor. A child's rect counts from its
// parent's client area, and client counts from the window's own corner: a top-level window at 100
// with client offset 4 and a child at 10 without a frame give 100 + 4 + 10 = 114.
POINT ClientOriginOnScreenLocked(const Window& w) {
    POINT pt{w.rect.left + w.client.left, w.rect.top + w.client.top};
    const Window* cur = &w;
    while (cur->IsChild()) {
        auto p = FindLocked(cur->parent);
        if (!p)
            break;
        pt.x += p->rect.left + p->client.left;
        pt.y += p->rect.top + p->client.top;
        // A raw pointer is enough, because the window table still holds the record while the lock
        // is held.
        cur = p.get();
    }
    return pt;
}

// A top-level rect is already in screen coordinates. A child's is shifted by the screen origin of
// its parent's client area.
RECT WindowRectOnScreenLocked(const Window& w) {
    RECT rc = w.rect;
    if (w.IsChild()) {
        if (auto p = FindLocked(w.parent)) {
            POINT o = ClientOriginOnScreenLocked(*p);
            OffsetRect(&rc, o.x, o.y);
        }
    }
    return rc;
}

// Follows parents, not owners: an owned dialog is its own top level. Returns null for an unknown
// handle and the window itself if it is not a child.
HWND TopLevelOfLocked(HWND hwnd) {
    auto w = FindLocked(hwnd);
    while (w && w->IsChild()) {
        auto p = FindLocked(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

// A window can be seen only if it and its ancestors up to the top level have the visible bit. A
// parent that no longer exists counts as hidden.
bool IsVisibleDeepLocked(const Window& w) {
    const Window* cur = &w;
    while (true) {
        if (!cur->Visible())
            return false;
        if (!cur->IsChild())
            return true;
        auto p = FindLocked(cur->parent);
        if (!p)
            return false;
        cur = p.get();
    }
}

// Sets a function for the next window this thread creates, called with the new handle before the
// window gets its first message.
void SetCreateHook(std::function<void(HWND)> hook) {
    t_createHook = std::move(hook);
}

HWND DesktopHandle() {
    return kDesktop;
}

} // namespace platform::win

using namespace platform::win;

// ---- Classes ----------------------------------------------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(Sys().mutex);
    // The built-in classes go in first so that their names are already taken when the caller's
    // class is added.
    EnsureBuiltinClassesLocked();
    return RegisterClassLocked(*wc);
}

// The older structure has no size field and no small icon; the rest maps one to one, so the work
// is left to RegisterClassExW.
ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto cls = FindClassLocked(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS_QX);
        return FALSE;
    }
    // Live windows point at the class record, so the class can't be removed until they are
    // destroyed.
    for (auto& [h, w] : s.windows)
        if (w->cls == cls && !w->dead) {
            SetLastError(1412u); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    // The key is rebuilt from the stored name, since the caller may have passed an atom instead of
    // a name.
    s.classes.erase(LowerAscii(cls->name));
    return TRUE;
}

// The class name in the result points into the class record, not into a copy, so it must not be
// used after the class is gone. The menu name is null, as the record doesn't keep one.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
    std::lock_guard lock(Sys().mutex);
    EnsureBuiltinClassesLocked();
    auto cls = FindClassLocked(className);
    if (!cls || !wc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS_QX);
        return FALSE;
    }
    *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), cls->style,    cls->proc,         cls->clsExtra,
                      cls->wndExtra,       cls->instance, cls->icon,         cls->cursor,
                      cls->background,     nullptr,       cls->name.c_str(), cls->iconSmall};
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    WNDCLASSEXW ex{};
    if (!wc || !GetClassInfoExW(instance, className, &ex))
        return FALSE;
    *wc = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                    ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return TRUE;
}

// Copies as much as fits and always terminates it: the name "#32770" with room for 4 characters
// gives "#32" and returns 3. The count excludes the terminator.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    auto w = Find(hwnd);
    if (!w || !buffer || maxCount <= 0)
        return 0;
    const auto& name = w->cls->name;
    int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
    std::wmemcpy(buffer, name.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// Named indices read fields of the class, others are offsets into the class extra bytes. An offset
// out of range gives 0.
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    std::lock_guard lock(Sys().mutex);
    auto& c = *w->cls;
    switch (index) {
    case GCL_STYLE:
        return c.style;
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    default: {
        bool ok = false;
        return static_cast<ULONG_PTR>(ReadExtra(c.extra, index, sizeof(LONG_PTR), ok));
    }
    }
}

// Changes the class record that all windows of the class share, and returns the old value. A new
// procedure affects only windows created afterwards, because each window copied the class
// procedure into its own record at creation.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    std::lock_guard lock(Sys().mutex);
    auto& c = *w->cls;
    ULONG_PTR old = 0;
    switch (index) {
    case GCL_STYLE:
        old = c.style, c.style = static_cast<UINT>(value);
        break;
    case GCLP_WNDPROC:
        old = reinterpret_cast<ULONG_PTR>(c.proc), c.proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GCLP_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(c.cursor), c.cursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCLP_HICON:
        old = reinterpret_cast<ULONG_PTR>(c.icon), c.icon = reinterpret_cast<HICON>(value);
        break;
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<ULONG_PTR>(c.background), c.background = reinterpret_cast<HBRUSH>(value);
        break;
    default: {
        bool ok = false;
        old = static_cast<ULONG_PTR>(ReadExtra(c.extra, index, sizeof(LONG_PTR), ok));
        if (ok)
            WriteExtra(c.extra, index, sizeof(LONG_PTR), value);
    }
    }
    return old;
}

// ---- Creation and destruction ------------------------------------------------------------------------------------

namespace {

// The arguments of one CreateWindowExW call. Default placement is written back into it, so later
// steps and the CREATESTRUCT see resolved numbers.
struct CreateRequest {
    DWORD exStyle;
    LPCWSTR className;
    LPCWSTR windowName;
    DWORD style;
    int x, y, width, height;
    HWND parent;
    HMENU menu;
    HINSTANCE instance;
};

// Links the parent (child windows) or the owner (others); answers false with the error set.
bool LinkParentLocked(Window& w, const CreateRequest& r, bool messageOnly) {
    if (r.style & WS_CHILD) {
        // A child needs a live parent, and the message-only parent is not a window that can hold
        // children.
        if (!FindLocked(r.parent) || messageOnly) {
            SetLastError(1406u); // ERROR_TLW_WITH_WSCHILD
            return false;
        }
        w.parent = r.parent;
    } else if (r.parent && !messageOnly) {
        if (!FindLocked(r.parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
            return false;
        }
        // Any window may be named as parent of a popup, but the owner stored is the top-level
        // window that contains it.
        w.owner = TopLevelOfLocked(r.parent);
    }
    return true;
}

// The default marker in x decides for both coordinates, and the one in width for both sizes. An
// overlapped window gets three quarters of the work area, so 1920 by 1040 gives 1440 by 780.
// Popups and children start with size 0.
void ApplyDefaultPlacementLocked(System& s, CreateRequest& r) {
    auto screen = ProcessScreenLocked(s);
    if (r.x == CW_USEDEFAULT) {
        r.x = (r.style & WS_CHILD) ? 0 : screen.workArea.left + 100;
        r.y = (r.style & WS_CHILD) ? 0 : screen.workArea.top + 100;
    }
    if (r.width == CW_USEDEFAULT) {
        bool overlapped = !(r.style & (WS_CHILD | WS_POPUP));
        r.width = overlapped ? (screen.workArea.right - screen.workArea.left) * 3 / 4 : 0;
        r.height = overlapped ? (screen.workArea.bottom - screen.workArea.top) * 3 / 4 : 0;
    }
}

// The window's record, entered into the window list and the z-order; null (error set) when the class or the
// parent is unknown.
WindowPtr AddWindowLocked(System& s, CreateRequest& r, DWORD threadId) {
    EnsureBuiltinClassesLocked();
    auto cls = FindClassLocked(r.className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS_QX);
        return nullptr;
    }
    bool messageOnly = r.parent == HWND_MESSAGE;
    auto w = std::make_shared<Window>();
    // Done before a handle is drawn, so a failed call leaves nothing behind in the window table or
    // the lists.
    if (!LinkParentLocked(*w, r, messageOnly))
        return nullptr;
    w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 4;
    w->cls = cls;
    // The window's own copy of the procedure. Subclassing through GWLP_WNDPROC replaces this one
    // and leaves the class as it is.
    w->proc = cls->proc;
    // The window starts hidden and in its normal state, whatever was asked for. ShowCreatedWindow
    // applies these bits from the original style after the creation messages, so the usual show
    // messages are sent for them.
    w->style = r.style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    if (!(r.style & WS_CHILD) && !(r.style & WS_POPUP))
        w->style |= WS_CLIPSIBLINGS | WS_CAPTION; // overlapped windows always have a caption
    w->exStyle = r.exStyle;
    if (w->style & WS_CAPTION && !(r.style & WS_CHILD))
        w->exStyle |= WS_EX_WINDOWEDGE;
    // For child windows the menu argument carries the control id, which GetDlgItem looks for.
    w->id = (r.style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(r.menu) : 0;
    w->instance = r.instance;
    w->text = r.windowName && !IS_INTRESOURCE(r.windowName) ? r.windowName : L"";
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w->threadId = threadId;
    ApplyDefaultPlacementLocked(s, r);
    // Stored with right and bottom not less than left and top, even if a negative size is passed.
    // The client area covers the whole window until WM_NCCALCSIZE sets the frame apart.
    w->rect = RECT{r.x, r.y, r.x + std::max(0, r.width), r.y + std::max(0, r.height)};
    w->client = RECT{0, 0, std::max(0, r.width), std::max(0, r.height)};
    w->normalRect = w->rect;
    s.windows[w->hwnd] = w;
    if (w->IsChild()) {
        // Not tested for null: LinkParentLocked found the parent under this same lock.
        auto p = FindLocked(r.parent);
        p->children.insert(p->children.begin(), w->hwnd);
    } else if (!messageOnly) {
        // The handle must be in the list before RestackLocked runs, because a window missing from
        // it is taken for a message-only one and left unordered. Message-only windows are kept out
        // of the list for that reason.
        s.topLevel.insert(s.topLevel.begin(), w->hwnd);
        RestackLocked(*w, (r.exStyle & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_TOP);
    }
    ResizeSurfaceLocked(*w);
    return w;
}

// Sizable and overlapped windows start within their track size.
void ClampToTrackSize(const WindowPtr& w, const CreateRequest& r, CREATESTRUCTW& cs) {
    if (!(r.style & WS_THICKFRAME) && (r.style & (WS_POPUP | WS_CHILD)))
        return;
    MINMAXINFO mmi{};
    SendMinMaxInfo(w, mmi);
    // The upper bound is raised to the lower one if the handler left them crossed, since
    // std::clamp needs low not above high. With a minimum of 120 and a maximum of 100 the width
    // becomes 120.
    int cx = std::clamp<int>(r.width, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    int cy = std::clamp<int>(r.height, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    std::lock_guard lock(Sys().mutex);
    w->rect.right = w->rect.left + cx;
    w->rect.bottom = w->rect.top + cy;
    // The creation messages must report the size the window really has.
    cs.cx = cx, cs.cy = cy;
}

// WM_NCCALCSIZE gives the first client area; answers false when the window died meanwhile.
bool SetFirstClientArea(HWND hwnd, const WindowPtr& w) {
    auto& s = Sys();
    RECT windowRect;
    {
        std::lock_guard lock(s.mutex);
        windowRect = w->rect;
    }
    NCCALCSIZE_PARAMS ncp{{windowRect, windowRect, windowRect}, nullptr};
    // With FALSE the message carries a single rectangle: the window's on the way in, the client
    // area's on the way out, both in the same coordinates.
    Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&ncp.rgrc[0]));
    std::lock_guard lock(s.mutex);
    if (w->dead)
        return false;
    RECT c = ncp.rgrc[0];
    // Stored relative to the window's corner. A window at 100, 100 to 500, 400 whose handler
    // answers 104, 127 to 496, 396 gets the client 4, 27, 396, 296. Moving the window then leaves
    // these numbers unchanged.
    w->client =
        RECT{c.left - windowRect.left, c.top - windowRect.top, c.right - windowRect.left, c.bottom - windowRect.top};
    if (w->client.right < w->client.left)
        w->client.right = w->client.left;
    if (w->client.bottom < w->client.top)
        w->client.bottom = w->client.top;
    ResizeSurfaceLocked(*w);
    // From here on the backend hears of changes to the window, and DestroyWindow sends WM_DESTROY.
    // A window refused in WM_NCCREATE has not come this far and gets only WM_NCDESTROY.
    w->created = true;
    return true;
}

// WM_CREATE, then the first WM_SIZE and WM_MOVE; answers false when the window is gone after them.
bool SendCreateMessages(HWND hwnd, const WindowPtr& w, CREATESTRUCTW& cs) {
    // A result of -1 is how a window procedure refuses its creation. Its window is then destroyed
    // in the regular way.
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return false;
    }
    if (!IsWindow(hwnd))
        return false;
    RECT client;
    POINT origin;
    {
        std::lock_guard lock(Sys().mutex);
        client = w->client;
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    }
    // Sent as a plain restored size even if the window is to open maximized. ShowCreatedWindow
    // triggers the message for that state afterwards.
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    return IsWindow(hwnd);
}

void ShowCreatedWindow(HWND hwnd, DWORD style, DWORD exStyle) {
    if (!(style & WS_VISIBLE))
        return;
    // If both bits are given, maximized wins. Children and windows that refuse activation are
    // shown without it, while the maximize and minimize commands are kept as they are.
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    if ((style & WS_CHILD) || (exStyle & WS_EX_NOACTIVATE))
        cmd = cmd == SW_SHOW ? SW_SHOWNA : cmd;
    ShowWindow(hwnd, cmd);
}

} // namespace

// Returns null if the class or parent is unknown, if WM_NCCREATE or WM_CREATE refuses, or if the
// window is destroyed by one of its own handlers. Since the messages run program code, each stage
// checks that the window is still there before the next one starts.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto& s = Sys();
    // Gives the thread a queue before it owns a window, so messages for the window have a place to
    // go.
    auto queue = CurrentQueue();
    // Taken out and cleared at once, so it is used up even if creation fails and isn't passed on
    // to windows that the hook or the handlers create. The assignment is needed because a
    // moved-from function has no guaranteed state.
    auto hook = std::move(t_createHook);
    t_createHook = nullptr;
    CreateRequest request{exStyle, className, windowName, style, x, y, width, height, parent, menu, instance};
    WindowPtr w;
    {
        std::lock_guard lock(s.mutex);
        w = AddWindowLocked(s, request, queue->threadId);
    }
    if (!w)
        return nullptr;
    HWND hwnd = w->hwnd;
    if (hook)
        hook(hwnd);

    // The CREATESTRUCT carries the position and size as given, defaults resolved.
    CREATESTRUCTW cs{param,
                     instance,
                     menu,
                     w->IsChild() ? w->parent : w->owner,
                     request.height,
                     request.width,
                     request.y,
                     request.x,
                     static_cast<LONG>(style),
                     windowName,
                     className,
                     exStyle};
    // Comes before WM_NCCREATE so that the CREATESTRUCT and the stored rectangle agree when the
    // procedure first sees them.
    ClampToTrackSize(w, request, cs);
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!SetFirstClientArea(hwnd, w))
        return nullptr;
    // Child and message-only windows are not announced, as the backend is told here only of real
    // top-level windows.
    if (!w->IsChild() && parent != HWND_MESSAGE) {
        EnsureBroadcastListener();
        Backend()->WindowCreated(hwnd);
    }
    if (!SendCreateMessages(hwnd, w, cs))
        return nullptr;
    ShowCreatedWindow(hwnd, style, exStyle);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {

// Sends WM_DESTROY to the parent first, then down the tree. The child list is copied because
// handlers may destroy children on the way, and those are skipped when Find no longer knows them.
void SendDestroyTree(const WindowPtr& w) {
    Send(w->hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(Sys().mutex);
        children = w->children;
    }
    for (HWND c : children)
        if (auto cw = Find(c))
            SendDestroyTree(cw);
}

// The second pass works from the leaves up, so a window gets WM_NCDESTROY after its children are
// gone. It also removes the record and collects the top-level handles the backend has to hear
// about.
void FinishDestroyTree(const WindowPtr& w, std::vector<HWND>& topLevelGone) {
    std::vector<HWND> children;
    {
        std::lock_guard lock(Sys().mutex);
        children = w->children;
    }
    for (HWND c : children)
        if (auto cw = Find(c))
            FinishDestroyTree(cw, topLevelGone);
    KillTimersOf(w->hwnd);
    RemoveMessagesFor(w->hwnd, w->threadId);
    ForgetWindowInput(w->hwnd);
    // The window can still be found during this message, so the procedure may use its handle and
    // extra bytes one last time.
    Send(w->hwnd, WM_NCDESTROY, 0, 0);
    auto& s = Sys();
    HRGN region = nullptr;
    {
        std::lock_guard lock(s.mutex);
        w->dead = true;
        // The window owns its region. It is taken out of the record under the lock and deleted
        // below, after the lock is released.
        region = w->region;
        w->region = nullptr;
        if (w->IsChild()) {
            if (auto p = s.windows.find(w->parent); p != s.windows.end())
                p->second->children.erase(std::remove(p->second->children.begin(), p->second->children.end(), w->hwnd),
                                          p->second->children.end());
        } else {
            auto before = s.topLevel.size();
            s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), w->hwnd), s.topLevel.end());
            // The list shrinks only if the handle was in it, which leaves out message-only
            // windows.
            if (before != s.topLevel.size() && w->created)
                topLevelGone.push_back(w->hwnd);
        }
        for (HWND* p : {&s.focus, &s.active, &s.foreground, &s.capture})
            if (*p == w->hwnd)
                *p = nullptr;
        s.windows.erase(w->hwnd);
    }
    // What was posted while WM_NCDESTROY ran can no longer be delivered; no post reaches the window from here on.
    RemoveMessagesFor(w->hwnd, w->threadId, true);
    if (region && s.dcFactory)
        s.dcFactory->DeleteRegion(region);
}

} // namespace

// Takes the window down in a fixed order: owned windows, hiding, capture and focus, activation,
// WM_DESTROY from the top, WM_NCDESTROY from the bottom, and at last the tray icons and the
// backend. It works only on the thread that created the window.
BOOL DestroyWindow(HWND hwnd) {
    auto w = FindOwn(hwnd);
    if (!w)
        return FALSE;
    auto& s = Sys();
    std::vector<HWND> owned;
    {
        std::lock_guard lock(s.mutex);
        // A handler may call DestroyWindow again for the same window. The flag makes that a
        // harmless success instead of a second teardown.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
        for (auto& [h, o] : s.windows)
            if (o->owner == hwnd && !o->dead && !o->destroying)
                owned.push_back(h);
    }
    // Destroyed outside the lock from a collected list, since each call sends messages and changes
    // the table the loop above walks.
    for (HWND h : owned)
        DestroyWindow(h);

    bool visible;
    {
        std::lock_guard lock(s.mutex);
        visible = w->Visible();
    }
    if (visible && w->created)
        SetWindowPosImpl(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Focus and capture leave the window tree before it goes.
    HWND capture, focus;
    {
        std::lock_guard lock(s.mutex);
        capture = s.capture;
        focus = s.focus;
    }
    if (capture && (capture == hwnd || IsChild(hwnd, capture)))
        ReleaseCapture();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
        // A child hands the focus to its parent. For a top-level window nothing in the tree
        // remains, so the focus is cleared.
        HWND parent = w->IsChild() ? w->parent : nullptr;
        SetFocus(parent);
    }
    // Must come while the record still exists, because the choice of the next active window starts
    // from this one's owner. Hiding above already does it for a visible window; this covers one
    // that was hidden.
    DeactivateIfActive(hwnd);

    if (w->created)
        SendDestroyTree(w);
    std::vector<HWND> gone;
    FinishDestroyTree(w, gone);
    for (HWND h : gone) {
        platform::RemoveTrayIconsOf(h);
        Backend()->WindowDestroyed(h);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (hwnd == kDesktop)
        return TRUE;
    return Find(hwnd) != nullptr;
}

// True at any depth, but not for the window itself. Owners are not followed, so a dialog is not a
// child of the window that owns it.
BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    while (w && w->IsChild()) {
        if (w->parent == parent)
            return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

// Asks about the whole chain of parents: a control with its own visible bit set inside a hidden
// dialog is not visible.
BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    return w && IsVisibleDeepLocked(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = Find(hwnd);
    if (!w)
        return FALSE;
    bool wasDisabled;
    {
        std::lock_guard lock(Sys().mutex);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
    }
    // No change, no message: disabling a disabled window compares true with true and returns here.
    if (wasDisabled == !enable)
        return wasDisabled;
    // A disabled window may not keep the keyboard or the mouse, nor may a child inside it, so both
    // are released before the window learns of its new state.
    if (!enable) {
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus)))
            SetFocus(nullptr);
        HWND capture = GetCapture();
        if (capture && (capture == hwnd || IsChild(hwnd, capture)))
            ReleaseCapture();
    }
    Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsIconic(HWND hwnd) {
    auto w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    auto w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(::getpid());
    // The id comes from the record, so it names the thread that created the window, whichever
    // thread asks.
    return w->threadId;
}

// ---- Longs, properties, text -------------------------------------------------------------------------------------

LONG GetWindowLongW(HWND hwnd, int index) {
    // Narrowed to a LONG: pointer values such as GWLP_WNDPROC need the pointer-sized form where
    // pointers are wider.
    return static_cast<LONG>(GetLongImpl(hwnd, index, sizeof(LONG)));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetLongImpl(hwnd, index, value, sizeof(LONG)));
}
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return GetLongImpl(hwnd, index, sizeof(LONG_PTR));
}
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return SetLongImpl(hwnd, index, value, sizeof(LONG_PTR));
}
WORD GetWindowWord(HWND hwnd, int index) {
    return static_cast<WORD>(GetLongImpl(hwnd, index, sizeof(LONG)));
}

// Adds a property or replaces the value under the same key. An integer atom is turned into text,
// so 0xC001 is stored as "#49153", and the getter and remover must build the key in the same way.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w || !name)
        return FALSE;
    std::wstring key = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    for (auto& [k, v] : w->props)
        if (k == key) {
            v = data;
            return TRUE;
        }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w || !name)
        return nullptr;
    std::wstring key = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    for (auto& [k, v] : w->props)
        if (k == key)
            return v;
    return nullptr;
}

// Hands back the stored value and forgets it. Whatever the handle refers to is the caller's to
// release.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w || !name)
        return nullptr;
    std::wstring key = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->first == key) {
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    return nullptr;
}

// Walks a copy, so the callback runs without the lock and may add or remove properties. Returns
// the callback's last result, or -1 if there were no properties, no window or no callback.
int EnumPropsW(HWND hwnd, PROPENUMPROCW proc) {
    std::vector<std::pair<std::wstring, HANDLE>> props;
    {
        std::lock_guard lock(Sys().mutex);
        auto w = FindLocked(hwnd);
        if (!w || !proc)
            return -1;
        props = w->props;
    }
    int last = -1;
    for (auto& [k, v] : props) {
        last = proc(hwnd, k.c_str(), v);
        if (!last)
            break;
    }
    return last;
}

// Goes through WM_SETTEXT rather than the record, so that a control with its own idea of text can
// handle it. A null text is sent as an empty string.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!Find(hwnd))
        return FALSE;
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    // Leaves a valid empty string behind even if the window doesn't exist or its procedure writes
    // nothing.
    buffer[0] = 0;
    if (!Find(hwnd))
        return 0;
    return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!Find(hwnd))
        return 0;
    return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- Tree
// ---------------------------------------------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    if (w->IsChild())
        return w->parent;
    if (w->style & WS_POPUP)
        return w->owner;
    return nullptr;
}

// Moves a child to another parent, on top of its new siblings, and returns the old parent. The
// stored rect keeps its numbers, which from now on count from the new parent's client area.
HWND SetParent(HWND child, HWND newParent) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto w = FindLocked(child);
    if (!w || !w->IsChild())
        return nullptr; // re-parenting top-level windows is not needed by the program
    auto np = FindLocked(newParent);
    // A window can't go under itself or one of its descendants. The parent chain would become a
    // loop, and the walks up to the top level would not end.
    if (!np || np->hwnd == child || IsChild(child, newParent))
        return nullptr;
    HWND old = w->parent;
    if (auto op = FindLocked(old))
        op->children.erase(std::remove(op->children.begin(), op->children.end(), child), op->children.end());
    w->parent = newParent;
    np->children.insert(np->children.begin(), child);
    InvalidateWholeLocked(*np, true);
    return old;
}

// Three different walks: one step up, up the parents to the top level, or on from there through
// the owners as well. For a top-level window the parent is the desktop.
HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        return w->IsChild() ? w->parent : kDesktop;
    case GA_ROOT:
        return TopLevelOfLocked(hwnd);
    case GA_ROOTOWNER: {
        auto r = FindLocked(TopLevelOfLocked(hwnd));
        while (r && r->owner) {
            auto o = FindLocked(r->owner);
            if (!o)
                break;
            r = o;
        }
        return r ? r->hwnd : nullptr;
    }
    default:
        return nullptr;
    }
}

// Answers the popup last active among those the window owns, directly or through other owned
// windows. It falls back to the window itself if that popup is gone, hidden, disabled or being
// destroyed.
HWND GetLastActivePopup(HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    auto popup = FindLocked(w->lastActive);
    if (!popup || popup->hwnd == hwnd || popup->dead || popup->destroying || !popup->Visible() ||
        (popup->style & WS_DISABLED))
        return hwnd;
    // Still owned by `hwnd`: an owner can be changed since.
    auto o = FindLocked(popup->owner);
    // Climbs from the popup towards the window. The step limit ends the walk if the owners form a
    // loop.
    for (size_t depth = 0; o && depth < Sys().windows.size(); ++depth) {
        if (o->hwnd == hwnd)
            return popup->hwnd;
        o = FindLocked(o->owner);
    }
    return hwnd;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    // The desktop has no record, so its children are read straight from the top-level list.
    if (hwnd == kDesktop && cmd == GW_CHILD)
        return s.topLevel.empty() ? nullptr : s.topLevel.front();
    auto w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER)
        return w->IsChild() ? nullptr : w->owner;
    auto* list = SiblingListLocked(*w);
    if (!list || list->empty())
        return nullptr;
    auto it = std::find(list->begin(), list->end(), hwnd);
    // Next means further back: in [A, B, C] the next of A is B and A has no previous. Message-only
    // windows have no list and already got null above.
    switch (cmd) {
    case GW_HWNDFIRST:
        return list->front();
    case GW_HWNDLAST:
        return list->back();
    case GW_HWNDNEXT:
        return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    return GetWindow(hwnd ? hwnd : kDesktop, GW_CHILD);
}

HWND GetDesktopWindow() {
    return kDesktop;
}

// Looks at direct children only, front to back, so of two controls with the same id the one in
// front is found.
HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(dialog);
    if (!w)
        return nullptr;
    for (HWND c : w->children)
        if (auto cw = FindLocked(c); cw && cw->id == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->IsChild() ? static_cast<int>(w->id) : 0;
}

// Returns the frontmost match. A null argument matches everything. The title must be equal, case
// included, and is compared with the stored text without asking the window, whereas the class name
// ignores ASCII case.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<WindowClass> cls;
    if (className) {
        cls = FindClassLocked(className);
        if (!cls)
            return nullptr;
    }
    for (HWND h : s.topLevel) {
        auto w = FindLocked(h);
        if (!w)
            continue;
        if (cls && w->cls != cls)
            continue;
        if (windowName && w->text != windowName)
            continue;
        return h;
    }
    return nullptr;
}

namespace platform::win {

// Tests the rectangle first, then the window's region if it has one. The region is measured from
// the window's own corner, so the screen point is shifted before the test.
bool PointInWindowLocked(const Window& w, POINT screenPt) {
    RECT rc = WindowRectOnScreenLocked(w);
    if (!PtInRect(&rc, screenPt))
        return false;
    auto& s = Sys();
    if (w.region && s.dcFactory)
        return s.dcFactory->RegionContains(w.region, POINT{screenPt.x - rc.left, screenPt.y - rc.top});
    return true;
}

// The deepest visible window under a screen point, skipping click-through layered windows and disabled
// children. A disabled top-level window is returned itself, its children unvisited, so that input to any part of
// it can be dropped.
HWND HitWindowLocked(POINT pt) {
    auto& s = Sys();
    for (HWND h : s.topLevel) {
        auto w = FindLocked(h);
        if (!w || !w->Visible() || (w->style & WS_MINIMIZE))
            continue;
        if ((w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            continue;
        // The rectangle and region are tested before the window is asked whether it lets clicks
        // through at this point. In both cases the search goes on with the window behind.
        if (!PointInWindowLocked(*w, pt) || ClickThroughAtLocked(*w, pt))
            continue;
        auto cur = w;
        while (!(cur->style & WS_DISABLED)) {
            WindowPtr next;
            POINT origin = ClientOriginOnScreenLocked(*cur);
            RECT client{origin.x, origin.y, origin.x + cur->client.right - cur->client.left,
                        origin.y + cur->client.bottom - cur->client.top};
            // A point on the frame or caption belongs to the window itself, even if a child's
            // rectangle reaches under it.
            if (!PtInRect(&client, pt))
                break;
            // The list runs front to back, so the first child that contains the point is the one
            // on top there.
            for (HWND c : cur->children) {
                auto cw = FindLocked(c);
                if (!cw || !cw->Visible() || (cw->style & WS_DISABLED) || (cw->exStyle & WS_EX_TRANSPARENT))
                    continue;
                if (PointInWindowLocked(*cw, pt)) {
                    next = cw;
                    break;
                }
            }
            if (!next)
                break;
            cur = next;
        }
        // The first top-level window that contains the point settles the search, and windows
        // behind it are not tried.
        return cur->hwnd;
    }
    return nullptr;
}

} // namespace platform::win

HWND WindowFromPoint(POINT pt) {
    std::lock_guard lock(Sys().mutex);
    return HitWindowLocked(pt);
}

// The point is in the parent's client coordinates, the same ones the children's rects use, so no
// conversion is needed. Only direct children are tried, hidden and disabled ones included. A point
// outside the client area gives null, one on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    std::lock_guard lock(Sys().mutex);
    auto p = FindLocked(parent);
    if (!p)
        return nullptr;
    RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
    if (!PtInRect(&client, pt))
        return nullptr;
    for (HWND c : p->children) {
        auto cw = FindLocked(c);
        if (cw && PtInRect(&cw->rect, pt))
            return c;
    }
    return parent;
}

// The callback runs without the lock on a copy of the list, so it may create or destroy windows.
// Those destroyed meanwhile are skipped and new ones are not visited. Returns FALSE if the
// callback stopped the walk.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard lock(Sys().mutex);
        list = Sys().topLevel;
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    return TRUE;
}

namespace {
// Each child is followed directly by its own descendants: a parent with children A and B, where A
// holds C, gives A, C, B.
void CollectDescendantsLocked(const Window& w, std::vector<HWND>& out) {
    for (HWND c : w.children) {
        out.push_back(c);
        if (auto cw = FindLocked(c))
            CollectDescendantsLocked(*cw, out);
    }
}
} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard lock(Sys().mutex);
        auto p = FindLocked(parent);
        if (!p)
            return FALSE;
        CollectDescendantsLocked(*p, list);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard lock(Sys().mutex);
        for (HWND h : Sys().topLevel)
            if (auto w = FindLocked(h); w && w->threadId == threadId)
                list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    return TRUE;
}

// ---- Geometry
// ------------------------------------------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    if (hwnd == kDesktop) {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return FALSE;
    }
    *rect = WindowRectOnScreenLocked(*w);
    return TRUE;
}

// The corner is always 0, 0, so right and bottom are the width and height of the client area.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    if (hwnd == kDesktop)
        return GetWindowRect(hwnd, rect);
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return FALSE;
    }
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

namespace {
// Null and the desktop stand for the screen, with the origin 0, 0. That lets MapWindowPoints
// convert to and from screen coordinates with the same code.
bool ClientOrigin(HWND hwnd, POINT& origin) {
    if (!hwnd || hwnd == kDesktop) {
        origin = POINT{0, 0};
        return true;
    }
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return false;
    origin = ClientOriginOnScreenLocked(*w);
    return true;
}
} // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    POINT o;
    if (!pt || !ClientOrigin(hwnd, o))
        return FALSE;
    pt->x += o.x, pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    POINT o;
    if (!pt || !ClientOrigin(hwnd, o))
        return FALSE;
    pt->x -= o.x, pt->y -= o.y;
    return TRUE;
}

// Shifts points by the difference of the two client origins. From a window with origin 104, 127 to
// the screen, the point 10, 10 becomes 114, 137. The shift is returned with x in the low and y in
// the high word; equal origins also give 0, but only a failure sets the last error.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a, b;
    if (!ClientOrigin(from, a) || !ClientOrigin(to, b)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return 0;
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i)
        points[i].x += dx, points[i].y += dy;
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// The reverse of DefNcCalcSize: grows a wanted client rectangle to the window rectangle. With a
// caption and sizing border, 0, 0, 400, 300 becomes -4, -27, 404, 304. A menu bar adds 20 on top.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect)
        return FALSE;
    auto in = FrameInsets(style, exStyle);
    rect->left -= in.left, rect->top -= in.top, rect->right += in.right, rect->bottom += in.bottom;
    if (menu)
        rect->top -= 20;
    return TRUE;
}

namespace platform::win {
namespace {

// A position change as it goes through its steps.
struct PosChange {
    WINDOWPOS wp{};
    RECT oldRect{};
    RECT oldClient{};
    bool wasVisible{false};
    RECT newRect{};
    // In the coordinates of the window rectangle itself, as WM_NCCALCSIZE uses them, not relative
    // to the window's corner as the record stores it.
    RECT newClientInParent{};
    bool sizeChanged{false};
    bool moved{false};
    // What applying it did.
    bool topLevel{false};
    bool restacked{false};
    bool shown{false};
    bool hidden{false};
    bool topmostChanged{false}; // HWND_TOPMOST or HWND_NOTOPMOST changed WS_EX_TOPMOST
    DWORD style{0};
    DWORD exStyle{0};
    RECT screenRect{};
    // Handle and the window directly above it. Filled only if the order of top-level windows
    // changed.
    std::vector<std::pair<HWND, HWND>> stack;
};

// Also puts the current position or size into the request where the flags say to keep it.
// WM_WINDOWPOSCHANGING then shows the handler real numbers, and CalcNewRects needs no special case
// for them.
void ReadCurrentPos(const WindowPtr& w, PosChange& c, UINT flags) {
    std::lock_guard lock(Sys().mutex);
    c.oldRect = w->rect;
    c.oldClient = w->client;
    c.wasVisible = w->Visible();
    if (flags & SWP_NOMOVE)
        c.wp.x = c.oldRect.left, c.wp.y = c.oldRect.top;
    if (flags & SWP_NOSIZE)
        c.wp.cx = c.oldRect.right - c.oldRect.left, c.wp.cy = c.oldRect.bottom - c.oldRect.top;
}

// The new window rectangle and, when the size or frame changes, the client area WM_NCCALCSIZE gives it.
void CalcNewRects(HWND hwnd, PosChange& c, UINT flags) {
    auto& wp = c.wp;
    // The two client flags are cleared because ApplyPosLocked works them out anew. The state flag
    // is put back from the original call, so a handler that rewrote the flags can't drop it.
    wp.flags = (wp.flags & ~static_cast<UINT>(kNoClientSize | kNoClientMove)) | (flags & kStateChanged);
    const RECT& oldRect = c.oldRect;
    const RECT& oldClient = c.oldClient;
    c.newRect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    c.sizeChanged = (c.newRect.right - c.newRect.left) != (oldRect.right - oldRect.left) ||
                    (c.newRect.bottom - c.newRect.top) != (oldRect.bottom - oldRect.top);
    c.moved = c.newRect.left != oldRect.left || c.newRect.top != oldRect.top;
    // Without a size or frame change the client area just moves along with the window: moving from
    // 10 to 30 with a client offset of 4 puts its left edge at 34.
    c.newClientInParent = RECT{oldClient.left + c.newRect.left, oldClient.top + c.newRect.top,
                               oldClient.right + c.newRect.left, oldClient.bottom + c.newRect.top};
    if (c.sizeChanged || (wp.flags & SWP_FRAMECHANGED)) {
        RECT oldClientInParent{oldClient.left + oldRect.left, oldClient.top + oldRect.top,
                               oldClient.right + oldRect.left, oldClient.bottom + oldRect.top};
        // The handler gets the new window, old window and old client rectangles and overwrites the
        // first with the new client area.
        NCCALCSIZE_PARAMS ncp{{c.newRect, oldRect, oldClientInParent}, &wp};
        Send(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&ncp));
        c.newClientInParent = ncp.rgrc[0];
    }
}

// Stores the new rectangles, z-order and visibility; answers false when the window died meanwhile.
bool ApplyPosLocked(Window& w, PosChange& c) {
    auto& wp = c.wp;
    if (w.dead)
        return false;
    // Windows still under creation don't count, as the backend doesn't know them yet.
    c.topLevel = !w.IsChild() && w.created;
    w.rect = c.newRect;
    const RECT& nc = c.newClientInParent;
    // Turned back into offsets from the window's corner. A frame larger than the window would give
    // a negative size, so right and bottom are held at left and top.
    RECT client{nc.left - c.newRect.left, nc.top - c.newRect.top, nc.right - c.newRect.left, nc.bottom - c.newRect.top};
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    // The comparison is by size alone, and the next one by position in the parent. A plain move
    // therefore sets the first flag only, and DefWindowPosChanged sends WM_MOVE without WM_SIZE.
    if (client.right - client.left == c.oldClient.right - c.oldClient.left &&
        client.bottom - client.top == c.oldClient.bottom - c.oldClient.top)
        wp.flags |= kNoClientSize;
    if (client.left + c.newRect.left == c.oldClient.left + c.oldRect.left &&
        client.top + c.newRect.top == c.oldClient.top + c.oldRect.top)
        wp.flags |= kNoClientMove;
    w.client = client;
    if (c.sizeChanged || !(wp.flags & kNoClientSize) || (wp.flags & SWP_FRAMECHANGED))
        ResizeSurfaceLocked(w);
    // Restacking can change WS_EX_TOPMOST on the way, so the style is compared around it to tell
    // the backend of that separately.
    if (!(wp.flags & SWP_NOZORDER)) {
        DWORD exBefore = w.exStyle;
        c.restacked = RestackLocked(w, wp.hwndInsertAfter);
        c.topmostChanged = exBefore != w.exStyle;
    }
    // Counts as shown or hidden only if the visibility really changes. Showing a visible window
    // again causes no repaint and no backend call for it.
    if ((wp.flags & SWP_SHOWWINDOW) && !c.wasVisible) {
        w.style |= WS_VISIBLE;
        c.shown = true;
    } else if ((wp.flags & SWP_HIDEWINDOW) && c.wasVisible) {
        w.style &= ~static_cast<DWORD>(WS_VISIBLE);
        c.hidden = true;
    }
    return true;
}

void InvalidateAfterPosLocked(Window& w, const PosChange& c) {
    const auto& wp = c.wp;
    // A plain move keeps the window's content, so only showing it, a new client size or a new
    // frame calls for a repaint.
    if (!(wp.flags & SWP_NOREDRAW) && w.Visible() &&
        (c.shown || !(wp.flags & kNoClientSize) || (wp.flags & SWP_FRAMECHANGED)))
        InvalidateWholeLocked(w, true);
    if ((c.moved || c.sizeChanged || c.hidden || c.shown) && w.IsChild()) {
        // The parent shows what the child uncovered.
        if (auto p = FindLocked(w.parent); p && !(wp.flags & SWP_NOREDRAW))
            InvalidateWholeLocked(*p, true);
    }
}

// Keeps to an order: place, topmost state and stacking come before visibility, so a window is
// already where it belongs when it appears. Child windows have a single notice for all of these
// changes.
void NotifyBackendOfPos(HWND hwnd, const PosChange& c) {
    auto backend = Backend();
    if (!c.topLevel) {
        if (c.moved || c.sizeChanged || c.shown || c.hidden)
            backend->ChildWindowChanged(hwnd);
        return;
    }
    if (c.moved || c.sizeChanged)
        backend->WindowMoved(hwnd, c.screenRect);
    if (c.topmostChanged)
        backend->WindowStyleChanged(hwnd, c.style, c.exStyle);
    for (auto& [h, above] : c.stack)
        backend->WindowRestacked(h, above);
    if (c.shown)
        backend->WindowShown(hwnd, true);
    if (c.hidden)
        backend->WindowShown(hwnd, false);
}

// A hidden window gives up the capture and, at the top level, the activation.
void ReleaseHiddenWindow(HWND hwnd, const PosChange& c) {
    if (!c.hidden)
        return;
    HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture)))
        ReleaseCapture();
    if (c.topLevel)
        DeactivateIfActive(hwnd);
}

// The one path for moving, sizing, restacking, showing and hiding. The window is asked through
// WM_WINDOWPOSCHANGING and may edit the request, then the result is stored in one locked step, and
// afterwards come the backend, activation and WM_WINDOWPOSCHANGED.
void SetWindowPosImpl(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto& s = Sys();
    auto w = Find(hwnd);
    if (!w)
        return;
    PosChange c;
    c.wp = WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags};
    ReadCurrentPos(w, c, flags);
    c.wp.cx = std::max(c.wp.cx, 0);
    c.wp.cy = std::max(c.wp.cy, 0);
    if (!(flags & SWP_NOSENDCHANGING))
        Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&c.wp));
    // The message above ran the window's own code, which may have destroyed it.
    if (!IsWindow(hwnd))
        return;
    CalcNewRects(hwnd, c, flags);
    {
        std::lock_guard lock(s.mutex);
        if (!ApplyPosLocked(*w, c))
            return;
        // In the same locked step as the change itself, so no other thread sees the new rectangles
        // before the areas to repaint are marked.
        InvalidateAfterPosLocked(*w, c);
        c.screenRect = WindowRectOnScreenLocked(*w);
        c.style = w->style;
        c.exStyle = w->exStyle;
        if (c.topLevel && c.restacked)
            NotifyStackLocked(c.stack);
    }
    NotifyBackendOfPos(hwnd, c);
    ReleaseHiddenWindow(hwnd, c);
    // Reads the flags from the request, not the argument, so a handler of WM_WINDOWPOSCHANGING can
    // prevent activation by adding SWP_NOACTIVATE.
    if (c.topLevel && !(c.wp.flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd))
        ActivateWindow(hwnd, WA_ACTIVE);
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&c.wp));
}

} // namespace

// WM_WINDOWPOSCHANGED default processing: the client area's move and size.
void DefWindowPosChanged(HWND hwnd, const WINDOWPOS& wp) {
    auto w = Find(hwnd);
    if (!w)
        return;
    RECT client;
    POINT origin;
    DWORD style;
    {
        std::lock_guard lock(Sys().mutex);
        client = w->client;
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        style = w->style;
    }
    // The casts keep the low 16 bits, so a position left of the origin wraps: -4 is sent as
    // 0xFFFC, and the receiver must read each half as a signed value.
    if (!(wp.flags & kNoClientMove))
        Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
    if (!(wp.flags & kNoClientSize) || (wp.flags & kStateChanged)) {
        WPARAM kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED;
        int cx = client.right - client.left, cy = client.bottom - client.top;
        // Minimizing leaves the stored rectangle as it was, so the client size is not zero by
        // itself and is reported as 0 here.
        if (kind == SIZE_MINIMIZED)
            cx = cy = 0;
        Send(hwnd, WM_SIZE, kind, MAKELPARAM(cx, cy));
    }
}

// WM_WINDOWPOSCHANGING default processing: the track size limits of sizable and overlapped windows.
void DefWindowPosChanging(HWND hwnd, WINDOWPOS& wp) {
    auto w = Find(hwnd);
    if (!w || (wp.flags & SWP_NOSIZE))
        return;
    if (!((w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD))))
        return;
    // A minimized or maximized window is not bound by the limits meant for sizing it by hand.
    if (w->style & (WS_MINIMIZE | WS_MAXIMIZE))
        return;
    MINMAXINFO mmi{};
    SendMinMaxInfo(w, mmi);
    // The limits come from the window's own answer to WM_GETMINMAXINFO. The upper one is raised if
    // it is below the lower, as std::clamp requires.
    wp.cx = std::clamp<int>(wp.cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    wp.cy = std::clamp<int>(wp.cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
}

// WM_NCCALCSIZE default processing: the frame the window's styles give.
void DefNcCalcSize(HWND hwnd, RECT& rc) {
    auto w = Find(hwnd);
    if (!w)
        return;
    auto in = FrameInsets(w->style, w->exStyle);
    if (w->IsChild() && !(w->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)))
        in = FrameInsets(0, w->exStyle);
    rc.left += in.left, rc.top += in.top, rc.right -= in.right, rc.bottom -= in.bottom;
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
}

// Stores the text and, for a created top-level window, passes it on as the title. The backend gets
// the local copy, since the record may change once the lock is released.
void DefSetText(HWND hwnd, LPCWSTR text) {
    auto w = Find(hwnd);
    if (!w)
        return;
    std::wstring t = text ? text : L"";
    bool notify;
    {
        std::lock_guard lock(Sys().mutex);
        w->text = t;
        notify = !w->IsChild() && w->created;
    }
    if (notify)
        Backend()->WindowTitleChanged(hwnd, t);
}

// Copies at most maxCount - 1 characters and terminates them. DefGetTextLength doesn't count the
// terminator, so a buffer for the whole text needs one character more than it says.
int DefGetText(HWND hwnd, LPWSTR buffer, int maxCount) {
    auto w = Find(hwnd);
    if (!w || !buffer || maxCount <= 0)
        return 0;
    std::lock_guard lock(Sys().mutex);
    int n = std::min<int>(static_cast<int>(w->text.size()), maxCount - 1);
    std::wmemcpy(buffer, w->text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

int DefGetTextLength(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    std::lock_guard lock(Sys().mutex);
    return static_cast<int>(w->text.size());
}

// Any kind other than ICON_BIG means the small icon. The previous handle is handed out through old
// and not destroyed here.
void SetIcon(HWND hwnd, WPARAM kind, HICON icon, HICON* old) {
    auto w = Find(hwnd);
    if (!w)
        return;
    bool topLevel;
    {
        std::lock_guard lock(Sys().mutex);
        HICON& slot = kind == ICON_BIG ? w->iconBig : w->iconSmall;
        if (old)
            *old = slot;
        slot = icon;
        topLevel = !w->IsChild() && w->created;
    }
    if (topLevel)
        Backend()->WindowIconChanged(hwnd);
}

HICON GetIcon(HWND hwnd, WPARAM kind) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard lock(Sys().mutex);
    return kind == ICON_BIG ? w->iconBig : w->iconSmall;
}

} // namespace platform::win

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    if (!Find(hwnd))
        return FALSE;
    // SWP_NOZORDER makes the null insertAfter meaningless here; without it, null would mean
    // HWND_TOP and raise the window.
    SetWindowPosImpl(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return FALSE;
    }
    // The internal bits are cleared so that they mean only what SetWindowPosImpl and ShowWindow
    // put into them.
    SetWindowPosImpl(hwnd, insertAfter, x, y, cx, cy,
                     flags & ~static_cast<UINT>(kNoClientSize | kNoClientMove | kStateChanged));
    return TRUE;
}

namespace platform::win {
namespace {

// The state before the command. The steps change the style bits early, so later decisions and the
// return value depend on this copy.
struct ShowState {
    bool visible{false};
    bool minimized{false};
    bool maximized{false};
    bool child{false};
};

ShowState ReadShowState(const WindowPtr& w) {
    std::lock_guard lock(Sys().mutex);
    return ShowState{w->Visible(), (w->style & WS_MINIMIZE) != 0, (w->style & WS_MAXIMIZE) != 0, w->IsChild()};
}

// Showing a child doesn't activate, whatever the command.
bool ShowCommandActivates(int cmd, bool child) {
    bool passive = cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE || cmd == SW_MINIMIZE ||
                   cmd == SW_FORCEMINIMIZE;
    return !passive && !child;
}

// Hiding a hidden window sends nothing. The result is the earlier visibility, as ShowWindow
// reports it.
BOOL HideShownWindow(HWND hwnd, bool wasVisible) {
    if (!wasVisible)
        return FALSE;
    Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPosImpl(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// The steps below record the new state and answer whether the window's rectangle changes (to `target`).
bool EnterMinimized(const WindowPtr& w, const ShowState& was, RECT& target) {
    if (was.minimized)
        return false;
    std::lock_guard lock(Sys().mutex);
    // A maximized rectangle is not the normal one. Saving it here would lose the place to restore
    // to, so only the fact that the window was maximized is remembered.
    if (!was.maximized)
        w->normalRect = w->rect;
    w->restoreMaximized = was.maximized;
    w->style |= WS_MINIMIZE;
    w->style &= ~static_cast<DWORD>(WS_MAXIMIZE);
    target = w->rect;
    return true;
}

bool EnterMaximized(const WindowPtr& w, const ShowState& was, RECT& target) {
    if (was.maximized)
        return false;
    MINMAXINFO mmi{};
    // Sent before the style bits change and without the lock, since the window procedure answers
    // it.
    SendMinMaxInfo(w, mmi);
    std::lock_guard lock(Sys().mutex);
    // A minimized window already has its normal place saved, and its current rectangle may be the
    // one from when it was maximized.
    if (!was.minimized)
        w->normalRect = w->rect;
    w->restoreMaximized = false;
    w->style |= WS_MAXIMIZE;
    w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    // The size is also held within the largest track size. The position is taken over unchanged.
    int cx = std::min(mmi.ptMaxSize.x, mmi.ptMaxTrackSize.x);
    int cy = std::min(mmi.ptMaxSize.y, mmi.ptMaxTrackSize.y);
    target = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + cx, mmi.ptMaxPosition.y + cy};
    return true;
}

// A minimized window that was maximized before goes back to maximized; everything else to its normal place.
bool Restore(const WindowPtr& w, const ShowState& was, RECT& target) {
    if (!was.minimized && !was.maximized)
        return false;
    bool remaximize;
    {
        std::lock_guard lock(Sys().mutex);
        // Maximize, minimize, restore: minimizing set the flag and cleared WS_MAXIMIZE, so
        // EnterMaximized below is not turned away by its first test and still keeps the saved
        // normal place.
        remaximize = was.minimized && w->restoreMaximized;
        if (!remaximize) {
            w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
            w->restoreMaximized = false;
            target = w->normalRect;
            return true;
        }
    }
    // The work area may have changed while the window was away: maximized again from its limits of now.
    return EnterMaximized(w, was, target);
}

bool ApplyShowCommand(const WindowPtr& w, int cmd, const ShowState& was, RECT& target) {
    switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return EnterMinimized(w, was, target);
    case SW_MAXIMIZE:
        return EnterMaximized(w, was, target);
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        return Restore(w, was, target);
    // SW_SHOW and SW_SHOWNA end here: they make the window visible and leave its state as it is.
    default:
        return false;
    }
}

bool IsMinimizeCommand(int cmd) {
    return cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE || cmd == SW_FORCEMINIMIZE;
}

} // namespace
} // namespace platform::win

// Records the new state first, then sends WM_SHOWWINDOW if the window was hidden, applies position
// and visibility in one change, and activates last. Returns whether the window was visible before,
// not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = Find(hwnd);
    if (!w)
        return FALSE;
    const ShowState was = ReadShowState(w);
    if (cmd == SW_HIDE)
        return HideShownWindow(hwnd, was.visible);
    // A minimize command comes to the top without taking activation.
    const bool raise = ShowCommandActivates(cmd, was.child);
    // Of the minimize commands only SW_SHOWMINIMIZED raises the window, the other three being
    // passive. The second test keeps it from being activated as well.
    const bool activate = raise && !IsMinimizeCommand(cmd);
    RECT target{};
    const bool resize = ApplyShowCommand(w, cmd, was, target);
    if (!was.visible)
        Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!IsWindow(hwnd))
        return was.visible;
    // Activation is left out of the position change and done below, where the result of the
    // command is known.
    UINT posFlags = SWP_NOACTIVATE | SWP_SHOWWINDOW | (raise ? 0u : static_cast<UINT>(SWP_NOZORDER));
    if (resize) {
        // SWP_FRAMECHANGED has the client area worked out anew even if the size stays the same, as
        // it does on minimizing.
        SetWindowPosImpl(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
                         target.bottom - target.top, posFlags | kStateChanged | SWP_FRAMECHANGED);
        // A window that has just been minimized hands the activation on, so the keyboard doesn't
        // stay with something the user can't see.
        if (!was.minimized && IsIconic(hwnd))
            DeactivateIfActive(hwnd);
    } else {
        SetWindowPosImpl(hwnd, HWND_TOP, 0, 0, 0, 0, posFlags | SWP_NOMOVE | SWP_NOSIZE);
    }
    if (activate && IsWindowVisible(hwnd))
        ActivateWindow(hwnd, WA_ACTIVE);
    // The position change has told the backend of a move, but not of the new state. The rectangle
    // goes first, then the style with its minimized or maximized bit.
    if (resize && !was.child) {
        auto backend = Backend();
        backend->WindowMoved(hwnd, target);
        backend->WindowStateChanged(hwnd, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)));
    }
    return was.visible;
}

// Showing brings back only the popups that hiding took away: a popup hidden on purpose (a minimised
// dialog's shadow, a closed menu) stays hidden.
BOOL ShowOwnedPopups(HWND owner, BOOL show) {
    std::vector<HWND> owned;
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        for (HWND h : s.topLevel) {
            auto w = FindLocked(h);
            if (!w || w->owner != owner || !(w->style & WS_POPUP))
                continue;
            // When hiding, popups already hidden are passed over and so don't get the mark. When
            // showing, only marked ones are taken.
            if (show ? !w->hiddenWithOwner : !w->Visible())
                continue;
            w->hiddenWithOwner = !show;
            owned.push_back(h);
        }
    }
    for (HWND h : owned) {
        // The last argument tells the popup that its owner is the cause, not a direct call to
        // ShowWindow.
        Send(h, WM_SHOWWINDOW, show, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
        if (IsWindow(h))
            SetWindowPos(h, nullptr, 0, 0, 0, 0,
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                             SWP_NOACTIVATE);
    }
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    // Without SWP_NOACTIVATE, so a visible top-level window is also activated. An ordinary window
    // still stays behind the topmost ones.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The normal rectangle is the saved one while the window is minimized or maximized, and the
// current one otherwise. The positions for the other two states are not kept and are given as -1,
// -1.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    auto w = Find(hwnd);
    if (!w || !placement)
        return FALSE;
    std::lock_guard lock(Sys().mutex);
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = (w->style & WS_MINIMIZE) && w->restoreMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    auto w = Find(hwnd);
    if (!w || !placement)
        return FALSE;
    // Decides where the rectangle goes. A normal window moves there now. For a minimized or
    // maximized one it is only saved, and the window moves there when it is restored, which the
    // show command at the end may do at once.
    bool normal = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    if (normal) {
        const RECT& r = placement->rcNormalPosition;
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        std::lock_guard lock(Sys().mutex);
        w->normalRect = placement->rcNormalPosition;
    }
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

// Works only for a window that has WS_EX_LAYERED already. The values are stored for the getter,
// and top-level windows pass them on to the backend.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    auto w = Find(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    {
        std::lock_guard lock(Sys().mutex);
        w->colorKey = key;
        w->alpha = alpha;
        w->layeredFlags = flags;
    }
    if (!w->IsChild())
        Backend()->WindowLayeredChanged(hwnd, alpha, key, flags);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    auto w = Find(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    std::lock_guard lock(Sys().mutex);
    if (key)
        *key = w->colorKey;
    if (alpha)
        *alpha = w->alpha;
    if (flags)
        *flags = w->layeredFlags;
    return TRUE;
}

// The window takes over the region, so the caller must not delete it afterwards. It is deleted
// when another one replaces it or when the window is destroyed. A null region gives the window
// back its full rectangle.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    auto w = Find(hwnd);
    if (!w)
        return 0;
    HRGN old;
    {
        std::lock_guard lock(Sys().mutex);
        old = w->region;
        w->region = region;
        if (redraw && w->Visible())
            InvalidateWholeLocked(*w, true);
    }
    auto& s = Sys();
    // Setting the same region again must not delete it, as it is still in use.
    if (old && old != region && s.dcFactory)
        s.dcFactory->DeleteRegion(old);
    if (!w->IsChild())
        Backend()->WindowRegionChanged(hwnd);
    return 1;
}

// Copies into a region the caller supplies, so the window's own handle is not given away.
int GetWindowRgn(HWND hwnd, HRGN region) {
    auto w = Find(hwnd);
    if (!w || !region)
        return 0;
    HRGN own;
    {
        std::lock_guard lock(Sys().mutex);
        own = w->region;
    }
    auto& s = Sys();
    if (!own || !s.dcFactory || !s.dcFactory->CopyRegion(region, own))
        return 0; // ERROR: the window has no region
    return 2;     // SIMPLEREGION or more; callers test only for ERROR
}
