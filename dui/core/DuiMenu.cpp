/*
 * Runs a popup menu: loads its entries from XML, stacks them in rows, scrolls them when they
 * exceed the maximum height, and handles mouse and keyboard choices. The load functions store
 * owner and position, then LoadElement creates the window, adds the entries and calls LayoutItems,
 * which derives the window size from them. Painting shifts the rows by the scroll position, so
 * their rectangles then match what is on screen. Keys enter through OnWndMsg, pass down to the
 * innermost sub-menu under keyboard control, and end in HoverByKey or ActivateByKey. Handlers may
 * destroy the menu, hence the life handles tested after some calls.
 */
#include "dui/core/DuiMenu.h"

#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/Rectangle.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "dui/core/MenuItem.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>

namespace {

constexpr UINT kBarId = 1;
constexpr std::int32_t kItemSeparatorId = -1;
constexpr DWORD kSeparatorArgb = 0xFEE3E5E6;
constexpr UINT kFirstItemId = 100;
constexpr int kSeparatorRow = 4;
// Posted to itself when the menu lost the activation: by then the window that took it is known.
constexpr UINT kCheckActivation = 0x0400 + 0x1F3;

// A margin of 0 means 2 pixels. LayoutItems and DrawWindowEx must both use this, or the first
// paint after a layout would move the rows.
int OrTwo(int value) {
    return value == 0 ? 2 : value;
}

// Loads an image reference: "skin:" names, resource ids ("PNG", then "BMP" when asked) or files.
bool LoadReference(const CString& reference, BOOL ecm, bool tryBmp, Gdiplus::Image*& image) {
    CString text = reference;
    image = nullptr;
    if (text.IsEmpty())
        return false;
    // A skin name is replaced by the text it stands for, which then goes through the same test: no
    // dot means a resource id, a dot means a file. An empty replacement fails here.
    if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
        return false;
    if (text.Find(L'.') < 0) {
        UINT id = static_cast<UINT>(DuiParseInt(text));
        if (!LoadImageFromResource(id, L"PNG", ecm, image) && tryBmp)
            LoadImageFromResource(id, L"BMP", ecm, image);
    } else {
        DuiSystem::Instance()->LoadImageFile(text, ecm, image);
    }
    return image != nullptr;
}

CMenuItem* AsItem(CControlBase* control) {
    // The class name is checked before the cast, so null and other kinds of control give null and
    // callers need to test only the result.
    return control && control->IsClass(L"menuitem") ? static_cast<CMenuItem*>(control) : nullptr;
}

} // namespace

CDuiMenu::CDuiMenu(const CString& face, int size, int style) : fontFace(face), fontSize(size), fontStyle(style) {
    // Made before any window exists, hence the null handle. It sits in controls beside the
    // entries, so loops over that list have to skip it or filter by class.
    scrollBar = new CDuiScrollVertical(nullptr, this, kBarId, CRect(0, 0, 0, 0), FALSE);
    controls.push_back(scrollBar);
}

CDuiMenu::~CDuiMenu() {
    // These belong to the menu; LayoutItems lends the same pointers to the entries.
    delete rowHoverImage;
    delete arrowImage;
}

BOOL CDuiMenu::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"menu") == 0) || CDlgPopup::IsClass(className);
}

LPCWSTR CDuiMenu::GetClassName() const {
    return GetClassNameStatic();
}

CDuiMenu* CDuiMenu::GetParentMenu() {
    return FindMenuFrom(GetParentObject());
}

// ---- Attributes -------------------------------------------------------------------------------------------

HRESULT CDuiMenu::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    // The base class gets the first try, and only E_FAIL from it lets the name go on to the menu's
    // own attributes.
    HRESULT base = CDlgPopup::SetAttribute(name, value, loading);
    if (base != E_FAIL)
        return base;
    struct IntAttribute {
        LPCWSTR name;
        std::int32_t CDuiMenu::* member;
    };
    static const IntAttribute integers[] = {
        {L"fontwidth", &CDuiMenu::fontSize},      {L"item-height", &CDuiMenu::itemHeight},
        {L"frame-width", &CDuiMenu::frameWidth},  {L"top-height", &CDuiMenu::topHeight},
        {L"bottom-height", &CDuiMenu::bottomHeight}, {L"left", &CDuiMenu::leftWidth},
        {L"sep-height", &CDuiMenu::separatorHeight}, {L"max-height", &CDuiMenu::maxHeight},
    };
    for (const IntAttribute& entry : integers) {
        if (name == entry.name) {
            this->*entry.member = DuiParseInt(value);
            return 1;
        }
    }
    if (name == L"title" || name == L"font") {
        CString text = value;
        DuiSystem::Instance()->ParseDuiString(text);
        (name == L"title" ? menuTitle : fontFace) = text;
        return 1;
    }
    if (name == L"crrowhover") {
        rowHoverColor = ParseColor(value, rowHoverColor.GetValue());
        return 1;
    }
    if (name == L"crtext") {
        textColor = ParseColor(value, textColor.GetValue());
        return 1;
    }
    if (name == L"crback") {
        if (value.IsEmpty())
            return E_FAIL;
        backColor = ParseColor(value, backColor.GetValue());
        // Without this flag DrawWindowEx fills no background.
        backColorSet = true;
        return loading ? 1 : 0;
    }
    if (name == L"img-rowhover" || name == L"img-popuparrow") {
        Gdiplus::Image* loaded = nullptr;
        if (!LoadReference(value, imgEcm, false, loaded))
            return E_FAIL;
        bool arrow = name == L"img-popuparrow";
        Gdiplus::Image*& slot = arrow ? arrowImage : rowHoverImage;
        // Reached only after a successful load, so a bad reference leaves the old image in place.
        delete slot;
        slot = loaded;
        CSize size(static_cast<int>(loaded->GetWidth()), static_cast<int>(loaded->GetHeight()));
        // Only half the width is recorded for the arrow: an image of 24 by 12 gives 12 by 12.
        if (arrow)
            size.cx /= 2;
        (arrow ? arrowImageSize : rowHoverImageSize) = size;
        return loading ? 1 : 0;
    }
    if (name == L"img-scroll") {
        auto* bar = static_cast<CDuiScroll*>(scrollBar);
        CString text = value;
        if (text.IsEmpty())
            return E_FAIL;
        if (text.Find(L"skin:") == 0 && (text = DuiSystem::Instance()->GetSkin(text)).IsEmpty())
            return E_FAIL;
        // A resource id is tried as PNG first; the BMP attempt runs only if that fails.
        BOOL ok = text.Find(L'.') < 0 ? (bar->SetImage(static_cast<UINT>(DuiParseInt(text)), L"PNG") ||
                                         bar->SetImage(static_cast<UINT>(DuiParseInt(text)), L"BMP"))
                                      : bar->SetImage(text);
        return ok ? (loading ? 1 : 0) : E_FAIL;
    }
    return E_FAIL;
}

// ---- Loading ----------------------------------------------------------------------------------------------

BOOL CDuiMenu::LoadXmlFile(const CString& xml, CWnd* owner, int x, int y, UINT message, const CString& subMenuName) {
    // LoadElement creates the window from these values, so they have to be set before the loading
    // at the end.
    ownerWnd = owner;
    positionX = x;
    positionY = y;
    closeMessage = message;
    DuiXmlDocument document;
    if (!DuiSystem::Instance()->LoadXmlFile(document, xml))
        return FALSE;
    menuXmlName = xml;
    return LoadMenuElement(document.Child(L"menu"), subMenuName);
}

BOOL CDuiMenu::LoadXmlContent(const CString& xml, CWnd* owner, int x, int y, UINT message,
                              const CString& subMenuName) {
    ownerWnd = owner;
    positionX = x;
    positionY = y;
    closeMessage = message;
    DuiXmlDocument document;
    if (!document.LoadText(xml))
        return FALSE;
    menuXmlText = xml;
    return LoadMenuElement(document.Child(L"menu"), subMenuName);
}

// With a sub-menu name the root element is loaded with loading FALSE, which stops before any
// window is made; the named element below it then supplies the window and the entries. Both loads
// work on this one object.
BOOL CDuiMenu::LoadMenuElement(DuiXmlNode element, const CString& subMenuName) {
    if (!element)
        return FALSE;
    if (subMenuName.IsEmpty())
        return LoadElement(element, TRUE);
    LoadElement(element, FALSE);
    return FindSubMenu(element, subMenuName);
}

// Searches depth first in document order, so a match inside an earlier child beats one in a later
// sibling. Nodes without a name are skipped.
BOOL CDuiMenu::FindSubMenu(DuiXmlNode element, const CString& subMenuName) {
    for (DuiXmlNode child = element.first_child(); child; child = child.next_sibling()) {
        if (child.name().IsEmpty())
            continue;
        if (child.attr(L"name") == subMenuName)
            return LoadElement(child, TRUE);
        if (FindSubMenu(child, subMenuName))
            return TRUE;
    }
    return FALSE;
}

BOOL CDuiMenu::Load(DuiXmlNode node) {
    return LoadElement(node, TRUE);
}

BOOL CDuiMenu::LoadElement(DuiXmlNode node, BOOL loading) {
    CDuiObject::SetRect(0, 0, width, itemHeight);
    CDlgPopup::Load(node, loading);
    if (!node)
        return FALSE;
    if (!loading)
        return TRUE;
    menuWidth = width;
    // The height is provisional, simply the width again; LayoutItems sets the real one. The window
    // must exist before the entries, which are given m_hWnd when they are made.
    if (!Create(ownerWnd, CRect(positionX, positionY, positionX + menuWidth, positionY + menuWidth), closeMessage))
        return FALSE;
    UINT nextId = kFirstItemId;
    for (DuiXmlNode child = node.first_child(); child; child = child.next_sibling()) {
        if (child.name() != L"item")
            continue;
        if (child.attr(L"type") == L"separator") {
            auto* line = new CRectangle(m_hWnd, this);
            line->id = kItemSeparatorId;
            line->fillColor = CColor(kSeparatorArgb);
            // Goes to the front of the list, as AddMenuItem with position -1 does, so the line
            // stays between the entries that surround it in the XML.
            controls.insert(controls.begin(), line);
            continue;
        }
        CString image = child.attr(L"image");
        AddMenuItem(child.attr(L"title"), nextId++, image, FALSE, -1);
    }
    // Needed although AddMenuItem has laid out already: a line after the last entry, or a menu
    // without entries, has not been measured yet.
    LayoutItems();
    // Set last, because the check posted after losing the activation closes only a menu that is
    // open.
    open = TRUE;
    return TRUE;
}

// Returns the length of controls, which counts the scroll bar and separator lines too, so it is
// not the index of the new entry.
int CDuiMenu::AddMenuItem(const CString& itemTitle, UINT itemId, const CString& itemImage, BOOL checkable,
                          int position) {
    CMenuItem* item = MakeItem(itemTitle, itemId, checkable, position);
    if (!itemImage.IsEmpty()) {
        if (itemImage.Find(L'.') >= 0)
            item->SetImage(itemImage);
        else
            item->SetImage(static_cast<UINT>(DuiParseInt(itemImage)), L"PNG");
    }
    LayoutItems();
    return static_cast<int>(controls.size());
}

int CDuiMenu::AddMenuItem(const CString& itemTitle, UINT itemId, UINT imageResource, BOOL checkable, int position) {
    CMenuItem* item = MakeItem(itemTitle, itemId, checkable, position);
    if (imageResource != static_cast<UINT>(-1))
        item->SetImage(imageResource, L"PNG");
    LayoutItems();
    return static_cast<int>(controls.size());
}

CMenuItem* CDuiMenu::MakeItem(const CString& itemTitle, UINT itemId, BOOL checkable, int position) {
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    int textWidth = GetTextBoundsI(font, &format, itemTitle).cx;
    // Only widens the menu. With menuWidth 100, leftWidth 30 and a text of 80, just 66 pixels are
    // free, so the menu grows to 114.
    if (menuWidth - leftWidth - 4 < textWidth)
        menuWidth = textWidth + leftWidth + 4;
    auto* item = new CMenuItem(m_hWnd, this, itemId, CRect(0, 0, 0, 0), itemTitle, leftWidth, checkable);
    item->SetFont(fontFace, fontSize, fontStyle);
    // Position -1 gives slot 0 and position 0 gives slot 1; -2 and below, or a slot past the end,
    // append.
    std::size_t at = static_cast<std::size_t>(position + 1);
    if (position < 0 && position != -1)
        at = controls.size();
    if (at > controls.size())
        at = controls.size();
    controls.insert(controls.begin() + static_cast<std::ptrdiff_t>(at), item);
    return item;
}

// Adds to the lists without laying anything out; new entries get their rows at the next
// LayoutItems, such as the one in InitUI.
BOOL CDuiMenu::AppendXmlControls(const CString& xml) {
    DuiXmlDocument document;
    if (!DuiSystem::Instance()->LoadXmlFile(document, xml))
        return FALSE;
    DuiXmlNode element = document.Child(L"menu");
    if (!element)
        return FALSE;
    DuiSystem::LoadVersionCtrlNode(element, [this, &xml](DuiXmlNode child) {
        CControlBase* control = DuiSystem::Instance()->CreateControlByName(child.name(), m_hWnd, this);
        if (!control)
            return;
        // The file is recorded after loading: recorded before, every imported item would import it again.
        if (!control->Load(child)) {
            // It is in neither list yet, so it has to be deleted here.
            delete control;
            return;
        }
        if (auto* item = AsItem(control))
            item->menuFile = xml;
        (control->IsClass(L"area") ? areas : controls).push_back(control);
    });
    return TRUE;
}

// ---- Layout and painting ----------------------------------------------------------------------------------

int CDuiMenu::ScrollOffset() {
    auto* bar = static_cast<CDuiScroll*>(scrollBar);
    // A hidden bar means nothing is scrolled, and a maxRange of 0 would divide by zero below.
    if (!bar->GetVisible() || bar->maxRange <= 0)
        return 0;
    CRect client;
    if (m_hWnd)
        GetClientRect(&client);
    // Scales the bar position to pixels. With 600 pixels of content, a client height of 400,
    // maxRange 600 and currentPos 300, the rows move up by 200 * 300 / 600 = 100.
    return (contentHeight - client.Height()) * bar->currentPos / bar->maxRange;
}

void CDuiMenu::LayoutItems() {
    // Rows are placed unscrolled; DrawWindowEx applies the scroll position again at the next
    // paint. With topHeight 0 and itemHeight 30, an entry takes 2 to 32, a separator draws its
    // line at 33 and uses up 4 pixels, and the next entry takes 36 to 66. With bottomHeight 0 the
    // content is then 68 high.
    int y = OrTwo(topHeight);
    for (CControlBase* control : controls) {
        if (control == scrollBar)
            continue;
        if (CMenuItem* item = AsItem(control)) {
            item->frameWidth = frameWidth;
            item->textColor = textColor;
            if (!item->GetVisible()) {
                // A hidden entry gets an empty rectangle and leaves y alone, so the rows below
                // close up.
                item->SetRect(0, 0, 0, 0);
            } else if (item->separator) {
                item->SetRect(leftWidth + 1, y + 1, menuWidth - 1, y + 2);
                y += kSeparatorRow;
            } else {
                item->SetRect(2, y, menuWidth - 2, y + itemHeight);
                y += itemHeight;
                item->leftMargin = leftWidth;
                if (rowHoverImage) {
                    item->hoverImage = rowHoverImage;
                    item->hoverImageSize = rowHoverImageSize;
                } else {
                    item->hoverColor = rowHoverColor;
                }
                if (arrowImage) {
                    item->arrowImage = arrowImage;
                    item->arrowImageSize = arrowImageSize;
                }
            }
        } else if (control->id == kItemSeparatorId) {
            control->SetRect(leftWidth + 4, y + 1, menuWidth - 9, y + 2);
            y += kSeparatorRow;
        }
    }
    contentHeight = y + OrTwo(bottomHeight);
    int menuHeight = contentHeight;
    bool scrolls = maxHeight > 0 && maxHeight < contentHeight;
    if (scrolls)
        menuHeight = maxHeight;
    width = menuWidth;
    height = menuHeight;
    // The flags keep position, stacking order and activation, so adding an entry to an open menu
    // changes only its size.
    if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, menuWidth, menuHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CDuiObject::SetRect(0, 0, menuWidth, menuHeight);
    auto* bar = static_cast<CDuiScroll*>(scrollBar);
    if (scrolls) {
        // Visible entries end short of the right edge to leave room for the bar.
        for (CControlBase* control : controls)
            if (AsItem(control) && control->GetVisible())
                control->rect.right = menuWidth - scrollBarWidth - 2;
        bar->SetRect(menuWidth - 9, 1, menuWidth - 1, maxHeight - 1);
    }
    bar->SetVisible(scrolls);
    bar->SetScrollMaxRange(contentHeight);
    // Controls with a position text come last, once the menu has its final size.
    for (CControlBase* control : controls)
        if (control != scrollBar && !AsItem(control) && control->id != kItemSeparatorId &&
            !control->GetPosText().IsEmpty())
            control->SetPos(control->GetPosText(), FALSE);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CDuiMenu::InitUI(CRect clientRect) {
    CDlgPopup::InitUI(clientRect);
    // Settings are matched to controls by name, and names without a control are passed over. They
    // can hide or disable but not show or enable, and a check of -1 leaves the entry's state as it
    // is.
    for (const ItemSetting& setting : itemSettings) {
        CControlBase* control = GetControl(setting.name);
        if (!control)
            continue;
        auto* item = AsItem(control);
        if (!setting.title.IsEmpty() && item)
            item->SetTitle(setting.title);
        if (setting.visible == 0)
            control->SetVisible(FALSE);
        if (setting.disabled)
            control->SetControlDisable(TRUE);
        if (setting.check != -1 && item)
            item->SetCheck(setting.check);
    }
    // Entries hidden above give up their rows only through this new layout.
    LayoutItems();
}

void CDuiMenu::DrawWindowEx(HDC dc, CRect area) {
    int offset = ScrollOffset();
    CControlBase* first = nullptr;
    for (CControlBase* control : controls)
        if (AsItem(control) && control->GetVisible()) {
            first = control;
            break;
        }
    if (first) {
        int top = OrTwo(topHeight) + (AsItem(first)->separator ? 1 : 0) - offset;
        // Moves the rows by the difference between wanted and current place, so a repeated paint
        // changes nothing. With the first entry at 2 and an offset of 40, top is -38 and the shift
        // -40; the next paint finds a shift of 0. A separator starts 1 lower, as LayoutItems
        // places it.
        int shift = top - first->rect.top;
        if (shift != 0)
            for (CControlBase* control : controls)
                if (AsItem(control) && control->GetVisible())
                    control->rect.OffsetRect(0, shift);
    }
    if (backColorSet) {
        Gdiplus::Graphics graphics(dc);
        Gdiplus::SolidBrush brush{Gdiplus::Color(backColor.GetValue())};
        graphics.FillRectangle(&brush, area.left, area.top, area.Width(), area.Height());
    }
}

// ---- Messages ---------------------------------------------------------------------------------------------

LRESULT CDuiMenu::OnControlMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != CControlBase::MSG_BUTTON_UP && msg != CMenuItem::MSG_CHECK_PRESS)
        return 0;
    CControlBase* control = GetControlById(controlId);
    // Read before the entry's handler runs: it may close this menu, its entries with it.
    const CMenuItem* item = AsItem(control);
    // A check press leaves the menu open, and so does an entry with a sub-menu. A button released
    // on another kind of control counts as a choice and closes.
    const bool closesChain = msg == CControlBase::MSG_BUTTON_UP && (!item || !item->hasSubMenu);
    // Expires with the menu, so CloseChain isn't called on a destroyed object.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (control && !control->GetAction().IsEmpty()) {
        CControlBase* holder = control;
        CDuiObject* owner = nullptr;
        if (CDlgBase* dialog = holder->GetParentDialog(TRUE))
            owner = dialog;
        // An action text takes the place of the base class handling, which serves only controls
        // without one.
        AddDuiActionTask(controlId, msg, wParam, lParam, control->name, control->GetAction(), owner);
    } else {
        CDlgPopup::OnControlMessage(controlId, msg, wParam, lParam);
    }
    if (closesChain && !alive.expired())
        CloseChain();
    return 0;
}

void CDuiMenu::CloseChain() {
    // A chosen entry closes its menu and every menu above it.
    for (CDuiMenu* menu = GetParentMenu(); menu; menu = menu->GetParentMenu())
        menu->CloseWindow();
    CloseWindow();
}

BOOL CDuiMenu::CloseWindow() {
    // Has to run before the parent is cleared, since it finds through the parent the entry that
    // opened this menu and must forget it.
    if (CMenuItem* item = AsItem(dynamic_cast<CControlBase*>(GetParentObject())))
        item->ForgetSubMenu();
    SetParentObject(nullptr);
    return CDlgPopup::CloseWindow();
}

// The first loop finds this menu and those above it; the second finds menus opened below it, by
// climbing from the other window. A null window is outside the chain.
bool CDuiMenu::InChain(HWND window) {
    if (!window)
        return false;
    for (CDuiMenu* menu = this; menu; menu = menu->GetParentMenu())
        if (menu->GetSafeHwnd() == window)
            return true;
    auto* other = dynamic_cast<CDuiMenu*>(CWnd::FromHandlePermanent(window));
    for (CDuiMenu* menu = other; menu; menu = menu->GetParentMenu())
        if (menu == this)
            return true;
    return false;
}

// Hidden, disabled and separator entries can't be chosen, so keys pass over them. The rest are
// sorted by top edge, so that Down and Up follow the screen.
std::vector<CMenuItem*> CDuiMenu::KeyItems() {
    std::vector<CMenuItem*> items;
    for (CControlBase* control : controls)
        if (CMenuItem* item = AsItem(control))
            if (item->GetVisible() && !item->disabled && !item->separator)
                items.push_back(item);
    std::stable_sort(items.begin(), items.end(),
                     [](CMenuItem* a, CMenuItem* b) { return a->rect.top < b->rect.top; });
    return items;
}

void CDuiMenu::HoverByKey(CMenuItem* target) {
    // The target's state becomes 1 and that of the others 0, or 4 and 2 for entries that are
    // checkable and checked. Entries outside KeyItems keep theirs. With a null target no entry is
    // selected.
    for (CMenuItem* item : KeyItems())
        item->state = item == target ? (item->checkable && item->checked ? 4 : 1)
                                     : (item->checkable && item->checked ? 2 : 0);
    keyItem = target;
    auto* bar = static_cast<CDuiScroll*>(scrollBar);
    if (target && bar->GetVisible()) {
        CRect client;
        GetClientRect(&client);
        if (target->rect.top < 0 || target->rect.bottom > client.Height()) {
            // Brings a cut-off row just into view by turning pixels into a bar position, the
            // reverse of ScrollOffset. With 600 pixels of content, 400 visible, maxRange 600 and
            // no scrolling yet, a row ending at 430 needs 30 pixels: 30 * 600 / 200 = 90.
            int offset = ScrollOffset() + (target->rect.top < 0 ? target->rect.top : target->rect.bottom -
                                                                                         client.Height());
            int range = std::max(contentHeight - client.Height(), 1);
            bar->SetScrollCurrentPos(std::clamp(offset * bar->maxRange / range, 0, bar->maxRange));
        }
    }
    ResetControls();
}

void CDuiMenu::ActivateByKey(CMenuItem* item) {
    if (!item)
        return;
    if (item->hasSubMenu) {
        item->ShowSubMenu();
        if (CDuiMenu* sub = item->GetOpenSubMenu()) {
            // From now on OnMenuKey hands keys to the sub-menu, whose first usable entry is
            // selected below. If no sub-menu opened, the keys stay here.
            keysToSubMenu = true;
            std::vector<CMenuItem*> items = sub->KeyItems();
            sub->HoverByKey(items.empty() ? nullptr : items.front());
        }
        return;
    }
    if (item->checkable) {
        // The press's handler may close this menu, its entries with it.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // The message carries the check value from before the change; the new value is set after
        // the handler has run.
        item->SendMessage(CMenuItem::MSG_CHECK_PRESS, static_cast<WPARAM>(item->checked), 1);
        if (alive.expired())
            return;
        // Choosing a grouped entry always leaves it checked and then unchecks through its group;
        // an entry without a group toggles.
        if (!item->group.IsEmpty()) {
            item->checked = 1;
            item->UncheckGroup();
        } else {
            item->checked = item->checked ? 0 : 1;
        }
        HoverByKey(item);
        return;
    }
    // Nothing may use the entry after this call, as the choice can close the menu and destroy it.
    item->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
}

BOOL CDuiMenu::OnMenuKey(UINT key) {
    // Keys go to the innermost sub-menu. With menus A, B and C open in turn, A passes Left to B,
    // and B closes C because C isn't handing keys further down. B then handles the keys itself.
    if (keysToSubMenu && keyItem) {
        if (CDuiMenu* sub = keyItem->GetOpenSubMenu()) {
            if (key == VK_LEFT || key == VK_ESCAPE) {
                if (!sub->keysToSubMenu) {
                    sub->CloseWindow();
                    keysToSubMenu = false;
                    return TRUE;
                }
            }
            return sub->OnMenuKey(key);
        }
        // The sub-menu has closed in some other way, so this menu takes the keys back.
        keysToSubMenu = false;
    }
    std::vector<CMenuItem*> items = KeyItems();
    auto at = std::find(items.begin(), items.end(), keyItem);
    // -1 means nothing is selected: Down then goes to entry 0 and Up to the last one. With three
    // entries, Down from 2 wraps to 0.
    int index = at == items.end() ? -1 : static_cast<int>(at - items.begin());
    int count = static_cast<int>(items.size());
    switch (key) {
    case VK_DOWN:
        if (count)
            HoverByKey(items[static_cast<std::size_t>((index + 1) % count)]);
        return TRUE;
    case VK_UP:
        if (count)
            HoverByKey(items[static_cast<std::size_t>(index <= 0 ? count - 1 : index - 1)]);
        return TRUE;
    case VK_RETURN:
    case VK_SPACE:
        // With nothing selected a null goes in and nothing happens, yet the key counts as handled.
        ActivateByKey(index >= 0 ? items[static_cast<std::size_t>(index)] : nullptr);
        return TRUE;
    case VK_RIGHT:
        if (index >= 0 && items[static_cast<std::size_t>(index)]->hasSubMenu)
            ActivateByKey(items[static_cast<std::size_t>(index)]);
        return TRUE;
    case VK_ESCAPE:
        CloseWindow();
        return TRUE;
    default:
        break;
    }
    // An access key: the entries whose title starts with the letter, in turn; a single match is chosen.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        std::vector<CMenuItem*> matches;
        // The key code of a letter is its capital, so the first character of the title is raised
        // to upper case to match.
        for (CMenuItem* item : items)
            if (!item->title.IsEmpty() && std::towupper(item->title[0]) == static_cast<wint_t>(key))
                matches.push_back(item);
        if (matches.empty())
            return FALSE;
        auto current = std::find(matches.begin(), matches.end(), keyItem);
        // With the titles Save and Send, repeated presses of S select Save, then Send, then Save
        // again.
        CMenuItem* next = current == matches.end() || current + 1 == matches.end() ? matches.front() : *(current + 1);
        HoverByKey(next);
        if (matches.size() == 1)
            ActivateByKey(next);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiMenu::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case WM_MOUSEWHEEL: {
        auto* bar = static_cast<CDuiScroll*>(scrollBar);
        if (bar->GetVisible()) {
            // A wheel notch away from the user is +120 and lowers the position: 150 becomes 30,
            // and 50 stops at 0. The message still goes on to the base class.
            int position = bar->currentPos - GET_WHEEL_DELTA_WPARAM(wParam);
            bar->SetScrollCurrentPos(std::clamp(position, 0, bar->maxRange));
            ResetControls();
        }
        break;
    }
    case WM_KEYDOWN:
        if (OnMenuKey(static_cast<UINT>(wParam))) {
            *result = 0;
            return TRUE;
        }
        break;
    case WM_NCACTIVATE:
        // The result of 1 lets the deactivation proceed; whether to close is left to the posted
        // check.
        if (!wParam && autoClose) {
            // Activation moving to a menu of the same chain keeps the menu open.
            active = FALSE;
            PostMessage(kCheckActivation, 0, 0);
            *result = 1;
            return TRUE;
        }
        break;
    case kCheckActivation:
        // GetActiveWindow gives null when the active window belongs to another thread. InChain
        // then returns false, so switching to another program closes the menu.
        if (open && !InChain(::GetActiveWindow()))
            CloseWindow();
        *result = 0;
        return TRUE;
    default:
        break;
    }
    return CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
}
