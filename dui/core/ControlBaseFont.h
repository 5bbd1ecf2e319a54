#pragma once
// A control with a title, a font, text alignment and an image strip of states side by side; most visible
// controls derive from it.

#include "dui/core/ControlBase.h"

#include <cstdint>

namespace Gdiplus {
class Image;
}

class CControlBaseFont : public CControlBase {
public:
    CControlBaseFont(HWND hWnd, CDuiObject* parentObject);
    CControlBaseFont(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text,
                     BOOL isVisible = TRUE, BOOL isDisabled = FALSE, BOOL isResponse = TRUE, const CString& face = L"",
                     int size = 14, int style = 0);
    ~CControlBaseFont() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;

    virtual void SetTitle(CString text);
    virtual void SetTitleText(CString text);
    virtual CString GetTitle();
    virtual CString GetImageName();
    virtual void SetAlign(int horizontal, int vertical);
    virtual void SetHAlign(int horizontal);
    virtual void SetVAlign(int vertical);
    virtual void SetFont(CString face, int size, int style);
    virtual void SetFontStyle(int style);
    virtual BOOL SetImage(CString fileName);
    virtual BOOL SetImage(UINT resourceId, CString resourceType);
    virtual HRESULT SetFontResource(const CString& fontName, BOOL loading);
    virtual HRESULT SetParsedTitle(const CString& text, BOOL loading);

    BOOL SetImageByText(const CString& text);
    void SetImageCount(int count) { imageCount = count; }
    // FALSE when the popup's window could not be made: the popup is gone then, and nothing is open.
    BOOL OpenPopup(CDlgPopup* newPopup, CRect clientRect, UINT creationValue, BOOL show);
    void ClosePopup();
    BOOL LoadSkin(const CString& skinName);

    CString title;
    CString fontFace;
    std::int32_t fontSize{14};
    std::int32_t fontStyle{0};
    std::int32_t hAlign{0};
    std::int32_t vAlign{0};
    Gdiplus::Image* image{nullptr};
    std::int32_t imageWidth{0};
    std::int32_t imageHeight{0};
    std::int32_t imageCount{4};
    CString skinName;

protected:
    void Repaint();
    bool AdoptImage(Gdiplus::Image* loaded);
};

// The title of a control found by name, which may be missing or not carry a title: empty then.
CString TitleOf(CControlBase* control);
// Sets the title where the control carries one; does nothing otherwise.
void SetTitleOf(CControlBase* control, const CString& text);
