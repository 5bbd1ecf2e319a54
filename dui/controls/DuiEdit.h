#pragma once
// The edit box ("edit"): draws its frame, text or prompt and up to three images itself while inactive, and
// lays a native edit window over its text area while active. The title always holds the current text. Base
// of the combo box and the focus-highlight edit.

#include "app/Color.h"
#include "dui/controls/EditShared.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>
#include <memory>

class CTavrinEdit4Dui;
class CWnd;

class CDuiEdit : public CControlBaseFont {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    // DUI messages of the edit.
    enum : UINT { MSG_EDIT_CLICK = 6, MSG_SMALLIMAGE_LEAVE = 26, MSG_TEXT_CHANGE = 28 };
    // The parts a click message names (wParam of message 6).
    enum : WPARAM { PART_SMALL_IMAGE = 1, PART_TEXT = 2 };

    CDuiEdit(HWND hWnd, CDuiObject* parentObject);
    ~CDuiEdit() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"edit"; }

    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL HitTestInnerButton(CPoint point) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void SetControlWndVisible(BOOL isVisible) override;
    void SetControlDisable(BOOL isDisabled) override;
    int SetControlFocus(BOOL focused) override;
    int ClearChildFocus(int flag) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnKeyUp(UINT key, UINT repeat, UINT modifier) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    BOOL EnableDuiEvent(const CString& eventName) override;
    LRESULT HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetTitleText(CString text) override;
    void SetFont(CString face, int size, int style) override;
    virtual BOOL IsToggled();

    HRESULT SetSmallImage(const CString& reference, BOOL loading);
    HRESULT SetLeftImage(const CString& reference, BOOL loading);
    HRESULT SetRightImage(const CString& reference, BOOL loading);
    HRESULT SetBackColorFromString(const CString& text, BOOL loading);
    void SetBackColor(DWORD argb);
    void ShowEdit();
    // The input filter of "filter": whether `ch` may go into `text` at `caret` (-1: no caret or a selection).
    bool CheckInputChar(CWnd* window, const CString& text, int caret, wchar_t ch);

    // The native window, or null; owned by the edit.
    CTavrinEdit4Dui* GetEditWnd() const { return editWnd.get(); }
    CRect GetTextRect() const { return textRect; }
    CRect GetSmallImageRect() const;
    BOOL SmallImageClickable() const { return smallClickable; }
    // A clickable small picture (the SMS number's "get code") is a Tab stop of its own after the text: Tab from the
    // text gives the picture the keyboard, where Enter and Space press it; Shift+Tab goes back into the text.
    // Answers false where the step leaves the edit.
    bool StepToPicture(bool back);
    bool PictureHasKeyboard() const { return pictureFocused; }
    // A greyed picture (a code asked for, its wait running) is no Tab stop and takes no keys; one that had the
    // keyboard hands it to the next Tab stop, as a disabled control does. Presses still reach the handler.
    void SetSmallImageDisabled(bool isDisabled);
    // Makes or shows the window again after it was destroyed (a changed rectangle, font or colour kind).
    void DestroyEditWnd();
    void HideEditWnd();

    using Strip = duictl::ImageStrip;

    Strip leftImage;
    Strip rightImage;
    Strip smallImage;
    BOOL smallClickable{FALSE};
    std::int32_t password{0};
    std::int32_t multiline{0};
    std::int32_t wantReturn{1};
    std::int32_t autoHScroll{0};
    std::int32_t autoVScroll{0};
    std::int32_t hScroll{0};
    std::int32_t vScroll{0};
    std::int32_t number{0};
    std::int32_t readOnly{0};
    std::int32_t maxChar{-1};
    BYTE toggled{0};
    BYTE smallPressed{0};
    std::int32_t imageState{Normal};
    std::int32_t frameState{Normal};
    CRect textRect;
    BYTE customColors{0};
    CColor backColor{static_cast<DWORD>(0xFFFFFFFF)};
    CColor textColor{static_cast<DWORD>(0xFF000000)};
    CColor tipColor{static_cast<DWORD>(0xFFFFFFFF)};
    HFONT nativeFont{nullptr};
    CString editAlign;
    CString editAuction;
    CString filter;
    std::int32_t smallImgClick{0};
    std::int32_t textChangeEvent{0};
    std::int32_t selFont{0};

protected:
    HRESULT LoadStrip(Strip& strip, const CString& reference, BOOL loading, bool small);
    CRect NativeRect();
    // Repaints and answers TRUE when either state differs from the saved pair.
    BOOL StatesChanged(std::int32_t oldImage, std::int32_t oldFrame);
    bool InSmallImage(CPoint point) const;

    std::unique_ptr<CTavrinEdit4Dui> editWnd;

private:
    bool pictureFocused{false};
    bool pictureDisabled{false};
};
