#pragma once
// The crash feedback dialog "win_crash_feedback": apologises, tells when the problem happened, counts the
// characters of the user's description and sends it with name, phone and mail to the crash-report service
// together with the dump's MD5 and the exception body. Lives on the UI thread for one modal run.

#include "dui/core/DuiHandler.h"
#include "platform/base/WinTypes.h"

#include <string>

class CDlgBase;
class CControlBase;

class CDuiHandlerCrashFeedback : public CDuiHandler {
public:
    CDuiHandlerCrashFeedback(std::string md5, std::string exceptionBody, const SYSTEMTIME& crashTime);

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;

    CDlgBase* dialog{nullptr};

private:
    LRESULT SendFeedback();
    void EndDialog(WPARAM result);

    std::string m_editionCode;
    std::string m_md5;
    std::string m_exceptionBody;
    SYSTEMTIME m_crashTime{};
    CControlBase* m_send{nullptr};
    CControlBase* m_cancel{nullptr};
    CControlBase* m_feedback{nullptr};
    CControlBase* m_wordCount{nullptr};
    CControlBase* m_name{nullptr};
    CControlBase* m_phone{nullptr};
    CControlBase* m_mail{nullptr};
};

// Creates "win_crash_feedback", attaches the handler, runs it modally and removes both.
void RunCrashFeedbackDialog(const std::string& md5, const std::string& exceptionBody, const SYSTEMTIME& crashTime);
