#pragma once
// The event handlers the framework owns: added once, deleted when removed or by DeleteAll, and the target of
// DUI messages and named timers that no nearer handler took. UI thread only.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <vector>

class CDuiHandler;

class DuiHandlerRegistry {
public:
    DuiHandlerRegistry() = default;
    DuiHandlerRegistry(const DuiHandlerRegistry&) = delete;
    DuiHandlerRegistry& operator=(const DuiHandlerRegistry&) = delete;

    // Takes ownership; a handler already listed is not added again.
    void Add(CDuiHandler* handler);
    // Takes the handler out and deletes it; false when it is not listed.
    bool Remove(CDuiHandler* handler);
    CDuiHandler* Get(int index) const;
    int Count() const { return static_cast<int>(m_handlers.size()); }
    void DeleteAll();

    LRESULT Broadcast(UINT id, const CString& name, UINT msg, WPARAM wParam, LPARAM lParam);
    void BroadcastTimer(UINT timerId, const CString& timerName);

private:
    std::vector<CDuiHandler*> m_handlers;
};
