/*
 * Shows a text and one button in a dialog built from an in-memory template without child controls,
 * so the window itself measures, paints and handles mouse and keys. On creation it is sized to its
 * text; painting and hit testing then derive their positions from the client area with the same
 * margins. It runs either through the dialog's modal loop or through its own loop that takes only
 * this window's messages. Both ways of closing store their result before the base class ends the
 * dialog.
 */
#include "screens/PlainMessageBox.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/ModalWatch.h"

#include <algorithm>
#include <cstring>

namespace {

// WS_VISIBLE is absent, so the box stays hidden while it is sized and centred; RunAlone has to
// show it explicitly.
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU | DS_MODALFRAME | DS_FIXEDSYS;
constexpr int kMargin = 20;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kMinWidth = 320;
constexpr int kMaxWidth = 880;

// Creates a new font at each call, which the caller must delete. Measuring and painting both use
// it, so the lines break at the same places in both.
HFONT BoxFont() {
    return CreateFontW(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微軟正黑體");
}

} // namespace

PlainMessageBox::PlainMessageBox(CString text, CString caption)
    : m_template(64, 0), m_text(std::move(text)), m_caption(std::move(caption)) {
    // The size is only provisional, as OnInitDialog replaces it. The item count is zero: the
    // button is painted, not a control.
    DLGTEMPLATE header{kBoxStyle, 0, 0, 0, 0, 200, 80};
    std::memcpy(m_template.data(), &header, sizeof(header)); // then no menu, default class, empty title: zeros
}

INT_PTR PlainMessageBox::RunModal() {
    InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), nullptr);
    return DoModal();
}

INT_PTR PlainMessageBox::RunAlone() {
    // Returns -1 when no window could be created, which differs from both IDOK and IDCANCEL.
    if (!CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), nullptr))
        return -1;
    ShowWindow(SW_SHOWNORMAL);
    ::SetForegroundWindow(m_hWnd);
    ::SetFocus(m_hWnd);
    platform::win::ModalWatch watch(L"\"" + std::wstring(m_caption.GetString()) + L"\" \"" +
                                    std::wstring(m_text.GetString()) + L"\"");
    MSG msg{};
    while (m_result < 0 && ::IsWindow(m_hWnd)) {
        // The filter leaves messages of other windows in the queue, but WM_QUIT arrives despite
        // it. An error returns -1 and also ends the loop; only a real quit is posted again.
        if (::GetMessageW(&msg, m_hWnd, 0, 0) <= 0) {
            // The quit ends the box and stays for the loops below it.
            if (msg.message == WM_QUIT)
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // The loop can end by an answer, a quit or the loss of the window. Without an answer m_result
    // is still -1 and the caller gets IDCANCEL.
    DestroyWindow();
    return m_result < 0 ? IDCANCEL : m_result;
}

void PlainMessageBox::OnOK() {
    // Set before the base call, because this value is what ends the loop in RunAlone.
    m_result = IDOK;
    CDialog::OnOK();
}

void PlainMessageBox::OnCancel() {
    m_result = IDCANCEL;
    CDialog::OnCancel();
}

BOOL PlainMessageBox::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowTextW(m_hWnd, m_caption);
    // Sized to the text: a file path in it stays on as few lines as the screen allows.
    HDC dc = GetDC(m_hWnd);
    HFONT font = BoxFont();
    HGDIOBJ old = SelectObject(dc, font);
    // The text may be at most 880 - 40 = 840 wide; DT_CALCRECT draws nothing and shrinks or
    // extends the rectangle to the wrapped text.
    RECT line{0, 0, kMaxWidth - 2 * kMargin, 0};
    DrawTextW(dc, m_text, -1, &line, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL);
    // The font must be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(m_hWnd, dc);
    // Text 300 wide and 18 high gives a client area of 340 by 106: three margins of 20 (above the
    // text, between text and button, below the button) plus the button's 28. Text 200 wide would
    // give 240 and is raised to 320.
    const int width = std::clamp(static_cast<int>(line.right - line.left) + 2 * kMargin, kMinWidth, kMaxWidth);
    const int height = static_cast<int>(line.bottom - line.top) + 3 * kMargin + kButtonHeight;
    RECT window{0, 0, width, height};
    // Turns the client size into the outer size; without it the caption and frame would eat into
    // the space for text and button.
    AdjustWindowRectEx(&window, GetStyle(), FALSE, GetExStyle());
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    return TRUE;
}

// Computed from the current client area at each call, so the painted button and the clickable area
// agree. A client of 340 by 106 puts it at 126 to 214 across and 58 to 86 down.
RECT PlainMessageBox::ButtonRect() const {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int left = (client.right - kButtonWidth) / 2;
    return RECT{left, client.bottom - kMargin - kButtonHeight, left + kButtonWidth, client.bottom - kMargin};
}

LRESULT PlainMessageBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE) {
            OnOK();
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            OnCancel();
            return 0;
        }
        break;
    case WM_LBUTTONUP: {
        // The casts to short keep the sign, since client coordinates can be negative.
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const RECT button = ButtonRect();
        // Only the release counts; where the button was pressed is not tracked.
        if (PtInRect(&button, at)) {
            OnOK();
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        // Goes through OnCancel so that the closing box also stores a result.
        OnCancel();
        return 0;
    default:
        break;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

void PlainMessageBox::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    HFONT font = BoxFont();
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HBRUSH background = CreateSolidBrush(RGB(240, 240, 240));
    FillRect(dc, &client, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);

    SetTextColor(dc, RGB(0, 0, 0));
    // Ends one margin above the button, matching the height worked out in OnInitDialog.
    RECT text{client.left + kMargin, client.top + kMargin, client.right - kMargin,
              client.bottom - 2 * kMargin - kButtonHeight};
    DrawTextW(dc, m_text, -1, &text, DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL);

    const RECT button = ButtonRect();
    HBRUSH face = CreateSolidBrush(RGB(30, 90, 170));
    FillRect(dc, &button, face);
    DeleteObject(face);
    SetTextColor(dc, RGB(255, 255, 255));
    // A copy, because DrawTextW takes a rectangle it may modify.
    RECT label = button;
    DrawTextW(dc, L"確定", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    SelectObject(dc, oldFont);
    DeleteObject(font);
    EndPaint(m_hWnd, &paint);
}

INT_PTR ShowPlainMessageBox(const CString& text, const CString& caption) {
    PlainMessageBox box(text, caption);
    return box.RunModal();
}

INT_PTR ShowPlainMessageBoxAlone(const CString& text, const CString& caption) {
    PlainMessageBox box(text, caption);
    return box.RunAlone();
}
