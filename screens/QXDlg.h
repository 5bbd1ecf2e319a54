#pragma once
// The application's dialog: every application dialog, the trade-login window and the main window derive
// from it. It asks the companion modules for panel handlers and gives them every message it does not
// handle itself. UI thread.

#include "dui/core/DlgBase.h"

inline constexpr UINT WM_QXDLG_FOCUS_VIEW = 1320;
inline constexpr UINT WM_QXDLG_MESSAGE_BOX = 1360;

class CQXDlg : public CDlgBase {
public:
    CQXDlg(UINT templateId, CWnd* parentWnd, int flag);

    void GetPanelHandler(CControlBase* panel, const CString& handlerName) override;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
