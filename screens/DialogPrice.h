#pragma once
// The quote-detail popup of a product (1537 stock, 1542 futures): placed beside the control that asked,
// on the side of the screen where it fits, and run modally. UI thread.

#include "dui/core/DuiHandler.h"
#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class CDlgBase;
class CControlBase;

class CDialogPrice : public CDuiHandler {
public:
    CDialogPrice(CDlgBase* ownerDialog, const CRect& target) : owner(ownerDialog), targetRect(target) {}

    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDialogPrice"; }

    CDlgBase* owner{nullptr};
    CString product;
    CString extra;
    short flag{0};
    CRect targetRect;
};

// Where the popup of width W and height 420 goes for an anchor rectangle (client coordinates of the
// anchor's dialog, scrolled offsets applied) whose top-left lies at `anchorScreen`, on a monitor whose
// work area is `work`; the answer is in client coordinates of the anchor's dialog.
CPoint QuoteDetailOrigin(const CRect& anchor, const CPoint& anchorScreen, const CRect& work, int width);

void RunQuoteDetail(const wchar_t* market, CControlBase* anchor, const CString& product, CDlgBase* owner);
