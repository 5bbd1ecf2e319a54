#pragma once
// The text-services host of the rich edit: answers the windowless text services' questions by pointing them at
// the rich edit control and its owner window, and keeps the default formats, the client rectangle and the
// property bits. Reference-counted; one per rich edit, on the UI thread.

#include "platform/controls/TextServices.h"

#include <cstdint>

class CDuiRichEdit;

class CTxtWinHost final : public ITextHost {
public:
    // Host bits.
    enum : std::int32_t {
        BIT_WORDWRAP = 0x2,
        BIT_RICH = 0x8,
        BIT_INPLACE_ACTIVE = 0x20,
        BIT_TRANSPARENT = 0x40,
        BIT_TIMER = 0x80,
        BIT_CAPTURED = 0x100,
    };

    struct CreateInfo {
        DWORD style{0};
        CRect rect;
        CString text;
    };

    CTxtWinHost() = default;
    CTxtWinHost(const CTxtWinHost&) = delete;
    CTxtWinHost& operator=(const CTxtWinHost&) = delete;

    // Builds the formats and bits, binds the text-services library, creates the text services and sets the text.
    bool Init(CDuiRichEdit* control, const CreateInfo& info);
    void SetClientRect(const RECT& rect);

    ITextServices* GetTextServices() const { return services; }
    // The character format is changed in place, then announced with TXTBIT_CHARFORMATCHANGE.
    CHARFORMAT2W& CharFormat() { return charFormat; }
    const PARAFORMAT2& ParaFormat() const { return paraFormat; }
    void SetCharFormatFromFont(const CString& face, int pixelSize, int style);
    void SetTextColor(COLORREF color) { charFormat.crTextColor = color; }
    void SetMaxLength(LONG length) { maxLength = length; }
    std::int32_t GetBits() const { return bits; }
    void SetBit(std::int32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }
    DWORD GetStyle() const { return style; }
    CRect GetClientRect() const { return clientRect; }
    SIZE GetExtentHimetric() const { return extent; }

    // Forgets the process-wide library and entry point.
    static void FreeLibrary();

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ITextHost
    HDC TxGetDC() override;
    INT TxReleaseDC(HDC dc) override;
    BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
    BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
    BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
    BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
    void TxInvalidateRect(LPCRECT rect, BOOL mode) override;
    void TxViewChange(BOOL update) override;
    BOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) override;
    BOOL TxShowCaret(BOOL show) override;
    BOOL TxSetCaretPos(INT x, INT y) override;
    BOOL TxSetTimer(UINT id, UINT timeout) override;
    void TxKillTimer(UINT id) override;
    void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
    void TxSetCapture(BOOL capture) override;
    void TxSetFocus() override;
    void TxSetCursor(HCURSOR cursor, BOOL text) override;
    BOOL TxScreenToClient(LPPOINT point) override;
    BOOL TxClientToScreen(LPPOINT point) override;
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    HRESULT TxGetClientRect(LPRECT rect) override;
    HRESULT TxGetViewInset(LPRECT inset) override;
    HRESULT TxGetCharFormat(const CHARFORMAT2W** format) override;
    HRESULT TxGetParaFormat(const PARAFORMAT2** format) override;
    COLORREF TxGetSysColor(int index) override;
    HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override;
    HRESULT TxGetMaxLength(DWORD* length) override;
    HRESULT TxGetScrollBars(DWORD* scrollBars) override;
    HRESULT TxGetPasswordChar(WCHAR* ch) override;
    HRESULT TxGetAcceleratorPos(LONG* pos) override;
    HRESULT TxGetExtent(LPSIZEL extent) override;
    HRESULT OnTxCharFormatChange(const CHARFORMAT2W*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT2*) override { return S_OK; }
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
    HRESULT TxNotify(DWORD code, void* record) override;
    HIMC TxImmGetContext() override;
    void TxImmReleaseContext(HIMC context) override;
    HRESULT TxGetSelectionBarWidth(LONG* width) override;

private:
    ~CTxtWinHost();
    HWND OwnerWnd() const;
    static PCreateTextServices BindLibrary();

    CDuiRichEdit* control{nullptr};
    ULONG refs{1};
    ITextServices* services{nullptr};
    DWORD style{0};
    std::int32_t bits{0};
    LONG selectionBarWidth{0};
    LONG maxLength{0x7FFF};
    CRect clientRect;
    SIZE extent{0, 0};
    CHARFORMAT2W charFormat{};
    PARAFORMAT2 paraFormat{};
    LONG acceleratorPos{-1};
    WCHAR passwordChar{0};
};
