/*
 * Draws a block of text into a memory bitmap and copies the visible rows to the window, with a
 * vertical scroll bar for text taller than the control. Attributes and the title fill the fields;
 * at paint time the text is measured, the bar is shown or hidden to match, a stale bitmap is
 * rebuilt, and the slice at the scroll position is copied out. Mouse and scroll handlers draw
 * nothing themselves: they change state and request an update. The scrollImageSet flag ties it
 * together, as it gates the bar's placement, the text margin and the scroll offset.
 */
#include "dui/controls/DuiText.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

constexpr int TextImageGap = 5;
constexpr int ScrollTextMargin = 8;
constexpr float UnboundedHeight = 10000.0f;

} // namespace

CDuiText::CDuiText(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    // The bar is created even for text that never scrolls, so the other methods use it without a
    // null check. This rectangle is a placeholder until SetControlRect places the bar.
    scrollBar = new CDuiScrollVertical(hWnd, this, ScrollBarId, CRect(-8, 0, 0, 0), TRUE);
    AddControl(scrollBar);
    imageCount = 1;
}

BOOL CDuiText::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiText::GetClassName() const {
    return GetClassNameStatic();
}

// Accepts a "skin:" reference, a numeric resource id or a file name. A failure leaves
// scrollImageSet as it was, so an image loaded earlier keeps scrolling enabled.
HRESULT CDuiText::SetScrollImage(CString reference, BOOL loading) {
    if (reference.IsEmpty())
        return E_FAIL;
    if (reference.Find(L"skin:") == 0) {
        reference = DuiSystem::Instance()->GetSkin(reference);
        if (reference.IsEmpty())
            return E_FAIL;
    }
    BOOL loaded = FALSE;
    // A reference without a dot is taken as a resource id and tried as PNG first, then as BMP; one
    // with a dot is passed on as a file name.
    if (reference.Find(L'.') < 0) {
        UINT id = static_cast<UINT>(DuiParseInt(reference));
        loaded = scrollBar->SetImage(id, L"PNG") || scrollBar->SetImage(id, L"BMP");
    } else {
        loaded = scrollBar->SetImage(reference);
    }
    if (!loaded)
        return E_FAIL;
    scrollImageSet = 1;
    // Both values count as success for callers that test for >= 0, as SetAttribute does with its
    // base class; 1 is the answer during loading, 0 after it.
    return loading ? 1 : 0;
}

HRESULT CDuiText::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class goes first, so a name it accepts never reaches the branches below.
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"img-scroll")
        return SetScrollImage(value, loading);
    struct {
        const wchar_t* name;
        std::int32_t* member;
    } const integers[] = {{L"scroll-width", &scrollWidth},
                          {L"single-line", &singleLine},
                          {L"auto-changeline", &autoChangeLine},
                          {L"bk-transparent", &backTransparency},
                          {L"ellipsis", &ellipsis}};
    for (const auto& entry : integers) {
        if (n == entry.name) {
            *entry.member = DuiParseInt(value);
            return 1;
        }
    }
    if (n == L"crtext" || n == L"crmark") {
        CColor& target = n == L"crtext" ? textColor : markColor;
        // The current color is the fallback handed to the parser, and no switch is involved, so
        // unlike the colors below an empty value is not rejected here.
        target = ParseColor(value, target.GetValue());
        return 1;
    }
    // Each of these colors also turns its effect on. An empty value is refused before that, so it
    // cannot enable a hover, shadow or background nobody chose.
    if (n == L"crhover" || n == L"crshadow" || n == L"crback") {
        if (value.IsEmpty())
            return E_FAIL;
        if (n == L"crhover") {
            hoverColor = ParseColor(value, hoverColor.GetValue());
            hoverOn = 1;
        } else if (n == L"crshadow") {
            shadowColor = ParseColor(value, shadowColor.GetValue());
            shadowOn = 1;
        } else {
            backColor = ParseColor(value, backColor.GetValue());
            backOn = 1;
        }
        return loading ? 1 : 0;
    }
    if (n == L"mask") {
        mask = value;
        ParseDuiString(mask);
        return 1;
    }
    if (n == L"normal_scroll_skin") {
        if (DuiParseInt(value) != 0) {
            SetScrollImage(L"skin:IDB_SCROLL_V_NORMAL", loading);
            scrollBar->SetUpLeftImage(L"skin:IDB_SCROLL_ARROW_UP", loading);
            scrollBar->SetDownRightImage(L"skin:IDB_SCROLL_ARROW_DOWN", loading);
            // Overwrites an earlier scroll-width; a scroll-width attribute that comes after this
            // one wins instead.
            scrollWidth = 10;
        }
        return loading ? 1 : 0;
    }
    return E_FAIL;
}

// Splits color markup into runs and keeps the bare text as the title, so measuring, mask search,
// shadow and hover drawing never see the tags. For example "<#ff0000>Red<#0000ff>Blue" gives the
// runs (ff0000, Red) and (0000ff, Blue) and the title "RedBlue". Text without a matching tag
// becomes the title unchanged.
void CDuiText::SetTitleText(CString text) {
    colorRuns.clear();
    CStringA narrow = platform::ToNarrow(text);
    std::string bytes(narrow.GetString(), static_cast<size_t>(narrow.GetLength()));
    try {
        // The body is matched lazily and the lookahead does not consume the next "<#", so the
        // following match can start on that tag. Being static, the pattern is compiled once.
        static const boost::regex runPattern("<#([a-zA-Z0-9]+)>(.*?(?=<#|$))", boost::regex::perl);
        for (boost::sregex_iterator it(bytes.begin(), bytes.end(), runPattern), end; it != end; ++it)
            colorRuns.emplace_back(platform::ToWide((*it)[1].str()), platform::ToWide((*it)[2].str()));
    } catch (const std::exception&) {
        // A text the matcher gives up on (too complex) shows unchanged.
        colorRuns.clear();
    }
    if (colorRuns.empty()) {
        title = text;
        return;
    }
    title.Empty();
    for (const auto& run : colorRuns)
        title += run.second;
}

// Measures the title wrapped to the control's width and remembers the result, since every paint
// asks for it. The key must hold every input of the measurement: a new setting that affects the
// size has to join it, or a stale size is returned.
CSize CDuiText::MeasureLayout() {
    int wrap = rect.Width() - (scrollImageSet ? ScrollTextMargin : 0);
    LayoutKey key{title, fontFace, fontSize, fontStyle, hAlign, vAlign, wrap};
    if (measured && key == measuredKey)
        return measuredSize;
    Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
    Gdiplus::StringFormat format = duictl::AlignedFormat(*this, Gdiplus::StringFormatFlagsNoClip |
                                                                    Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    measuredSize = GetTextBoundsInWidth(font, &format, wrap, title);
    measuredKey = std::move(key);
    measured = true;
    return measuredSize;
}

int CDuiText::GetTextWidth() {
    return MeasureLayout().cx;
}

int CDuiText::MeasureContentHeight() {
    int height = MeasureLayout().cy;
    BOOL overflow = height > rect.Height() ? TRUE : FALSE;
    // Every drawing measures; only a change may invalidate, or each paint would ask for the next one.
    if (!scrollBar->visible != !overflow)
        scrollBar->SetVisible(overflow);
    scrollBar->SetScrollMaxRange(height);
    // Never less than the control's height, so the bitmap built from it always covers the visible
    // area.
    return std::max(height, rect.Height());
}

void CDuiText::SetControlRect(int left, int top, int right, int bottom) {
    rect.SetRect(left, top, right, bottom);
    // The bar takes a column of scrollWidth at the right edge. Its place is computed here alone,
    // so a scroll image or width set later takes effect at the next call.
    if (scrollImageSet)
        scrollBar->SetRect(right - scrollWidth, top, right, bottom);
}

LRESULT CDuiText::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HandleMessage(id, msg, wParam, lParam);
    return 0;
}

LRESULT CDuiText::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A moved bar changes which rows are visible, so the text is updated before the base class
    // also gets the message.
    if (controlId == ScrollBarId && msg == CDuiScroll::MSG_SCROLL_POSITION)
        UpdateControl(TRUE, FALSE);
    return CControlBaseFont::HandleMessage(controlId, msg, wParam, lParam);
}

// Requests a redraw only on a real change and reports whether there was one; the mouse handlers
// return that answer, so repeated moves inside the control cost nothing.
bool CDuiText::SetMouseState(int next) {
    if (next == mouseState)
        return false;
    mouseState = next;
    UpdateControl(FALSE, FALSE);
    return true;
}

BOOL CDuiText::OnControlMouseMove(UINT, CPoint point) {
    // A press holds its state until the button is released, even if the pointer leaves the control
    // meanwhile.
    if (disabled || mouseState == MouseDown)
        return FALSE;
    return SetMouseState(rect.PtInRect(point) ? MouseOver : MouseOutside);
}

BOOL CDuiText::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return FALSE;
    return SetMouseState(MouseDown);
}

BOOL CDuiText::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    return SetMouseState(rect.PtInRect(point) ? MouseOver : MouseOutside);
}

BOOL CDuiText::OnControlScroll(BOOL, UINT down, CPoint, int) {
    if (!scrollBar->IsVisible())
        return FALSE;
    if (scrollBar->ScrollRow(down ? 1 : -1))
        UpdateControl(TRUE, FALSE);
    // The scroll counts as handled while the bar is visible, even at the end of its range where
    // ScrollRow moves nothing.
    return TRUE;
}

// Draws the title on one line in three parts, with the first occurrence of the mask in markColor.
// The caller must have checked that the mask is not empty and occurs in the title, since the
// position is used unchecked.
void CDuiText::DrawMarked(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, int x0) {
    int at = title.Find(mask);
    CString left = title.Left(at);
    CString right = title.Mid(at + mask.GetLength());
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    int lw = GetTextBoundsI(font, &format, left).cx;
    int mw = GetTextBoundsI(font, &format, mask).cx;
    Gdiplus::SolidBrush shadow{Gdiplus::Color(shadowColor.GetValue())};
    Gdiplus::SolidBrush text{Gdiplus::Color(textColor.GetValue())};
    Gdiplus::SolidBrush mark{Gdiplus::Color(markColor.GetValue())};
    auto draw = [&](const CString& part, int x, int y, const Gdiplus::Brush* brush) {
        graphics.DrawString(part.GetString(), part.GetLength(), &font,
                            Gdiplus::PointF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y)), &format,
                            brush);
    };
    // The parts are spaced 2 pixels apart: with x0 = 0, lw = 40 and mw = 20 the mask starts at 42
    // and the rest at 64. Shadows sit one pixel right and down, and each is drawn before its own
    // text so that the text covers it.
    if (shadowOn) {
        draw(left, x0 + 1, 1, &shadow);
        draw(mask, x0 + lw + 3, 1, &shadow);
    }
    draw(left, x0, 0, &text);
    draw(mask, x0 + lw + 2, 0, &mark);
    if (shadowOn)
        draw(right, x0 + lw + mw + 5, 1, &shadow);
    draw(right, x0 + lw + mw + 4, 0, &text);
}

void CDuiText::DrawRuns(Gdiplus::Graphics& graphics, const Gdiplus::Font& font, const Gdiplus::StringFormat& format,
                        int w, int drawingHeight) {
    // Measuring the whole title with the aligned format yields the corner where the text block
    // starts; the characters are then placed one by one from there.
    Gdiplus::RectF whole;
    graphics.MeasureString(title.GetString(), title.GetLength(), &font, duictl::RectF(0, 0, w, drawingHeight), &format,
                           &whole);
    float x = whole.X;
    float y = whole.Y;
    for (const auto& [code, text] : colorRuns) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(ParseColor(code, 0xFF000000).GetValue())};
        for (int i = 0; i < text.GetLength(); ++i) {
            const wchar_t* character = text.GetString() + i;
            Gdiplus::RectF box;
            graphics.MeasureString(character, 1, &font, Gdiplus::RectF(x, y, 0, 0), &box);
            // A character that would cross the right edge moves to the start of the next row, so
            // lines break between characters, not words.
            if (x + box.Width > static_cast<float>(w)) {
                x = whole.X;
                y += box.Height;
            }
            graphics.DrawString(character, 1, &font, Gdiplus::PointF(x, y), &brush);
            // GDI+ pads each measured string, so the full width would spread the letters; a box 13
            // wide advances x by 8.
            x += box.Width - 5.0f;
        }
    }
}

void CDuiText::DrawControl(HDC dc, CRect) {
    if (!visible)
        return;
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // Must come before the offset is computed, because it also updates the bar's range and
    // visibility.
    contentHeight = MeasureContentHeight();
    int scrollOffset = 0;
    // Without a scroll image the drawing stays as high as the control and the offset stays 0, so
    // overflowing text is simply cut off at the bottom.
    int drawingHeight = h;
    if (scrollImageSet && contentHeight > h) {
        drawingHeight = contentHeight;
        int range = scrollBar->maxRange;
        // Maps the bar position onto the hidden rows: content 300 high in a control of 100, with
        // the bar at half its range, gives 200 / 2 = 100. The product is formed in 64 bits to
        // avoid overflow, and a range below 1 would divide by zero.
        scrollOffset =
            range < 1 ? 0 : static_cast<int>(static_cast<long long>(contentHeight - h) * scrollBar->currentPos / range);
    }
    if (!updated || memWidth != w || memHeight != contentHeight) {
        PrepareMemDC(dc, w, contentHeight);
        if (backOn) {
            Gdiplus::Graphics fill(memDC);
            Gdiplus::SolidBrush back{Gdiplus::Color(backColor.GetValue())};
            fill.FillRectangle(&back, duictl::RectF(0, 0, w, drawingHeight));
        } else {
            // The window's background goes into the bitmap, and the transition then targets the h
            // rows from scrollOffset, the same rows the final copy takes. The bitmap therefore
            // fits one scroll position, and scrolling has to rebuild it.
            BitBlt(memDC, 0, 0, w, drawingHeight, dc, rect.left, rect.top, SRCCOPY);
            DrawVerticalTransition(memDC, dc, CRect(0, scrollOffset, w, h + scrollOffset), rect.TopLeft(),
                                   backTransparency, backTransparency);
        }
        Gdiplus::Graphics graphics(memDC);
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        INT flags = Gdiplus::StringFormatFlagsNoClip | Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
        if (singleLine)
            flags |= Gdiplus::StringFormatFlagsNoWrap;
        Gdiplus::StringFormat format = duictl::AlignedFormat(*this, flags);
        if (ellipsis == 1)
            format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        int x0 = 0;
        if (image) {
            // Centered over the full drawing height, so in scrolled content the image moves with
            // the text.
            graphics.DrawImage(image, Gdiplus::Rect(0, (drawingHeight - imageHeight) / 2, imageWidth, imageHeight), 0,
                               0, imageWidth, imageHeight, Gdiplus::UnitPixel);
            x0 = imageWidth + TextImageGap;
        }
        // A mask found in the title takes precedence over hover color and color runs.
        if (!mask.IsEmpty() && title.Find(mask) >= 0) {
            DrawMarked(graphics, font, x0);
        } else {
            int boxWidth = w - x0 - (scrollImageSet ? scrollWidth : 0);
            if (shadowOn) {
                Gdiplus::SolidBrush shadow{Gdiplus::Color(shadowColor.GetValue())};
                graphics.DrawString(title.GetString(), title.GetLength(), &font,
                                    duictl::RectF(x0 + 1, 1, boxWidth, drawingHeight), &format, &shadow);
            }
            Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(x0), 0, static_cast<Gdiplus::REAL>(boxWidth),
                                  autoChangeLine == 1 ? UnboundedHeight : static_cast<Gdiplus::REAL>(drawingHeight));
            // Hovering paints the whole title in one color, replacing the color runs until the
            // pointer leaves. A pressed button is a different state and shows the normal colors.
            if (mouseState == MouseOver && hoverOn) {
                Gdiplus::SolidBrush hover{Gdiplus::Color(hoverColor.GetValue())};
                graphics.DrawString(title.GetString(), title.GetLength(), &font, layout, &format, &hover);
            } else if (!colorRuns.empty()) {
                DrawRuns(graphics, font, format, w, drawingHeight);
            } else {
                Gdiplus::SolidBrush text{Gdiplus::Color(textColor.GetValue())};
                graphics.DrawString(title.GetString(), title.GetLength(), &font, layout, &format, &text);
            }
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, scrollOffset, SRCCOPY);
}
