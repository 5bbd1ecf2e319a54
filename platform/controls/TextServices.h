/*
 * Sets out the binary contract between a rich-text engine with no window of its own and the host
 * that embeds it. The host pushes input in through ITextServices, mostly as numbered messages with
 * packed parameters, and the engine calls back into ITextHost for its surroundings and to report
 * events. Formats cross in either direction as structures whose mask says which fields count.
 * Since the two sides may meet across a loadable library, message numbers, structure layouts and
 * the order of virtual methods have to agree on both.
 */
#pragma once
// Windowless rich text: the text-services object a host drives through ITextServices and that asks the host
// (ITextHost) for everything a window would give it: client rectangle, formats, caret, capture, invalidation.
// The object keeps text with character formats and paragraph alignment, lays it out and draws it with pango on
// the layer's GDI, and edits it from keys, the mouse, the clipboard and the input method. It lives on its host's
// thread. The program reaches it through a loadable library exporting "CreateTextServices" (PCreateTextServices).

#include "platform/base/Unknown.h"
#include "platform/controls/Edit.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Imm.h"
#include "platform/win/WinUser.h"

// ---- Messages beyond the edit control's -----------------------------------------------------------------------

#define EM_EXGETSEL (WM_USER + 52)
// Numbers from WM_USER up are private to the receiver, so the same value can mean something else
// to another kind of control. Send these only to a text-services object.
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETPARAFORMAT (WM_USER + 61)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETPARAFORMAT (WM_USER + 71)
#define EM_REDO (WM_USER + 84)
#define EM_CANREDO (WM_USER + 85)
#define EM_SETLANGOPTIONS (WM_USER + 120)
#define EM_GETLANGOPTIONS (WM_USER + 121)
#define EM_GETSCROLLPOS (WM_USER + 221)
#define EM_SETSCROLLPOS (WM_USER + 222)
#ifndef SB_VERT
// The guard tests SB_VERT alone but covers the whole group, so a header that defines SB_VERT
// earlier has to supply the other names too. The first two values name a bar and the rest name a
// scroll request, which is why SB_HORZ and SB_LINEUP can both be 0.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#endif
#ifndef EM_LINESCROLL
#define EM_LINESCROLL 0x00B6
#endif

// Notifications (TxNotify codes) and the event mask that asks for them.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EN_VSCROLL 0x0602
#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_DROPFILES 0x0703
#define EN_PROTECTED 0x0704
#define EN_CORRECTTEXT 0x0705
#define EN_STOPNOUNDO 0x0706
#define EN_IMECHANGE 0x0707
#define EN_SAVECLIPBOARD 0x0708
#define EN_OLEOPFAILED 0x0709
#define EN_OBJECTPOSITIONS 0x070A
#define EN_LINK 0x070B
#define EN_DRAGDROPDONE 0x070C

// These are bits for the event mask, unlike the EN_ codes, which are plain numbers. Selection
// changes are asked for with 0x00080000 but arrive as code 0x0702, so testing a mask against an
// EN_ value gives nonsense.
#define ENM_CHANGE 0x00000001
#define ENM_SCROLL 0x00000004
#define ENM_REQUESTRESIZE 0x00040000
#define ENM_SELCHANGE 0x00080000

#define IMF_AUTOKEYBOARD 0x0001
#define IMF_AUTOFONT 0x0002
#define IMF_DUALFONT 0x0080

// ---- Formats --------------------------------------------------------------------------------------------------

#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_PROTECTED 0x00000010
#define CFM_LINK 0x00000020
#define CFM_DISABLED 0x00002000
#define CFM_WEIGHT 0x00400000
#define CFM_BACKCOLOR 0x04000000
#define CFM_CHARSET 0x08000000
#define CFM_OFFSET 0x10000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
// This literal does not fit a signed 32-bit int, so keep masks in a DWORD to avoid sign trouble in
// comparisons and widening.
#define CFM_SIZE 0x80000000

// Each effect sits on the same bit as its CFM_ mask, so a partial change can be merged as (old &
// ~mask) | (new & mask). With old effects 0x0001 (bold), mask 0x0002 and new effects 0x0002, the
// result is 0x0003: italic is added and bold survives because its mask bit was clear.
#define CFE_BOLD 0x0001
#define CFE_ITALIC 0x0002
#define CFE_UNDERLINE 0x0004
#define CFE_STRIKEOUT 0x0008
#define CFE_DISABLED CFM_DISABLED
#define CFE_AUTOBACKCOLOR CFM_BACKCOLOR
// Shares its bit with CFM_COLOR: in dwMask the bit says a colour is being specified, in dwEffects
// it says to use the system text colour instead of crTextColor.
#define CFE_AUTOCOLOR CFM_COLOR

// Zero, so it cannot be detected with a bit test; it is what remains when no other SCF_ flag is
// set.
#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_WORD 0x0002
#define SCF_ALL 0x0004

// The sender fills cbSize before passing this, and a field means something only when its bit is
// set in dwMask. Reordering or resizing fields breaks any separately built user of the structure.
struct CHARFORMAT2W {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    // A twip is 1/20 of a point, or 1/1440 inch: 12 points is 240, which comes to 240 * 96 / 1440
    // = 16 pixels at 96 dpi.
    LONG yHeight; // twips
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    // The length includes the terminating null, so a longer name must be cut to LF_FACESIZE - 1
    // characters.
    WCHAR szFaceName[LF_FACESIZE];
    WORD wWeight;
    SHORT sSpacing;
    COLORREF crBackColor;
    DWORD lcid;
    DWORD dwCookie;
    SHORT sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bUnderlineColor;
};

#define PFM_STARTINDENT 0x00000001
#define PFM_RIGHTINDENT 0x00000002
#define PFM_OFFSET 0x00000004
#define PFM_ALIGNMENT 0x00000008
#define PFM_TABSTOPS 0x00000010
#define PFM_NUMBERING 0x00000020
#define PFM_OFFSETINDENT 0x80000000

// Alignments are values, not flags: PFA_LEFT | PFA_RIGHT equals PFA_CENTER, so compare with == and
// never with a bit test.
#define PFA_LEFT 1
#define PFA_RIGHT 2
#define PFA_CENTER 3

#define MAX_TAB_STOPS 32

struct PARAFORMAT2 {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    // Says how many leading entries of rgxTabs are in use; it must stay within 0 to MAX_TAB_STOPS,
    // or a reader runs past the array.
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
    LONG dySpaceBefore;
    LONG dySpaceAfter;
    LONG dyLineSpacing;
    SHORT sStyle;
    BYTE bLineSpacingRule;
    BYTE bOutlineLevel;
    WORD wShadingWeight;
    WORD wShadingStyle;
    WORD wNumberingStart;
    WORD wNumberingStyle;
    WORD wNumberingTab;
    WORD wBorderSpace;
    WORD wBorderWidth;
    WORD wBorders;
};

// Half-open range of character positions: {2, 5} covers characters 2, 3 and 4, and equal ends mean
// a bare caret. By rich edit convention {0, -1} selects everything, so cpMax - cpMin is not a
// length until that case is resolved.
struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};

// The header comes first so that a receiver can read the record as an NMHDR before it knows which
// notification it holds.
struct REQRESIZE {
    NMHDR nmhdr;
    RECT rc;
};

#define SEL_EMPTY 0x0000
#define SEL_TEXT 0x0001

struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp;
};

// ---- Host and services ----------------------------------------------------------------------------------------

#define TXTBIT_RICHTEXT 0x00000001
// Property bits travel with a mask, and a clear bit says something only if the mask includes it.
// Mask 0x6 with bits 0x2 means multiline is on and read-only is off, and tells nothing about word
// wrap.
#define TXTBIT_MULTILINE 0x00000002
#define TXTBIT_READONLY 0x00000004
#define TXTBIT_SHOWACCELERATOR 0x00000008
#define TXTBIT_USEPASSWORD 0x00000010
#define TXTBIT_HIDESELECTION 0x00000020
#define TXTBIT_SAVESELECTION 0x00000040
#define TXTBIT_AUTOWORDSEL 0x00000080
#define TXTBIT_VERTICAL 0x00000100
#define TXTBIT_SELBARCHANGE 0x00000200
#define TXTBIT_WORDWRAP 0x00000400
#define TXTBIT_ALLOWBEEP 0x00000800
#define TXTBIT_DISABLEDRAG 0x00001000
#define TXTBIT_VIEWINSETCHANGE 0x00002000
#define TXTBIT_BACKSTYLECHANGE 0x00004000
#define TXTBIT_MAXLENGTHCHANGE 0x00008000
#define TXTBIT_SCROLLBARCHANGE 0x00010000
#define TXTBIT_CHARFORMATCHANGE 0x00020000
#define TXTBIT_PARAFORMATCHANGE 0x00040000
#define TXTBIT_EXTENTCHANGE 0x00080000
#define TXTBIT_CLIENTRECTCHANGE 0x00100000

enum TXTBACKSTYLE { TXTBACK_TRANSPARENT = 0, TXTBACK_OPAQUE = 1 };

#define DVASPECT_CONTENT 1
#define ES_DISABLENOSCROLL 0x00002000L

using SIZEL = SIZE;
using LPSIZEL = SIZE*;

// Calls go through the virtual table by position, so inserting, removing or reordering methods
// breaks a host or library that was not rebuilt with the change.
class ITextHost : public IUnknown {
public:
    virtual HDC TxGetDC() = 0;
    // Balances TxGetDC and takes the same DC back; each successful get needs one release, on early
    // exits too.
    virtual INT TxReleaseDC(HDC dc) = 0;
    virtual BOOL TxShowScrollBar(INT bar, BOOL show) = 0;
    virtual BOOL TxEnableScrollBar(INT bars, INT arrows) = 0;
    virtual BOOL TxSetScrollRange(INT bar, LONG minPos, INT maxPos, BOOL redraw) = 0;
    virtual BOOL TxSetScrollPos(INT bar, INT pos, BOOL redraw) = 0;
    virtual void TxInvalidateRect(LPCRECT rect, BOOL mode) = 0;
    virtual void TxViewChange(BOOL update) = 0;
    virtual BOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) = 0;
    virtual BOOL TxShowCaret(BOOL show) = 0;
    virtual BOOL TxSetCaretPos(INT x, INT y) = 0;
    virtual BOOL TxSetTimer(UINT id, UINT timeout) = 0;
    virtual void TxKillTimer(UINT id) = 0;
    virtual void TxScrollWindowEx(INT dx, INT dy, LPCRECT scroll, LPCRECT clip, HRGN update, LPRECT updated,
                                  UINT flags) = 0;
    virtual void TxSetCapture(BOOL capture) = 0;
    virtual void TxSetFocus() = 0;
    virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
    virtual BOOL TxScreenToClient(LPPOINT point) = 0;
    virtual BOOL TxClientToScreen(LPPOINT point) = 0;
    virtual HRESULT TxActivate(LONG* oldState) = 0;
    virtual HRESULT TxDeactivate(LONG newState) = 0;
    virtual HRESULT TxGetClientRect(LPRECT rect) = 0;
    virtual HRESULT TxGetViewInset(LPRECT inset) = 0;
    // Answers with a pointer to a const structure instead of filling one supplied by the caller,
    // so the receiver reads the format in place and must copy it before altering anything.
    virtual HRESULT TxGetCharFormat(const CHARFORMAT2W** format) = 0;
    virtual HRESULT TxGetParaFormat(const PARAFORMAT2** format) = 0;
    virtual COLORREF TxGetSysColor(int index) = 0;
    virtual HRESULT TxGetBackStyle(TXTBACKSTYLE* style) = 0;
    virtual HRESULT TxGetMaxLength(DWORD* length) = 0;
    virtual HRESULT TxGetScrollBars(DWORD* scrollBars) = 0;
    virtual HRESULT TxGetPasswordChar(WCHAR* ch) = 0;
    virtual HRESULT TxGetAcceleratorPos(LONG* pos) = 0;
    virtual HRESULT TxGetExtent(LPSIZEL extent) = 0;
    virtual HRESULT OnTxCharFormatChange(const CHARFORMAT2W* format) = 0;
    virtual HRESULT OnTxParaFormatChange(const PARAFORMAT2* format) = 0;
    virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
    // The untyped record depends on the code, for example a SELCHANGE for EN_SELCHANGE or a
    // REQRESIZE for EN_REQUESTRESIZE. The compiler cannot check the pairing, so sender and
    // receiver must agree on it.
    virtual HRESULT TxNotify(DWORD code, void* record) = 0;
    virtual HIMC TxImmGetContext() = 0;
    virtual void TxImmReleaseContext(HIMC context) = 0;
    virtual HRESULT TxGetSelectionBarWidth(LONG* width) = 0;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile;
    // lifetime is governed by the IUnknown reference count.
    ~ITextHost() = default;
};

class ITextServices : public IUnknown {
public:
    // Two answers come back: the HRESULT concerns the call itself, while the value a window
    // procedure would have returned goes through `result`.
    virtual HRESULT TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    // Draws the text of `bounds` (client coordinates of the host's window on `dc`), limited to `update`.
    virtual HRESULT TxDraw(DWORD drawAspect, LONG index, void* aspectInfo, void* targetDevice, HDC dc, HDC targetDc,
                           const RECT* bounds, const RECT* metafileBounds, LPRECT update,
                           BOOL (*continueDrawing)(DWORD), DWORD continueParam, LONG viewId) = 0;
    virtual HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT OnTxInPlaceActivate(const RECT* client) = 0;
    virtual HRESULT OnTxInPlaceDeactivate() = 0;
    // A CString object, not a raw buffer, crosses the interface here, so host and library must be
    // built with the same CString.
    virtual HRESULT TxGetText(CString* text) = 0;
    virtual HRESULT TxSetText(LPCWSTR text) = 0;
    // The size the text needs at `width` pixels (height of every line; width of the widest).
    virtual HRESULT TxGetNaturalSize(DWORD aspect, HDC dc, HDC targetDc, void* targetDevice, DWORD mode,
                                     const SIZEL* extent, LONG* width, LONG* height) = 0;
    // The push side of ITextHost::TxGetPropertyBits: the host reports a change here, with `mask`
    // naming the bits concerned and `bits` giving their new values.
    virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;

protected:
    ~ITextServices() = default;
};

// Declarations only: one source file has to define each identifier, and interface queries compare
// them by value, not by address.
extern const IID IID_ITextHost;
extern const IID IID_ITextServices;

// The entry point the text-services library exports under the name "CreateTextServices".
using PCreateTextServices = HRESULT (*)(IUnknown* outer, ITextHost* host, IUnknown** services);

namespace platform {

// Makes a text-services object for `host` (which must outlive it); the library's entry point forwards here.
// Aggregation is not supported: a non-null `outer` answers CLASS_E_NOAGGREGATION.
HRESULT CreateTextServicesObject(IUnknown* outer, ITextHost* host, IUnknown** services);

} // namespace platform

// The cast is needed because the unsigned literal exceeds the range of a signed 32-bit HRESULT;
// its top bit makes the result negative, which is what FAILED tests.
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
