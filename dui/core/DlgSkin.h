#pragma once
// The skin picker: a popup with a picture page and a colour page from the skin's "dlg_skin" XML.

#include "dui/core/DlgPopup.h"

class CDlgSkin : public CDlgPopup {
public:
    CDlgSkin();
    ~CDlgSkin() override;

    void InitUI(CRect clientRect) override;
    LRESULT OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // 1 the picture page, 0 the colour page.
    std::int32_t page{1};

private:
    void ShowPage(int newPage);
};
