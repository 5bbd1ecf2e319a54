/*
 * Keeps the main list of dialogs, which owns them, and several side lists that only point at
 * dialogs. Changes to the main list are made under m_listLock, but windows are destroyed and
 * dialogs deleted after it is released, so code that runs meanwhile can call MainWindow without a
 * deadlock. OnShown files a dialog by its function flags, and OnHidden takes it out again.
 */
#include "dui/core/DuiDialogRegistry.h"

#include "dui/core/DlgBase.h"

#include <algorithm>

void DuiDialogRegistry::Add(CDlgBase* dialog) {
    if (!dialog)
        return;
    std::lock_guard<std::mutex> guard(m_listLock);
    m_dialogs.push_back(dialog);
}

void DuiDialogRegistry::Remove(CDlgBase* dialog) {
    if (!dialog)
        return;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        auto found = std::find(m_dialogs.begin(), m_dialogs.end(), dialog);
        if (found != m_dialogs.end())
            m_dialogs.erase(found);
    }
    // Cleared before the deletion, so that Hidden() does not hand out a deleted dialog.
    if (m_hidden == dialog)
        m_hidden = nullptr;
    // The window goes while the object is still whole, because DestroyWindow sends messages that
    // the dialog itself may handle.
    if (dialog->GetSafeHwnd())
        dialog->DestroyWindow();
    delete dialog;
}

void DuiDialogRegistry::DeleteAll() {
    std::vector<CDlgBase*> dialogs;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        // The list is emptied before the first dialog goes: while they are being deleted, Count()
        // gives 0 and MainWindow() gives null.
        dialogs.swap(m_dialogs);
    }
    m_hidden = nullptr;
    for (CDlgBase* dialog : dialogs) {
        if (dialog->GetSafeHwnd())
            dialog->DestroyWindow();
        delete dialog;
    }
}

CDlgBase* DuiDialogRegistry::Get(int index) const {
    if (index < 0 || index >= static_cast<int>(m_dialogs.size()))
        return nullptr;
    return m_dialogs[static_cast<std::size_t>(index)];
}

HWND DuiDialogRegistry::MainWindow() const {
    // A dialog leaves the list under the lock before it is deleted, so the one read here is alive.
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_dialogs.empty() ? nullptr : m_dialogs.front()->GetSafeHwnd();
}

// With several dialogs of one name, the one added first is found.
CDlgBase* DuiDialogRegistry::ByName(const CString& name) const {
    for (CDlgBase* dialog : m_dialogs)
        if (dialog->name == name)
            return dialog;
    return nullptr;
}

CDlgBase* DuiDialogRegistry::ByXmlText(const CString& text) const {
    for (CDlgBase* dialog : m_dialogs)
        if (dialog->GetXmlName().Find(text) >= 0)
            return dialog;
    return nullptr;
}

// The search keeps a dialog from being listed twice.
void DuiDialogRegistry::AddSingleInstance(CDlgBase* dialog) {
    if (std::find(m_singleInstance.begin(), m_singleInstance.end(), dialog) == m_singleInstance.end())
        m_singleInstance.push_back(dialog);
}

void DuiDialogRegistry::RemoveSingleInstance(CDlgBase* dialog) {
    m_singleInstance.erase(std::remove(m_singleInstance.begin(), m_singleInstance.end(), dialog),
                           m_singleInstance.end());
}

CDlgBase* DuiDialogRegistry::FindSingleInstance(const CString& templateName) const {
    for (CDlgBase* dialog : m_singleInstance)
        if (dialog->GetXmlName() == templateName)
            return dialog;
    return nullptr;
}

// May run again for a dialog already shown: the sets ignore a repeat, and the vector is searched
// first. A dialog whose XML name contains "dlg_main" is left out of m_shown.
void DuiDialogRegistry::OnShown(CDlgBase* dialog) {
    UINT flags = dialog->GetFunctionFlags();
    if (flags & CDlgBase::FUNC_AUTO_OFFSET)
        m_autoOffset.insert(dialog);
    if ((flags & CDlgBase::FUNC_CUSTOM_SAVE) &&
        std::find(m_customSave.begin(), m_customSave.end(), dialog) == m_customSave.end())
        m_customSave.push_back(dialog);
    if (flags & CDlgBase::FUNC_AMOUNT_LIMIT)
        m_amountLimit.insert(dialog);
    if (dialog->GetXmlName().Find(L"dlg_main") < 0)
        m_shown.insert(dialog);
}

// Does not look at the flags, so a dialog whose flags changed while it was shown still leaves
// these four lists. Erasing one that is not listed does nothing.
void DuiDialogRegistry::OnHidden(CDlgBase* dialog) {
    m_autoOffset.erase(dialog);
    m_customSave.erase(std::remove(m_customSave.begin(), m_customSave.end(), dialog), m_customSave.end());
    m_amountLimit.erase(dialog);
    m_shown.erase(dialog);
}
