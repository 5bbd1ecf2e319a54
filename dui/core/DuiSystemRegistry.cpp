// The registries: control creators, dialogs and handlers.

#include "dui/core/DuiSystem.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiObjectLinks.h"

#include <algorithm>

int DuiSystem::AddControlFactory(DuiControlFactoryRecord* record) {
    if (!record)
        return -1;
    for (std::size_t i = 0; i < m_controlFactories.size(); ++i)
        if (m_controlFactories[i].get() == record)
            return static_cast<int>(i);
    m_controlFactories.emplace_back(record);
    return static_cast<int>(m_controlFactories.size() - 1);
}

CControlBase* DuiSystem::CreateControlByName(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent) {
    for (const auto& record : m_controlFactories) {
        if (!record->create)
            continue;
        if (CControlBase* control = record->create(tag, ownerWnd, parent))
            return control;
    }
    return nullptr;
}

CDlgBase* DuiSystem::GetDuiDialog(int index) const {
    if (index < 0 || index >= static_cast<int>(m_dialogs.size()))
        return nullptr;
    return m_dialogs[static_cast<std::size_t>(index)];
}

// ---- Handlers -----------------------------------------------------------------------------------------------

void DuiSystem::AddDuiHandler(CDuiHandler* handler) {
    if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

bool DuiSystem::RemoveDuiHandler(CDuiHandler* handler) {
    auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found == m_handlers.end())
        return false;
    m_handlers.erase(found);
    delete handler;
    return true;
}

bool DuiSystem::RegisterHandler(CDuiObject* object, CDuiHandler* handler, const CString& controlName, BOOL init) {
    if (!object || !handler)
        return false;
    AddDuiHandler(handler);
    if (!controlName.IsEmpty()) {
        CControlBase* control = GetControlByName(object, controlName);
        if (!control)
            return false;
        control->SetDuiHandler(handler);
    } else {
        object->SetDuiHandler(handler);
    }
    if (init)
        handler->OnInit();
    return true;
}

CDuiHandler* DuiSystem::GetDuiHandler(int index) const {
    if (index < 0 || index >= static_cast<int>(m_handlers.size()))
        return nullptr;
    return m_handlers[static_cast<std::size_t>(index)];
}

LRESULT DuiSystem::BroadcastDuiMessage(UINT id, const CString& name, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The length is read again after every call: a handler may add or remove handlers meanwhile.
    for (std::size_t i = 0; i < m_handlers.size(); ++i)
        m_handlers[i]->OnDuiMessage(id, name, msg, wParam, lParam);
    return 0;
}

void DuiSystem::BroadcastTimer(UINT timerId, const CString& timerName) {
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
        CDuiHandler* handler = m_handlers[i];
        handler->OnTimer(timerId, timerName);
        // The timer callback of a handler that removed itself in OnTimer must not run.
        if (i < m_handlers.size() && m_handlers[i] == handler)
            handler->OnTimerCallback(timerId);
    }
}

// ---- Controls across registries -----------------------------------------------------------------------------

CControlBase* DuiSystem::GetControlById(CDuiObject* object, int id) {
    if (!object)
        return nullptr;
    if (object->id == id)
        return static_cast<CControlBase*>(object)->IsClass(L"control") ? static_cast<CControlBase*>(object) : nullptr;
    CControlBase* found = nullptr;
    if (object->IsClass(L"dlg"))
        found = DuiSkin::DialogControlById(DuiSkin::DialogOfObject(object), id, true);
    else if (object->IsClass(L"popup"))
        found = DuiSkin::PopupControlById(DuiSkin::PopupOfObject(object), id);
    else if (object->IsClass(L"control"))
        found = static_cast<CControlBase*>(object)->GetControl(static_cast<UINT>(id));
    for (std::size_t i = 0; !found && i < m_dialogs.size(); ++i)
        found = DuiSkin::DialogControlById(m_dialogs[i], id, false);
    return found;
}

CControlBase* DuiSystem::GetControlByName(CDuiObject* object, const CString& name) {
    if (!object)
        return nullptr;
    if (object->name == name && object->IsClass(L"control"))
        return static_cast<CControlBase*>(object);
    if (object->IsClass(L"dlg"))
        return DuiSkin::DialogControlByName(DuiSkin::DialogOfObject(object), name, true);
    if (object->IsClass(L"popup"))
        return DuiSkin::PopupControlByName(DuiSkin::PopupOfObject(object), name);
    if (object->IsClass(L"control"))
        return static_cast<CControlBase*>(object)->GetControl(name);
    return nullptr;
}

// ---- Dialogs --------------------------------------------------------------------------------------------------

CDlgBase* DuiSystem::GetDuiDialogByName(const CString& name) const {
    for (CDlgBase* dialog : m_dialogs) {
        CDuiObject* object = DuiSkin::ObjectOfDialog(dialog);
        if (object && object->name == name)
            return dialog;
    }
    return nullptr;
}
