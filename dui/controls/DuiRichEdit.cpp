/*
 * Runs a windowless rich edit inside a control: CTxtWinHost provides the text services, and this
 * class passes them keys, focus, geometry and drawing while it paints the frame and the two side
 * images itself. Attributes are gathered first; Load then ends in OnAttributeLoaded, which creates
 * the host once from the collected fields, so a style flag set later changes only its field.
 * Methods that need the host check for it, because it is null before creation and after a failed
 * one. Pointer and focus handlers change imageState and frameState, then compare them with the old
 * values to decide on a repaint.
 */
#include "dui/controls/DuiRichEdit.h"

#include "dui/controls/TxtWinHost.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/sys/File.h"
#include "platform/win/Imm.h"
#include "platform/win/WinUser.h"

#include <cwchar>
#include <memory>
#include <string>

namespace {

// One cell of a strip at x, vertically centred in `box`: the cell of `state` when the strip has it, else cell 0.
void DrawRichCell(Gdiplus::Graphics& g, const CDuiRichEdit::Strip& s, int x, const CRect& box, int state) {
    if (!s.image)
        return;
    int cell = state < s.cellCount ? state : 0;
    int y = box.top + (box.Height() - s.cellHeight) / 2;
    // The source x is the cell index times the cell width: state 2 in a strip of three 16-pixel
    // cells reads from x = 32.
    g.DrawImage(s.image, Gdiplus::Rect(x, y, s.cellWidth, s.cellHeight), cell * s.cellWidth, 0, s.cellWidth,
                s.cellHeight, Gdiplus::UnitPixel);
}

// A file's bytes as UTF-16 little-endian text (a byte-order mark is dropped; a lone surrogate becomes U+FFFD).
std::wstring FromUtf16(const BYTE* bytes, DWORD size) {
    std::wstring out;
    out.reserve(size / 2);
    DWORD i = 0;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        i = 2;
    // Two bytes are needed for a unit, so an odd byte at the end is dropped.
    for (; i + 1 < size; i += 2) {
        wchar_t unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            wchar_t low = static_cast<wchar_t>(bytes[i + 2] | (bytes[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A pair becomes one character, which takes a wchar_t wider than 16 bits: 0xD83D
                // 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2 together
                // with the loop's own skips all four bytes.
                out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out += (unit >= 0xD800 && unit <= 0xDFFF) ? L'\xFFFD' : unit;
    }
    return out;
}

// The characters of the punctuation keys, without and with Shift.
struct PunctuationKey {
    UINT key;
    wchar_t plain;
    wchar_t shifted;
};
// Virtual-key codes with their characters on the US layout. CharForKey must search this table
// before its test for codes from 129 up, since all of these lie above that limit.
constexpr PunctuationKey kPunctuation[] = {
    {0xBA, L';', L':'},  {0xBB, L'=', L'+'}, {0xBC, L',', L'<'},  {0xBD, L'-', L'_'},
    {0xBE, L'.', L'>'},  {0xBF, L'/', L'?'}, {0xC0, L'`', L'~'},  {0xDB, L'[', L'{'},
    {0xDC, L'\\', L'|'}, {0xDD, L']', L'}'}, {0xDE, L'\'', L'"'},
};

} // namespace

CDuiRichEdit::CDuiRichEdit(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    tabStop = TRUE;
    imageCount = 4;
    title = L"";
}

// The text services are deactivated while their host still exists. The host is reference counted,
// so it is released rather than deleted; the two strip images are owned here outright.
CDuiRichEdit::~CDuiRichEdit() {
    if (host) {
        if (ITextServices* services = host->GetTextServices())
            services->OnTxInPlaceDeactivate();
        host->Release();
        host = nullptr;
    }
    delete leftImage.image;
    delete smallImage.image;
}

BOOL CDuiRichEdit::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiRichEdit::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiRichEdit::FreeTextServicesLibrary() {
    CTxtWinHost::FreeLibrary();
}

// Drops the alpha and reorders the channels, because a COLORREF keeps red in its lowest byte:
// 0xFF102030 becomes 0x00302010.
COLORREF CDuiRichEdit::TextColorRef() {
    DWORD argb = textColor.GetValue();
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// ---- Attributes ---------------------------------------------------------------------------------------------

HRESULT CDuiRichEdit::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiPanel::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiRichEdit::*flag;
    } flags[] = {
        {L"password", &CDuiRichEdit::password},
        {L"multiline", &CDuiRichEdit::multiline},
        {L"wantreturn", &CDuiRichEdit::wantReturn},
        {L"wantctrlreturn", &CDuiRichEdit::wantCtrlReturn},
        {L"hscrollbar", &CDuiRichEdit::hScrollBar},
        {L"vscrollbar", &CDuiRichEdit::vScrollBar},
        {L"autohscroll", &CDuiRichEdit::autoHScroll},
        {L"autovscroll", &CDuiRichEdit::autoVScroll},
        {L"readonly", &CDuiRichEdit::readOnly},
        {L"number", &CDuiRichEdit::number},
        {L"rich", &CDuiRichEdit::rich},
        {L"wordwrap", &CDuiRichEdit::wordWrap},
    };
    // The flag is stored as exactly 0 or 1. Nothing is sent to the text services here; CreateHost
    // turns the style flags into window style bits.
    for (const auto& f : flags)
        if (attributeName == f.name) {
            this->*f.flag = DuiParseFlag(value) ? 1 : 0;
            return 1;
        }
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiRichEdit::*number;
    } integers[] = {{L"maxchar", &CDuiRichEdit::maxChar},
                    {L"startchar", &CDuiRichEdit::startChar},
                    {L"endchar", &CDuiRichEdit::endChar}};
    for (const auto& n : integers)
        if (attributeName == n.name) {
            this->*n.number = DuiParseInt(value);
            return 1;
        }
    // Only the name is kept at this point; LoadFile looks for the file when the host is created.
    if (attributeName == L"file") {
        CString parsed = value;
        ParseDuiString(parsed);
        file = parsed;
        return 1;
    }
    if (attributeName == L"crtext") {
        textColor = ParseColor(value, 0xFFFFFFFF);
        return 1;
    }
    if (attributeName == L"left-image")
        return LoadStrip(leftImage, value, loading, false);
    if (attributeName == L"small-image")
        return LoadStrip(smallImage, value, loading, true);
    return E_FAIL;
}

// Clickability of the small image is cleared before the load, so a failed load leaves it off, and
// only a strip of exactly four cells turns it on. Success gives 1 during loading and 0 afterwards.
HRESULT CDuiRichEdit::LoadStrip(Strip& strip, const CString& reference, BOOL loading, bool small) {
    if (small)
        smallClickable = FALSE;
    if (!duictl::LoadImageStrip(strip, reference, imgEcm, false))
        return E_FAIL;
    if (small)
        smallClickable = strip.cellCount == 4 ? TRUE : FALSE;
    return loading ? 1 : 0;
}

BOOL CDuiRichEdit::Load(DuiXmlNode node) {
    BOOL loaded = CDuiPanel::Load(node);
    // Runs after the panel has read the node, so that the host is built from the complete set of
    // attributes. A repeated call is harmless to the host, as hostMade stops a second creation.
    OnAttributeLoaded();
    return loaded;
}

BOOL CDuiRichEdit::OnAttributeLoaded() {
    CDuiPanel::OnAttributeLoaded();
    // The images may have come after "pos": the text rectangle is taken again with them.
    SetControlRect(rect.left, rect.top, rect.right, rect.bottom);
    CreateHost();
    // On the first pass SetControlRect ran before there was a host, so the text rectangle is
    // handed over here.
    if (host)
        host->SetClientRect(textRect);
    return TRUE;
}

// ---- The host -----------------------------------------------------------------------------------------------

void CDuiRichEdit::CreateHost() {
    if (hostMade)
        return;
    // Set before the attempt, so a failed creation is not tried again and the control goes on
    // without text services.
    hostMade = 1;
    DWORD style = baseStyle;
    // ES_DISABLENOSCROLL keeps a scroll bar shown but disabled when there is nothing to scroll,
    // instead of hiding it.
    if (vScrollBar)
        style |= WS_VSCROLL | ES_DISABLENOSCROLL;
    if (hScrollBar)
        style |= WS_HSCROLL | ES_DISABLENOSCROLL;
    if (autoVScroll)
        style |= ES_AUTOVSCROLL;
    if (autoHScroll)
        style |= ES_AUTOHSCROLL;
    if (readOnly)
        style |= ES_READONLY;
    if (password)
        style |= ES_PASSWORD;
    // Unlike the other flags, this one works by taking a bit out of baseStyle, not by adding one.
    if (!multiline)
        style &= ~static_cast<DWORD>(ES_MULTILINE);
    if (hAlign == 0x4000)
        style |= ES_CENTER;
    else if (hAlign == 0x8000)
        style |= ES_RIGHT;

    auto* made = new CTxtWinHost();
    CTxtWinHost::CreateInfo info{style, rect, title};
    // `host` is assigned only after Init succeeds, so other methods do not meet a half-built host.
    if (!made->Init(this, info)) {
        made->Release();
        return;
    }
    host = made;
    ITextServices* services = host->GetTextServices();
    // The pattern for the properties below is to set the value on the host first and notify the
    // services second, because they read it back from the host when told of a change.
    host->SetBit(CTxtWinHost::BIT_TRANSPARENT, true);
    services->OnTxPropertyBitsChange(TXTBIT_BACKSTYLECHANGE, 0);
    LRESULT options = 0;
    // The options are read, altered and written back so that unrelated bits survive. Without
    // IMF_AUTOFONT the services do not switch fonts by themselves when the keyboard language
    // changes.
    services->TxSendMessage(EM_GETLANGOPTIONS, 0, 0, &options);
    options = (options & ~static_cast<LRESULT>(IMF_AUTOFONT)) | IMF_AUTOKEYBOARD | IMF_DUALFONT;
    services->TxSendMessage(EM_SETLANGOPTIONS, 0, options, nullptr);
    // The active bit is raised before the call, as the services may query the host during
    // activation, and taken back if activation fails.
    host->SetBit(CTxtWinHost::BIT_INPLACE_ACTIVE, true);
    if (FAILED(services->OnTxInPlaceActivate(nullptr)))
        host->SetBit(CTxtWinHost::BIT_INPLACE_ACTIVE, false);
    // The first argument names the property bit and the second gives its new value, so passing 0
    // switches it off.
    services->OnTxPropertyBitsChange(TXTBIT_RICHTEXT, rich ? TXTBIT_RICHTEXT : 0);
    services->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, wordWrap ? TXTBIT_WORDWRAP : 0);
    host->SetTextColor(TextColorRef());
    services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    // A limit below 1 counts as not set and becomes 0x7FFF, that is 32767 characters.
    host->SetMaxLength(maxChar < 1 ? 0x7FFF : maxChar);
    services->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
    host->SetCharFormatFromFont(fontFace, fontSize, fontStyle);
    services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    LoadFile();
    // The selection comes after LoadFile because replacing the whole text would discard it. A
    // start of 0 with an end of -1 selects everything.
    CHARRANGE selection{startChar, endChar};
    services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection), nullptr);
}

// Looks under the platform path first and then takes the name as it stands; the path that was
// found is written back to `file`. A file that exists in neither place leaves the text alone.
void CDuiRichEdit::LoadFile() {
    if (file.IsEmpty())
        return;
    CString path = DuiSystem::GetPlatformPath() + file;
    if (!PathFileExistsW(path)) {
        if (!PathFileExistsW(file))
            return;
        path = file;
    }
    file = path;
    if (!host)
        return;
    ITextServices* services = host->GetTextServices();
    CHARRANGE end{-1, -1};
    services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end), nullptr);
    services->TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L""), nullptr);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!DuiSystem::Instance()->LoadFileToBuffer(path, bytes, size))
        return;
    std::wstring text = FromUtf16(bytes, size);
    // A file found on disk comes back in a new buffer of ours.
    delete[] bytes;
    // The range from 0 to -1 covers the whole text, so the file's contents replace it instead of
    // being added. A failed read has already returned by now.
    CHARRANGE all{0, -1};
    services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), nullptr);
    services->TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()), nullptr);
}

// Answers 1 when there are no text services. Return needs wantReturn, and with Ctrl held
// wantCtrlReturn as well; otherwise it is swallowed with 0 and `result` stays untouched. An
// accepted Return is passed on as the character '\r' in place of the key.
LRESULT CDuiRichEdit::TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!host || !host->GetTextServices())
        return 1;
    if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
        bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if (!wantReturn || (ctrl && !wantCtrlReturn))
            return 0;
        msg = WM_CHAR;
        wParam = L'\r';
    }
    return host->GetTextServices()->TxSendMessage(msg, wParam, lParam, result);
}

BOOL CDuiRichEdit::IsViewChangeRedraw() const {
    return TRUE;
}

// Forwards rich edit notifications to the owner window as WM_NOTIFY. Codes outside the range, such
// as EN_CHANGE, are dropped, as are the three named ones and any call without a record.
void CDuiRichEdit::OnTxNotify(DWORD code, void* record) {
    if (!record || code < EN_MSGFILTER || code > EN_DRAGDROPDONE || code == EN_REQUESTRESIZE ||
        code == EN_CORRECTTEXT || code == EN_IMECHANGE)
        return;
    // The notifications let through carry a structure that begins with an NMHDR, so the sender
    // fields can be filled in place.
    auto* header = static_cast<NMHDR*>(record);
    header->hwndFrom = ownerWnd;
    header->idFrom = static_cast<UINT_PTR>(static_cast<DWORD>(GetWindowLongW(ownerWnd, GWL_ID)));
    header->code = code;
    ::SendMessageW(ownerWnd, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(record));
}

void CDuiRichEdit::SetTitleText(CString text) {
    // The title is stored even when there is no host yet; CreateHost passes it on when the host is
    // made.
    title = text;
    if (!host || !host->GetTextServices())
        return;
    CHARRANGE all{0, -1};
    TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), nullptr);
    TxSendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(title.GetString()), nullptr);
}

// ---- Geometry and drawing -------------------------------------------------------------------------------------

void CDuiRichEdit::SetControlRect(int left, int top, int right, int bottom) {
    CDuiPanel::SetControlRect(left, top, right, bottom);
    // The text gets what the side images and fixed gaps leave: with edges at 10 and 210, a left
    // cell of 16 and a small cell of 20, it runs from 32 to 187. Top and bottom lose 4 each.
    textRect = CRect(rect.left + leftImage.cellWidth + 6, rect.top + 4, rect.right - smallImage.cellWidth - 3,
                     rect.bottom - 4);
    if (host)
        host->SetClientRect(textRect);
}

CRect CDuiRichEdit::GetSmallImageRect() const {
    return duictl::SmallImageRect(rect, smallImage);
}

bool CDuiRichEdit::InSmallImage(CPoint point) const {
    return smallImage.image && GetSmallImageRect().PtInRect(point);
}

void CDuiRichEdit::DrawControl(HDC dc, CRect updateRect) {
    {
        // The inner scope ends the Graphics object before TxDraw uses the same dc, so GDI+ output
        // is finished by then.
        Gdiplus::Graphics g(dc);
        if (image && imageCount > 0) {
            // An image with fewer cells than there are states falls back to its first cell.
            int cell = frameState < imageCount ? frameState : 0;
            DrawImageFrame(g, image, rect, cell * imageWidth, 0, imageWidth, imageHeight, 4);
        }
        DrawRichCell(g, leftImage, rect.left + 2, rect, imageState);
        DrawRichCell(g, smallImage, rect.right - smallImage.cellWidth - 2, rect, imageState);
    }
    CRect area;
    // The text is drawn only where the update touches the control; an empty intersection skips it.
    if (!host || !host->GetTextServices() || !area.IntersectRect(&updateRect, &rect))
        return;
    RECT bounds = host->GetClientRect();
    host->GetTextServices()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds, nullptr, &area,
                                    nullptr, 0, 0);
}

// ---- States -------------------------------------------------------------------------------------------------

BOOL CDuiRichEdit::StatesChanged(std::int32_t oldImage, std::int32_t oldFrame) {
    return duictl::RepaintIfStatesChanged(*this, oldImage, oldFrame);
}

int CDuiRichEdit::SetControlFocus(BOOL focused) {
    // The focus report may reach a handler that removes this edit.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CDuiPanel::SetControlFocus(focused);
    if (alive.expired())
        return TRUE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    toggled = focused ? 1 : 0;
    // Focus uses the Pressed look for both parts. OnControlMouseMove leaves a pressed imageState
    // alone, so hovering does not wipe out this mark.
    imageState = frameState = focused ? Pressed : Normal;
    if (host && host->GetTextServices()) {
        ITextServices* services = host->GetTextServices();
        // Activation is requested again before either focus message, with the bit handled as in
        // CreateHost.
        host->SetBit(CTxtWinHost::BIT_INPLACE_ACTIVE, true);
        if (FAILED(services->OnTxInPlaceActivate(nullptr)))
            host->SetBit(CTxtWinHost::BIT_INPLACE_ACTIVE, false);
        services->TxSendMessage(focused ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0, nullptr);
    }
    if (oldImage != imageState || oldFrame != frameState)
        InvalidateRect(&rect);
    return TRUE;
}

void CDuiRichEdit::SetControlDisable(BOOL isDisabled) {
    if (!duictl::SetEditDisabled(*this, isDisabled) || !host || !host->GetTextServices())
        return;
    // A reference to the host's own format: the edits below change it in place, and the
    // notification at the end makes the services read it again.
    CHARFORMAT2W& format = host->CharFormat();
    // The mask is needed in both directions, since effect bits and colour count only when the mask
    // names them.
    format.dwMask |= CFM_DISABLED | CFM_COLOR;
    if (isDisabled) {
        format.dwEffects |= CFE_DISABLED | CFE_AUTOCOLOR;
    } else {
        // Enabled text shows in its own colour again, not the automatic one.
        format.dwEffects &= ~static_cast<DWORD>(CFE_DISABLED | CFE_AUTOCOLOR);
        format.crTextColor = TextColorRef();
    }
    host->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
}

// ---- Pointer and keys ---------------------------------------------------------------------------------------

BOOL CDuiRichEdit::OnControlMouseMove(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    // Inside the control the frame turns to Hover, while the images do so only over the small
    // image and only if not pressed. Outside, a pressed image state keeps both states as they are.
    if (rect.PtInRect(point)) {
        frameState = Hover;
        if (imageState != Pressed)
            imageState = InSmallImage(point) ? Hover : Normal;
    } else if (imageState != Pressed) {
        imageState = frameState = Normal;
    }
    return StatesChanged(oldImage, oldFrame);
}

BOOL CDuiRichEdit::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    WPARAM part = duictl::PressEdit(*this, rect.PtInRect(point) != FALSE, InSmallImage(point));
    // The answer is kept in a local so that no member has to be read after the message.
    BOOL changed = StatesChanged(oldImage, oldFrame);
    // Last: the handler may delete this edit.
    if (part)
        SendMessage(MSG_EDIT_CLICK, part, 1);
    return changed;
}

BOOL CDuiRichEdit::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    std::int32_t oldImage = imageState, oldFrame = frameState;
    WPARAM part = duictl::ReleaseEdit(*this, rect.PtInRect(point) != FALSE, InSmallImage(point));
    // Cleared after ReleaseEdit, which can thus still see the earlier value, and also when the
    // button is released outside the control.
    smallPressed = 0;
    BOOL changed = StatesChanged(oldImage, oldFrame);
    // Last: the handler may delete this edit.
    if (part)
        SendMessage(MSG_EDIT_CLICK, part, 2);
    return changed;
}

// Translates a virtual key to the character it types, or 0 for none. `answer` becomes what
// OnControlKeyDown returns; it is FALSE only for codes from 129 up that the punctuation table
// lacks.
wchar_t CDuiRichEdit::CharForKey(UINT key, bool shift, BOOL& answer) const {
    answer = TRUE;
    // A shortcut (Ctrl or Alt held) is a command for the text services, not a character.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return 0;
    for (const PunctuationKey& p : kPunctuation)
        if (p.key == key)
            return shift ? p.shifted : p.plain;
    if (key >= 129) {
        answer = FALSE;
        return 0;
    }
    // Codes below '0', such as Backspace, Return and the arrows, type nothing here; the WM_KEYDOWN
    // already sent covers them.
    if (key < L'0' && key != VK_SPACE)
        return 0;
    if (key == VK_SPACE)
        return L' ';
    if (key >= 'A' && key <= 'Z') {
        bool upper = shift || GetKeyState(VK_CAPITAL) != 0;
        return static_cast<wchar_t>(upper ? key : key - 'A' + 'a');
    }
    if (key >= '0' && key <= '9') {
        // Indexed by digit in US layout order, so Shift with 3 takes index 3, '#'.
        static const wchar_t shifted[] = L")!@#$%^&*(";
        return shift ? shifted[key - '0'] : static_cast<wchar_t>(key);
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return static_cast<wchar_t>(L'0' + (key - VK_NUMPAD0));
    switch (key) {
    case VK_MULTIPLY:
        return L'*';
    case VK_ADD:
        return L'+';
    case VK_SUBTRACT:
        return L'-';
    case VK_DECIMAL:
        return L'.';
    case VK_DIVIDE:
        return L'/';
    default:
        return 0;
    }
}

BOOL CDuiRichEdit::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    if (!IsFocusControl())
        return FALSE;
    bool shift = GetKeyState(VK_SHIFT) < 0 || key == VK_SHIFT;
    HKL layout = GetKeyboardLayout(0);
    // The low word of a layout handle is its language identifier. ImmGetDescriptionW with no
    // buffer returns the length of the description, so a positive answer means the layout has an
    // input method.
    bool chineseIme =
        (reinterpret_cast<std::uintptr_t>(layout) & 0xFFFF) == 2052 && ImmGetDescriptionW(layout, nullptr, 0) > 0;
    bool functionKey = key >= VK_F1 && key <= VK_F16;
    // With such an input method, function keys and codes with bit 0x80 stay out of the text
    // services. That includes the punctuation table: 0xBC for the comma has the bit set.
    if (chineseIme && (functionKey || (key & 0x80)))
        return FALSE;
    LPARAM lParam = static_cast<LPARAM>(modifier);
    LRESULT result = 0;
    // The key goes first, for caret movement and editing commands, and its character follows as a
    // separate WM_CHAR: an unshifted A without Caps Lock sends 0x41 and then 'a'. Return is not
    // entered twice, because CharForKey gives 0 for it.
    TxSendMessage(WM_KEYDOWN, key, lParam, &result);
    // The services have seen the function key, but FALSE reports it as not handled here.
    if (functionKey)
        return FALSE;
    BOOL answer = TRUE;
    wchar_t ch = CharForKey(key, shift, answer);
    if (ch)
        TxSendMessage(WM_CHAR, ch, lParam, &result);
    return answer;
}
