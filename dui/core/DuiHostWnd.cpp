#include "dui/core/DuiHostWnd.h"

#include "dui/core/ControlBase.h"

void MoveFocusControl(CControlBase*& focus, CControlBase* control) {
    if (control == focus)
        return;
    if (focus)
        focus->SetControlFocus(FALSE);
    if (control)
        control->SetControlFocus(TRUE);
    focus = control;
}

void ForgetHostControl(CControlBase* control, CControlBase*& focus, CControlBase*& hot, CControlBase*& capture) {
    for (CControlBase** slot : {&focus, &hot, &capture})
        if (*slot == control)
            *slot = nullptr;
}
