/*
 * Turns a type word and a few texts into attributes of the skin's message box and runs it modally.
 * AppMessageBox creates the dialog, has PrepareAppMessageBox set it up before DoModal, and gives
 * it back to DuiSystem afterwards.
 */
#include "screens/AppMessageBox.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/ModalWatch.h"

namespace {

// Only bits 4 to 7 count: type 0x34 gives 0x30, the warning icon. Any value not listed, 0
// included, gets the check icon.
const wchar_t* IconFor(UINT type) {
    switch (type & 0xF0) {
    case 0x10:
        return L"skin:IDB_ICON_ERROR";
    case 0x20:
        return L"skin:IDB_ICON_QUESTION";
    case 0x30:
        return L"skin:IDB_ICON_WARN";
    case 0x40:
        return L"skin:IDB_ICON_INFO";
    default:
        return L"skin:IDB_ICON_CHECK";
    }
}

} // namespace

void PrepareAppMessageBox(CDlgBase& box, const CString& text, const CString& caption, UINT type, int width,
                          const CString& position, const CString& verticalAlignment) {
    box.SetControlAttribute(L"msgbox.text", L"title", text);
    if (!position.IsEmpty())
        box.SetControlAttribute(L"msgbox.text", L"pos", position);
    if (!verticalAlignment.IsEmpty())
        box.SetControlAttribute(L"msgbox.text", L"valign", verticalAlignment);
    // An empty caption leaves the box's title as it is.
    if (!caption.IsEmpty())
        box.SetControlAttribute(L"msgbox.title", L"title", caption);
    // Every one of the ten button sets is written, so at most one shows: type 0x34 shows
    // msgbox.type.4 and hides the rest. Low bits of 10 to 15 show none.
    for (UINT i = 0; i < 10; ++i) {
        CString name;
        name.Format(L"msgbox.type.%u", i);
        box.SetControlAttribute(name, L"show", (type & 0x0F) == i ? L"1" : L"0");
    }
    box.SetControlAttribute(L"msgbox.icon", L"image", IconFor(type));
    if (width != 0) {
        CString value;
        value.Format(L"%d", width);
        box.SetControlAttribute(L"", L"width", value);
    }
}

int AppMessageBox(const CString& text, const CString& caption, UINT type, int width, const CString& position,
                  const CString& verticalAlignment) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* box = system ? system->CreateDuiDialog(L"dlg_msgbox", nullptr, L"", TRUE) : nullptr;
    // Also reached when there is no DuiSystem instance.
    if (!box)
        return 0;
    PrepareAppMessageBox(*box, text, caption, type, width, position, verticalAlignment);
    platform::win::ModalWatch::NameTheNext(L"\"" + std::wstring(caption.GetString()) + L"\" \"" +
                                           std::wstring(text.GetString()) + L"\"");
    const int result = static_cast<int>(box->DoModal());
    // The result is taken first; box is not touched after this call.
    system->RemoveDuiDialog(box);
    return result;
}
