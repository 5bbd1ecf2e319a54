#pragma once
// The main window's event handler: its menu, dialog modes, split-page menu items, the order bar button,
// the skin picker's background settings, a second instance's command line and the named timers that
// drive the quote module. UI thread; its tasks run on the multimedia-timer thread and only post back.

#include "dui/core/DuiHandler.h"
#include "platform/base/String.h"

#include <deque>
#include <functional>
#include <memory>

class CQXMainDlg;

class CQXMainHandler : public CDuiHandler {
public:
    CQXMainHandler(const CString& settingsPath, CQXMainDlg* owner);

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT timerId, CString timerName) override;
    void OnCloseCheck() override;
    LPCWSTR GetHandlerClassName() const override { return L"COmbrixMain"; }

    // The completion of the oldest reload still running, run by 1356 and dropped. Each request's task
    // answers once and the timer thread runs them in order, so the answers come in the order asked.
    void RunPendingCompletion(bool ok);

    CQXMainDlg* owner{nullptr};
    CString settingsPath;
    // One entry a request, empty for a request without a completion.
    std::deque<std::unique_ptr<std::function<void(bool)>>> pendingCompletions;

private:
    LRESULT OnSkinWindow(UINT msg, WPARAM wParam, LPARAM lParam);
    void ShowMainMenu(CControlBase* anchor);
    void RunSplitMenuItem(const CString& name);
};

// Toolbar split menu item -> {button name, icon skin, control id of "dlg.split.btn" or 0}.
struct SplitMenuCommand {
    CString buttonName;
    CString iconSkin;
    bool useSplitButtonId{false};
};
bool ParseSplitMenuItem(const CString& item, SplitMenuCommand& command);

// Saves "layout_full" through the quote module and the selected split button of the dialog's toolbar.
void SaveMainLayout(CQXMainDlg* dialog);

// Tasks on the multimedia-timer thread (user data: a heap CString, freed by the task).
void GetPortfolioTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void SetPortfolioTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void ReconnectAATreeTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
