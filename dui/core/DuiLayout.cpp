/*
 * Divides its rectangle along one axis into panels with splitter strips between them that the user
 * can drag. Load builds the divisions from XML, and SetControlRect places panels, strips and
 * thumbs, using a division's pixelSize unless it is -1 and its sizeSpec otherwise. Dragging,
 * ResetLayout and LoadState change these sizes and then call SetRect with the same rectangle to
 * apply them. The mouse handlers share mouseState and dragIndex: a press starts the drag, moves
 * follow it and the release ends it. SaveState and LoadState match divisions by panel name.
 */
#include "dui/core/DuiLayout.h"

#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

DuiPosItem ParseSpec(const CString& text) {
    DuiPosItem item;
    ParsePosItem(text.GetString(), item);
    return item;
}

HRESULT LoadLayoutImage(const CString& reference, BOOL loading, Gdiplus::Image*& slot, CSize& size) {
    // The old image goes first, so a reference that is empty or cannot be loaded leaves a null
    // slot and a size of 0 × 0. The slot owns the new image.
    delete slot;
    slot = nullptr;
    size = CSize(0, 0);
    CString text = reference;
    if (text.IsEmpty())
        return E_FAIL;
    if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
        return E_FAIL;
    Gdiplus::Image* image = nullptr;
    // A reference without a dot is a resource number, tried as PNG and then as BMP; one with a
    // dot, such as "split.png", is a file name.
    if (text.Find(L'.') < 0) {
        UINT id = static_cast<UINT>(DuiParseInt(text));
        if (!LoadImageFromResource(id, L"PNG", FALSE, image))
            LoadImageFromResource(id, L"BMP", FALSE, image);
    } else {
        DuiSystem::Instance()->LoadImageFile(text, FALSE, image);
    }
    if (!image)
        return E_FAIL;
    slot = image;
    size = CSize(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
    return loading ? 1 : 0;
}

rapidjson::Value Ansi(const CString& text, rapidjson::Document::AllocatorType& allocator) {
    CStringA narrow = platform::ToNarrow(text);
    rapidjson::Value value;
    // Passing the allocator makes the value copy the characters, since narrow is gone when the
    // function returns.
    value.SetString(narrow.GetString(), static_cast<rapidjson::SizeType>(narrow.GetLength()), allocator);
    return value;
}

} // namespace

CDuiLayout::CDuiLayout(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

CDuiLayout::~CDuiLayout() {
    delete splitterImage;
    delete thumbImage;
}

BOOL CDuiLayout::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"layout") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiLayout::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiLayout::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    // The base class has the first say; a negative result means it did not take the attribute, and
    // only then are the layout's own names tried.
    HRESULT base = CControlBaseFont::SetAttribute(name, value, loading);
    if (base >= 0)
        return base;
    // The names describe the strips: "horizontal" stacks the divisions from top to bottom,
    // "vertical" sets them side by side. Another value fails and leaves the type unchanged.
    if (name == L"layout-type") {
        if (value == L"horizontal")
            layoutType = 0;
        else if (value == L"vertical")
            layoutType = 1;
        else
            return E_FAIL;
        return 0;
    }
    if (name == L"img-split")
        return OnAttributeImageSplit(value, loading);
    if (name == L"img-thumb")
        return OnAttributeImageThumb(value, loading);
    if (name == L"split-width") {
        splitWidth = DuiParseInt(value);
        return 1;
    }
    if (name == L"split-imm") {
        immediate = DuiParseFlag(value);
        return 0;
    }
    return E_FAIL;
}

HRESULT CDuiLayout::OnAttributeImageSplit(const CString& value, BOOL loading) {
    return LoadLayoutImage(value, loading, splitterImage, splitterImageSize);
}

HRESULT CDuiLayout::OnAttributeImageThumb(const CString& value, BOOL loading) {
    return LoadLayoutImage(value, loading, thumbImage, thumbImageSize);
}

BOOL CDuiLayout::Load(DuiXmlNode node) {
    CDuiObject::Load(node);
    if (!node)
        return FALSE;
    for (DuiXmlNode child = node.first_child(); child; child = child.next_sibling()) {
        if (child.name() != L"layout-div")
            continue;
        Division division;
        division.sizeSpec = ParseSpec(child.attr(L"div-pos"));
        division.resetSpec = ParseSpec(child.attr(L"reset_pos"));
        division.maxSpec = ParseSpec(child.attr(L"max-pos"));
        division.minSize = DuiParseInt(child.attr(L"min-pos"));
        CControlBase* control = DuiSystem::Instance()->CreateControlByName(L"div", ownerWnd, this);
        // A control that is not a panel cannot serve as a division, so it is deleted and the
        // element skipped. When no control was created, the cast gives null and the delete does
        // nothing.
        division.panel = dynamic_cast<CDuiPanel*>(control);
        if (!division.panel) {
            delete control;
            continue;
        }
        controls.push_back(division.panel);
        division.panel->Load(child);
        divisions.push_back(division);
    }
    // Placed only after all the divisions are read, because the last one is stretched to the far
    // edge.
    SetRect(rect.left, rect.top, rect.right, rect.bottom);
    initialised = true;
    return TRUE;
}

int CDuiLayout::Length() const {
    return layoutType == 1 ? rect.Width() : rect.Height();
}

// Walks along the axis with edge as the running position. In a vertical layout from 0 to 300 with
// a first division of 100 and strips of 4, the first panel spans 0 to 99, the strip starts at 100,
// and the last panel runs from 104 to 300.
void CDuiLayout::SetControlRect(int l, int t, int r, int b) {
    rect.SetRect(l, t, r, b);
    if (layoutType != 0 && layoutType != 1)
        return;
    // Without a width from the skin, the strip takes the splitter image's extent along the axis.
    // The result is stored, so it is worked out only while the width is 0.
    if (splitWidth == 0)
        splitWidth = layoutType == 1 ? splitterImageSize.cx : splitterImageSize.cy;
    bool across = layoutType == 1;
    int length = Length();
    int edge = across ? l : t;
    for (std::size_t i = 0; i < divisions.size(); ++i) {
        Division& division = divisions[i];
        int size = division.pixelSize != -1 ? division.pixelSize : CalcPosItem(division.sizeSpec, 0, length);
        bool last = i + 1 == divisions.size();
        // The last panel ignores its own size and fills what is left, so rounding in the earlier
        // sizes leaves no gap at the end.
        int far = last ? (across ? r : b) : edge + size - 1;
        if (across)
            division.panel->SetRect(edge, t, far, b);
        else
            division.panel->SetRect(l, edge, r, far);
        division.panel->UpdatePosition();
        if (!division.panel->GetPosText().IsEmpty())
            division.panel->SetPos(division.panel->GetPosText(), FALSE);
        edge += size;
        // The last division gets a strip too, though nothing follows it; the mouse and drawing
        // loops stop one short to leave it out.
        division.splitterRect = across ? CRect(edge, t, edge + splitWidth, b) : CRect(l, edge, r, edge + splitWidth);
        int along = across ? thumbImageSize.cx : thumbImageSize.cy;
        int breadth = across ? thumbImageSize.cy : thumbImageSize.cx;
        // Centres the thumb in the strip. With a strip 8 wide and 100 high and a thumb of 4 × 30,
        // the offsets are 2 and 35. A thumb wider than the strip gets a negative offset and sticks
        // out on both sides.
        int offsetAlong = (splitWidth - along) / 2;
        int offsetAcross = ((across ? b - t : r - l) - breadth) / 2;
        division.thumbRect = across ? CRect(edge + offsetAlong, t + offsetAcross, edge + offsetAlong + along,
                                            t + offsetAcross + breadth)
                                    : CRect(l + offsetAcross, edge + offsetAlong, l + offsetAcross + breadth,
                                            edge + offsetAlong + along);
        edge += splitWidth;
    }
}

void CDuiLayout::UpdatePosition() {
    if (!posText.IsEmpty())
        SetPos(posText, FALSE);
    CallDuiHandler(MSG_CONTROL_SIZE, static_cast<WPARAM>(rect.Width()), static_cast<LPARAM>(rect.Height()));
}

// Each child gets its own IsVisible answer, not the layout's flag, so a child that reports itself
// hidden is not shown along with the layout.
void CDuiLayout::SetControlVisible(BOOL isVisible) {
    visible = isVisible;
    for (CControlBase* child : controls)
        child->SetControlWndVisible(child->IsVisible());
}

namespace {
// Limits the pixel sizes read by LoadState to 1048576, far enough below the int range for the
// edges in SetControlRect to be added up.
constexpr long kMaxStoredPixels = 1L << 20;
}

// Returns the pixel size set, -1 for a division sized in percent, or the request itself when the
// layout is disabled or the index is out of range. The checks all test the requested value, and a
// later one that applies replaces the earlier result. With a length of 500, a minimum of 100 and a
// maximum of 300, a request of 40 gives 100, and 600 gives first 500 and then 300.
int CDuiLayout::SetDivisionSize(int index, int requested) {
    if (disabled || index < 0 || index >= static_cast<int>(divisions.size()))
        return requested;
    Division& division = divisions[static_cast<std::size_t>(index)];
    int length = Length();
    division.pixelSize = requested;
    if (requested > length)
        division.pixelSize = length;
    if (requested < 0)
        division.pixelSize = 0;
    // The maximum is measured against the parent's rectangle, not the layout's own.
    int parentLength = 0;
    if (parent) {
        CRect outer = parent->GetRect();
        parentLength = layoutType == 1 ? outer.Width() : outer.Height();
    }
    if (division.minSize != 0 && requested < division.minSize)
        division.pixelSize = division.minSize;
    // 0 stands for no maximum. With a parent length of 800, a limit of 50 percent gives 400, and a
    // plain 100 counted from the far side gives 700.
    int maximum = 0;
    if (division.maxSpec.kind == DuiPosItem::Percent)
        maximum = static_cast<int>(division.maxSpec.value / 100.0f * static_cast<float>(parentLength));
    else if (division.maxSpec.kind == DuiPosItem::Plain)
        maximum = division.maxSpec.fromFar ? parentLength - static_cast<int>(division.maxSpec.value)
                                           : static_cast<int>(division.maxSpec.value);
    if (maximum != 0 && requested > maximum)
        division.pixelSize = maximum;
    // Placed while pixelSize still holds the pixels; only afterwards is a percent division turned
    // back into a share.
    SetRect(rect.left, rect.top, rect.right, rect.bottom);
    if (division.sizeSpec.kind == DuiPosItem::Percent) {
        // 150 pixels of 600 become 25 percent. With pixelSize back at -1, the division keeps that
        // share when the layout is resized, and a length of 0 avoids the division and gives 0
        // percent.
        division.sizeSpec.value =
            length > 0 ? static_cast<float>(division.pixelSize) / static_cast<float>(length) * 100.0f : 0.0f;
        division.pixelSize = -1;
        return -1;
    }
    return division.pixelSize;
}

void CDuiLayout::MoveSplitter(int index, int x, int y) {
    SetDivisionSize(index, layoutType == 1 ? x - rect.left : y - rect.top);
}

void CDuiLayout::ResetLayout() {
    for (Division& division : divisions) {
        division.sizeSpec = division.resetSpec;
        division.pixelSize = -1;
        // Nested layouts are reset only where they sit directly in a panel. The class name is
        // compared first because the static_cast checks nothing itself.
        for (CControlBase* child : division.panel->GetControls())
            if (std::wcscmp(child->GetClassName(), L"layout") == 0)
                static_cast<CDuiLayout*>(child)->ResetLayout();
    }
    SetRect(rect.left, rect.top, rect.right, rect.bottom);
}

// The shape follows the axis of the layout. It is kept in cursor and also set at once, without
// waiting for the next mouse message.
void CDuiLayout::SetSplitCursor(bool splitting) {
    cursor = DuiSystemCursor(splitting ? (layoutType == 1 ? 32644 : 32645) : 32512);
    ::SetCursor(cursor);
}

BOOL CDuiLayout::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    int old = mouseState;
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number in a layout
    // without divisions.
    for (std::size_t i = 0; i + 1 < divisions.size(); ++i) {
        // The thumb is tested as well as the strip, since it can be wider than the strip.
        if (divisions[i].thumbRect.PtInRect(point) || divisions[i].splitterRect.PtInRect(point)) {
            dragIndex = static_cast<int>(i);
            mouseState = 2;
            SetSplitCursor(true);
            // The press itself already moves the splitter to the pointer, even when immediate is
            // off.
            MoveSplitter(dragIndex, point.x, point.y);
            break;
        }
    }
    if (mouseState != old) {
        UpdateControl(TRUE);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiLayout::OnControlMouseMove(UINT flags, CPoint point) {
    if (disabled)
        return FALSE;
    // A drag takes the moves wherever the pointer is. With immediate off, nothing moves until the
    // button is released.
    if (mouseState == 2 && dragIndex >= 0) {
        if (immediate)
            MoveSplitter(dragIndex, point.x, point.y);
        return TRUE;
    }
    // The button is down but no drag was started here, so the hover state is left alone.
    if (flags & MK_LBUTTON)
        return FALSE;
    int oldState = mouseState;
    bool oldOver = overSplitter;
    overSplitter = false;
    mouseState = 0;
    for (std::size_t i = 0; i + 1 < divisions.size(); ++i) {
        if (divisions[i].splitterRect.PtInRect(point)) {
            overSplitter = true;
            // State 1 means the pointer is on the thumb; elsewhere on the strip only overSplitter
            // is set, which is enough to change the cursor.
            mouseState = divisions[i].thumbRect.PtInRect(point) ? 1 : 0;
            break;
        }
    }
    SetSplitCursor(overSplitter);
    // Repaints only on a change, as this runs for each mouse move.
    if (mouseState != oldState || overSplitter != oldOver) {
        UpdateControl(TRUE);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiLayout::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    int old = mouseState;
    mouseState = 0;
    for (std::size_t i = 0; i + 1 < divisions.size(); ++i)
        if (divisions[i].splitterRect.PtInRect(point) || divisions[i].thumbRect.PtInRect(point))
            mouseState = 1;
    // With immediate off, this is where the drag takes effect.
    if (!immediate && dragIndex >= 0)
        MoveSplitter(dragIndex, point.x, point.y);
    // Ends the drag, so that the next move goes back to hover tracking. The state was 2 during the
    // drag and is now 0 or 1, so the release also repaints.
    dragIndex = -1;
    if (mouseState != old) {
        UpdateControl(TRUE);
        return TRUE;
    }
    return FALSE;
}

void CDuiLayout::DrawControl(HDC dc, CRect) {
    if (!splitterImage && !thumbImage)
        return;
    Gdiplus::Graphics graphics(dc);
    for (std::size_t i = 0; i + 1 < divisions.size(); ++i) {
        const Division& division = divisions[i];
        // The whole image is stretched over the strip; a strip without width is skipped.
        if (splitterImage && !division.splitterRect.IsRectEmpty())
            graphics.DrawImage(splitterImage,
                               Gdiplus::Rect(division.splitterRect.left, division.splitterRect.top,
                                             division.splitterRect.Width(), division.splitterRect.Height()),
                               0, 0, splitterImageSize.cx, splitterImageSize.cy, Gdiplus::UnitPixel);
        if (thumbImage)
            graphics.DrawImage(thumbImage,
                               Gdiplus::Rect(division.thumbRect.left, division.thumbRect.top,
                                             division.thumbRect.Width(), division.thumbRect.Height()),
                               thumbImageSize.cx * static_cast<int>(i), 0, thumbImageSize.cx, thumbImageSize.cy,
                               Gdiplus::UnitPixel);
    }
}

// Adds one member under the layout's name, holding a "layout-div" array with an entry for each
// division. A hidden layout writes nothing.
void CDuiLayout::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    if (!IsVisible() || !state.IsObject())
        return;
    rapidjson::Value list(rapidjson::kArrayType);
    for (const Division& division : divisions) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("name", Ansi(division.panel->name, allocator), allocator);
        char pos[64];
        // A percent division is written like "25.000000%", the others as their pixel size;
        // LoadState tells them apart by the percent sign at the end.
        if (division.sizeSpec.kind == DuiPosItem::Percent)
            std::snprintf(pos, sizeof pos, "%f%%", static_cast<double>(division.sizeSpec.value));
        else
            std::snprintf(pos, sizeof pos, "%d", division.pixelSize);
        rapidjson::Value posValue;
        // Copied through the allocator, because pos is a local buffer that the next division
        // overwrites.
        posValue.SetString(pos, allocator);
        entry.AddMember("pos", posValue, allocator);
        // The panel writes into the same entry, which LoadState later hands back to it.
        division.panel->SaveState(entry, allocator);
        list.PushBack(entry, allocator);
    }
    rapidjson::Value own(rapidjson::kObjectType);
    own.AddMember("layout-div", list, allocator);
    state.AddMember(Ansi(name, allocator), own, allocator);
}

// A missing member or one of the wrong type ends the load early and leaves the current sizes as
// they are.
void CDuiLayout::LoadState(const rapidjson::Value& state) {
    if (!state.IsObject())
        return;
    CStringA key = platform::ToNarrow(name);
    // StringRef does not copy the characters, so key has to stay alive during the search.
    auto member = state.FindMember(
        rapidjson::Value(rapidjson::StringRef(key.GetString(), static_cast<rapidjson::SizeType>(key.GetLength()))));
    if (member == state.MemberEnd() || !member->value.IsObject())
        return;
    auto list = member->value.FindMember("layout-div");
    if (list == member->value.MemberEnd() || !list->value.IsArray())
        return;
    // Gives an empty text when the field is missing or is not a string.
    auto text = [](const rapidjson::Value& entry, const char* field) -> std::string {
        auto found = entry.FindMember(field);
        return found != entry.MemberEnd() && found->value.IsString() ? std::string(found->value.GetString()) : "";
    };
    for (const rapidjson::Value& entry : list->value.GetArray()) {
        if (!entry.IsObject())
            continue;
        CString entryName = platform::ToWide(text(entry, "name"));
        std::string pos = text(entry, "pos");
        for (Division& division : divisions) {
            if (division.panel->name != entryName)
                continue;
            if (!pos.empty() && pos.back() == '%') {
                // A stored file is outside input: keep its sizes to what a layout can hold.
                float percent = std::strtof(pos.c_str(), nullptr);
                division.sizeSpec.kind = DuiPosItem::Percent;
                // "250%" becomes 100 and "-5%" becomes 0. strtof also accepts "nan" and "inf",
                // which clamp would not turn into a usable share, so they give 0.
                division.sizeSpec.value = std::isfinite(percent) ? std::clamp(percent, 0.0f, 100.0f) : 0.0f;
                division.pixelSize = -1;
            } else {
                // "-1" is what SaveState writes for a division still sized by its skin.
                long stored = std::atol(pos.c_str());
                division.pixelSize = stored < 0 ? -1 : static_cast<int>(std::min(stored, kMaxStoredPixels));
            }
        }
    }
    // The sizes are applied before the second pass, so the panels load their own state when their
    // rectangles are already the restored ones.
    SetRect(rect.left, rect.top, rect.right, rect.bottom);
    for (const rapidjson::Value& entry : list->value.GetArray()) {
        if (!entry.IsObject())
            continue;
        CString entryName = platform::ToWide(text(entry, "name"));
        for (Division& division : divisions) {
            if (division.panel->name != entryName)
                continue;
            // The entry holds the panel's own object under the panel's name.
            division.panel->LoadState(entry);
        }
    }
}
