/*
 * Turns a press of the news button into a call on the main dialog, provided that dialog still
 * exists.
 */
#include "screens/NewsButton.h"

#include "dui/core/ControlBase.h"
#include "screens/QXMainDlg.h"

// A null dialog leaves an empty weak pointer, which reads as expired, so presses are ignored.
CNewsButton::CNewsButton(CQXMainDlg* mainDialog)
    : owner(mainDialog), ownerAlive(mainDialog ? mainDialog->GetLifeHandle() : std::weak_ptr<const void>()) {}

LRESULT CNewsButton::OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) {
    // Broadcasts reach every handler: only the button's own press counts.
    if (name != L"systembar_news" || msg != CControlBase::MSG_BUTTON_UP || ownerAlive.expired())
        return 0;
    owner->ShowNewsWindow();
    return 1;
}
