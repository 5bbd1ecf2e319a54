/*
 * Defines ShowDuiDialog as a stub that ignores its arguments and returns 0.
 */
#include "dui/core/DuiSystem.h"

int DuiSystem::ShowDuiDialog(const CString&, CDuiObject*, const CString&, BOOL, int, std::function<void(CDlgBase*)>) {
    return 0;
}
