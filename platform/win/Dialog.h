#pragma once
// Dialogs of the application framework: modal (DoModal) or modeless (Create), built from a dialog template.
// A template id names the empty, borderless dialog the program's skinned dialogs start from; an in-memory
// template (InitModalIndirect, CreateIndirect) gives its own style, size and items.

#include "platform/win/Wnd.h"

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Runs the dialog modally: its owner is disabled meanwhile; answers the result given to EndDialog.
    virtual INT_PTR DoModal();
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
    BOOL InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Ends the dialog's modal loop with `result`.
    void EndDialog(int result);

    // Also ends when the window's dialog was ended by handle (::EndDialog), as a template dialog does.
    BOOL ContinueModal() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    UINT m_nIDTemplate{0};
    LPCDLGTEMPLATE m_lpDialogTemplate{nullptr};
    CWnd* m_pParentWnd{nullptr};

protected:
    virtual void PreInitDialog() {}

private:
    BOOL CreateFromTemplate(LPCDLGTEMPLATE tmpl, HWND parent);
};
