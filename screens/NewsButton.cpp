#include "screens/NewsButton.h"

#include "dui/core/ControlBase.h"
#include "screens/QXMainDlg.h"

LRESULT CNewsButton::OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) {
    // Broadcasts reach every handler: only the button's own press counts.
    if (name != L"systembar_news" || msg != CControlBase::MSG_BUTTON_UP || !owner)
        return 0;
    owner->ShowNewsWindow();
    return 1;
}
