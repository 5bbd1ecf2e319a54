/*
 * Adds one creation record for each built-in tag to the DuiSystem singleton. A constant table
 * pairs a tag with the function that constructs its class, and templates numbered by table
 * position give each row its own tag function and create function, since neither is passed a row
 * number when called. RegisterDuiControls expands these over the whole table and appends the
 * records in table order. A create function answers null for a tag that is not its own, so the
 * records can be asked one after another until one of them makes the control.
 */
#include "dui/core/ControlFactory.h"

#include "dui/controls/Area.h"
#include "dui/controls/DuiAnimateImage.h"
#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiCheckButton.h"
#include "dui/controls/DuiCircle.h"
#include "dui/controls/DuiComboBox.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/DuiImageString.h"
#include "dui/controls/DuiLine.h"
#include "dui/controls/DuiPicture.h"
#include "dui/controls/DuiProgress.h"
#include "dui/controls/DuiRadioButton.h"
#include "dui/controls/DuiRichEdit.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/DuiSlider.h"
#include "dui/controls/DuiTabCtrl.h"
#include "dui/controls/DuiText.h"
#include "dui/controls/HashTagButton.h"
#include "dui/controls/HideButton.h"
#include "dui/controls/ImageButton.h"
#include "dui/controls/LinkButton.h"
#include "dui/controls/Rectangle.h"
#include "dui/controls/SelectBox.h"
#include "dui/controls/TextButton.h"
#include "dui/core/DuiLayout.h"
#include "dui/core/DuiNativeWnd.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiStar.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/MenuItem.h"
#include "dui/views/DuiActiveX.h"
#include "dui/views/DuiFlashCtrl.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiListCtrl.h"
#include "dui/views/DuiMediaPlayer.h"
#include "dui/views/DuiTreeCtrl.h"
#include "dui/views/DuiWebBrowserCtrl.h"

#include <array>
#include <cwchar>
#include <new>
#include <utility>

namespace {

using Constructor = CControlBase* (*)(HWND ownerWnd, CDuiObject* parent);

// A constructor has no address of its own, so this wraps it in a plain function that fits the
// Constructor type. The class needs a constructor taking the owner window and the parent.
template <class T> CControlBase* Construct(HWND ownerWnd, CDuiObject* parent) {
    return new T(ownerWnd, parent);
}

// The Flash host exists only where a Flash player is installed.
CControlBase* ConstructFlash(HWND ownerWnd, CDuiObject* parent) {
    // The storage comes first because it decides whether there is a control at all. Null is passed
    // on, so the result looks the same as for an unknown tag.
    void* storage = AllocIfFlashPlayerInstalled(sizeof(CDuiFlashCtrl));
    return storage ? new (storage) CDuiFlashCtrl(ownerWnd, parent) : nullptr;
}

// One row of the table. A new row needs BuiltinControlCount raised with it: too small a count does
// not compile, and too large a one leaves a row with a null tag.
struct Builtin {
    const wchar_t* tag;
    Constructor construct;
};

// Kept in this order: a creator added later for a built-in tag is asked after these.
constexpr std::array<Builtin, DuiSkin::BuiltinControlCount> g_builtins{{
    {L"div", &Construct<CDuiPanel>},
    {L"layout", &Construct<CDuiLayout>},
    {L"nativewnd", &Construct<CDuiNativeWnd>},
    {L"button", &Construct<CDuiButton>},
    {L"imgbtn", &Construct<CImageButton>},
    {L"tagbtn", &Construct<CHashTagButton>},
    {L"chkbtn", &Construct<CDuiCheckButton>},
    {L"radiobtn", &Construct<CDuiRadioButton>},
    {L"hidebtn", &Construct<CHideButton>},
    {L"linkbtn", &Construct<CLinkButton>},
    {L"textbtn", &Construct<CTextButton>},
    {L"listctrl", &Construct<CDuiListCtrl>},
    {L"gridctrl", &Construct<CDuiGridCtrl>},
    {L"treectrl", &Construct<CDuiTreeCtrl>},
    {L"area", &Construct<CArea>},
    {L"imgstr", &Construct<CDuiImageString>},
    {L"rect", &Construct<CRectangle>},
    {L"animateimg", &Construct<CDuiAnimateImage>},
    {L"scrollv", &Construct<CDuiScrollVertical>},
    {L"scrollh", &Construct<CDuiScrollHorizontal>},
    {L"selectbox", &Construct<CSelectBox>},
    {L"img", &Construct<CDuiPicture>},
    {L"progress", &Construct<CDuiProgress>},
    {L"slider", &Construct<CDuiSlider>},
    {L"tabctrl", &Construct<CDuiTabCtrl>},
    {L"text", &Construct<CDuiText>},
    {L"menuitem", &Construct<CMenuItem>},
    {L"edit", &Construct<CDuiEdit>},
    {L"richedit", &Construct<CDuiRichEdit>},
    {L"combobox", &Construct<CDuiComboBox>},
    {L"activex", &Construct<CDuiActiveX>},
    {L"webbrowser", &Construct<CDuiWebBrowserCtrl>},
    {L"flash", &ConstructFlash},
    {L"mediaplayer", &Construct<CDuiMediaPlayer>},
    {L"circle", &Construct<CDuiCircle>},
    {L"line", &Construct<CDuiLine>},
    {L"star", &Construct<CDuiStar>},
}};

template <std::size_t K> const wchar_t* BuiltinTag() {
    return g_builtins[K].tag;
}

template <std::size_t K> CControlBase* BuiltinCreate(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent) {
    // The null test must come first, since wcscmp reads its arguments. The match is exact, case
    // included: "Div" is not "div".
    if (!tag || std::wcscmp(tag, g_builtins[K].tag) != 0)
        return nullptr;
    return g_builtins[K].construct(ownerWnd, parent);
}

// The fold over the comma operator runs from left to right, which keeps the records in table
// order. The records are created here and left with the system.
template <std::size_t... K> void AppendRecords(std::index_sequence<K...>) {
    DuiSystem* system = DuiSystem::Instance();
    (system->AddControlFactory(new DuiControlFactoryRecord{&BuiltinTag<K>, &BuiltinCreate<K>, nullptr}), ...);
}

} // namespace

namespace DuiSkin {

const wchar_t* BuiltinControlTag(std::size_t index) {
    return index < g_builtins.size() ? g_builtins[index].tag : nullptr;
}

} // namespace DuiSkin

// The sequence runs from 0 to 36. Nothing here looks for an earlier call, so a second one would
// append the records again.
void RegisterDuiControls() {
    AppendRecords(std::make_index_sequence<DuiSkin::BuiltinControlCount>());
}
