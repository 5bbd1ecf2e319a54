#pragma once
// The time-stamped progress lines of the update dialog and of the patch-notes board: the newest seven,
// shown in the controls "PatchNote.Line1" ... "PatchNote.Line7" of their dialog. UI thread.

#include "platform/base/String.h"

#include <cstddef>
#include <vector>

class CDlgBase;

class PatchNotes {
public:
    static constexpr std::size_t kMaxLines = 7;

    // Appends the text with the local date and time, drops the oldest line past seven and shows the lines
    // in the dialog (when there is one; a missing line control is skipped).
    void AddPatchNote(CDlgBase* dialog, const CString& text);
    const std::vector<CString>& Lines() const { return m_lines; }

private:
    std::vector<CString> m_lines;
};

// "%4d/%02d/%02d %02d:%02d:%02d %s" of the local time and the text.
CString StampPatchNote(const CString& text);
// The local time as "[%Y-%m-%d %H:%M:%S]".
CString PatchTimeText();
