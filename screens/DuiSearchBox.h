#pragma once
// The search box ("search_box"): a framed background, an edit with a grey placeholder, a clear button
// shown while there is text, a divider and a search button. Enter, the search button, or typing enough
// characters becomes one search report (DUI message 29, lParam the text); every message of the edit and
// the two buttons also reaches the handler under the part's own id and name.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

class CDuiEdit;
class CDuiButton;
class CRectangle;

class CDuiSearchBox : public CControlBaseFont {
public:
    // The search report: wParam 0, lParam the search text (wide, valid during the call).
    static constexpr UINT MSG_SEARCH = 29;

    CDuiSearchBox(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    BOOL OnAttributeLoaded() override;
    void SetTitle(CString text) override;
    HRESULT SetFontResource(const CString& fontName, BOOL loading) override;
    LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    using CControlBase::InvalidateRect;
    LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;

    static LPCWSTR GetClassNameStatic() { return L"search_box"; }

    // The text the search reports: the edit's text, or "" while it shows the placeholder.
    CString SearchText() const;

    CColor crFrame{static_cast<DWORD>(0xFF000000)};
    CColor crText{static_cast<DWORD>(0xFF000000)};
    CColor crBack{static_cast<DWORD>(0xFF000000)};
    CString defaultText;
    CString editFont;
    std::int32_t autoSearch{-1};
    CRectangle* background{nullptr};
    CDuiEdit* edit{nullptr};
    CDuiButton* clearButton{nullptr};
    CRectangle* divider{nullptr};
    CDuiButton* searchButton{nullptr};

private:
    void Search();
    void RestorePlaceholder();
    void ShowClearButton();
    void OnEditMessage(UINT msg, WPARAM wParam);
};
