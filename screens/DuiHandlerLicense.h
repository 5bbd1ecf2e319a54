#pragma once
// The consent page "dlg_license": shows the disclaimer of the server information, keeps its accept button
// disabled until the text has been read to its end, and records the acceptance with its time in
// USER\UPDATE\UpdateNote.ini. Ends with 1 (accepted) or 7 (leave the program). UI thread.

#include "dui/core/DuiHandler.h"

#include <functional>

class CDlgBase;

class CDuiHandlerLicense : public CDuiHandler {
public:
    CDuiHandlerLicense() = default;
    ~CDuiHandlerLicense() override;

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT timerId, CString timerName) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerLicense"; }

    void Detach();

    // True when "licenseCheck" of the program folder's UpdateNote.ini is empty.
    static bool ConsentNeeded();
    // Creates "dlg_license" with a handler, runs it modally and removes both; the modal result.
    static int Run(std::function<int(const CString& text, UINT type)> messageBox = {});

    CDlgBase* dialog{nullptr};
    UINT timerMs{500};
    // The leave question; the skin message box when not set (tests answer it).
    std::function<int(const CString& text, UINT type)> messageBox;

private:
    UINT_PTR m_timerId{0};
};

// The acceptance time as stored in "Evidence".
CString ConsentEvidenceText();
