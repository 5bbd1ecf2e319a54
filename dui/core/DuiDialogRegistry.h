#pragma once
// The skinned dialogs the framework keeps: the list (the first is the main dialog), the hidden dialog, the
// single-instance dialogs, and the shown dialogs by their function flags. Dialogs are deleted by Remove
// and DeleteAll. UI thread only, but for MainWindow: the list's changes are locked for that one reader.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <mutex>
#include <set>
#include <vector>

class CDlgBase;

class DuiDialogRegistry {
public:
    DuiDialogRegistry() = default;
    DuiDialogRegistry(const DuiDialogRegistry&) = delete;
    DuiDialogRegistry& operator=(const DuiDialogRegistry&) = delete;

    void Add(CDlgBase* dialog);
    // Takes the dialog out of every list, destroys its window and deletes it.
    void Remove(CDlgBase* dialog);
    void DeleteAll();
    CDlgBase* Get(int index) const;
    int Count() const { return static_cast<int>(m_dialogs.size()); }
    CDlgBase* ByName(const CString& name) const;
    // The first dialog whose XML name contains the text.
    CDlgBase* ByXmlText(const CString& text) const;
    const std::vector<CDlgBase*>& All() const { return m_dialogs; }
    // Any thread: the main dialog's window, or null. The task worker posts its UI tasks there while the
    // UI thread may be adding or deleting dialogs.
    HWND MainWindow() const;

    CDlgBase* Hidden() const { return m_hidden; }
    void SetHidden(CDlgBase* dialog) { m_hidden = dialog; }

    void AddSingleInstance(CDlgBase* dialog);
    void RemoveSingleInstance(CDlgBase* dialog);
    CDlgBase* FindSingleInstance(const CString& templateName) const;

    void OnShown(CDlgBase* dialog);
    void OnHidden(CDlgBase* dialog);
    int AutoOffsetCount() const { return static_cast<int>(m_autoOffset.size()); }
    int AmountLimitCount() const { return static_cast<int>(m_amountLimit.size()); }

private:
    // Held by the UI thread while it changes m_dialogs, and by MainWindow.
    mutable std::mutex m_listLock;
    std::vector<CDlgBase*> m_dialogs;
    CDlgBase* m_hidden{nullptr};
    std::vector<CDlgBase*> m_singleInstance;
    std::set<CDlgBase*> m_autoOffset;
    std::set<CDlgBase*> m_amountLimit;
    std::vector<CDlgBase*> m_customSave;
    std::set<CDlgBase*> m_shown;
};
