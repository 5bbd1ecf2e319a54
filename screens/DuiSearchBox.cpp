/*
 * Builds a search field out of five child controls and turns their messages into one search
 * report. The constructor creates the parts, Load lets the layout file adjust them or add more,
 * and OnAttributeLoaded copies the collected colours, font and placeholder into them. At run time
 * HandleMessage sorts messages by part id: the edit's go through OnEditMessage, the two buttons'
 * are handled in place. The placeholder is real text in the edit, so the search, clear and focus
 * code compares the title with defaultText to tell an empty field from a filled one.
 */
#include "screens/DuiSearchBox.h"

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/Rectangle.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kBackgroundName = L"search_box.bk";
constexpr const wchar_t* kEditName = L"search_box.edit";
constexpr const wchar_t* kClearName = L"search_box.cancel_btn";
constexpr const wchar_t* kDividerName = L"search_box.divide";
constexpr const wchar_t* kSearchName = L"search_box.search_btn";
constexpr UINT kEnterKey = 13;

// Returns null when the factory gives nothing or a control of another type; the unwanted control
// is deleted here because it has not been added to the box yet. Callers therefore check each part
// before using it.
template <class Part> Part* MakePart(CDuiSearchBox& box, const wchar_t* tag, const wchar_t* name, const wchar_t* pos) {
    CControlBase* made = DuiSystem::Instance()->CreateControlByName(tag, box.ownerWnd, &box);
    auto* part = dynamic_cast<Part*>(made);
    if (!part) {
        delete made;
        return nullptr;
    }
    part->SetName(name);
    part->SetAttribute(L"pos", pos, TRUE);
    box.AddControl(part);
    return part;
}

} // namespace

// The parts exist before any layout is read, so Load can find them by name.
CDuiSearchBox::CDuiSearchBox(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    background = MakePart<CRectangle>(*this, L"rect", kBackgroundName, L"0,0,-0,-0");
    if (background) {
        background->SetAttribute(L"response", L"0", TRUE);
        background->frameWidth = 1;
    }
    // The edit ends at -79, where the clear button begins, so text does not run under the button.
    // Changing one of these numbers means changing the other.
    edit = MakePart<CDuiEdit>(*this, L"edit", kEditName, L"%3.3,0,-79,-0");
    if (edit)
        edit->SetAttribute(L"duimsg", L"keydown|edittextchange|focuschange", TRUE);
    clearButton = MakePart<CDuiButton>(*this, L"button", kClearName, L"-79,%38,-65,%63");
    if (clearButton) {
        clearButton->SetAttribute(L"skin", L"IDB_ICON_CLOSE", TRUE);
        clearButton->SetAttribute(L"showfocus", L"0", TRUE);
        clearButton->SetAttribute(L"img_frame_side", L"0", TRUE);
        // Hidden at first, as there is no text to clear; ShowClearButton decides from then on.
        clearButton->SetControlVisible(FALSE);
    }
    divider = MakePart<CRectangle>(*this, L"rect", kDividerName, L"-49,%32,-48,%68");
    if (divider)
        divider->SetAttribute(L"response", L"0", TRUE);
    searchButton = MakePart<CDuiButton>(*this, L"button", kSearchName, L"-32,%38,-17,%63");
    if (searchButton) {
        searchButton->SetAttribute(L"skin", L"IDB_BT_SEARCH", TRUE);
        searchButton->SetAttribute(L"showfocus", L"0", TRUE);
        searchButton->SetAttribute(L"img_frame_side", L"0", TRUE);
    }
}

BOOL CDuiSearchBox::IsClass(LPCWSTR className) const {
    // The null test has to come first, since wcscmp must not be given a null pointer.
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiSearchBox::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiSearchBox::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    HRESULT base = CControlBaseFont::SetAttribute(name, value, loading);
    // The base class has first say: a name it accepts with a result of 0 or more does not reach
    // the comparisons below.
    if (base >= 0)
        return base;
    // Stored only; OnAttributeLoaded hands it to the background's frame and to the divider.
    if (name == L"crframe") {
        crFrame = ParseColor(value, crFrame.value);
        return 1;
    }
    if (name == L"crback") {
        if (value.IsEmpty())
            return E_FAIL;
        crBack = ParseColor(value, crBack.value);
        // While loading, the colour just waits for OnAttributeLoaded. Afterwards that step is
        // over, so the edit is updated directly.
        if (!loading && edit)
            edit->SetBackColor(crBack.GetValue());
        return 1;
    }
    if (name == L"crtext") {
        if (value.IsEmpty())
            return E_FAIL;
        crText = ParseColor(value, crText.value);
        if (!loading && edit)
            edit->textColor = crText;
        return 1;
    }
    if (name == L"default_txt") {
        defaultText = value;
        ParseDuiString(defaultText);
        return 1;
    }
    if (name == L"font") {
        editFont = value;
        ParseDuiString(editFont);
        return 1;
    }
    if (name == L"auto_search") {
        // The shortest text that searches while typing; -1 turns this off. With 3, "ab" reports
        // nothing, and "abc" and each longer text do.
        autoSearch = DuiParseInt(value);
        return 1;
    }
    return E_FAIL;
}

BOOL CDuiSearchBox::Load(DuiXmlNode node) {
    // An element whose name attribute equals that of a built-in part configures that part instead
    // of creating a second one. Others are created from their tag and appended to controls; a tag
    // the factory does not know is skipped. The return inside the loop ends the handling of this
    // one element.
    DuiSystem::LoadVersionCtrlNode(node, [this](DuiXmlNode element) {
        const CString partName = element.attr(L"name");
        for (CControlBase* part : {static_cast<CControlBase*>(background), static_cast<CControlBase*>(edit),
                                   static_cast<CControlBase*>(clearButton), static_cast<CControlBase*>(divider),
                                   static_cast<CControlBase*>(searchButton)}) {
            if (part && part->name == partName) {
                part->Load(element);
                return;
            }
        }
        const CString tag = element.name();
        if (CControlBase* extra = DuiSystem::Instance()->CreateControlByName(tag.GetString(), ownerWnd, this)) {
            extra->Load(element);
            controls.push_back(extra);
        }
    });
    return CControlBaseFont::Load(node);
}

BOOL CDuiSearchBox::OnAttributeLoaded() {
    if (background) {
        background->fillColor = crBack;
        background->frameColor = crFrame;
    }
    if (edit) {
        edit->textColor = crText;
        const DWORD back = crBack.GetValue();
        CString hex;
        // Builds six hex digits from the low 24 bits, high byte first, dropping the top byte:
        // 0xFF1A2125 becomes "1A2125".
        hex.Format(L"%02X%02X%02X", (back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF);
        edit->SetAttribute(L"crback", hex, FALSE);
        // The field starts out showing the placeholder, which SearchText treats as no text.
        edit->SetTitle(defaultText);
        if (!editFont.IsEmpty())
            edit->SetAttribute(L"font", editFont, FALSE);
    }
    if (divider)
        divider->fillColor = crFrame;
    UpdatePosition();
    return TRUE;
}

void CDuiSearchBox::SetTitle(CString text) {
    if (edit)
        edit->SetTitle(text);
}

HRESULT CDuiSearchBox::SetFontResource(const CString& fontName, BOOL loading) {
    editFont = fontName;
    ParseDuiString(editFont);
    return CControlBaseFont::SetFontResource(fontName, loading);
}

LRESULT CDuiSearchBox::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return HandleMessage(id, msg, wParam, lParam);
}

// Whatever rectangle is asked for, the whole box is updated.
LRESULT CDuiSearchBox::InvalidateRect(int, int, int, int, BOOL erase, CControlBase*) {
    return UpdateControl(erase);
}

// ---- Messages -------------------------------------------------------------------------------------------------

CString CDuiSearchBox::SearchText() const {
    if (!edit)
        return L"";
    CString text = edit->title;
    // A typed text that happens to equal the placeholder also counts as empty.
    return text == defaultText ? CString() : text;
}

void CDuiSearchBox::Search() {
    // The local string keeps the buffer alive while the handler runs; a handler that needs the
    // text later has to copy it.
    CString text = SearchText();
    CallDuiHandler(MSG_SEARCH, 0, reinterpret_cast<LPARAM>(text.GetString()));
}

void CDuiSearchBox::RestorePlaceholder() {
    if (edit && edit->title.IsEmpty())
        edit->SetTitle(defaultText);
}

void CDuiSearchBox::ShowClearButton() {
    if (!edit || !clearButton)
        return;
    const CString& text = edit->title;
    const BOOL show = !text.IsEmpty() && text != defaultText;
    // SetVisible is called only on a real change, not on each keystroke.
    if (clearButton->GetVisible() != show)
        clearButton->SetVisible(show);
}

// Called only after HandleMessage has matched the sender with the edit, so edit is not null here.
void CDuiSearchBox::OnEditMessage(UINT msg, WPARAM wParam) {
    switch (msg) {
    case CDuiEdit::MSG_EDIT_CLICK:
        // Clicking into the placeholder empties the field for typing; text the user entered stays.
        if (edit->title == defaultText)
            edit->SetTitle(L"");
        break;
    case MSG_KEY_DOWN:
        if (wParam == kEnterKey) {
            // Enter in an empty field brings the placeholder back and still reports a search, with
            // "" as its text.
            RestorePlaceholder();
            Search();
        }
        break;
    case MSG_FOCUS_CHANGE:
        if (wParam == 0)
            RestorePlaceholder();
        break;
    case CDuiEdit::MSG_TEXT_CHANGE: {
        const CString text = edit->title;
        // Setting the placeholder changes the text too, and the comparison with defaultText keeps
        // that from being reported as a search.
        if (autoSearch != -1 && text != defaultText && text.GetLength() >= autoSearch)
            Search();
        ShowClearButton();
        break;
    }
    default:
        break;
    }
}

LRESULT CDuiSearchBox::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Missing parts match no id, so the branches below may use their part without another check.
    const auto from = [controlId](const CControlBase* part) {
        return part && part->id == static_cast<std::int32_t>(controlId);
    };
    if (from(edit)) {
        // The box reacts first and forwards second, so a search caused by a key reaches the
        // handler before the key message itself.
        OnEditMessage(msg, wParam);
        edit->CallDuiHandler(msg, wParam, lParam);
    } else if (from(clearButton)) {
        if (msg == MSG_BUTTON_UP) {
            if (edit) {
                edit->SetTitle(L"");
                // The edit lost the keyboard to this click while it still had text: its placeholder comes back
                // now, as it would on any focus loss of an empty field. (The dialog may still count the edit as
                // its focused control while its window, hidden, takes no keys.)
                const bool typing = edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd();
                if (!typing)
                    RestorePlaceholder();
            }
            clearButton->state = CDuiButton::Normal;
            // The cleared edit has nothing left to clear, whether or not it reported the change.
            ShowClearButton();
        }
        clearButton->CallDuiHandler(msg, wParam, lParam);
    } else if (from(searchButton)) {
        if (msg == MSG_BUTTON_UP)
            Search();
        searchButton->CallDuiHandler(msg, wParam, lParam);
    }
    // The base class sees each message as well, including those already handled above.
    return CControlBaseFont::HandleMessage(controlId, msg, wParam, lParam);
}
