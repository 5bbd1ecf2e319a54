/*
 * Stamps progress lines with the local time, keeps the newest ones and copies them into a dialog's
 * numbered line controls.
 */
#include "screens/PatchNotes.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "platform/sys/Time.h"

CString StampPatchNote(const CString& text) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString line;
    line.Format(L"%4d/%02d/%02d %02d:%02d:%02d %s", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, text.GetString());
    return line;
}

CString PatchTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString text;
    text.Format(L"[%04d-%02d-%02d %02d:%02d:%02d]", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    return text;
}

void PatchNotes::AddPatchNote(CDlgBase* dialog, const CString& text) {
    m_lines.push_back(StampPatchNote(text));
    if (m_lines.size() > kMaxLines)
        m_lines.erase(m_lines.begin());
    // Without a dialog the line is still kept, and the next call that has one shows it.
    if (!dialog)
        return;
    // Every line is rewritten because dropping the oldest moves the rest up: after an eighth note,
    // the second text stands in Line1.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        CString name;
        name.Format(L"PatchNote.Line%d", static_cast<int>(i + 1));
        if (auto* line = dynamic_cast<CControlBaseFont*>(dialog->GetControl(name)))
            line->SetTitle(m_lines[i]);
    }
}
