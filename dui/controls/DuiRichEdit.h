#pragma once
// The rich edit ("richedit"): a windowless multi-format text box. The text, the caret and the editing come from
// the text services its CTxtWinHost holds; the control draws its frame, an optional left image and an optional
// clickable small image around them, and passes its keys on as the dialog dispatches them. Without text services
// it still draws its frame and images.

#include "app/Color.h"
#include "dui/controls/EditShared.h"
#include "dui/core/DuiPanel.h"

#include <cstdint>

class CTxtWinHost;
namespace Gdiplus {
class Image;
}

class CDuiRichEdit : public CDuiPanel {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    enum : UINT { MSG_EDIT_CLICK = 6 };
    enum : WPARAM { PART_SMALL_IMAGE = 1, PART_TEXT = 2 };
    static constexpr DWORD kBaseStyle = 0x0004; // ES_MULTILINE

    CDuiRichEdit(HWND hWnd, CDuiObject* parentObject);
    ~CDuiRichEdit() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"richedit"; }

    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    BOOL OnAttributeLoaded() override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    int SetControlFocus(BOOL focused) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;
    void SetTitleText(CString text) override;

    // Added after the panel's virtual operations, in this order.
    virtual LRESULT TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL IsViewChangeRedraw() const;
    virtual void OnTxNotify(DWORD code, void* record);

    // Frees the text-services library and forgets its entry point.
    static void FreeTextServicesLibrary();

    CTxtWinHost* GetHost() const { return host; }
    CRect GetTextRect() const { return textRect; }
    CRect GetSmallImageRect() const;
    BOOL SmallImageClickable() const { return smallClickable; }
    COLORREF TextColorRef();

    using Strip = duictl::ImageStrip;

    CTxtWinHost* host{nullptr}; // owned: one reference
    BYTE hostMade{0};
    std::int32_t password{0};
    std::int32_t multiline{0};
    std::int32_t wantReturn{1};
    std::int32_t wantCtrlReturn{1};
    std::int32_t hScrollBar{0};
    std::int32_t vScrollBar{0};
    std::int32_t autoHScroll{0};
    std::int32_t autoVScroll{0};
    std::int32_t readOnly{0};
    std::int32_t number{0};
    std::int32_t rich{1};
    std::int32_t wordWrap{0};
    CString file;
    std::int32_t maxChar{0x7FFF};
    std::int32_t startChar{-1};
    std::int32_t endChar{-1};
    CColor textColor{static_cast<DWORD>(0xFFFFFFFF)};
    DWORD baseStyle{kBaseStyle};
    CRect textRect;
    Strip leftImage;
    Strip smallImage;
    BOOL smallClickable{FALSE};
    BYTE toggled{0};
    BYTE smallPressed{0};
    std::int32_t imageState{Normal};
    std::int32_t frameState{Normal};

protected:
    void CreateHost();
    void LoadFile();
    HRESULT LoadStrip(Strip& strip, const CString& reference, BOOL loading, bool small);
    bool InSmallImage(CPoint point) const;
    BOOL StatesChanged(std::int32_t oldImage, std::int32_t oldFrame);
    // The character a key types, or 0 for none; `answer` is what the key handler answers.
    wchar_t CharForKey(UINT key, bool shift, BOOL& answer) const;
};
