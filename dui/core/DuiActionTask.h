#pragma once
// A control's action, or its DUI message, queued to run later on the UI thread.

#include "dui/core/DuiTaskQueue.h"
#include "platform/base/String.h"

#include <memory>

class CDuiObject;

class CDuiActionTask : public DuiSkin::IBaseTask {
public:
    CDuiActionTask(CDuiObject* owner, UINT controlId, const CString& controlName, UINT msg, WPARAM wParam,
                   LPARAM lParam, const CString& action);

    int Run(CDuiTaskQueue* queue) override;
    // Runs the action on the UI thread; without one, hands the message to its control or the handlers.
    void DoAction();

    CDuiObject* owner{nullptr};
    UINT controlId{0};
    CString controlName;
    UINT msg{0};
    WPARAM wParam{0};
    LPARAM lParam{0};
    CString action;
    // Expires when the owner is destroyed, so that the task never runs against a dead owner.
    std::weak_ptr<const void> ownerAlive;
};
