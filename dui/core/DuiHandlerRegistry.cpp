/*
 * Keeps the owned handlers in the order they were added and passes messages and timers to them in
 * that order. Handlers may change the list while they are being called, so the loops go by index,
 * as iterators would become invalid.
 */
#include "dui/core/DuiHandlerRegistry.h"

#include "dui/core/DuiHandler.h"

#include <algorithm>

void DuiHandlerRegistry::Add(CDuiHandler* handler) {
    // A handler listed twice would get each message twice and be deleted twice by DeleteAll.
    if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

bool DuiHandlerRegistry::Remove(CDuiHandler* handler) {
    auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found == m_handlers.end())
        return false;
    // Taken out before the deletion, so the handler's destructor no longer finds it in the list.
    m_handlers.erase(found);
    delete handler;
    return true;
}

CDuiHandler* DuiHandlerRegistry::Get(int index) const {
    if (index < 0 || index >= static_cast<int>(m_handlers.size()))
        return nullptr;
    return m_handlers[static_cast<std::size_t>(index)];
}

void DuiHandlerRegistry::DeleteAll() {
    std::vector<CDuiHandler*> handlers;
    // With the list already empty, a destructor that calls Remove gets false instead of deleting a
    // handler a second time.
    handlers.swap(m_handlers);
    for (CDuiHandler* handler : handlers)
        delete handler;
}

LRESULT DuiHandlerRegistry::Broadcast(UINT id, const CString& name, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The length is read again after every call: a handler may add or remove handlers meanwhile.
    for (std::size_t i = 0; i < m_handlers.size(); ++i)
        m_handlers[i]->OnDuiMessage(id, name, msg, wParam, lParam);
    return 0;
}

void DuiHandlerRegistry::BroadcastTimer(UINT timerId, const CString& timerName) {
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
        CDuiHandler* handler = m_handlers[i];
        handler->OnTimer(timerId, timerName);
        // The timer callback of a handler that removed itself in OnTimer must not run.
        if (i < m_handlers.size() && m_handlers[i] == handler)
            handler->OnTimerCallback(timerId);
    }
}
