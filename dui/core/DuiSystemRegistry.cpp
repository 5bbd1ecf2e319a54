// The registries: control creators, dialogs and handlers.

#include "dui/core/DuiSystem.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DuiHandler.h"

// Takes ownership of the record and returns its index, or -1 for null. A pointer that is already
// in the list gets its earlier index back, since a second owner would delete the record twice.
int DuiSystem::AddControlFactory(DuiControlFactoryRecord* record) {
    if (!record)
        return -1;
    for (std::size_t i = 0; i < m_controlFactories.size(); ++i)
        if (m_controlFactories[i].get() == record)
            return static_cast<int>(i);
    m_controlFactories.emplace_back(record);
    return static_cast<int>(m_controlFactories.size() - 1);
}

// Asks the factories in the order they were registered, and the first control returned wins, so an
// earlier factory hides a later one for the same tag. Returns null when no factory makes the tag.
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
    return m_dialogs.Get(index);
}

// ---- Handlers -----------------------------------------------------------------------------------------------

void DuiSystem::AddDuiHandler(CDuiHandler* handler) {
    m_handlers.Add(handler);
}

bool DuiSystem::RemoveDuiHandler(CDuiHandler* handler) {
    return m_handlers.Remove(handler);
}

// Attaches the handler to the named control, or to the object itself when the name is empty. The
// handler joins the list before the control is looked up, so it is registered even when an unknown
// name makes the result false.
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
    // Comes last, so that OnInit runs with the handler already registered and attached.
    if (init)
        handler->OnInit();
    return true;
}

CDuiHandler* DuiSystem::GetDuiHandler(int index) const {
    return m_handlers.Get(index);
}

LRESULT DuiSystem::BroadcastDuiMessage(UINT id, const CString& name, UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_handlers.Broadcast(id, name, msg, wParam, lParam);
}

void DuiSystem::BroadcastTimer(UINT timerId, const CString& timerName) {
    m_handlers.BroadcastTimer(timerId, timerName);
}

// ---- Controls across registries -----------------------------------------------------------------------------

namespace {

// With baseToo set, the dialog's base controls are a second try, made only when the normal look-up
// finds nothing.
CControlBase* ControlOfDialog(CDlgBase* dialog, int id, bool baseToo) {
    CControlBase* found = dialog->GetControlById(static_cast<UINT>(id));
    return found || !baseToo ? found : dialog->GetBaseControlById(static_cast<UINT>(id));
}

} // namespace

CControlBase* DuiSystem::GetControlById(CDuiObject* object, int id) {
    if (!object)
        return nullptr;
    // Dialog and control ids come from counters that both start at 1000: an object whose own id matches
    // is the answer only when it is a control; a dialog or popup is searched as any other.
    if (object->id == id && object->IsClass(L"control"))
        return static_cast<CControlBase*>(object);
    // The object's own contents are searched first, by the look-up that fits its class; an object
    // of another class goes straight to the search of the dialogs.
    CControlBase* found = nullptr;
    if (object->IsClass(L"dlg"))
        found = ControlOfDialog(static_cast<CDlgBase*>(object), id, true);
    else if (object->IsClass(L"popup"))
        found = static_cast<CDlgPopup*>(object)->GetControlById(static_cast<UINT>(id));
    else if (object->IsClass(L"control"))
        found = static_cast<CControlBase*>(object)->GetControl(static_cast<UINT>(id));
    // After a miss the registered dialogs are searched in order, without their base controls, so
    // the control returned may belong to a dialog other than the one asked about.
    for (std::size_t i = 0; !found && i < m_dialogs.All().size(); ++i)
        found = ControlOfDialog(m_dialogs.All()[i], id, false);
    return found;
}

// Stays within the given object, unlike GetControlById: a miss returns null and no other dialog is
// tried. The object itself is the answer only when it is a control of that name; a dialog with
// that name is searched for a control inside it.
CControlBase* DuiSystem::GetControlByName(CDuiObject* object, const CString& name) {
    if (!object)
        return nullptr;
    if (object->name == name && object->IsClass(L"control"))
        return static_cast<CControlBase*>(object);
    if (object->IsClass(L"dlg")) {
        auto* dialog = static_cast<CDlgBase*>(object);
        CControlBase* found = dialog->GetControl(name);
        return found ? found : dialog->GetBaseControl(name);
    }
    if (object->IsClass(L"popup"))
        return static_cast<CDlgPopup*>(object)->GetControl(name);
    if (object->IsClass(L"control"))
        return static_cast<CControlBase*>(object)->GetControl(name);
    return nullptr;
}

// ---- Dialogs --------------------------------------------------------------------------------------------------

CDlgBase* DuiSystem::GetDuiDialogByName(const CString& name) const {
    return m_dialogs.ByName(name);
}

HWND DuiSystem::GetDuiDialogWindowByName(const CString& name) const {
    CDlgBase* dialog = m_dialogs.ByName(name);
    return dialog ? dialog->GetSafeHwnd() : nullptr;
}

// Posts a message instead of closing directly, so the call returns before the dialog has ended. A
// name without a dialog, or a dialog without a window, is ignored.
void DuiSystem::CloseDuiDialogByName(const CString& name) const {
    CDlgBase* dialog = m_dialogs.ByName(name);
    HWND window = dialog ? dialog->GetSafeHwnd() : nullptr;
    if (!window)
        return;
    // A close button with the action "close-check-window" makes the dialog get WM_CLOSE. With
    // another action, or no close button, the dialog gets the modal result IDCANCEL and ends as if
    // cancelled.
    const CControlBase* close = dialog->GetCloseButton();
    const bool asks = close && close->action == L"close-check-window";
    ::PostMessageW(window, asks ? WM_CLOSE : WM_DUI_MODAL_RESULT, asks ? 0 : IDCANCEL, 0);
}
