/*
 * Wraps the month calendar control so that its owner hears when it should be raised and which day
 * was picked. Window messages pass through WindowProc, which filters some and counts nesting,
 * while the selection notice arrives in OnChildNotify; both call Report, which finds the right
 * entry point for the owner's kind. The owner may let go of the calendar during a report, so
 * deletion can wait until the outermost message ends.
 */
#include "dui/controls/MFCMonthCalCtrl.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"

#include <cstdint>

LRESULT CMFCMonthCalCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages nest, so only the call that brings the depth back to 0 may delete the object.
    ++m_messageDepth;
    LRESULT result = 0;
    switch (msg) {
    // These two never reach the calendar control and return 0.
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
        break;
    case WM_NCCREATE: {
        result = CMonthCalCtrl::WindowProc(msg, wParam, lParam);
        reportCode = REPORT_RAISE;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        Report(reportCode, cursor);
        break;
    }
    case WM_CAPTURECHANGED: {
        // The toggle flips on each capture change, so only every second one is reported.
        const BYTE before = captureToggle;
        captureToggle = captureToggle ? 0 : 1;
        if (!before) {
            POINT cursor{};
            ::GetCursorPos(&cursor);
            Report(reportCode, cursor);
        }
        result = CMonthCalCtrl::WindowProc(msg, wParam, lParam);
        break;
    }
    default:
        result = CMonthCalCtrl::WindowProc(msg, wParam, lParam);
        break;
    }
    if (--m_messageDepth == 0 && m_deleteWhenIdle) {
        m_deleteWhenIdle = false;
        if (GetSafeHwnd())
            DestroyWindow();
        delete this;
    }
    // The result is a local, so returning it is valid even after the object is gone.
    return result;
}

// A picked day reaches the owner as a pick report, with the point where the owner can test it: the pointer
// when it is over the calendar, else (a pick by the keys) the calendar's middle.
BOOL CMFCMonthCalCtrl::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg != WM_NOTIFY || !lParam || reinterpret_cast<const NMHDR*>(lParam)->code != MCN_SELECT)
        return CMonthCalCtrl::OnChildNotify(msg, wParam, lParam, result);
    RECT window{};
    GetWindowRect(&window);
    POINT point{};
    ::GetCursorPos(&point);
    if (!::PtInRect(&window, point))
        point = POINT{(window.left + window.right) / 2, (window.top + window.bottom) / 2};
    // The owner compares the point with a rectangle in the parent's client coordinates, so the
    // screen position is converted.
    if (HWND parent = ::GetParent(m_hWnd))
        ::ScreenToClient(parent, &point);
    Report(REPORT_PICK, point);
    return FALSE;
}

void CMFCMonthCalCtrl::Report(int code, POINT point) {
    if (!owner)
        return;
    ++m_reporting;
    const UINT id = static_cast<UINT>(ownerId);
    const LPARAM lParam = PackPoint(point);
    if (owner->IsClass(L"dlg")) {
        if (auto* dialog = dynamic_cast<CDlgBase*>(owner))
            dialog->OnControlMessage(id, static_cast<UINT>(code), id, lParam);
    } else if (owner->IsClass(L"popup")) {
        if (auto* popup = dynamic_cast<CDlgPopup*>(owner))
            popup->OnControlMessage(id, static_cast<UINT>(code), id, lParam);
    } else if (auto* control = dynamic_cast<CControlBase*>(owner)) {
        control->HandleMessage(id, static_cast<UINT>(code), id, lParam);
    }
    // The object still exists here because an owner dropping it mid-message uses DeleteWhenIdle.
    --m_reporting;
}

LPARAM CMFCMonthCalCtrl::PackPoint(POINT point) {
    // Going through unsigned 32-bit values keeps a negative x from spilling into y: (-1, 2) packs
    // to 0x00000002FFFFFFFF.
    const std::uint64_t packed =
        (std::uint64_t{static_cast<std::uint32_t>(point.y)} << 32) | static_cast<std::uint32_t>(point.x);
    return static_cast<LPARAM>(packed);
}

POINT CMFCMonthCalCtrl::UnpackPoint(LPARAM lParam) {
    const auto packed = static_cast<std::uint64_t>(lParam);
    return POINT{static_cast<LONG>(static_cast<std::int32_t>(packed & 0xFFFFFFFFu)),
                 static_cast<LONG>(static_cast<std::int32_t>(packed >> 32))};
}

void CMFCMonthCalCtrl::DeleteWhenIdle() {
    // Stops further reports at once, as the owner may be gone before the deletion happens.
    owner = nullptr;
    m_deleteWhenIdle = true;
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
}
