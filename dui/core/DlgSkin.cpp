/*
 * Switches a skin popup between its picture page and its colour page and passes the user's choices
 * on to the parent window. Control messages arrive in OnControlMessage, which goes by the
 * control's name and either turns the page through ShowPage or forwards lParam under a choice
 * code. The page member decides whether a click on a page button counts.
 */
#include "dui/core/DlgSkin.h"

namespace {

constexpr int kMarkerStep = 40;
constexpr WPARAM kChoiceMade = 1001;
constexpr WPARAM kCustomPicture = 1002;

} // namespace

CDlgSkin::CDlgSkin() = default;

CDlgSkin::~CDlgSkin() = default;

void CDlgSkin::InitUI(CRect clientRect) {
    CDlgPopup::InitUI(clientRect);
}

// The marker moves by 40 from wherever it stands, left for page 1 and right for page 0, so a call
// must be a real change of page: page 1 twice would shift it 80. The tests of page in
// OnControlMessage prevent that.
void CDlgSkin::ShowPage(int newPage) {
    page = newPage;
    if (CControlBase* marker = GetControl(L"skin.pic.select")) {
        CRect moved = marker->GetRect();
        moved.OffsetRect(newPage == 1 ? -kMarkerStep : kMarkerStep, 0);
        SetControlRect(marker, moved.left, moved.top, moved.right, moved.bottom);
    }
    if (CControlBase* hidden = GetControl(newPage == 1 ? L"skin.box.color" : L"skin.box.image"))
        hidden->SetVisible(FALSE);
    if (CControlBase* shown = GetControl(newPage == 1 ? L"skin.box.image" : L"skin.box.color"))
        shown->SetVisible(TRUE);
}

LRESULT CDlgSkin::OnControlMessage(UINT controlId, UINT msg, WPARAM, LPARAM lParam) {
    CControlBase* control = GetControlById(controlId);
    if (!control)
        return 0;
    const CString& name = control->name;
    if (name == L"skin.button.image") {
        if (msg == CControlBase::MSG_BUTTON_UP && page == 0)
            ShowPage(1);
    } else if (name == L"skin.button.color") {
        if (msg == CControlBase::MSG_BUTTON_UP && page == 1)
            ShowPage(0);
    } else if (name == L"skin.box.color" || name == L"skin.box.image") {
        // Sent, not posted: the choice record lives only while the box reports it.
        if (msg == CControlBase::MSG_BUTTON_DOWN)
            SendMessageToParentWnd(messageId, kChoiceMade, lParam);
    } else if (name == L"skin.button.customize") {
        if (msg == CControlBase::MSG_BUTTON_DOWN)
            PostMessageToParentWnd(messageId, kCustomPicture, lParam);
    }
    return 0;
}
