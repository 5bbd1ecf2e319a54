#pragma once
// The main window's 新聞 button: each press brings the one news window forward (restored when minimised) or
// shows it, through the main window's lookup by name, instead of opening another at each press. UI thread.

#include "dui/core/DuiHandler.h"

#include <memory>

class CQXMainDlg;

class CNewsButton : public CDuiHandler {
public:
    explicit CNewsButton(CQXMainDlg* mainDialog);

    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"CNewsButton"; }

private:
    // The dialog whose control this handler sits on. Handlers stay registered until all go together, after the
    // dialog: a broadcast of the button's name may reach this one once its dialog is gone.
    CQXMainDlg* owner;
    std::weak_ptr<const void> ownerAlive;
};
