#pragma once
// The function tab control ("functabctrl"): a tab control whose tabs host function screens, each built from
// its own XML only while its tab is selected. Leaving an ordinary tab keeps its screen handler's state as
// JSON text and drops the screen; returning rebuilds it and hands the state back. The three fixed views are
// built once and kept; the main order view tells the main window when it is shown (1241) or left (1242).

#include "dui/controls/DuiTabCtrl.h"

#include <string>
#include <vector>

class CFunctionTabCtrl : public CDuiTabCtrl {
public:
    enum : UINT { WM_ORDER_VIEW_SHOWN = 0x0400 + 217, WM_ORDER_VIEW_LEFT = 0x0400 + 218 };

    struct TabXml {
        CString xmlText;
        CString viewName;
        std::string handlerState;
    };

    CFunctionTabCtrl(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    BOOL Load(DuiXmlNode node) override;
    int SelectItem(int index) override;
    using CDuiTabCtrl::SelectItem;
    void DeleteItem(int index) override;
    using CDuiTabCtrl::DeleteItem;
    int AddFunctionTab(const CString& xmlName, int index) override;

    virtual void LoadTabContent(CControlBase* panel, DuiXmlNode node, const CString& divFile);
    void SetTabImage(TabItem& tab, const CString& imageValue);

    static LPCWSTR GetClassNameStatic() { return L"functabctrl"; }
    static bool IsFixedView(const CString& viewName);

    std::vector<TabXml> tabXmls;

protected:
    // Posts a message with no arguments to the application's main window.
    virtual void NotifyMainWindow(UINT message);

private:
    void BuildTab(int index);
    void SaveHandlerState(int index);
    static CControlBase* ScreenOf(CControlBase* panel);
};
