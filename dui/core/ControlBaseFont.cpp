/*
 * Gives a control a title, a font, an alignment and an image, and lets it open one popup at a
 * time. Skin attributes and direct setters write the same fields; the setters for title, font and
 * alignment repaint only on a real change, while their attributes store the value without a
 * repaint. Images from a skin, a file or a resource all end in AdoptImage, which takes ownership
 * and works out the size of one state. The popup is held by a pointer with a life handle, because
 * it can delete itself.
 */
#include "dui/core/ControlBaseFont.h"

#include "dui/core/DlgPopup.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"

#include <cwchar>

CControlBaseFont::CControlBaseFont(HWND hWnd, CDuiObject* parentObject)
    : CControlBase(hWnd, parentObject), fontFace(DuiSystem::Instance()->ResolveFontFace(L"")) {}

// The title is stored as given here; only the title attribute passes its text through
// ParseDuiString.
CControlBaseFont::CControlBaseFont(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect,
                                   const CString& text, BOOL isVisible, BOOL isDisabled, BOOL isResponse,
                                   const CString& face, int size, int style)
    : CControlBase(hWnd, parentObject, controlId, controlRect, isVisible, isDisabled, isResponse), title(text),
      fontFace(DuiSystem::Instance()->ResolveFontFace(face)), fontSize(size), fontStyle(style) {}

CControlBaseFont::~CControlBaseFont() {
    delete image;
    image = nullptr;
}

BOOL CControlBaseFont::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"controlfont") == 0) || CControlBase::IsClass(className);
}

LPCWSTR CControlBaseFont::GetBaseClassName() const {
    return L"control";
}

// The parent does the invalidating, over this control's rectangle, so a hidden or parentless
// control requests nothing.
void CControlBaseFont::Repaint() {
    if (visible && parent)
        parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, TRUE, this);
}

// The base class gets each attribute first, and only a negative result lets the names below be
// tried. Any result of 0 or more means success, so returning `loading` (0 or 1) reports success in
// both cases.
HRESULT CControlBaseFont::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"title")
        return SetParsedTitle(value, loading);
    if (n == L"font")
        return SetFontResource(value, loading);
    if (n == L"fontname") {
        fontFace = value;
        ParseDuiString(fontFace);
        return 1;
    }
    if (n == L"fontwidth") {
        fontSize = DuiParseInt(value);
        return 1;
    }
    if (n == L"valign") {
        if (value == L"top")
            vAlign = 0;
        else if (value == L"middle")
            vAlign = 0x1000;
        else if (value == L"bottom")
            vAlign = 0x2000;
        else
            return E_FAIL;
        return 0;
    }
    if (n == L"align") {
        if (value == L"left")
            hAlign = 0;
        else if (value == L"center")
            hAlign = 0x4000;
        else if (value == L"right")
            hAlign = 0x8000;
        else
            return E_FAIL;
        return 0;
    }
    if (n == L"image") {
        CString text = value;
        // Text starting with "skin:" is first looked up as a skin entry; other text goes straight
        // on as a file name or resource id.
        if (text.Find(L"skin:") == 0) {
            text = DuiSystem::Instance()->GetSkin(text);
            if (text.IsEmpty())
                return E_FAIL;
        }
        return SetImageByText(text) ? loading : E_FAIL;
    }
    if (n == L"skin") {
        skinName = value;
        CString text = DuiSystem::Instance()->GetSkin(value);
        if (text.IsEmpty())
            return E_FAIL;
        return SetImageByText(text) ? loading : E_FAIL;
    }
    // AdoptImage reads the count when an image is loaded, so it must be set before the image or
    // skin attribute to affect that image's state width.
    if (n == L"img-count") {
        imageCount = DuiParseInt(value);
        return 1;
    }
    return E_FAIL;
}

void CControlBaseFont::SetTitle(CString text) {
    if (text == title)
        return;
    SetTitleText(text);
    Repaint();
}

void CControlBaseFont::SetTitleText(CString text) {
    title = text;
}

CString CControlBaseFont::GetTitle() {
    return title;
}

CString CControlBaseFont::GetImageName() {
    return skinName;
}

void CControlBaseFont::SetAlign(int horizontal, int vertical) {
    if (horizontal == hAlign && vertical == vAlign)
        return;
    hAlign = horizontal;
    vAlign = vertical;
    Repaint();
}

void CControlBaseFont::SetHAlign(int horizontal) {
    if (horizontal == hAlign)
        return;
    hAlign = horizontal;
    Repaint();
}

void CControlBaseFont::SetVAlign(int vertical) {
    if (vertical == vAlign)
        return;
    vAlign = vertical;
    Repaint();
}

void CControlBaseFont::SetFont(CString face, int size, int style) {
    if (face == fontFace && size == fontSize && style == fontStyle)
        return;
    fontFace = DuiSystem::Instance()->ResolveFontFace(face);
    fontSize = size;
    fontStyle = style;
    Repaint();
}

void CControlBaseFont::SetFontStyle(int style) {
    if (style == fontStyle)
        return;
    fontStyle = style;
    Repaint();
}

// Takes ownership of `loaded` and overwrites the pointer without freeing it, so callers delete the
// old image first. The states lie side by side: an image 120 wide with a count of 4 gives an
// imageWidth of 30.
bool CControlBaseFont::AdoptImage(Gdiplus::Image* loaded) {
    if (!loaded)
        return false;
    image = loaded;
    imageHeight = static_cast<std::int32_t>(image->GetHeight());
    // A count of 0 or less shows the whole image as one state.
    imageWidth = static_cast<std::int32_t>(image->GetWidth()) / (imageCount > 0 ? imageCount : 1);
    Repaint();
    return true;
}

// The old image is freed before loading, so a failed load leaves the control with no image.
BOOL CControlBaseFont::SetImage(CString fileName) {
    delete image;
    image = nullptr;
    Gdiplus::Image* loaded = nullptr;
    DuiSystem::Instance()->LoadImageFile(fileName, imgEcm, loaded);
    return AdoptImage(loaded);
}

BOOL CControlBaseFont::SetImage(UINT resourceId, CString resourceType) {
    delete image;
    image = nullptr;
    Gdiplus::Image* loaded = nullptr;
    LoadImageFromResource(resourceId, resourceType, imgEcm, loaded);
    return AdoptImage(loaded);
}

// A dot decides the kind: "ok.png" is loaded as a file, while "205" becomes resource id 205, tried
// as PNG and then, if that fails, as BMP.
BOOL CControlBaseFont::SetImageByText(const CString& text) {
    if (text.Find(L'.') < 0) {
        UINT resourceId = static_cast<UINT>(DuiParseInt(text));
        return SetImage(resourceId, L"PNG") || SetImage(resourceId, L"BMP");
    }
    return SetImage(text);
}

BOOL CControlBaseFont::LoadSkin(const CString& skin) {
    return SetAttribute(L"skin", skin, FALSE) >= 0;
}

// An empty or unknown name fails before any field is written, so the current font stays whole.
HRESULT CControlBaseFont::SetFontResource(const CString& fontName, BOOL loading) {
    DuiFontInfo font;
    if (fontName.IsEmpty() || !DuiSystem::Instance()->GetFont(fontName, font))
        return E_FAIL;
    fontFace = font.face;
    fontSize = font.size;
    fontStyle = font.style;
    return loading;
}

HRESULT CControlBaseFont::SetParsedTitle(const CString& text, BOOL loading) {
    CString parsed = text;
    ParseDuiString(parsed);
    SetTitleText(parsed);
    return loading;
}

// `clientRect` is in client coordinates of ownerWnd and is converted to screen coordinates for the
// new window. Any earlier popup is closed first, so passing null just closes it and returns FALSE.
BOOL CControlBaseFont::OpenPopup(CDlgPopup* newPopup, CRect clientRect, UINT creationValue, BOOL show) {
    ClosePopup();
    if (!newPopup)
        return FALSE;
    POINT topLeft{clientRect.left, clientRect.top};
    POINT bottomRight{clientRect.right, clientRect.bottom};
    ::ClientToScreen(ownerWnd, &topLeft);
    ::ClientToScreen(ownerWnd, &bottomRight);
    if (!CreatePopupWindow(*newPopup, CWnd::FromHandle(ownerWnd), CRect(topLeft, bottomRight), creationValue))
        return FALSE;
    // Recorded only after the window exists, and before it is shown, so GetOpenPopup can already
    // find it while ShowWindow runs.
    popup = newPopup;
    popupAlive = newPopup->GetLifeHandle();
    if (show)
        newPopup->ShowWindow(SW_SHOW);
    return TRUE;
}

// WM_CLOSE is posted, not sent, so the popup window outlives this call and closes when its message
// is handled. The control forgets it at once, which leaves room for OpenPopup to record a new one.
void CControlBaseFont::ClosePopup() {
    if (CDlgPopup* open = GetOpenPopup())
        if (::IsWindow(open->GetSafeHwnd()))
            open->PostMessage(WM_CLOSE);
    popup = nullptr;
    popupAlive.reset();
}

// Null or a control without a title gives an empty string, since the cast then yields null;
// SetTitleOf does nothing in the same cases.
CString TitleOf(CControlBase* control) {
    auto* font = dynamic_cast<CControlBaseFont*>(control);
    return font ? font->GetTitle() : CString();
}

void SetTitleOf(CControlBase* control, const CString& text) {
    if (auto* font = dynamic_cast<CControlBaseFont*>(control))
        font->SetTitle(text);
}
