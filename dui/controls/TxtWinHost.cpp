/*
 * Hosts a windowless rich-edit engine inside a control: loads the library that provides it,
 * creates the engine object and answers its queries from stored state. Init fills the formats,
 * style and bits first and creates the services last, because the engine can call back into the
 * host while it is being built. Afterwards the Tx methods read that state or pass caret,
 * input-method and coordinate requests to the owner window, while redraws, focus and notifications
 * go to the control. The library handle and entry point are shared by the process; the remaining
 * state belongs to one reference-counted host.
 */
#include "dui/controls/TxtWinHost.h"

#include "dui/controls/DuiRichEdit.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Module.h"
#include "platform/win/Caret.h"
#include "platform/win/Cursor.h"
#include "platform/win/SysColor.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr LONG kTwipsPerInch = 1440;
constexpr LONG kHimetricPerInch = 2540;
constexpr DWORD kCharFormatMask = 0xF8000007; // size, colour, face, offset, charset, bold, italic, underline
constexpr DWORD kParaFormatMask = 0x8001003F;
// In twips, so 720 / 1440 puts the single default tab stop at half an inch.
constexpr LONG kDefaultTab = 720;
constexpr DWORD kScrollBarStyles = 0x3020C0; // WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL
                                             // | ES_DISABLENOSCROLL

// The process-wide text-services library and its entry point, shared by every host.
HMODULE g_module = nullptr;
PCreateTextServices g_createTextServices = nullptr;

// Reads one metric of the screen. Without a DC or with a non-positive answer it returns 96, so
// callers can divide by the result.
int ScreenCaps(int index) {
    HDC screen = GetDC(nullptr);
    int value = screen ? GetDeviceCaps(screen, index) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return value > 0 ? value : 96;
}

// Rounds to the nearest integer, halves away from zero, by adding half the divisor's magnitude
// with the product's sign before dividing. For 100 pixels at 96 dpi: (100 * 2540 + 48) / 96 =
// 2646. The product is 64-bit so that it cannot overflow before the division; a zero denominator
// gives -1.
LONG MulDivRounded(LONG number, LONG numerator, LONG denominator) {
    if (denominator == 0)
        return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    return static_cast<LONG>((product + (product >= 0 ? half : -half)) / denominator);
}

} // namespace

// Private, and reached through Release when the count drops to zero. The services are deactivated
// before their reference is dropped, while this host still exists to answer any callback.
CTxtWinHost::~CTxtWinHost() {
    if (services) {
        services->OnTxInPlaceDeactivate();
        services->Release();
        services = nullptr;
    }
}

// Returns the cached entry point or resolves it on first use. An empty path for msftedit makes it
// try riched20; with neither path the result is null. The module is kept even when the entry point
// is not found, so a later call repeats just the lookup and not the load.
PCreateTextServices CTxtWinHost::BindLibrary() {
    if (g_createTextServices)
        return g_createTextServices;
    if (!g_module) {
        CString name = DuiSystem::GetApiLibraryPath(L"msftedit");
        if (name.IsEmpty())
            name = DuiSystem::GetApiLibraryPath(L"riched20");
        if (name.IsEmpty())
            return nullptr;
        g_module = LoadLibraryW(name);
        if (!g_module)
            return nullptr;
    }
    g_createTextServices = reinterpret_cast<PCreateTextServices>(GetProcAddress(g_module, "CreateTextServices"));
    return g_createTextServices;
}

// Both globals are cleared together, so the next BindLibrary loads afresh instead of returning a
// pointer into an unloaded module. Text services that are still alive run code from this library,
// so release them first.
void CTxtWinHost::FreeLibrary() {
    if (g_module)
        ::FreeLibrary(g_module);
    g_module = nullptr;
    g_createTextServices = nullptr;
}

// Starts from the stock GUI font, overrides face, size and style, then translates the result into
// the character format. It only changes the stored structure; services that already exist must be
// told separately.
void CTxtWinHost::SetCharFormatFromFont(const CString& face, int pixelSize, int fontStyle) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    if (!face.IsEmpty()) {
        // Clearing the whole name first and copying at most LF_FACESIZE - 1 characters keeps it
        // null-terminated, however long the given face is.
        std::wmemset(font.lfFaceName, 0, LF_FACESIZE);
        std::wcsncpy(font.lfFaceName, face.GetString(), LF_FACESIZE - 1);
    }
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfHeight = -pixelSize;
    // Bold is added to the stock weight, not assigned. A stock weight of 400 becomes 1100, which
    // passes the FW_BOLD test below and is clamped to 1000 when stored in wWeight.
    if (fontStyle & 1)
        font.lfWeight += FW_BOLD;
    font.lfItalic = (fontStyle & 2) ? 1 : 0;
    font.lfUnderline = (fontStyle & 4) ? 1 : 0;

    // The text colour is set separately through SetTextColor, so it is saved across the memset and
    // survives a font change.
    COLORREF colour = charFormat.crTextColor;
    std::memset(&charFormat, 0, sizeof charFormat);
    charFormat.cbSize = sizeof charFormat;
    charFormat.dwMask = kCharFormatMask;
    charFormat.crTextColor = colour;
    // The sign of a LOGFONT height only selects how the height is measured, so the magnitude is
    // used. Pixels become twips: 14 pixels at 96 dpi give 14 * 1440 / 96 = 210, which is 10.5
    // points.
    LONG pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    charFormat.yHeight = pixels * kTwipsPerInch / ScreenCaps(LOGPIXELSY);
    charFormat.yOffset = 0;
    if (font.lfWeight >= FW_BOLD)
        charFormat.dwEffects |= CFE_BOLD;
    if (font.lfItalic)
        charFormat.dwEffects |= CFE_ITALIC;
    if (font.lfUnderline)
        charFormat.dwEffects |= CFE_UNDERLINE;
    charFormat.wWeight = static_cast<WORD>(std::clamp<LONG>(font.lfWeight, 0, 1000));
    charFormat.bCharSet = font.lfCharSet;
    charFormat.bPitchAndFamily = font.lfPitchAndFamily;
    std::wcsncpy(charFormat.szFaceName, font.lfFaceName, LF_FACESIZE - 1);
}

// Returns false if the library, the services or the initial text fail. The host itself stays alive
// in that case, and the caller still holds the reference it was created with.
bool CTxtWinHost::Init(CDuiRichEdit* owner, const CreateInfo& info) {
    control = owner;
    style = info.style;
    SetCharFormatFromFont(owner->fontFace, owner->fontSize, owner->fontStyle);

    std::memset(&paraFormat, 0, sizeof paraFormat);
    paraFormat.cbSize = sizeof paraFormat;
    paraFormat.dwMask = kParaFormatMask;
    paraFormat.wAlignment = PFA_LEFT;
    paraFormat.cTabCount = 1;
    paraFormat.rgxTabs[0] = kDefaultTab;
    if (style & ES_CENTER)
        paraFormat.wAlignment = PFA_CENTER;
    else if (style & ES_RIGHT)
        paraFormat.wAlignment = PFA_RIGHT;

    // Rich mode is copied from the control once, here; a later change has to go through SetBit.
    if (owner->rich)
        bits |= BIT_RICH;
    // Lines wrap only when the style allows no horizontal scrolling of either kind.
    if (!(style & (WS_HSCROLL | ES_AUTOHSCROLL)))
        bits |= BIT_WORDWRAP;
    bits |= BIT_INPLACE_ACTIVE;
    maxLength = owner->maxChar;
    clientRect = info.rect;

    PCreateTextServices create = BindLibrary();
    if (!create)
        return false;
    // The creation call hands back a plain IUnknown. S_FALSE counts as failure too, and an object
    // returned along with a failure is still released.
    IUnknown* created = nullptr;
    HRESULT hr = create(nullptr, this, &created);
    if (FAILED(hr) || hr == S_FALSE || !created) {
        if (created)
            created->Release();
        return false;
    }
    // QueryInterface takes its own reference, so the creation reference can be dropped at once
    // whether or not the query succeeded. The services pointer is then the one reference the
    // destructor releases.
    void* asked = nullptr;
    created->QueryInterface(IID_ITextServices, &asked);
    created->Release();
    services = static_cast<ITextServices*>(asked);
    if (!services)
        return false;
    if (!info.text.IsEmpty() && FAILED(services->TxSetText(info.text.GetString())))
        return false;
    return true;
}

// Stores the rectangle and derives the extent in units of 0.01 mm, then announces the change so
// that the services ask for the new values. The state must be complete before the announcement,
// because they may query it during the call.
void CTxtWinHost::SetClientRect(const RECT& rect) {
    clientRect = rect;
    extent.cx = MulDivRounded(clientRect.Width(), kHimetricPerInch, ScreenCaps(LOGPIXELSX));
    extent.cy = MulDivRounded(clientRect.Height(), kHimetricPerInch, ScreenCaps(LOGPIXELSY));
    if (services)
        services->OnTxPropertyBitsChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
}

HWND CTxtWinHost::OwnerWnd() const {
    return control ? control->GetHWnd() : nullptr;
}

// ---- IUnknown -------------------------------------------------------------------------------------------------

HRESULT CTxtWinHost::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITextHost) {
        *object = static_cast<ITextHost*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// A plain increment, which relies on the host staying on one thread. The count starts at 1, so the
// creator owns a reference without calling this.
ULONG CTxtWinHost::AddRef() {
    return ++refs;
}

// The count is copied to a local because the member no longer exists after delete. The host must
// therefore be allocated with new.
ULONG CTxtWinHost::Release() {
    ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- ITextHost ------------------------------------------------------------------------------------------------

HDC CTxtWinHost::TxGetDC() {
    return GetDC(nullptr);
}

// Must use the same null window as TxGetDC, which hands out a screen DC.
INT CTxtWinHost::TxReleaseDC(HDC dc) {
    return ReleaseDC(nullptr, dc);
}

// A null rectangle means the whole client rectangle. The mode argument is ignored and the
// background is always erased.
void CTxtWinHost::TxInvalidateRect(LPCRECT rect, BOOL) {
    if (!control)
        return;
    RECT area = rect ? *rect : static_cast<RECT>(clientRect);
    control->InvalidateRect(&area, TRUE);
}

void CTxtWinHost::TxViewChange(BOOL) {
    if (control && control->IsViewChangeRedraw())
        control->UpdateControl(TRUE, TRUE);
}

BOOL CTxtWinHost::TxCreateCaret(HBITMAP bitmap, INT width, INT height) {
    return CreateCaret(OwnerWnd(), bitmap, width, height);
}

BOOL CTxtWinHost::TxShowCaret(BOOL show) {
    return show ? ShowCaret(OwnerWnd()) : HideCaret(OwnerWnd());
}

BOOL CTxtWinHost::TxSetCaretPos(INT x, INT y) {
    return SetCaretPos(x, y);
}

// Only records the request; returning FALSE tells the services that no timer was started.
BOOL CTxtWinHost::TxSetTimer(UINT, UINT) {
    bits |= BIT_TIMER;
    return FALSE;
}

void CTxtWinHost::TxKillTimer(UINT) {
    bits &= ~BIT_TIMER;
}

// Takes no mouse capture of its own: the request changes the control's focus state, and the bit
// remembers it for GetBits.
void CTxtWinHost::TxSetCapture(BOOL capture) {
    if (control)
        control->SetControlFocus(capture);
    SetBit(BIT_CAPTURED, capture != FALSE);
}

void CTxtWinHost::TxSetFocus() {
    if (control)
        control->SetControlFocus(TRUE);
}

void CTxtWinHost::TxSetCursor(HCURSOR cursor, BOOL) {
    SetCursor(cursor);
}

// Converts relative to the owner window, not to the control's rectangle, so points and clientRect
// share the window's coordinates.
BOOL CTxtWinHost::TxScreenToClient(LPPOINT point) {
    return ScreenToClient(OwnerWnd(), point);
}

BOOL CTxtWinHost::TxClientToScreen(LPPOINT point) {
    return ClientToScreen(OwnerWnd(), point);
}

HRESULT CTxtWinHost::TxGetClientRect(LPRECT rect) {
    if (!rect)
        return E_INVALIDARG;
    *rect = clientRect;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(LPRECT inset) {
    if (!inset)
        return E_INVALIDARG;
    *inset = RECT{0, 0, 0, 0};
    return S_OK;
}

// Hands out the address of the member, not a copy. It stays valid as long as the host, and edits
// made through CharFormat show through it.
HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMAT2W** format) {
    if (!format)
        return E_INVALIDARG;
    *format = &charFormat;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT2** format) {
    if (!format)
        return E_INVALIDARG;
    *format = &paraFormat;
    return S_OK;
}

COLORREF CTxtWinHost::TxGetSysColor(int index) {
    return GetSysColor(index);
}

HRESULT CTxtWinHost::TxGetBackStyle(TXTBACKSTYLE* backStyle) {
    if (!backStyle)
        return E_INVALIDARG;
    *backStyle = (bits & BIT_TRANSPARENT) ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
    if (!length)
        return E_INVALIDARG;
    *length = static_cast<DWORD>(maxLength);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* scrollBars) {
    if (!scrollBars)
        return E_INVALIDARG;
    *scrollBars = style & kScrollBarStyles;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(WCHAR* ch) {
    if (!ch)
        return E_INVALIDARG;
    *ch = passwordChar;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* pos) {
    if (!pos)
        return E_INVALIDARG;
    *pos = acceleratorPos;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(LPSIZEL size) {
    if (!size)
        return E_INVALIDARG;
    *size = extent;
    return S_OK;
}

// Builds the answer from both the window style and the host bits, then reports only what the mask
// asks for. A multiline style without ES_NOHIDESEL answers MULTILINE and HIDESELECTION; if the
// mask holds only MULTILINE, just that bit comes back.
HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* out) {
    if (!out)
        return E_INVALIDARG;
    DWORD answer = 0;
    if (bits & BIT_RICH)
        answer |= TXTBIT_RICHTEXT;
    if (style & ES_MULTILINE)
        answer |= TXTBIT_MULTILINE;
    if (style & ES_READONLY)
        answer |= TXTBIT_READONLY;
    if (style & ES_PASSWORD)
        answer |= TXTBIT_USEPASSWORD;
    if (!(style & ES_NOHIDESEL))
        answer |= TXTBIT_HIDESELECTION;
    if (bits & BIT_WORDWRAP)
        answer |= TXTBIT_WORDWRAP;
    *out = answer & mask;
    return S_OK;
}

// A resize request is applied before the control hears of it, so the control's handler already
// sees the new rectangle.
HRESULT CTxtWinHost::TxNotify(DWORD code, void* record) {
    if (code == EN_REQUESTRESIZE && record) {
        // The wanted right and bottom are used as width and height from the current top-left
        // corner: with left at 10 and a wanted right of 200, the new right edge is 210.
        const RECT& wanted = static_cast<REQRESIZE*>(record)->rc;
        SetClientRect(
            RECT{clientRect.left, clientRect.top, clientRect.left + wanted.right, clientRect.top + wanted.bottom});
    }
    if (control)
        control->OnTxNotify(code, record);
    return S_OK;
}

HIMC CTxtWinHost::TxImmGetContext() {
    return ImmGetContext(OwnerWnd());
}

void CTxtWinHost::TxImmReleaseContext(HIMC context) {
    ImmReleaseContext(OwnerWnd(), context);
}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
    if (!width)
        return E_INVALIDARG;
    *width = selectionBarWidth;
    return S_OK;
}
