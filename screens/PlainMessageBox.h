#pragma once
// A plain box with a text and an OK button, drawn by the program itself rather than by a skin: for the failures
// that end the program before a skin can be trusted (the log, the update skin). UI thread.

#include "platform/win/Dialog.h"

#include <vector>

class PlainMessageBox : public CDialog {
public:
    PlainMessageBox(CString text, CString caption);
    ~PlainMessageBox() override = default;

    // Runs the box modally until OK, Enter, Escape or the window's close; answers IDOK or IDCANCEL.
    INT_PTR RunModal();
    // The same, handling only the box's own messages meanwhile: the thread's other windows stand still (their
    // timers and posted messages wait), so that nothing they would start runs behind a box that ends the program.
    INT_PTR RunAlone();

    const CString& Text() const { return m_text; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    RECT ButtonRect() const;

    std::vector<BYTE> m_template;
    CString m_text;
    CString m_caption;
    int m_result{-1};
};

// Shows the box; the window's title is the caption.
INT_PTR ShowPlainMessageBox(const CString& text, const CString& caption);
// Shows the box as RunAlone does.
INT_PTR ShowPlainMessageBoxAlone(const CString& text, const CString& caption);
