#include "dui/core/DlgSkin.h"

CDlgSkin::CDlgSkin() = default;

CDlgSkin::~CDlgSkin() = default;

void CDlgSkin::InitUI(CRect clientRect) {
    CDlgPopup::InitUI(clientRect);
}

LRESULT CDlgSkin::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CDlgPopup::OnControlMessage(controlId, msg, wParam, lParam);
}
