#pragma once
// The native edit windows an edit box lays over its text area while active: the plain edit, the colour edit
// with its own text and back colours, and the auction edit with a typed key filter. Each keeps a pointer to
// the owning edit box, which owns the window object; text changes and keys flow back to the owner.

#include "app/ColorRef.h"
#include "platform/controls/Edit.h"

#include <map>
#include <memory>

class CDuiEdit;

class CTavrinEdit4Dui : public CEdit {
public:
    explicit CTavrinEdit4Dui(CDuiEdit* owner) : m_owner(owner) {}

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnEnChange();

    // Whether one of this window's messages is running (the owner's handlers may run inside it).
    bool IsInMessage() const { return m_messageDepth > 0; }
    // Called by the owner instead of deleting a window whose message is running: the window leaves its
    // owner now and destroys and deletes itself when its outermost message returns.
    void DeleteWhenIdle();

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    virtual BOOL OnChar(UINT key, UINT repeat, UINT flags);
    // Whether a typed character passes this window's filters at `caret` of `text` (-1: a selection).
    virtual bool PassesTyped(const CString& text, int caret, wchar_t ch);
    LRESULT OnImeComposition(WPARAM wParam, LPARAM lParam);
    void OnPaste();
    // The caret for the filter: the selection's start when it is a caret inside the title, else -1.
    int FilterCaret() const;
    // "floatD": a Backspace or Delete that would take the '.' out of a long number is swallowed.
    bool SwallowsDecimalPointRemoval(UINT vk) const;

    CDuiEdit* m_owner{nullptr};

private:
    // Runs `call` as part of one of this window's messages; deletes the window afterwards if it was given
    // up meanwhile and this was the outermost message.
    template <typename Call>
    auto InMessage(Call call);
    // Whether the owner died or gave this window up during a call into it.
    bool OwnerGone(const std::weak_ptr<const void>& ownerAlive) const;

    int m_messageDepth{0};
    bool m_deleteWhenIdle{false};
};

class CColorEdit : public CTavrinEdit4Dui {
public:
    CColorEdit(CDuiEdit* owner, CColorRef textColor, CColorRef backColor, bool transparent);
    ~CColorEdit() override;

    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    HBRUSH CtlColor(HDC dc, UINT ctlColor);
    void SetBackColor(COLORREF color);
    HBRUSH BrushOf(COLORREF color);

    CColorRef m_backColor;
    CColorRef m_textColor;
    bool m_transparent{false};

private:
    std::map<COLORREF, HBRUSH> m_brushes;
};

class CAuctionEdit : public CColorEdit {
public:
    CAuctionEdit(CDuiEdit* owner, CColorRef textColor, CColorRef backColor, bool transparent, const CString& type)
        : CColorEdit(owner, textColor, backColor, transparent), m_type(type) {}

    CString m_type;

protected:
    BOOL OnChar(UINT key, UINT repeat, UINT flags) override;
    bool PassesTyped(const CString& text, int caret, wchar_t ch) override;

private:
    bool PassesType(const CString& windowText, wchar_t ch) const;
};
