/*
 * Paints an edit box itself and puts a real Windows edit over the text area only while the user
 * types. Focus or a click on the text leads to ShowEdit, which reuses the hidden window or creates
 * one from the stored attributes; losing the focus hides it. `imageState` and `frameState` select
 * the drawn cells, with Pressed standing for the active edit. Window messages and DUI messages can
 * run handlers that drop the native window or delete this control, so code after such a call must
 * test `editWnd` or the life handle before touching members.
 */
#include "dui/controls/DuiEdit.h"

#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <cwchar>
#include <memory>
#include <string>

namespace {

COLORREF ToColorRef(DWORD argb) {
    // Drops the alpha and reverses the byte order: 0xFF112233 becomes 0x00332211.
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// One cell of a strip at (x, y), from the cell of `state` when the strip has it, else cell 0.
void DrawCell(Gdiplus::Graphics& g, const CDuiEdit::Strip& s, int x, int y, int height, int state) {
    if (!s.image)
        return;
    // A strip with a single cell thus shows that cell in each state.
    int cell = state < s.cellCount ? state : 0;
    g.DrawImage(s.image, Gdiplus::Rect(x, y, s.cellWidth, height), cell * s.cellWidth, 0, s.cellWidth, height,
                Gdiplus::UnitPixel);
}

} // namespace

CDuiEdit::CDuiEdit(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    tabStop = TRUE;
    imageCount = 4;
}

CDuiEdit::~CDuiEdit() {
    // The window goes before the font, which it may still have selected.
    DestroyEditWnd();
    if (nativeFont)
        DeleteObject(nativeFont);
    // The three strips own their images, and deleting a null one is harmless.
    delete leftImage.image;
    delete rightImage.image;
    delete smallImage.image;
}

BOOL CDuiEdit::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiEdit::GetClassName() const {
    return GetClassNameStatic();
}

// ---- Attributes ---------------------------------------------------------------------------------------------

HRESULT CDuiEdit::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    // Maps each name to its member, so a new flag needs only a row here. Values are just stored:
    // most styles are read when ShowEdit creates the window, while the scroll bars and `readOnly`
    // are applied again at each showing.
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiEdit::*flag;
    } flags[] = {{L"password", &CDuiEdit::password},       {L"multiline", &CDuiEdit::multiline},
                 {L"wantreturn", &CDuiEdit::wantReturn},   {L"autohscroll", &CDuiEdit::autoHScroll},
                 {L"autovscroll", &CDuiEdit::autoVScroll}, {L"hscroll", &CDuiEdit::hScroll},
                 {L"vscroll", &CDuiEdit::vScroll},         {L"number", &CDuiEdit::number},
                 {L"readonly", &CDuiEdit::readOnly},       {L"smallImg-click", &CDuiEdit::smallImgClick},
                 {L"selfont", &CDuiEdit::selFont}};
    for (const auto& f : flags)
        if (attributeName == f.name) {
            this->*f.flag = DuiParseFlag(value) ? 1 : 0;
            return 1;
        }
    static const struct {
        const wchar_t* name;
        CString CDuiEdit::*text;
    } texts[] = {
        {L"editalign", &CDuiEdit::editAlign}, {L"editauction", &CDuiEdit::editAuction}, {L"filter", &CDuiEdit::filter}};
    for (const auto& t : texts)
        if (attributeName == t.name) {
            // ParseDuiString changes its argument, hence the copy of the constant value.
            CString parsed = value;
            ParseDuiString(parsed);
            this->*t.text = parsed;
            return 1;
        }
    if (attributeName == L"maxchar") {
        maxChar = DuiParseInt(value);
        return 1;
    }
    if (attributeName == L"left-image")
        return SetLeftImage(value, loading);
    if (attributeName == L"right-image")
        return SetRightImage(value, loading);
    if (attributeName == L"small-image")
        return SetSmallImage(value, loading);
    if (attributeName == L"crtext") {
        textColor = ParseColor(value, 0xFF000000);
        return 1;
    }
    if (attributeName == L"crback")
        return SetBackColorFromString(value, loading);
    if (attributeName == L"crtip") {
        tipColor = ParseColor(value, 0xFFFFFFFF);
        return 1;
    }
    return E_FAIL;
}

HRESULT CDuiEdit::LoadStrip(Strip& strip, const CString& reference, BOOL loading, bool small) {
    // Cleared before loading, so that a failed load does not leave the picture clickable.
    if (small)
        smallClickable = FALSE;
    if (!duictl::LoadImageStrip(strip, reference, imgEcm, small && smallImgClick))
        return E_FAIL;
    // Four cells mark a picture as a button; with fewer, smallImgClick has to be set. The flag is
    // read here, at loading, so "smallImg-click" must be set before "small-image" to count.
    if (small)
        smallClickable = (strip.cellCount == 4 || smallImgClick) ? TRUE : FALSE;
    return loading ? 1 : 0;
}

HRESULT CDuiEdit::SetSmallImage(const CString& reference, BOOL loading) {
    return LoadStrip(smallImage, reference, loading, true);
}

HRESULT CDuiEdit::SetLeftImage(const CString& reference, BOOL loading) {
    return LoadStrip(leftImage, reference, loading, false);
}

HRESULT CDuiEdit::SetRightImage(const CString& reference, BOOL loading) {
    return LoadStrip(rightImage, reference, loading, false);
}

HRESULT CDuiEdit::SetBackColorFromString(const CString& text, BOOL loading) {
    if (text.IsEmpty())
        return E_FAIL;
    SetBackColor(ParseColor(text, 0xFFFFFFFF).GetValue());
    return loading ? 1 : 0;
}

void CDuiEdit::SetBackColor(DWORD argb) {
    // Read before customColors is set, because it tells which kind of window may be open.
    bool wasCustom = customColors != 0;
    backColor = CColor(argb);
    customColors = 1;
    if (!editWnd)
        return;
    if (wasCustom) {
        // With custom colours in use the window can be recoloured in place, and the cast also
        // skips a window class that has no colours.
        if (auto* colour = dynamic_cast<CColorEdit*>(editWnd.get()))
            colour->SetBackColor(ToColorRef(argb));
    } else {
        // The open window may be the plain class without colours; the next ShowEdit creates a
        // coloured one.
        DestroyEditWnd();
    }
}

BOOL CDuiEdit::EnableDuiEvent(const CString& eventName) {
    if (CControlBaseFont::EnableDuiEvent(eventName))
        return TRUE;
    if (eventName == L"edittextchange") {
        textChangeEvent = 1;
        return TRUE;
    }
    return FALSE;
}

// ---- Geometry -----------------------------------------------------------------------------------------------

void CDuiEdit::SetControlRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetControlRect(left, top, right, bottom);
    // The text area lies between the left and the small image. For a control (100, 50, 300, 80)
    // with cells 16 and 20 wide it is (122, 54, 277, 76). The widths are those at the time of this
    // call, so images loaded later count from the next one.
    CRect next(rect.left + leftImage.cellWidth + 6, rect.top + 4, rect.right - smallImage.cellWidth - 3,
               rect.bottom - 4);
    if (next != textRect) {
        textRect = next;
        // The native window would stay at the old place; ShowEdit makes a new one in the new area.
        if (editWnd)
            DestroyEditWnd();
    }
}

CRect CDuiEdit::GetSmallImageRect() const {
    return duictl::SmallImageRect(rect, smallImage);
}

bool CDuiEdit::InSmallImage(CPoint point) const {
    // Without an image there is nothing to hit, whatever the rectangle says.
    return smallImage.image && GetSmallImageRect().PtInRect(point);
}

CRect CDuiEdit::NativeRect() {
    CRect r = textRect;
    if (multiline) {
        r.top += 2;
    } else {
        r.top += (rect.Height() - 24) / 2;
        if (fontSize > 12)
            r.top -= 1;
    }
    if (auto* parentControl = dynamic_cast<CControlBase*>(parent)) {
        // The parent's translation is applied in reverse. If it turns y = 57 into 107, the window
        // moves up by 50, from content coordinates to where the control is seen.
        CPoint before = r.TopLeft();
        CPoint after = before;
        if (parentControl->TranslatePoint(after))
            r.OffsetRect(before.x - after.x, before.y - after.y);
    }
    return r;
}

// ---- The native window --------------------------------------------------------------------------------------

void CDuiEdit::DestroyEditWnd() {
    if (!editWnd)
        return;
    TestMainThread();
    // Cleared before the window goes, so that the handle of a dying window is not used.
    nativeWnd = nullptr;
    // On both paths `editWnd` is null afterwards; callers use that to notice that a handler
    // dropped the window.
    if (editWnd->IsInMessage()) {
        // Our handler runs inside the window's own message: it deletes itself once that returns.
        editWnd.release()->DeleteWhenIdle();
        return;
    }
    // The window is destroyed before its C++ object, which still receives the closing messages.
    if (editWnd->GetSafeHwnd())
        editWnd->DestroyWindow();
    editWnd.reset();
}

void CDuiEdit::HideEditWnd() {
    if (!editWnd || !editWnd->GetSafeHwnd())
        return;
    TestMainThread();
    const HWND native = editWnd->GetSafeHwnd();
    // Asked before hiding, as hiding can change the focus. The test for the active window keeps
    // this from pulling the keyboard away from another top-level window.
    const bool hadKeyboard = ::GetFocus() == native && ::GetActiveWindow() == ::GetAncestor(native, GA_ROOT);
    editWnd->ShowWindow(SW_HIDE);
    // A hidden window would go on taking the keys (the focus left for a button by Tab): the dialog takes them.
    if (hadKeyboard && ownerWnd && ::IsWindow(ownerWnd))
        ::SetFocus(ownerWnd);
}

// Brings the native window up in three steps: reuse or create it, match its scroll bars to the
// flags, then enable and focus it. A read-only or disabled edit stops at once. Setting the text
// can run a handler, so the window may be gone halfway through.
void CDuiEdit::ShowEdit() {
    if (readOnly || disabled)
        return;
    CRect r = NativeRect();
    if (editWnd && editWnd->GetSafeHwnd()) {
        editWnd->ShowWindow(SW_SHOWNOACTIVATE);
        CRect now;
        // GetWindowRect answers in screen coordinates, while NativeRect works in those of the
        // owner. Both corners are converted so that the comparison below is valid.
        editWnd->GetWindowRect(&now);
        if (HWND owner = ::GetParent(editWnd->GetSafeHwnd())) {
            CPoint tl = now.TopLeft(), br = now.BottomRight();
            ::ScreenToClient(owner, &tl);
            ::ScreenToClient(owner, &br);
            now = CRect(tl, br);
        }
        // Moved only if the place differs, which spares a repaint at each showing.
        if (now != r)
            editWnd->MoveWindow(&r, TRUE);
    } else {
        TestMainThread();
        // Removes an object whose window no longer exists before a new one takes its place.
        DestroyEditWnd();
        COLORREF text = ToColorRef(textColor.GetValue());
        COLORREF back = ToColorRef(backColor.GetValue());
        // Zero alpha in the back colour asks for a transparent window. This is fixed at creation;
        // SetBackColor passes on just the RGB part.
        bool transparent = (backColor.GetValue() >> 24) == 0;
        // The auction format comes first, as its class takes the colours too. The plain class is
        // enough while the text is opaque black and no back colour has been set.
        if (!editAuction.IsEmpty())
            editWnd = std::make_unique<CAuctionEdit>(this, CColorRef(text), CColorRef(back), transparent, editAuction);
        else if (customColors || textColor.GetValue() != 0xFF000000)
            editWnd = std::make_unique<CColorEdit>(this, CColorRef(text), CColorRef(back), transparent);
        else
            editWnd = std::make_unique<CTavrinEdit4Dui>(this);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        if (wantReturn)
            style |= ES_WANTRETURN;
        if (multiline)
            style |= ES_MULTILINE;
        if (autoHScroll)
            style |= ES_AUTOHSCROLL;
        if (autoVScroll)
            style |= ES_AUTOVSCROLL;
        if (number)
            style |= ES_NUMBER;
        if (readOnly)
            style |= ES_READONLY;
        if (editAlign == L"center")
            style |= ES_CENTER;
        else if (editAlign == L"right")
            style |= ES_RIGHT;
        // On failure the object is dropped, so the next ShowEdit starts afresh.
        if (!editWnd->Create(style, r, CWnd::FromHandle(ownerWnd), static_cast<UINT>(GetID()))) {
            editWnd.reset();
            return;
        }
        nativeWnd = editWnd->GetSafeHwnd();
        if (!nativeFont) {
            // Scales the size by 18/12 and takes 2 off above 12: size 12 gives 18, 14 gives 19, 16
            // gives 22. The font is kept for later windows until SetFont discards it.
            int height = fontSize <= 12 ? fontSize * 18 / 12 : fontSize * 18 / 12 - 2;
            // The bits of fontStyle are 1 bold, 2 italic, 4 underline and 8 strikeout, the same
            // values GDI+ uses when DrawControl draws the text.
            nativeFont =
                CreateFontW(height, 0, 0, 0, (fontStyle & 1) ? FW_BOLD : FW_NORMAL, (fontStyle & 2) ? 1 : 0,
                            (fontStyle & 4) ? 1 : 0, (fontStyle & 8) ? 1 : 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, fontFace.GetString());
        }
        editWnd->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(nativeFont), TRUE);
        editWnd->SetWindowText(title.GetString());
        // The text-change handler may have given the window up.
        if (!editWnd)
            return;
        if (password)
            editWnd->SendMessage(EM_SETPASSWORDCHAR, L'*');
        // EM_LIMITTEXT restricts typing, not text already present, so a longer title set above
        // stays whole. Zero or less leaves the default limit.
        if (maxChar > 0)
            editWnd->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(maxChar));
        // From the end of the text to its end: this selects nothing and puts the caret last.
        editWnd->SendMessage(EM_SETSEL, static_cast<WPARAM>(title.GetLength()), -1);
        editWnd->SendMessage(EM_SCROLLCARET);
    }
    // The native window draws the bars its style asks for in its frame.
    DWORD style = editWnd->GetStyle();
    DWORD bars = (vScroll ? WS_VSCROLL : 0) | (hScroll ? WS_HSCROLL : 0);
    // Both bar styles are removed and the wanted ones added, so a flag switched off since creation
    // also takes effect.
    if ((style & (WS_VSCROLL | WS_HSCROLL)) != bars)
        editWnd->ModifyStyle(WS_VSCROLL | WS_HSCROLL, bars);
    // Done for a reused window as well, whose state may date from an earlier showing.
    editWnd->EnableWindow(!disabled);
    editWnd->SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE);
    editWnd->SetFocus();
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CDuiEdit::DrawControl(HDC dc, CRect) {
    Gdiplus::Graphics g(dc);
    if (image && imageCount > 0) {
        // The frame follows frameState and the pictures follow imageState, so the two can look
        // different, as with the pointer over the text.
        int cell = frameState < imageCount ? frameState : 0;
        DrawImageFrame(g, image, rect, cell * imageWidth, 0, imageWidth, imageHeight, 4);
    }
    if (customColors) {
        Gdiplus::SolidBrush back{Gdiplus::Color(backColor.GetValue())};
        // Two pixels in on each side, which leaves the frame's border visible.
        g.FillRectangle(&back, rect.left + 2, rect.top + 2, rect.Width() - 4, rect.Height() - 4);
    }
    DrawCell(g, leftImage, rect.left + 4, rect.top + (rect.Height() - leftImage.cellHeight) / 2, leftImage.cellHeight,
             imageState);
    DrawCell(g, rightImage, rect.right - rightImage.cellWidth - 10,
             rect.top + (rect.Height() - rightImage.cellHeight) / 2, rightImage.cellHeight, imageState);
    if (smallImage.image) {
        // Fits the picture between t and b. With t = 2, b = 28 and h = 16, y is 7, m is 2 and the
        // drawn height 28 - 7 - 2 = 19. A picture of h = 40 does not fit: y stays 2, m is 0 and it
        // is squeezed into 26.
        int t = rect.top + 2, b = rect.bottom - 2, h = smallImage.cellHeight;
        int y = b - t >= h ? t + (b - t - h) / 2 : t;
        int m = b - y >= h ? (b - h - y) / 2 : 0;
        int cell = imageState < smallImage.cellCount ? imageState : 0;
        g.DrawImage(smallImage.image,
                    Gdiplus::Rect(rect.right - smallImage.cellWidth - 2, y, smallImage.cellWidth, b - y - m),
                    cell * smallImage.cellWidth, 0, smallImage.cellWidth, h, Gdiplus::UnitPixel);
        // The frame runs one pixel outside the picture and follows its computed height, so it has
        // to use the same y and m.
        if (pictureFocused) {
            Gdiplus::Pen pen(Gdiplus::Color(0xFF808080), 1.0f);
            g.DrawRectangle(&pen, static_cast<Gdiplus::REAL>(rect.right - smallImage.cellWidth - 3),
                            static_cast<Gdiplus::REAL>(y - 1), static_cast<Gdiplus::REAL>(smallImage.cellWidth + 1),
                            static_cast<Gdiplus::REAL>(b - y - m + 1));
        }
    }
    CString shown = title;
    DWORD colour = textColor.GetValue();
    // An empty title shows the tip in its own colour, never masked. A password shows one star for
    // each character, so "abc" appears as "***".
    if (shown.IsEmpty()) {
        shown = tip;
        colour = tipColor.GetValue();
    } else if (password) {
        shown = CString(std::wstring(static_cast<size_t>(title.GetLength()), L'*').c_str());
    }
    if (shown.IsEmpty())
        return;
    Gdiplus::FontFamily family(fontFace.GetString());
    Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(fontSize + (selFont ? 2 : 0)), fontStyle,
                       Gdiplus::UnitPixel);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::StringFormat format;
    format.SetAlignment(editAlign == L"center"  ? Gdiplus::StringAlignmentCenter
                        : editAlign == L"right" ? Gdiplus::StringAlignmentFar
                                                : Gdiplus::StringAlignmentNear);
    // Several lines start at the top and wrap; a single line is centred in height and kept from
    // wrapping.
    if (multiline) {
        format.SetLineAlignment(Gdiplus::StringAlignmentNear);
    } else {
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    }
    Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(textRect.left), static_cast<Gdiplus::REAL>(textRect.top + 2),
                          static_cast<Gdiplus::REAL>(textRect.Width()),
                          static_cast<Gdiplus::REAL>(textRect.Height() - 2));
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    g.DrawString(shown.GetString(), shown.GetLength(), &font, layout, &format, &brush);
}

// ---- States -------------------------------------------------------------------------------------------------

BOOL CDuiEdit::StatesChanged(std::int32_t oldImage, std::int32_t oldFrame) {
    return duictl::RepaintIfStatesChanged(*this, oldImage, oldFrame);
}

BOOL CDuiEdit::IsToggled() {
    return imageState == Pressed;
}

BOOL CDuiEdit::HitTestInnerButton(CPoint point) {
    // Tells whether a move to this point would change the picture's look: onto it while Normal, or
    // off it while not. Pressed belongs to the active edit and is not changed by a move.
    if (imageState == Pressed)
        return FALSE;
    bool over = InSmallImage(point);
    return (over && imageState == Normal) || (!over && imageState != Normal);
}

void CDuiEdit::SetControlWndVisible(BOOL isVisible) {
    if (isVisible)
        ShowEdit();
    else
        HideEditWnd();
}

void CDuiEdit::SetControlDisable(BOOL isDisabled) {
    duictl::SetEditDisabled(*this, isDisabled);
}

bool CDuiEdit::StepToPicture(bool back) {
    // Back from the text or on from the picture leaves the edit.
    if (!smallClickable || !smallImage.image || disabled || pictureDisabled || back != pictureFocused)
        return false;
    pictureFocused = !back;
    InvalidateRect(&rect);
    if (pictureFocused) {
        HideEditWnd();
        // The picture has no window of its own. The dialog takes the keys, and they reach it
        // through OnControlKeyDown.
        if (ownerWnd)
            ::SetFocus(ownerWnd);
    } else {
        // Last: the window's text report may reach a handler that removes this edit.
        ShowEdit();
    }
    return true;
}

void CDuiEdit::SetSmallImageDisabled(bool isDisabled) {
    pictureDisabled = isDisabled;
    // Only disabling a picture that has the focus needs more than storing the flag.
    if (!isDisabled || !pictureFocused)
        return;
    pictureFocused = false;
    InvalidateRect(&rect);
    HandOnKeyboard();
}

int CDuiEdit::SetControlFocus(BOOL focused) {
    pictureFocused = false;
    // The focus report may reach a handler that removes this edit.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CControlBaseFont::SetControlFocus(focused);
    if (alive.expired())
        return TRUE;
    // Taken after the report above, since its handler may change the states itself.
    std::int32_t oldImage = imageState, oldFrame = frameState;
    if (focused) {
        toggled = 1;
        // Pressed marks the active edit; mouse moves leave imageState alone until the focus goes.
        imageState = frameState = Pressed;
        ShowEdit();
    } else {
        toggled = 0;
        // A disabled edit keeps the look it was given on disabling.
        if (!disabled)
            imageState = frameState = Normal;
        HideEditWnd();
    }
    if (oldImage != imageState || oldFrame != frameState)
        InvalidateRect(&rect);
    return TRUE;
}

int CDuiEdit::ClearChildFocus(int flag) {
    pictureFocused = false;
    CControlBaseFont::ClearChildFocus(flag);
    // The old states are kept so that the repaint is requested only if the look really changed.
    std::int32_t oldImage = imageState, oldFrame = frameState;
    toggled = 0;
    imageState = frameState = Normal;
    HideEditWnd();
    if (oldImage != imageState || oldFrame != frameState)
        InvalidateRect(&rect);
    return TRUE;
}

// ---- Pointer and keys ---------------------------------------------------------------------------------------

BOOL CDuiEdit::OnControlMouseMove(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    bool left = false;
    if (rect.PtInRect(point)) {
        frameState = Hover;
        // Pressed was set by a press or the focus, so the pointer alone may not end it; only the
        // frame turns to Hover.
        if (imageState != Pressed) {
            if (InSmallImage(point)) {
                imageState = Hover;
            } else {
                // Must be read before imageState is reset, or the leave message would never be
                // sent from here.
                left = imageState != Normal;
                imageState = Normal;
            }
        }
    } else {
        left = imageState != Normal;
        if (imageState != Pressed)
            imageState = frameState = Normal;
    }
    BOOL changed = StatesChanged(oldImage, oldFrame);
    // Messages last: the handler may delete this edit.
    if (left)
        SendMessage(MSG_SMALLIMAGE_LEAVE, PART_SMALL_IMAGE, 2);
    return changed;
}

BOOL CDuiEdit::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    // PressEdit changes both states, so the old ones are saved for the comparison below.
    std::int32_t oldImage = imageState, oldFrame = frameState;
    const WPARAM part = duictl::PressEdit(*this, rect.PtInRect(point) != FALSE, InSmallImage(point));
    // The native window comes up before a text click is reported and goes once a small-image click is.
    if (part == PART_TEXT)
        ShowEdit();
    BOOL changed = StatesChanged(oldImage, oldFrame);
    std::weak_ptr<const void> alive = GetLifeHandle();
    // `part` is zero when the press hit nothing to report. lParam is 1 for a press and 2 for a
    // release.
    if (part)
        SendMessage(MSG_EDIT_CLICK, part, 1);
    // The handler has run by now, so members may be used only while the life handle is valid.
    if (part == PART_SMALL_IMAGE && !alive.expired())
        HideEditWnd();
    return changed;
}

BOOL CDuiEdit::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    WPARAM part = duictl::ReleaseEdit(*this, rect.PtInRect(point) != FALSE, InSmallImage(point));
    smallPressed = 0;
    // The repaint is settled first, so that after the message just a local value is returned.
    BOOL changed = StatesChanged(oldImage, oldFrame);
    // Last: the handler may delete this edit.
    if (part)
        SendMessage(MSG_EDIT_CLICK, part, 2);
    return changed;
}

BOOL CDuiEdit::OnKeyDown(UINT key, UINT repeat, UINT modifier) {
    if (!visible || !response)
        return FALSE;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // The event goes out before the edit handles the key itself. If the handler deleted the edit,
    // the key counts as used and no member is read.
    if (evtKeyDown)
        SendMessage(MSG_KEY_DOWN, key, static_cast<LPARAM>(modifier));
    return alive.expired() ? TRUE : OnControlKeyDown(key, repeat, modifier);
}

BOOL CDuiEdit::OnKeyUp(UINT key, UINT repeat, UINT modifier) {
    BOOL result = FALSE;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // Unlike on key down, the handler's answer counts: a nonzero result ends the key here and
    // OnControlKeyUp is not called.
    if (evtKeyUp)
        result = CallDuiHandler(MSG_KEY_UP, key, static_cast<LPARAM>(modifier)) ? TRUE : FALSE;
    if (alive.expired())
        return TRUE;
    return (result || OnControlKeyUp(key, repeat, modifier)) ? TRUE : FALSE;
}

BOOL CDuiEdit::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    // Return and Space act on the picture only while it has the focus, is enabled and no modifier
    // is held.
    if (pictureFocused && !disabled && !pictureDisabled && (key == VK_RETURN || key == VK_SPACE) && modifier == 0) {
        // As a click on the picture: the press, then the release; the handler may remove this edit.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        SendMessage(MSG_EDIT_CLICK, PART_SMALL_IMAGE, 1);
        if (!alive.expired())
            SendMessage(MSG_EDIT_CLICK, PART_SMALL_IMAGE, 2);
        return TRUE;
    }
    // With a native window present, Return is claimed if wantReturn is set; otherwise FALSE leaves
    // it to the caller.
    if (key == VK_RETURN && editWnd)
        return wantReturn ? TRUE : FALSE;
    return FALSE;
}

LRESULT CDuiEdit::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CControlBaseFont::HandleMessage(controlId, msg, wParam, lParam);
}

void CDuiEdit::SetTitleText(CString text) {
    title = text;
    if (editWnd && editWnd->GetSafeHwnd()) {
        editWnd->SetWindowText(title.GetString());
        // The text-change handler may have given the window up.
        if (!editWnd)
            return;
        // Puts the caret behind the new text, as ShowEdit does for a new window.
        editWnd->SendMessage(EM_SETSEL, static_cast<WPARAM>(title.GetLength()), -1);
        editWnd->SendMessage(EM_SCROLLCARET);
    }
}

void CDuiEdit::SetFont(CString face, int size, int style) {
    // The window must go before the font it uses. The next ShowEdit creates both again with the
    // new settings.
    DestroyEditWnd();
    if (nativeFont) {
        DeleteObject(nativeFont);
        nativeFont = nullptr;
    }
    CControlBaseFont::SetFont(face, size, style);
}

// ---- The input filter ---------------------------------------------------------------------------------------

bool CDuiEdit::CheckInputChar(CWnd*, const CString& text, int caret, wchar_t ch) {
    // Decides whether `ch` may be inserted into `text` at `caret`. "number" takes digits, "floatD"
    // takes up to five digits, a point and two decimals, and any other filter lets everything
    // through.
    if (filter == L"number")
        return ch >= L'0' && ch <= L'9';
    if (filter != L"floatD")
        return true;
    if (!((ch >= L'0' && ch <= L'9') || ch == L'.'))
        return false;
    // Without a known caret the position rules below cannot be checked, so the character is
    // refused.
    if (caret == -1)
        return false;
    if (text == L"0")
        return false;
    const int n = text.GetLength();
    const int d = text.Find(L'.');
    const int k = caret;
    // One point at most, with no more than two digits behind it: "1234" accepts it at caret 2,
    // giving "12.34", and refuses it at caret 1.
    if (ch == L'.')
        return d == -1 && n - k <= 2;
    // No point yet: a sixth digit is refused.
    if (d == -1)
        return n != 5;
    // Behind the point: "12.3" takes a digit at the end, as k - d and n - d are both 2. "12.34" is
    // full, since n - d is 3.
    if (k > d)
        return !(k - d > 2 || n - d == 3);
    // Before the point: "1234.5" has d = 4 and takes a fifth digit, "12345.6" has d = 5 and does
    // not.
    return d <= 4;
}
