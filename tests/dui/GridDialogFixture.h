#pragma once
// A skinned dialog, shown on the headless backend, with a grid named "grid": the framework runs over a skin
// folder whose index names the dialog, and the dialogs go at the end of the test.

#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace duitest {

class GridDialogFixture : public ::testing::Test {
protected:
    // Writes the dialog's file (any other file it uses is written before), starts the framework and shows it.
    void ShowDialog(const std::string& dialogXml) {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_grid\" file=\"grid.xml\"/>\n"));
        folder.WriteFile("xml/grid.xml", dialogXml);
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_grid", nullptr, L"", FALSE);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowWindow(SW_SHOW);
        platform::headless::PumpMessages();
        grid = static_cast<CDuiGridCtrl*>(dialog->GetControl(L"grid"));
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override {
        if (system)
            (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiGridCtrl* grid{nullptr};
};

} // namespace duitest
