/*
 * Runs one row of a popup menu from XML attributes to painting, mouse handling and the sub-menu it
 * can open. Mouse and check calls reduce to two stored facts, the visual state and the check flag;
 * painting turns the state into a highlight, a picture cell and a text colour. Hovering a row that
 * has children builds a child menu, whose items find their own menu by walking up parent objects.
 * That child deletes itself on closing, so the row keeps a raw pointer beside a life handle and
 * goes through GetOpenSubMenu before touching it.
 */
#include "dui/core/MenuItem.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

#include <cwchar>

namespace {

constexpr DWORD kHighlightTextArgb = 0xFEFFFFFF;
// In the private message range that starts at WM_USER (0x0400); ShowSubMenu hands it to both
// loaders.
constexpr UINT kMenuClosedMessage = 0x0400 + 20;

// The numbers double as cell indexes in the item's picture strips, so reordering them would show
// the wrong picture. A check item's strip has six cells, one for each value here.
enum State : std::int32_t { Normal = 0, Hover = 1, PressedOrChecked = 2, Disabled = 3, HoverChecked = 4, DisabledChecked = 5 };

// One step towards the root. Popups, dialogs and plain controls each reach their parent
// differently, so the class name picks the cast. A cast that fails gives null, which ends the walk
// in FindMenuFrom.
CDuiObject* StepUp(CDuiObject* object) {
    if (!object)
        return nullptr;
    if (object->IsClass(L"popup")) {
        auto* popup = dynamic_cast<CDlgPopup*>(object);
        return popup ? popup->GetParentObject() : nullptr;
    }
    if (object->IsClass(L"dlg")) {
        auto* dialog = dynamic_cast<CDlgBase*>(object);
        return dialog ? dialog->GetParentObject() : nullptr;
    }
    auto* control = dynamic_cast<CControlBase*>(object);
    return control ? control->parent : nullptr;
}

} // namespace

// The object itself is tested first, so a menu finds itself. An item inside a sub-menu stops at
// that sub-menu, not at the outer menu, because the nearest one wins.
CDuiMenu* FindMenuFrom(CDuiObject* object) {
    for (; object; object = StepUp(object))
        if (object->IsClass(L"menu"))
            return dynamic_cast<CDuiMenu*>(object);
    return nullptr;
}

CMenuItem::CMenuItem(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    vAlign = 0x1000;
}

CMenuItem::CMenuItem(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text,
                     int margin, BOOL isCheckable)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, text), checkable(isCheckable ? 1 : 0),
      leftMargin(margin) {
    vAlign = 0x1000;
}

CMenuItem::~CMenuItem() {
    // The open sub-menu has this item as its parent object. The link is cut before the close is
    // posted, since WM_CLOSE is handled later, when this item no longer exists.
    if (CDuiMenu* open = GetOpenSubMenu()) {
        open->SetParentObject(nullptr);
        open->PostMessage(WM_CLOSE, 0, 0);
    }
}

BOOL CMenuItem::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"menuitem") == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CMenuItem::GetClassName() const {
    return GetClassNameStatic();
}

// The raw pointer alone cannot tell whether the sub-menu still exists; the expired handle can.
// Callers get null in both cases, never opened and already gone.
CDuiMenu* CMenuItem::GetOpenSubMenu() const {
    return subMenu && !subMenuAlive.expired() ? subMenu : nullptr;
}

void CMenuItem::ForgetSubMenu() {
    subMenu = nullptr;
    subMenuAlive.reset();
}

HRESULT CMenuItem::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CControlBaseFont::SetAttribute(name, value, loading);
    // Zero or above means the base class took the attribute, so the names below are reached only
    // when it returned a failure code.
    if (base >= 0)
        return base;
    if (name == L"select") {
        checkable = DuiParseInt(value);
        return 1;
    }
    if (name == L"separator") {
        separator = DuiParseInt(value);
        return 1;
    }
    if (name == L"menu") {
        menuFile = value;
        DuiSystem::Instance()->ParseDuiString(menuFile);
        return 1;
    }
    if (name == L"check") {
        // An empty value is refused. Otherwise only the exact lower-case word counts as checked:
        // "1" or "True" unchecks.
        if (value.IsEmpty())
            return E_FAIL;
        int newCheck = value == L"true" ? 1 : 0;
        // Takes effect only on an item that is already checkable and enabled, so "select" has to
        // be applied before "check". Otherwise the value is dropped, though the result is still
        // not a failure.
        if (checkable && !disabled && newCheck != checked) {
            checked = newCheck;
            state = checked ? PressedOrChecked : Normal;
            if (!group.IsEmpty())
                UncheckGroup();
            Repaint();
        } else if (checkable && !disabled) {
            state = checked ? PressedOrChecked : Normal;
        }
        return loading ? 1 : 0;
    }
    if (name == L"group") {
        group = value;
        DuiSystem::Instance()->ParseDuiString(group);
        return 1;
    }
    if (name == L"value") {
        // The parameter hides the member of the same name, hence the explicit this.
        this->value = value;
        DuiSystem::Instance()->ParseDuiString(this->value);
        return 1;
    }
    if (name == L"crhover") {
        hoverColor = ParseColor(value, hoverColor.GetValue());
        return 1;
    }
    if (name == L"crdisable") {
        disabledTextColor = ParseColor(value, disabledTextColor.GetValue());
        return 1;
    }
    if (name == L"left") {
        // Zero is a real position here. The initial -1 means not set and makes drawing fall back
        // to leftMargin.
        ownLeft = DuiParseInt(value);
        return 1;
    }
    return E_FAIL;
}

BOOL CMenuItem::Load(DuiXmlNode node) {
    BOOL loaded = CDuiObject::Load(node);
    // Only named children count, so stray text between the tags does not turn a plain item into
    // one with a sub-menu.
    for (DuiXmlNode child = node.first_child(); child; child = child.next_sibling())
        if (!child.name().IsEmpty())
            hasSubMenu = true;
    // Looked at after the base load, so a file name set during that load is seen. The file's
    // controls go to the enclosing menu, and without one nothing is appended.
    if (!menuFile.IsEmpty())
        if (CDuiMenu* menu = GetParentMenu())
            menu->AppendXmlControls(menuFile);
    return loaded;
}

CDuiMenu* CMenuItem::GetParentMenu() {
    return FindMenuFrom(parent);
}

void CMenuItem::DrawControl(HDC dc, CRect) {
    int width = rect.Width();
    int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    Gdiplus::Graphics graphics(dc);
    int frame = state;
    // State 2 has two meanings: on a plain item it is a press and is highlighted, on a check item
    // it only means checked and is not.
    bool highlighted = frame == Hover || frame == HoverChecked || (frame == PressedOrChecked && !checkable);
    if (highlighted && !separator) {
        if (hoverImage)
            graphics.DrawImage(hoverImage,
                               Gdiplus::Rect(rect.left + frameWidth, rect.top, width - 2 * frameWidth, height), 0, 0,
                               hoverImageSize.cx, hoverImageSize.cy, Gdiplus::UnitPixel);
        else {
            Gdiplus::SolidBrush brush{Gdiplus::Color(hoverColor.GetValue())};
            graphics.FillRectangle(&brush, rect.left + frameWidth, rect.top, width - 2 * frameWidth, height);
        }
    }
    if (image && imageWidth > 0) {
        if (separator) {
            // Tiles the picture across the row and cuts the last tile to fit. With width 100,
            // frameWidth 0 and a picture 30 wide, tiles start at 0, 30, 60 and 90, and the last is
            // 10 wide.
            for (int x = frameWidth; x < width - frameWidth; x += imageWidth)
                graphics.DrawImage(image, Gdiplus::Rect(rect.left + x, rect.top + (height - imageHeight) / 2,
                                                        std::min(imageWidth, width - frameWidth - x), imageHeight),
                                   0, 0, std::min(imageWidth, width - frameWidth - x), imageHeight,
                                   Gdiplus::UnitPixel);
        } else if (checkable) {
            // One cell per State value, centred in the left margin. A strip 96 wide gives cells of
            // 16; with leftMargin 30 the cell sits 7 in, and HoverChecked (4) reads from x = 64.
            int cell = imageWidth / 6;
            int x = (leftMargin - cell) / 2 + (ownLeft >= 0 ? ownLeft : 0);
            graphics.DrawImage(image, Gdiplus::Rect(rect.left + x, rect.top + (height - imageHeight) / 2, cell,
                                                    imageHeight),
                               frame * cell, 0, cell, imageHeight, Gdiplus::UnitPixel);
        } else if (!hasSubMenu || arrowImage) {
            // At least one cell, so the division is never by zero. A state beyond the last cell
            // falls back to the first: with three cells, Disabled (3) draws cell 0.
            int count = std::max(imageCount, 1);
            int cell = imageWidth / count;
            int index = frame < count ? frame : 0;
            graphics.DrawImage(image, Gdiplus::Rect(rect.left + (leftMargin - cell) / 2,
                                                    rect.top + (height - imageHeight) / 2, cell, imageHeight),
                               index * cell, 0, cell, imageHeight, Gdiplus::UnitPixel);
        } else {
            // With a sub-menu and no separate arrow picture, the item's own picture serves as the
            // arrow: two cells, drawn 6 pixels from the right edge. The lowest bit of the state
            // picks the cell, so Hover (1) takes the second and Normal (0) the first.
            int cell = imageWidth / 2;
            graphics.DrawImage(image, Gdiplus::Rect(rect.left + width - cell - 6, rect.top + (height - imageHeight) / 2,
                                                    cell, imageHeight),
                               (frame & 1) * cell, 0, cell, imageHeight, Gdiplus::UnitPixel);
        }
    }
    if (hasSubMenu && arrowImage) {
        int cell = arrowImageSize.cx;
        graphics.DrawImage(arrowImage, Gdiplus::Rect(rect.left + width - cell - 6,
                                                     rect.top + (height - arrowImageSize.cy) / 2, cell,
                                                     arrowImageSize.cy),
                           (frame & 1) * cell, 0, cell, arrowImageSize.cy, Gdiplus::UnitPixel);
    }
    if (!title.IsEmpty() && !separator) {
        Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format;
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        // An own left position also has to clear the check cell: ownLeft 20 with a strip 96 wide
        // starts the text at 36.
        int textLeft = ownLeft >= 0 ? ownLeft + (checkable && imageWidth ? imageWidth / 6 : 0) : leftMargin;
        CSize bounds = GetTextBoundsI(font, &format, title);
        // Alignment works within the space right of textLeft, so textLeft is added again when the
        // text is drawn.
        CPoint at = GetAlignedPosition(width - textLeft, height, bounds.cx, bounds.cy, GetHorzAlignFlag(hAlign),
                                       GetVertAlignFlag(vAlign));
        DWORD argb = textColor.GetValue();
        if (highlighted)
            argb = kHighlightTextArgb;
        else if (frame == Disabled)
            argb = disabledTextColor.GetValue();
        Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
        graphics.DrawString(title.GetString(), title.GetLength(), &font,
                            Gdiplus::PointF(static_cast<Gdiplus::REAL>(rect.left + textLeft + at.x),
                                            static_cast<Gdiplus::REAL>(rect.top + at.y)),
                            &format, &brush);
    }
}

void CMenuItem::SetControlDisable(BOOL isDisabled) {
    if (disabled == isDisabled)
        return;
    disabled = isDisabled;
    // The check flag itself is left alone, so a checked item still shows its check while disabled
    // and returns to PressedOrChecked when enabled.
    if (disabled)
        state = checkable && checked ? DisabledChecked : Disabled;
    else
        state = checked ? PressedOrChecked : Normal;
    if (ownerWnd)
        ::InvalidateRect(ownerWnd, &rect, TRUE);
}

void CMenuItem::SetState(std::int32_t newState) {
    if (newState == state)
        return;
    state = newState;
    Repaint();
}

BOOL CMenuItem::OnControlMouseMove(UINT, CPoint point) {
    // While the button is held the pressed look stays frozen; OnControlLButtonUp settles it.
    if (disabled || pressed || separator)
        return FALSE;
    std::int32_t old = state;
    if (rect.PtInRect(point)) {
        if (checkable) {
            SetState(checked ? HoverChecked : Hover);
        } else {
            SetState(Hover);
            // Called on every move over the item; ShowSubMenu returns at once if the sub-menu is
            // already open.
            if (hasSubMenu)
                ShowSubMenu();
        }
        return state != old;
    }
    // Leaving the item does not close its sub-menu by itself, or the pointer could never travel
    // into it. Only reaching another item of the same menu does.
    if (CDuiMenu* open = GetOpenSubMenu()) {
        CDuiMenu* menu = GetParentMenu();
        bool onSibling = false;
        if (menu)
            for (CControlBase* other : menu->controls)
                if (other != this && other->IsClass(L"menuitem") && other->PtInControl(point))
                    onSibling = true;
        if (onSibling) {
            open->SetParentObject(nullptr);
            open->PostMessage(WM_CLOSE, 0, 0);
            // The posted close has not run yet, so the window is still alive. Forgetting it now
            // lets a later hover open a new sub-menu without waiting.
            ForgetSubMenu();
            if (menu) {
                menu->reservedFlag = 1;
                ::SetForegroundWindow(menu->GetSafeHwnd());
            }
        }
    }
    SetState(checkable && checked ? PressedOrChecked : Normal);
    return state != old;
}

BOOL CMenuItem::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || separator || !rect.PtInRect(point))
        return FALSE;
    std::int32_t old = state;
    pressed = true;
    // A check item previews the result of the click: an unchecked one shows HoverChecked while
    // held. The flag itself changes only on release.
    state = checkable ? (checked ? Hover : HoverChecked) : PressedOrChecked;
    // Kept in a local so that the return reads no member after the message.
    const BOOL changed = state != old;
    // Last: the handler may close the menu and delete this item.
    if (checkable)
        SendMessage(MSG_CHECK_PRESS, static_cast<WPARAM>(checked), 1);
    else
        SendMessage(MSG_BUTTON_DOWN, 0, 0);
    return changed;
}

BOOL CMenuItem::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled || separator)
        return FALSE;
    std::int32_t old = state;
    bool inside = rect.PtInRect(point) != FALSE;
    bool click = false;
    if (!inside) {
        if (hasSubMenu)
            if (CDuiMenu* menu = GetParentMenu()) {
                menu->reservedFlag = 1;
                ::SetForegroundWindow(menu->GetSafeHwnd());
            }
        state = checked ? PressedOrChecked : Normal;
    } else if (checkable) {
        // Read before the flag changes below, so an unchecked item goes to HoverChecked, the same
        // look the press gave it.
        state = checked ? Hover : HoverChecked;
        // The flag changes only if the press began on this item. In a group a click can set the
        // check but not clear it, while an ungrouped item toggles.
        if (pressed) {
            if (!group.IsEmpty()) {
                checked = 1;
                UncheckGroup();
            } else {
                checked = checked ? 0 : 1;
            }
        }
    } else {
        state = Hover;
        click = true;
    }
    pressed = false;
    const BOOL changed = state != old;
    // A pressed plain item goes from PressedOrChecked to Hover, which counts as a change and sends
    // the click. A release over an item that was merely hovered changes nothing and sends no
    // message.
    if (changed) {
        Repaint();
        // Last: the handler may close the menu and delete this item.
        if (click)
            SendMessage(MSG_BUTTON_UP, 0, 0);
    }
    return changed;
}

// Returns the check value in force afterwards: 0 for an item that is not checkable, the unchanged
// value for a disabled one. Clearing a check leaves the rest of the group alone.
int CMenuItem::SetCheck(int check) {
    if (!checkable)
        return 0;
    if (disabled)
        return checked;
    int old = checked;
    checked = check;
    state = check ? PressedOrChecked : Normal;
    if (old != checked) {
        if (!group.IsEmpty() && checked)
            UncheckGroup();
        Repaint();
    }
    return checked;
}

// Clears the other items of this group, not this one, whose flag the caller sets first. Callers
// make sure the group name is not empty: ungrouped items all share the empty name and would be
// cleared together.
void CMenuItem::UncheckGroup() {
    std::vector<CControlBase*>* siblings = nullptr;
    if (auto* popup = dynamic_cast<CDlgPopup*>(parent))
        siblings = &popup->controls;
    else if (auto* container = dynamic_cast<CControlBase*>(parent))
        siblings = &container->GetControls();
    if (!siblings)
        return;
    for (CControlBase* control : *siblings) {
        auto* item = dynamic_cast<CMenuItem*>(control);
        // Hidden and disabled items keep their check, even within the same group.
        if (!item || item == this || !item->IsVisible() || item->disabled || item->group != group)
            continue;
        item->checked = 0;
        item->state = Normal;
        item->Repaint();
    }
}

namespace {

// A sub-menu loaded from text opens right of its item only in the single-line main window, and there only while
// its centre stays inside the work area of the monitor that shows the item's menu.
bool OpensRightOnItsMonitor(const CDlgBase* dialog, CDuiMenu* menu, const CRect& placed) {
    if (!dialog || !menu)
        return false;
    CString xml = dialog->GetXmlName();
    // Both slash styles and any letter case of the file name must match.
    xml.Replace(L'/', L'\\');
    if (xml.CompareNoCase(L"xml\\dlg_main_lite.xml") != 0)
        return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(menu->GetSafeHwnd(), MONITOR_DEFAULTTONEAREST), &monitor))
        return false;
    // With a work area ending at 1920, a sub-menu from 1800 to 2000 has its centre at 1900 and
    // stays right; one from 1850 to 2050 has it at 1950 and goes left.
    return (placed.left + placed.right) / 2 <= monitor.rcWork.right;
}

} // namespace

void CMenuItem::ShowSubMenu() {
    if (GetOpenSubMenu() || !hasSubMenu)
        return;
    CDuiMenu* menu = GetParentMenu();
    auto* sub = new CDuiMenu(DuiSystem::Instance()->ResolveFontFace(L""), 14, 0);
    // The parent link, hover colour and item settings are in place before the sub-menu loads its
    // content.
    sub->SetParentObject(this);
    sub->rowHoverColor = hoverColor;
    POINT anchor{rect.right, rect.top};
    if (ownerWnd)
        ::ClientToScreen(ownerWnd, &anchor);
    if (menu)
        sub->itemSettings = menu->itemSettings;
    // The item's own file comes first, then the file its menu came from. The menu's XML text is
    // used only when neither name exists.
    CString source = !menuFile.IsEmpty() ? menuFile : (menu ? menu->menuXmlName : CString());
    CDlgBase* dialog = GetParentDialog(TRUE);
    CWnd* dialogWnd = dialog ? static_cast<CWnd*>(dialog) : (menu ? static_cast<CWnd*>(menu) : nullptr);
    BOOL loaded = FALSE;
    bool fromText = false;
    if (!source.IsEmpty()) {
        loaded = sub->LoadXmlFile(source, dialogWnd, anchor.x, anchor.y, kMenuClosedMessage, name);
    } else if (menu && !menu->menuXmlText.IsEmpty()) {
        loaded = sub->LoadXmlContent(menu->menuXmlText, dialogWnd, anchor.x, anchor.y, kMenuClosedMessage, name);
        fromText = true;
    }
    // Nothing has been stored in the item yet, so deleting the sub-menu leaves no stale pointer,
    // and the next hover tries again.
    if (!loaded) {
        delete sub;
        return;
    }
    CRect placed;
    sub->GetWindowRect(&placed);
    if (!fromText) {
        // Flips the sub-menu to the item's other side. On a screen 1920 wide, a 200 wide sub-menu
        // at 1850 beside a 150 wide item moves by 350 to 1500, so its right edge meets the item's
        // left edge at 1700.
        if (placed.right > ::GetSystemMetrics(SM_CXSCREEN))
            placed.OffsetRect(-(placed.Width() + rect.Width()), 0);
        // Lines up the bottom edges instead of the tops: a 200 high sub-menu beside a 30 high item
        // moves up by 170.
        if (placed.bottom > ::GetSystemMetrics(SM_CYSCREEN))
            placed.OffsetRect(0, rect.Height() - placed.Height());
    } else if (!OpensRightOnItsMonitor(dialog, menu, placed)) {
        placed.OffsetRect(-(placed.Width() + rect.Width()), 0);
    }
    sub->SetWindowPos(nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    subMenu = sub;
    // The pointer and the handle are stored together, as GetOpenSubMenu needs both. From here on
    // the sub-menu owns itself, and the item only watches it.
    subMenuAlive = sub->GetLifeHandle();
    // The sub-menu opens without taking the activation, so that its parent menu stays open and keeps the keys.
    sub->ShowWindow(SW_SHOWNA);
    sub->reservedFlag = 1;
}
