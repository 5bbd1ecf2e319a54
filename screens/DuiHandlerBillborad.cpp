/*
 * Runs the patch-notes board as a modal dialog and decides when it ends. Run creates the dialog,
 * binds a handler to it and blocks in DoModal; meanwhile broadcast messages add lines, and a timer
 * posts the modal result 1. The end mark swaps the waiting timer for the short end timer, so the
 * time-out cannot fire once the mark has come. After DoModal, Detach must run before the dialog
 * and the handler are removed, because it kills the timers through the dialog.
 */
#include "screens/DuiHandlerBillborad.h"

#include "app/Log_File.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"

namespace {
constexpr const wchar_t* kEndTimer = L"CDuiHandlerBillborad.EndPatch";
constexpr const wchar_t* kWaitTimer = L"CDuiHandlerBillborad.Wait";
} // namespace

CDuiHandlerBillborad::~CDuiHandlerBillborad() {
    Detach();
}

void CDuiHandlerBillborad::Detach() {
    if (dialog) {
        for (UINT_PTR id : {m_secondTimerId, m_endTimerId, m_waitTimerId})
            if (id)
                dialog->KillDuiTimer(id);
    }
    // Zero ids and a null dialog make a second call harmless, as when the destructor follows the
    // Detach in Run; OnTimer also returns at once from here on.
    m_secondTimerId = m_endTimerId = m_waitTimerId = 0;
    dialog = nullptr;
}

int CDuiHandlerBillborad::Run(std::function<void(CDlgBase*)> shown, Timing timing) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* dialog = system ? system->CreateDuiDialog(L"dlg_billborad", nullptr, L"", TRUE) : nullptr;
    if (!dialog)
        return 0;
    auto* handler = new CDuiHandlerBillborad;
    handler->dialog = dialog;
    handler->timing = timing;
    system->RegisterHandler(dialog, handler, L"");
    if (shown)
        shown(dialog);
    const int result = static_cast<int>(dialog->DoModal());
    // The null tells the caller to drop its pointer before the dialog is removed below.
    if (shown)
        shown(nullptr);
    handler->Detach();
    system->RemoveDuiDialog(dialog);
    system->RemoveDuiHandler(handler);
    return result;
}

void CDuiHandlerBillborad::AddPatchNote(const CString& text) {
    m_notes.AddPatchNote(dialog, text);
}

void CDuiHandlerBillborad::OnInit() {
    AddPatchNote(L"報價主機連線中.......");
    // A waitMs of 0 starts no time-out: the board then stays until the end mark comes.
    if (dialog && timing.waitMs)
        m_waitTimerId = dialog->AddDuiTimer(timing.waitMs, kWaitTimer, TRUE);
}

LRESULT CDuiHandlerBillborad::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT handled = CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam))
        return handled;
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d",
                            L"CDuiHandlerBillborad", static_cast<int>(id), name.GetString(), static_cast<int>(msg),
                            static_cast<int>(wParam), static_cast<int>(lParam));
    if (name == L"AddPatchNode") {
        // The main window owns the note and frees it after every handler has heard it.
        if (const auto* text = reinterpret_cast<const CString*>(wParam))
            AddPatchNote(*text);
        return 0; // the other handlers hear the broadcast too
    }
    if (name == L"EndPatchNode") {
        if (dialog) {
            // The waiting timer goes first, so a mark that arrives just before the time-out is not
            // also logged as missing.
            if (m_waitTimerId)
                dialog->KillDuiTimer(m_waitTimerId);
            m_waitTimerId = 0;
            m_endTimerId = dialog->AddDuiTimer(timing.endMs, kEndTimer, TRUE);
        }
        AddPatchNote(L"結束");
        return 1;
    }
    return 0;
}

void CDuiHandlerBillborad::OnTimer(UINT timerId, CString timerName) {
    if (!dialog)
        return;
    // The id is tested for zero first, so a timer already killed here cannot match. Killing it
    // before posting keeps further ticks from posting the result again while the first is still
    // queued.
    if (m_endTimerId && timerId == m_endTimerId && timerName == kEndTimer) {
        dialog->KillDuiTimer(m_endTimerId);
        m_endTimerId = 0;
        dialog->PostMessage(WM_DUI_MODAL_RESULT, 1, 0);
        return;
    }
    if (m_waitTimerId && timerId == m_waitTimerId && timerName == kWaitTimer) {
        // The quote module never sent its end mark: the board gives up waiting and start-up goes on.
        dialog->KillDuiTimer(m_waitTimerId);
        m_waitTimerId = 0;
        WriteLog(L"CDuiHandlerBillborad: no EndPatchNode from the quote module, the board closes", L'E');
        AddPatchNote(L"結束");
        dialog->PostMessage(WM_DUI_MODAL_RESULT, 1, 0);
    }
}
