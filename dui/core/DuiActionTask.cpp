/*
 * Carries a control's message or action string through the task queue and acts on it when the task
 * runs. AddDuiActionTask builds and posts the task, and Run hands over to DoAction. Without an
 * action string the message goes to the matching control, or to everyone if there is none; with
 * one, a click is parsed and opens, closes or raises a window, follows a link or starts a program.
 */
#include "dui/core/DuiActionTask.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DuiAction.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/WinUser.h"

namespace {

constexpr UINT ClickMessage = 2;
constexpr WPARAM kTaskCancelId = 2;

void RaiseWindow(HWND window) {
    ::SetForegroundWindow(window);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    ::BringWindowToTop(window);
}

} // namespace

// The life handle is taken now, while the owner still exists, so DoAction can test it later
// without touching the owner. If lParam holds a pointer, its target must live until the task runs.
CDuiActionTask::CDuiActionTask(CDuiObject* ownerObject, UINT id, const CString& nameOfControl, UINT message,
                               WPARAM first, LPARAM second, const CString& actionText)
    : owner(ownerObject), controlId(id), controlName(nameOfControl), msg(message), wParam(first), lParam(second),
      action(actionText), ownerAlive(ownerObject ? ownerObject->GetLifeHandle() : std::weak_ptr<const void>()) {
    m_runOnUiThread = 1;
}

int CDuiActionTask::Run(CDuiTaskQueue*) {
    DoAction();
    return 1;
}

void CDuiActionTask::DoAction() {
    // An owner that went away (even if another object now lives at its address) gets nothing.
    if (owner && ownerAlive.expired())
        return;
    DuiSystem* system = DuiSystem::Instance();
    if (action.IsEmpty()) {
        if (owner) {
            CControlBase* target = nullptr;
            // The owner may itself be the control sought. Ids alone do not prove it, so the class
            // is checked before the cast.
            if (owner->id == static_cast<std::int32_t>(controlId) && owner->IsClass(L"control"))
                target = static_cast<CControlBase*>(owner);
            else
                target = system->GetControlById(owner, static_cast<int>(controlId));
            if (target) {
                target->CallDuiHandler(msg, wParam, lParam);
                return;
            }
        }
        // Reached with no owner, or when the owner has no control with this id.
        system->BroadcastDuiMessage(controlId, controlName, msg, wParam, lParam);
        return;
    }
    // An action string answers clicks alone; other messages from such a control end here.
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
            system->CloseDuiDialogByName(parsed.argument);
        break;
    case DuiAction::ShowWindow:
        // A window that is not open gives null and nothing happens.
        if (!parsed.argument.IsEmpty())
            if (HWND window = system->GetDuiDialogWindowByName(parsed.argument))
                RaiseWindow(window);
        break;
    default:
        break;
    }
}

void AddDuiActionTask(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam, const CString& controlName,
                      const CString& action, CDuiObject* owner) {
    // The task is handed to the queue and not touched here again.
    auto* task = new CDuiActionTask(owner, controlId, controlName, msg, wParam, lParam, action);
    DuiSystem::Instance()->GetTaskQueue().Post(task);
}
