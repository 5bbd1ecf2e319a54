#pragma once
// The application's dialog: every application dialog, the trade-login window and the main window derive
// from it. It asks the companion modules for panel handlers and gives them every message it does not
// handle itself. UI thread.

#include "dui/core/DlgBase.h"

#include <array>

inline constexpr UINT WM_QXDLG_FOCUS_VIEW = 1320;
inline constexpr UINT WM_QXDLG_MESSAGE_BOX = 1360;
// wParam: BYTE* connected flag, lParam: VXPServerEntry*; both filled from the queued TCP connection.
inline constexpr UINT WM_QXDLG_TCP_CONNECTION_INFO = 1374;

class CQXDlg : public CDlgBase {
public:
    CQXDlg(UINT templateId, CWnd* parentWnd, int flag);
    ~CQXDlg() override;

    BOOL OnInitDialog() override;
    void GetPanelHandler(CControlBase* panel, const CString& handlerName) override;
    // A function dragged onto a control goes to it; one pressed and let go without a drag opens in a floating
    // window of its own, with no owner.
    void OnEndDrag() override;

    // The cursor resource that shows a dragged function, by the dragged control's title; 0 for none.
    static UINT DragCursorId(const CString& title);

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr UINT kFirstDragCursor = 142;
    static constexpr int kDragCursorCount = 22;

    void ShowDragCursor();
    void FocusFirstEdit();
    static void OpenFloatingWindow(const CString& itemName, const CString& dialogXml);

    std::array<HCURSOR, kDragCursorCount> m_dragCursors{};
};
