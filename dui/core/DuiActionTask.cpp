#include "dui/core/DuiActionTask.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DuiAction.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiObjectLinks.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiSystemDetail.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

constexpr UINT ClickMessage = 2;
constexpr WPARAM IDCANCEL_ = 2;

// Owners with tasks in flight; an owner that goes away is taken out, and its tasks then do nothing.
std::mutex g_ownersLock;
std::multiset<CDuiObject*> g_owners;

void AddOwner(CDuiObject* owner) {
    if (!owner)
        return;
    std::lock_guard<std::mutex> guard(g_ownersLock);
    g_owners.insert(owner);
}

// True when the owner is still there (or the task had none); takes one entry.
bool TakeOwner(CDuiObject* owner) {
    if (!owner)
        return true;
    std::lock_guard<std::mutex> guard(g_ownersLock);
    auto found = g_owners.find(owner);
    if (found == g_owners.end())
        return false;
    g_owners.erase(found);
    return true;
}

} // namespace

namespace DuiSkin {
void ForgetTaskOwner(CDuiObject* owner) {
    std::lock_guard<std::mutex> guard(g_ownersLock);
    g_owners.erase(owner);
}
} // namespace DuiSkin

CDuiActionTask::CDuiActionTask(CDuiObject* ownerObject, UINT id, const CString& nameOfControl, UINT message,
                               WPARAM first, LPARAM second, const CString& actionText)
    : owner(ownerObject), controlId(id), controlName(nameOfControl), msg(message), wParam(first), lParam(second),
      action(actionText) {
    m_runOnUiThread = 1;
    AddOwner(owner);
}

int CDuiActionTask::Run(CDuiTaskQueue*) {
    DoAction();
    return 1;
}

void CDuiActionTask::DoAction() {
    if (!TakeOwner(owner))
        return;
    DuiSystem* system = DuiSystem::Instance();
    if (action.IsEmpty()) {
        if (owner) {
            CControlBase* target = nullptr;
            if (owner->id == static_cast<std::int32_t>(controlId) && owner->IsClass(L"control"))
                target = static_cast<CControlBase*>(owner);
            else
                target = system->GetControlById(owner, static_cast<int>(controlId));
            if (target) {
                target->CallDuiHandler(msg, wParam, lParam);
                return;
            }
        }
        system->BroadcastDuiMessage(controlId, controlName, msg, wParam, lParam);
        return;
    }
    if (msg != ClickMessage)
        return;
    DuiAction parsed = ParseDuiAction(action);
    switch (parsed.kind) {
    case DuiAction::Dialog:
        if (!parsed.argument.IsEmpty())
            system->ShowDuiDialog(parsed.argument, owner, L"", TRUE, 999);
        break;
    case DuiAction::Window:
        system->ShowDuiDialog(parsed.argument, parsed.noParent ? nullptr : owner, L"", FALSE, 999);
        break;
    case DuiAction::Link:
        OpenDuiLink(parsed.argument);
        break;
    case DuiAction::Run:
        RunDuiCommand(parsed.argument);
        break;
    case DuiAction::CloseWindow:
        if (!parsed.argument.IsEmpty())
            if (CDlgBase* dialog = system->GetDuiDialogByName(parsed.argument))
                DuiSkin::PostWindowMessage(DuiSkin::DialogWindow(dialog), WM_DUI_MODAL_RESULT, IDCANCEL_, 0);
        break;
    case DuiAction::ShowWindow:
        if (!parsed.argument.IsEmpty())
            if (CDlgBase* dialog = system->GetDuiDialogByName(parsed.argument))
                DuiSkin::detail::RaiseWindow(DuiSkin::DialogWindow(dialog));
        break;
    default:
        break;
    }
}

void AddDuiActionTask(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam, const CString& controlName,
                      const CString& action, CDuiObject* owner) {
    auto* task = new CDuiActionTask(owner, controlId, controlName, msg, wParam, lParam, action);
    DuiSystem::Instance()->GetTaskQueue().Post(task);
}
