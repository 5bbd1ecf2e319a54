// The registries: control creators, dialogs and handlers.

#include "dui/core/DuiSystem.h"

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

bool DuiSystem::PostRunTask(DuiSkin::IBaseTask*, CDuiTaskQueue*) {
    DuiSystem* system = GetInstancePtr();
    return system && system->GetDuiDialog(0) && false;
}
