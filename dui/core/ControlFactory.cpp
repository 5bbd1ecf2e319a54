#include "dui/core/ControlFactory.h"

#include "dui/core/DuiSystem.h"

#include <array>
#include <cwchar>
#include <utility>

namespace {

struct BuiltinSlot {
    const wchar_t* tag;
    DuiSkin::ControlConstructor construct;
};

std::array<BuiltinSlot, DuiSkin::BuiltinControlCount> g_slots{{
    {L"div", nullptr},       {L"layout", nullptr},      {L"nativewnd", nullptr}, {L"button", nullptr},
    {L"imgbtn", nullptr},    {L"tagbtn", nullptr},      {L"chkbtn", nullptr},    {L"radiobtn", nullptr},
    {L"hidebtn", nullptr},   {L"linkbtn", nullptr},     {L"textbtn", nullptr},   {L"listctrl", nullptr},
    {L"gridctrl", nullptr},  {L"treectrl", nullptr},    {L"area", nullptr},      {L"imgstr", nullptr},
    {L"rect", nullptr},      {L"animateimg", nullptr},  {L"scrollv", nullptr},   {L"scrollh", nullptr},
    {L"selectbox", nullptr}, {L"img", nullptr},         {L"progress", nullptr},  {L"slider", nullptr},
    {L"tabctrl", nullptr},   {L"text", nullptr},        {L"menuitem", nullptr},  {L"edit", nullptr},
    {L"richedit", nullptr},  {L"combobox", nullptr},    {L"activex", nullptr},   {L"webbrowser", nullptr},
    {L"flash", nullptr},     {L"mediaplayer", nullptr}, {L"circle", nullptr},    {L"line", nullptr},
    {L"star", nullptr},
}};

void (*g_textServicesRelease)() = nullptr;

template <std::size_t K> const wchar_t* SlotTag() {
    return g_slots[K].tag;
}

template <std::size_t K> CControlBase* SlotCreate(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent) {
    const BuiltinSlot& slot = g_slots[K];
    if (!slot.construct || !tag || std::wcscmp(tag, slot.tag) != 0)
        return nullptr;
    return slot.construct(ownerWnd, parent);
}

template <std::size_t... K> void AppendRecords(std::index_sequence<K...>) {
    DuiSystem* system = DuiSystem::Instance();
    (system->AddControlFactory(new DuiControlFactoryRecord{&SlotTag<K>, &SlotCreate<K>, nullptr}), ...);
}

} // namespace

namespace DuiSkin {

const wchar_t* BuiltinControlTag(std::size_t index) {
    return index < g_slots.size() ? g_slots[index].tag : nullptr;
}

bool SetBuiltinControl(const wchar_t* tag, ControlConstructor construct) {
    for (BuiltinSlot& slot : g_slots) {
        if (tag && std::wcscmp(slot.tag, tag) == 0) {
            slot.construct = construct;
            return true;
        }
    }
    return false;
}

bool HasBuiltinControl(const wchar_t* tag) {
    for (const BuiltinSlot& slot : g_slots)
        if (tag && std::wcscmp(slot.tag, tag) == 0)
            return slot.construct != nullptr;
    return false;
}

void SetTextServicesRelease(void (*release)()) {
    g_textServicesRelease = release;
}

void ReleaseTextServicesLibrary() {
    if (g_textServicesRelease)
        g_textServicesRelease();
}

} // namespace DuiSkin

void RegisterDuiControls() {
    AppendRecords(std::make_index_sequence<DuiSkin::BuiltinControlCount>());
}
