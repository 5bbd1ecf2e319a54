#pragma once
// The handler of the toolbar's split-page buttons: page buttons load their layout into "layout_full",
// the other buttons reset, save or load a user page. One instance sits on "toolbar.split"; short-lived
// ones are attached to "layout_full" to run one command. UI thread.

#include "dui/core/DuiHandler.h"
#include "platform/base/String.h"

class CControlBase;

class CToolbarSplit : public CDuiHandler {
public:
    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"CToolbarSplit"; }

    bool LoadSplitPage(const CString& buttonName, const CString& xml);
};

// "toolbar.split.01".."toolbar.split.10" -> "layout_split_01".."layout_split_10"; empty for other names.
CString SplitPageXml(const CString& buttonName);
// The name of the first selected "button" child of the toolbar (empty when none) saved as the selection.
bool SaveSelectedSplitButton(CControlBase* toolbar);
// Runs one split command through a handler attached to the panel for the call.
LRESULT RunSplitCommand(CControlBase* panel, UINT id, const CString& buttonName);
