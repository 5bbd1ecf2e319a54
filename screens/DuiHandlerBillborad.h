#pragma once
// The patch-notes board "dlg_billborad": shown while the main window gets ready, it lists the progress
// lines the quote module sends ("AddPatchNode") and closes one second after its end mark
// ("EndPatchNode") with 1. Without the end mark it closes itself after a time-out (logged), so start-up
// never hangs on a module that does not send it. UI thread.

#include "dui/core/DuiHandler.h"
#include "screens/PatchNotes.h"

#include <functional>

class CDlgBase;

class CDuiHandlerBillborad : public CDuiHandler {
public:
    struct Timing {
        UINT endMs{1000};
        // How long the board waits for the end mark.
        UINT waitMs{60000};
    };

    CDuiHandlerBillborad() = default;
    ~CDuiHandlerBillborad() override;

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT timerId, CString timerName) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerBillborad"; }

    void AddPatchNote(const CString& text);
    void Detach();
    const std::vector<CString>& Notes() const { return m_notes.Lines(); }

    // Creates "dlg_billborad" with a handler, calls `shown` with the dialog while it runs (the application
    // keeps it), runs it modally and removes both; the modal result.
    static int Run(std::function<void(CDlgBase*)> shown, Timing timing);
    static int Run(std::function<void(CDlgBase*)> shown) { return Run(std::move(shown), Timing()); }

    CDlgBase* dialog{nullptr};
    Timing timing;

private:
    UINT_PTR m_secondTimerId{0}; // never started; killed with the others
    UINT_PTR m_endTimerId{0};
    UINT_PTR m_waitTimerId{0};
    PatchNotes m_notes;
};
