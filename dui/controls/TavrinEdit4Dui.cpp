/*
 * Filters what enters a native edit window by key, paste or input method, and mirrors the window's
 * text into the owner's title. Messages pass through WindowProc, which counts their nesting, to
 * OnWndMsg, which asks the filters or the owner's key handlers; changes return as EN_CHANGE
 * through OnChildNotify. Pastes and floatD typing are judged against title, so it has to follow
 * the window. An owner's handler may give the window up in the middle of a message, so m_owner is
 * checked again after key handlers and deletion waits for the outermost message.
 */
#include "dui/controls/TavrinEdit4Dui.h"

#include "dui/controls/DuiEdit.h"
#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Caret.h"
#include "platform/win/Imm.h"

#include <string>
#include <vector>

namespace {

std::wstring WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One extra element holds the terminator. The buffer is zeroed after the copy so that the text
    // does not linger in freed memory; the returned string is the caller's to clear.
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1, 0);
    GetWindowTextW(hwnd, buffer.data(), n + 1);
    std::wstring text(buffer.data());
    std::fill(buffer.begin(), buffer.end(), L'\0');
    return text;
}

// Gives an empty string when the clipboard cannot be opened or holds no Unicode text. The text is
// copied while the memory is locked, as the pointer is not valid after the unlock.
std::wstring ClipboardText(HWND hwnd) {
    std::wstring out;
    if (!OpenClipboard(hwnd))
        return out;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(mem))) {
            out = p;
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    return out;
}

} // namespace

// ---- The plain edit -----------------------------------------------------------------------------------------

int CTavrinEdit4Dui::FilterCaret() const {
    int start = 0, end = 0;
    GetSel(start, end);
    if (start == end && start >= 0 && start <= m_owner->title.GetLength())
        return start;
    return -1;
}

bool CTavrinEdit4Dui::PassesTyped(const CString& text, int caret, wchar_t ch) {
    // Only floatD is checked here; without an owner or under another filter, each character
    // passes. Derived windows add their own test by overriding this.
    if (!m_owner || m_owner->filter != L"floatD" || ch == VK_BACK)
        return true;
    return m_owner->CheckInputChar(this, text, caret, ch);
}

BOOL CTavrinEdit4Dui::OnChar(UINT key, UINT, UINT) {
    // A loop that translates keys before it offers them to PreTranslateMessage still delivers the Backspace.
    if (key == VK_BACK && SwallowsDecimalPointRemoval(VK_BACK))
        return TRUE;
    if (m_owner && m_owner->filter == L"floatD" && key != VK_BACK &&
        !PassesTyped(m_owner->title, FilterCaret(), static_cast<wchar_t>(key)))
        return TRUE;
    return FALSE;
}

// Applies to titles longer than 6 characters with a plain caret. In "1234.567" Backspace at caret
// 5 and Delete at caret 4 both hit title[4], the point, and are swallowed; in "12.345", 6 long,
// both go through.
bool CTavrinEdit4Dui::SwallowsDecimalPointRemoval(UINT vk) const {
    if (!m_owner || m_owner->filter != L"floatD" || !m_owner->IsFocusControl() || (vk != VK_BACK && vk != VK_DELETE))
        return false;
    int start = 0, end = 0;
    GetSel(start, end);
    const CString& title = m_owner->title;
    if (start != end || start <= 0 || start > title.GetLength() || title.GetLength() <= 6)
        return false;
    if (vk == VK_BACK)
        return title[start - 1] == L'.';
    return start < title.GetLength() && title[start] == L'.';
}

BOOL CTavrinEdit4Dui::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && SwallowsDecimalPointRemoval(static_cast<UINT>(msg->wParam)))
        return TRUE;
    return CEdit::PreTranslateMessage(msg);
}

LRESULT CTavrinEdit4Dui::OnImeComposition(WPARAM wParam, LPARAM lParam) {
    // Only a finished composition is handled here; intermediate ones, or a missing context, go to
    // the default procedure.
    HIMC imc = (lParam & GCS_RESULTSTR) ? ImmGetContext(m_hWnd) : nullptr;
    if (!imc)
        return DefWindowProc(WM_IME_COMPOSITION, wParam, lParam);
    // The first call asks for the length, which comes in bytes: 6 bytes make 3 characters.
    LONG bytes = ImmGetCompositionStringW(imc, GCS_RESULTSTR, nullptr, 0);
    std::wstring result(bytes > 0 ? static_cast<size_t>(bytes) / sizeof(wchar_t) : 0, L'\0');
    if (bytes > 0)
        ImmGetCompositionStringW(imc, GCS_RESULTSTR, result.data(), static_cast<DWORD>(bytes));
    ImmReleaseContext(m_hWnd, imc);
    if (result.empty())
        return 1;
    // Composed text meets the same filter as typed text, character by character, and then goes in like
    // typed text: replacing the selection, within the limit, undoable.
    CString text = WindowText(m_hWnd).c_str();
    int start = 0, end = 0;
    GetSel(start, end);
    int caret = start == end ? start : -1;
    // One refused character drops the whole composition. With a caret, text grows as the loop
    // goes, so each character is judged after those before it; with a selection, caret stays -1
    // and text stays unchanged.
    if (m_owner && !m_owner->filter.IsEmpty()) {
        for (wchar_t ch : result) {
            if (!m_owner->CheckInputChar(this, text, caret, ch))
                return 1;
            if (caret >= 0) {
                text.Insert(caret, ch);
                ++caret;
            }
        }
    }
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(result.c_str()));
    SendMessage(EM_SCROLLCARET);
    return 1;
}

void CTavrinEdit4Dui::OnPaste() {
    if (!m_owner) {
        Default();
        return;
    }
    std::wstring pasted = ClipboardText(m_hWnd);
    // A single-line edit takes a paste only up to the first line break, so what follows must not
    // make the filter refuse it.
    if (!(GetStyle() & ES_MULTILINE)) {
        size_t brk = pasted.find_first_of(L"\r\n");
        if (brk != std::wstring::npos)
            pasted.resize(brk);
    }
    // Pasted text passes the filters typed text passes, as if typed one character at a time.
    CString text = m_owner->title;
    int caret = FilterCaret();
    int start = 0, end = 0;
    GetSel(start, end);
    // Outside floatD the selection is removed from the trial text, so that a '.' about to be
    // replaced does not block a new one. Under floatD caret remains -1, which tells the filter
    // about the selection.
    if (start != end && m_owner->filter != L"floatD") {
        text.Delete(start, end - start);
        caret = start;
    }
    // The paste goes in whole or not at all. Pasting "1.2.3" into an empty auction edit of type
    // "float" fails at the second '.', because the first is already in text.
    for (wchar_t ch : pasted) {
        if (!PassesTyped(text, caret, ch))
            return;
        if (caret >= 0) {
            text.Insert(caret, ch);
            ++caret;
        }
    }
    Default();
}

template <typename Call>
auto CTavrinEdit4Dui::InMessage(Call call) {
    ++m_messageDepth;
    auto result = call();
    // Only the outermost message may delete the window, as outer calls still use the object. The
    // flag is cleared first because DestroyWindow sends messages that come back through here and
    // would delete it a second time. After the delete only the local result is used.
    if (--m_messageDepth == 0 && m_deleteWhenIdle) {
        m_deleteWhenIdle = false;
        if (GetSafeHwnd())
            DestroyWindow();
        delete this;
    }
    return result;
}

void CTavrinEdit4Dui::DeleteWhenIdle() {
    // From here on the handlers find no owner. Hiding sends further messages, which nest inside
    // the running one and so cannot delete the object early.
    m_owner = nullptr;
    m_deleteWhenIdle = true;
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
}

bool CTavrinEdit4Dui::OwnerGone(const std::weak_ptr<const void>& ownerAlive) const {
    // The life handle is tested first: it covers an owner that was destroyed, the null pointer one
    // that let go of this window.
    return ownerAlive.expired() || !m_owner;
}

LRESULT CTavrinEdit4Dui::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return InMessage([&] { return CEdit::WindowProc(msg, wParam, lParam); });
}

BOOL CTavrinEdit4Dui::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case WM_IME_COMPOSITION:
        *result = OnImeComposition(wParam, lParam);
        return TRUE;
    case WM_KEYDOWN:
        if (SwallowsDecimalPointRemoval(static_cast<UINT>(wParam))) {
            *result = 0;
            return TRUE;
        }
        [[fallthrough]];
    case WM_KEYUP: {
        if (!m_owner)
            return FALSE;
        // Taken before the call, since the handler may destroy the owner and m_owner could then no
        // longer be asked.
        std::weak_ptr<const void> ownerAlive = m_owner->GetLifeHandle();
        UINT key = static_cast<UINT>(wParam);
        BOOL handled = msg == WM_KEYDOWN ? m_owner->OnKeyDown(key, LOWORD(lParam), HIWORD(lParam))
                                         : m_owner->OnKeyUp(key, LOWORD(lParam), HIWORD(lParam));
        // A window given up by its owner's handler takes no default processing.
        if (handled || OwnerGone(ownerAlive)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    case WM_CHAR:
        if (OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam))) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_PASTE:
        OnPaste();
        *result = 0;
        return TRUE;
    default:
        return CEdit::OnWndMsg(msg, wParam, lParam, result);
    }
}

BOOL CTavrinEdit4Dui::OnChildNotify(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        // This notification comes by way of the parent, so it is counted as a message of its own;
        // a handler that gives the window up then cannot delete it under OnEnChange. The lambda
        // returns 0 because InMessage stores a result.
        InMessage([this] {
            OnEnChange();
            return 0;
        });
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

void CTavrinEdit4Dui::OnEnChange() {
    if (!m_owner || !::IsWindow(m_hWnd))
        return;
    std::wstring text = WindowText(m_hWnd);
    // The title is updated before the message goes out, so the handler already sees the new text.
    m_owner->title = text.c_str();
    std::fill(text.begin(), text.end(), L'\0');
    if (m_owner->textChangeEvent)
        m_owner->SendMessage(CDuiEdit::MSG_TEXT_CHANGE, 0, 0);
}

// ---- The colour edit ----------------------------------------------------------------------------------------

CColorEdit::CColorEdit(CDuiEdit* owner, CColorRef textColor, CColorRef backColor, bool transparent)
    : CTavrinEdit4Dui(owner), m_backColor(backColor), m_textColor(textColor), m_transparent(transparent) {
    BrushOf(m_backColor.GetValue());
}

CColorEdit::~CColorEdit() {
    for (auto& [colour, brush] : m_brushes)
        DeleteObject(brush);
}

// Keeps one brush per colour until the destructor frees them, because the window goes on using a
// brush returned from CtlColor. A failed creation is not stored and is tried again next time.
HBRUSH CColorEdit::BrushOf(COLORREF color) {
    auto it = m_brushes.find(color);
    if (it != m_brushes.end())
        return it->second;
    HBRUSH brush = CreateSolidBrush(color);
    if (brush)
        m_brushes.emplace(color, brush);
    return brush;
}

void CColorEdit::SetBackColor(COLORREF color) {
    m_backColor = CColorRef(color);
    BrushOf(color);
    if (m_hWnd)
        Invalidate();
}

HBRUSH CColorEdit::CtlColor(HDC dc, UINT) {
    // Transparency affects only the background behind the letters; the returned brush has the back
    // colour in both cases.
    if (m_transparent)
        SetBkMode(dc, TRANSPARENT);
    else
        SetBkColor(dc, m_backColor.GetValue());
    SetTextColor(dc, m_textColor.GetValue());
    return BrushOf(m_backColor.GetValue());
}

BOOL CColorEdit::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Windows sends the static variant for a read-only or disabled edit, so both get the same
    // colours.
    if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) {
        *result = reinterpret_cast<LRESULT>(CtlColor(reinterpret_cast<HDC>(wParam), msg));
        return TRUE;
    }
    return CTavrinEdit4Dui::OnChildNotify(msg, wParam, lParam, result);
}

// ---- The auction edit ---------------------------------------------------------------------------------------

bool CAuctionEdit::PassesType(const CString& windowText, wchar_t ch) const {
    bool digitOrEdit = (ch >= L'0' && ch <= L'9') || ch == VK_BACK || ch == 0x10;
    // A '.' passes only while the text has none: after "12" it is accepted, after "1.2" refused.
    // Types other than "float" and "uint" let everything through.
    if (m_type == L"float")
        return digitOrEdit || (ch == L'.' && windowText.Find(L'.') < 0);
    if (m_type == L"uint")
        return digitOrEdit;
    return true;
}

bool CAuctionEdit::PassesTyped(const CString& text, int caret, wchar_t ch) {
    return PassesType(text, ch) && CTavrinEdit4Dui::PassesTyped(text, caret, ch);
}

BOOL CAuctionEdit::OnChar(UINT key, UINT repeat, UINT flags) {
    // The base OnChar consults PassesTyped only under floatD, so the type is tested here first for
    // the other filters.
    if (!PassesType(WindowText(m_hWnd).c_str(), static_cast<wchar_t>(key)))
        return TRUE;
    return CTavrinEdit4Dui::OnChar(key, repeat, flags);
}
