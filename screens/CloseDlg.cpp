/*
 * Shows the closing dialog and drives it by two window timers and one posted message. The start
 * timer hands the shutdown task to a one-shot multimedia timer, while the dots timer keeps the
 * window repainting. The task's done message then runs the release function and ends the modal
 * loop. The UI thread never waits for the task, so the dialog can paint while it works.
 */
#include "screens/CloseDlg.h"

#include "platform/gdi/Gdi.h"

#include <cstring>

namespace {

// Without DS_SETFONT the template needs no font data after its title, so zeros may follow the
// header.
constexpr DWORD kCloseDlgStyle = WS_POPUP | WS_BORDER | WS_SYSMENU | DS_MODALFRAME | DS_FIXEDSYS;

} // namespace

// The template buffer is a member, so it outlives the modal run that RunModal starts from it.
CloseDlg::CloseDlg(LPTIMECALLBACK shutdownTask, std::function<void()> release)
    : m_template(2048, 0), m_shutdownTask(shutdownTask), m_release(std::move(release)) {
    DLGTEMPLATE header{kCloseDlgStyle, 0, 0, 0, 0, 150, 100};
    std::memcpy(m_template.data(), &header, sizeof(header)); // then no menu, default class, empty title: zeros
}

INT_PTR CloseDlg::RunModal() {
    InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), nullptr);
    return DoModal();
}

BOOL CloseDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow();
    SetTimer(kStartTimer, 2000);
    SetTimer(kDotsTimer, 500);
    return TRUE;
}

LRESULT CloseDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        if (wParam == kDotsTimer) {
            // Set anew at each tick, so the next dot comes 500 ms after this one was handled.
            KillTimer(kDotsTimer);
            SetTimer(kDotsTimer, 500);
            ++m_dots;
            Invalidate(TRUE);
            return 0;
        }
        if (wParam == kStartTimer) {
            // A window timer repeats: left running, it would start the shutdown task again every
            // two seconds.
            KillTimer(kStartTimer);
            // The window handle travels as user data, so the task knows where to post. Without a
            // task the done message is posted here, and the dialog ends by the same path.
            if (m_shutdownTask)
                timeSetEvent(1, 1, m_shutdownTask, reinterpret_cast<DWORD_PTR>(m_hWnd), TIME_ONESHOT);
            else
                PostMessageW(m_hWnd, WM_CLOSEDLG_DONE_MSG, 0, 0);
            return 0;
        }
        break;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_CLOSEDLG_DONE_MSG:
        // Runs on the UI thread, while the dialog's window still exists; OnCancel comes last.
        if (m_release)
            m_release();
        KillTimer(kDotsTimer);
        OnCancel();
        return 1;
    default:
        break;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

void CloseDlg::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    HFONT font = CreateFontW(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微軟正黑體");
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);

    RECT header{client.left, client.top, client.right, client.top + 30};
    HBRUSH headerBrush = CreateSolidBrush(RGB(91, 97, 100));
    FillRect(dc, &header, headerBrush);
    DeleteObject(headerBrush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(225, 225, 225));
    DrawTextW(dc, L"程式關閉", -1, &header, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    RECT body{client.left, client.top + 30, client.right, client.bottom};
    // The body in the dark of every other dialog of the program, its text light on it.
    HBRUSH bodyBrush = CreateSolidBrush(RGB(0x26, 0x21, 0x1E));
    FillRect(dc, &body, bodyBrush);
    DeleteObject(bodyBrush);

    // The height comes from a fixed text, so the growing row of dots does not move the block.
    RECT measure = body;
    DrawTextW(dc, L"儲存程式資料中\n請稍候.....", -1, &measure, DT_CALCRECT | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    const int h = measure.bottom - measure.top;
    const int middle = (body.top + body.bottom) / 2;
    // Starts with three dots and adds one per tick: m_dots 4 shows seven.
    CString text = L"儲存程式資料中\n請稍候...";
    for (int i = 0; i < m_dots; ++i)
        text += L".";
    // DT_VCENTER works on single lines only, so the two lines are centred by hand: a body from 30
    // to 190 has its middle at 110, and a height of 40 gives 90 to 130.
    RECT textRect{client.left, middle - h / 2, client.right, middle + h / 2};
    SetTextColor(dc, RGB(0xE6, 0xE6, 0xE6));
    DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_NOPREFIX);

    // The font must leave the device context before it is deleted.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    EndPaint(m_hWnd, &paint);
}
