/*
 * Creates dialogs from templates and runs the modal ones. DoModal disables the owner, creates the
 * window, loops until the dialog is ended, then gives the activation back and destroys the window.
 * A dialog can be ended through the class or through the window call ::EndDialog; ContinueModal
 * brings both together by looking at the window's mark. Initialization, keys and the OK and Cancel
 * commands come in through the message overrides.
 */
#include "platform/win/Dialog.h"

#include "platform/win/ModalWatch.h"
#include "platform/win/WinApp.h"
#include "platform/win/WindowSystem.h"

namespace {

// The empty, borderless dialog that template ids stand for: a hidden popup of no size, no items.
struct EmptyTemplate {
    DLGTEMPLATE head{WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0, 0};
    // The template reader expects menu, class and title directly behind the head, so these three
    // words must stay there in this order; zero means empty.
    WORD menu{0};
    WORD cls{0};
    WORD title{0};
};
const EmptyTemplate kEmptyTemplate{};

} // namespace

BOOL CDialog::CreateFromTemplate(LPCDLGTEMPLATE tmpl, HWND parent) {
    if (m_hWnd)
        return FALSE;
    // WM_INITDIALOG is sent inside the create call, and no dialog procedure is given, so this
    // object has to be bound to the window before that call returns. The hook is removed right
    // after, so it does not bind windows created later.
    platform::win::SetCreateHook([this](HWND hwnd) { BindCreated(hwnd); });
    HWND hwnd = ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), tmpl, parent, nullptr, 0);
    platform::win::SetCreateHook(nullptr);
    return hwnd != nullptr && m_hWnd == hwnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    if (parent)
        m_pParentWnd = parent;
    // The id is only remembered; the window comes from the stored template or, without one, from
    // the empty one.
    return CreateIndirect(m_lpDialogTemplate ? m_lpDialogTemplate : &kEmptyTemplate.head, parent);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
    if (parent)
        m_pParentWnd = parent;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    return CreateFromTemplate(tmpl, owner);
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
    // Only the pointer is kept, so the template must stay alive until the dialog is created.
    m_lpDialogTemplate = tmpl;
    if (parent)
        m_pParentWnd = parent;
    return tmpl != nullptr;
}

namespace {

// The title and the texts of the child windows, for the report of a dialog nobody answered.
std::wstring DescribeDialog(HWND hwnd) {
    auto textOf = [](HWND window) {
        wchar_t text[512] = {};
        ::GetWindowTextW(window, text, 512);
        return std::wstring(text);
    };
    std::wstring what = L"\"" + textOf(hwnd) + L"\"";
    for (HWND child = ::GetWindow(hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (std::wstring text = textOf(child); !text.empty())
            what += L" \"" + text + L"\"";
    }
    return what;
}

} // namespace

INT_PTR CDialog::DoModal() {
    const std::wstring named = platform::win::ModalWatch::TakeTheNextName();
    LPCDLGTEMPLATE tmpl = m_lpDialogTemplate ? m_lpDialogTemplate : &kEmptyTemplate.head;
    HWND owner = CWnd::GetSafeOwner_(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
    bool enableOwner = false;
    // An owner that is already disabled, perhaps by an outer dialog, is left alone and not enabled
    // at the end.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }
    // The window the user was in when the box came: a dialog stacked over the owner takes the keyboard back.
    const HWND before = ::GetActiveWindow();
    // This is the answer when the dialog cannot be created.
    m_nModalResult = -1;
    m_nFlags |= WF_CONTINUEMODAL;
    bool hadActivation = false;
    if (CreateFromTemplate(tmpl, owner)) {
        const bool modalToOwner = enableOwner && m_hWnd;
        if (modalToOwner)
            platform::win::Backend()->WindowModalChanged(m_hWnd, true);
        // The flag is set before creation, so a dialog ended during OnInitDialog skips the loop.
        if (m_nFlags & WF_CONTINUEMODAL) {
            platform::win::ModalWatch watch(named.empty() ? DescribeDialog(m_hWnd) : named);
            RunModalLoop(MLF_SHOWONIDLE);
        }
        if (modalToOwner && m_hWnd)
            platform::win::Backend()->WindowModalChanged(m_hWnd, false);
        // Hidden while its owner is still disabled, the dialog hands the activation to some other window: the
        // owner, the dialog now on top, takes it back below.
        hadActivation = m_hWnd && ::GetActiveWindow() == m_hWnd;
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    // The owner must be enabled before the activation is handed back, because a disabled window
    // should not receive it; the dialog is destroyed after that.
    if (enableOwner)
        ::EnableWindow(owner, TRUE);
    // The earlier window may have been closed, hidden, disabled or minimized in the meantime; the
    // owner then takes its place.
    const bool backToBefore =
        before && before != m_hWnd && ::IsWindowVisible(before) && ::IsWindowEnabled(before) && !::IsIconic(before);
    const HWND back = backToBefore ? before : owner;
    if (back && ::IsWindow(back) && (hadActivation || ::GetActiveWindow() == m_hWnd))
        ::SetActiveWindow(back);
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    // A modal dialog stops its loop with the result; a modeless one just stores it. The window is
    // marked as well, so both ways of ending agree.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(result);
    else
        m_nModalResult = result;
    if (m_hWnd)
        ::EndDialog(m_hWnd, result);
}

BOOL CDialog::ContinueModal() {
    // Starts from the stored result, because DialogEnded writes nothing when the window is gone.
    INT_PTR result = m_nModalResult;
    if (m_hWnd && ::IsWindow(m_hWnd) && platform::win::DialogEnded(m_hWnd, &result))
        EndModalLoop(static_cast<int>(result));
    return CWnd::ContinueModal();
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // IsDialogMessageW dispatches what it accepts, so only keys meant for the dialog or its
    // children are given to it.
    if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST)
        return FALSE;
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))
        return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Takes menu-style commands and clicks, whose code is 0. Another notification from a control
    // with the id IDOK, such as a text change, does not close the dialog.
    if (lParam == 0 || HIWORD(wParam) == 0) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg == WM_INITDIALOG) {
        PreInitDialog();
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(msg, wParam, lParam, result);
}
