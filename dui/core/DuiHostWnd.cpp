#include "dui/core/DuiHostWnd.h"

#include "dui/core/ControlBase.h"

#include <memory>

void MoveFocusControl(CControlBase*& focus, CControlBase* control) {
    if (control == focus)
        return;
    // The focus moves before the controls hear of it: their handlers may remove either control, or the host
    // that holds `focus`.
    CControlBase* old = focus;
    focus = control;
    const std::weak_ptr<const void> controlAlive = control ? control->GetLifeHandle() : std::weak_ptr<const void>();
    if (old)
        old->SetControlFocus(FALSE);
    if (control && !controlAlive.expired())
        control->SetControlFocus(TRUE);
}

void ForgetHostControl(CControlBase* control, CControlBase*& focus, CControlBase*& hot, CControlBase*& capture) {
    for (CControlBase** slot : {&focus, &hot, &capture})
        if (*slot == control)
            *slot = nullptr;
}
