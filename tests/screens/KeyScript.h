#pragma once
// A user at the keyboard of a modal dialog: a thread timer that the dialog's own message loop runs. Each step
// waits for its condition (the dialog is up, the focus is in a field) and then acts (a key, typed text) through
// the window layer's input queue, so that the keys take the program's own path: the loop's translation, the
// dialog and its controls. A guard ends the dialog and fails the test when a step never becomes ready, or when
// the dialog outlives its last step.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <utility>

namespace keyscript {

class KeyScript {
public:
    // `dialog` answers the dialog the guard ends (null: nothing to end yet).
    // `limit`: how long the whole script may take.
    explicit KeyScript(std::function<CDlgBase*()> dialog, std::chrono::seconds limit = std::chrono::seconds(20))
        : dialog_(std::move(dialog)), limit_(limit) {}
    ~KeyScript() { Stop(); }

    KeyScript& Then(std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(ready), std::move(act)});
        return *this;
    }
    void Start() {
        current_ = this;
        deadline_ = std::chrono::steady_clock::now() + limit_;
        timer_ = ::SetTimer(nullptr, 0, 10, &Tick);
    }
    void Stop() {
        if (timer_)
            ::KillTimer(nullptr, timer_);
        timer_ = 0;
        if (current_ == this)
            current_ = nullptr;
    }
    bool Done() const { return steps_.empty(); }

    static void Type(const wchar_t* text) {
        for (const wchar_t* c = text; *c; ++c)
            platform::headless::TypeChar(*c);
    }
    static void Press(UINT key) { platform::headless::KeyPress(key); }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };

    static void Tick(HWND, UINT, UINT_PTR, DWORD) {
        KeyScript* script = current_;
        if (!script)
            return;
        if (!script->steps_.empty() && script->steps_.front().ready()) {
            Step step = std::move(script->steps_.front());
            script->steps_.pop_front();
            step.act();
            return;
        }
        if (std::chrono::steady_clock::now() < script->deadline_)
            return;
        // The last step done, the dialog should have ended; a dialog still open fails the test as a stuck step does.
        if (script->steps_.empty())
            ADD_FAILURE() << "the dialog is still open after the last key";
        else
            ADD_FAILURE() << "a key step never became ready; " << script->steps_.size() << " steps left";
        script->steps_.clear();
        script->Stop();
        if (CDlgBase* dialog = script->dialog_())
            ::PostMessageW(dialog->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    }

    std::function<CDlgBase*()> dialog_;
    std::chrono::seconds limit_;
    std::deque<Step> steps_;
    std::chrono::steady_clock::time_point deadline_;
    UINT_PTR timer_{0};
    static inline KeyScript* current_{nullptr};
};

} // namespace keyscript
