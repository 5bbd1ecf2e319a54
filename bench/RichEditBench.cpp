// A rich text of 5,000 lines in mixed formats: a character typed (or taken back) in the middle, then the view
// redrawn into a memory bitmap, as the rich edit's paint does.

#include "platform/controls/TextServices.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/SysColor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// A windowless host for the text services: it hands out fixed settings and a fixed client
// rectangle, and answers the caret, scroll and invalidation callbacks without doing anything.
// Nothing is painted in response to a callback; painting happens only where the benchmark calls
// TxDraw.
class BenchHost final : public ITextHost {
public:
    BenchHost() {
        format.cbSize = sizeof format;
        format.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_BOLD;
        // Heights are in twips, 1440 to the inch: 14 pixels at 96 dpi give 14 * 1440 / 96 = 210,
        // or 10.5 points.
        format.yHeight = 14 * 1440 / 96;
        std::wcscpy(format.szFaceName, L"Arial");
        para.cbSize = sizeof para;
        para.dwMask = PFM_ALIGNMENT;
        para.wAlignment = PFA_LEFT;
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is constant because the host lives on the benchmark's stack; no Release may delete
    // it, and it must outlive the services object.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HDC TxGetDC() override { return nullptr; }
    INT TxReleaseDC(HDC) override { return 1; }
    BOOL TxShowScrollBar(INT, BOOL) override { return TRUE; }
    BOOL TxEnableScrollBar(INT, INT) override { return TRUE; }
    BOOL TxSetScrollRange(INT, LONG, INT, BOOL) override { return TRUE; }
    BOOL TxSetScrollPos(INT, INT, BOOL) override { return TRUE; }
    void TxInvalidateRect(LPCRECT, BOOL) override {}
    void TxViewChange(BOOL) override {}
    BOOL TxCreateCaret(HBITMAP, INT, INT) override { return TRUE; }
    BOOL TxShowCaret(BOOL) override { return TRUE; }
    BOOL TxSetCaretPos(INT, INT) override { return TRUE; }
    BOOL TxSetTimer(UINT, UINT) override { return FALSE; }
    void TxKillTimer(UINT) override {}
    void TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) override {}
    void TxSetCapture(BOOL) override {}
    void TxSetFocus() override {}
    void TxSetCursor(HCURSOR, BOOL) override {}
    BOOL TxScreenToClient(LPPOINT) override { return TRUE; }
    BOOL TxClientToScreen(LPPOINT) override { return TRUE; }
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    HRESULT TxGetClientRect(LPRECT r) override {
        *r = client;
        return S_OK;
    }
    HRESULT TxGetViewInset(LPRECT r) override {
        *r = RECT{0, 0, 0, 0};
        return S_OK;
    }
    // Hands out the address of the host's own member, so the constructor has to fill it before the
    // services object is created.
    HRESULT TxGetCharFormat(const CHARFORMAT2W** f) override {
        *f = &format;
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT2** f) override {
        *f = &para;
        return S_OK;
    }
    COLORREF TxGetSysColor(int index) override { return GetSysColor(index); }
    HRESULT TxGetBackStyle(TXTBACKSTYLE* s) override {
        *s = TXTBACK_OPAQUE;
        return S_OK;
    }
    // Far above the 268,890 characters that the benchmark loads.
    HRESULT TxGetMaxLength(DWORD* n) override {
        *n = 10'000'000;
        return S_OK;
    }
    HRESULT TxGetScrollBars(DWORD* s) override {
        *s = WS_VSCROLL;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(WCHAR* c) override {
        *c = 0;
        return S_OK;
    }
    HRESULT TxGetAcceleratorPos(LONG* p) override {
        *p = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(LPSIZEL) override { return E_NOTIMPL; }
    HRESULT OnTxCharFormatChange(const CHARFORMAT2W*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT2*) override { return S_OK; }
    // Only bits named in the mask may be set in the answer. Word wrap makes the layout depend on
    // the client width.
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* out) override {
        *out = (TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP) & mask;
        return S_OK;
    }
    HRESULT TxNotify(DWORD, void*) override { return S_OK; }
    HIMC TxImmGetContext() override { return nullptr; }
    void TxImmReleaseContext(HIMC) override {}
    HRESULT TxGetSelectionBarWidth(LONG* w) override {
        *w = 0;
        return S_OK;
    }

    // The same 600 by 300 as the benchmark's bitmap; change both together.
    RECT client{0, 0, 600, 300};
    CHARFORMAT2W format{};
    PARAFORMAT2 para{};
};

void InsertInTheMiddleAndRedraw(benchmark::State& state) {
    BenchHost host;
    IUnknown* made = nullptr;
    platform::CreateTextServicesObject(nullptr, &host, &made);
    void* asked = nullptr;
    // The query adds a reference of its own, so the creation reference is dropped at once and the
    // single Release at the end balances this one.
    made->QueryInterface(IID_ITextServices, &asked);
    made->Release();
    auto* services = static_cast<ITextServices*>(asked);
    services->OnTxInPlaceActivate(nullptr);
    LRESULT r = 0;
    services->TxSendMessage(WM_SETFOCUS, 0, 0, &r);

    constexpr int kLines = 5000;
    std::wstring text;
    // A lone \r ends each paragraph and counts as one character, which lets offsets into this
    // string serve as character positions in the control.
    for (int i = 0; i < kLines; ++i)
        text += L"Line " + std::to_wstring(i) + L": red words, green words and blue words here\r";
    services->TxSetText(text.c_str());
    // Three coloured runs a line, every other line bold.
    const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 150, 0), RGB(0, 0, 220)};
    int start = 0;
    for (int i = 0; i < kLines; ++i) {
        int length = static_cast<int>(text.find(L'\r', static_cast<size_t>(start))) - start;
        for (int k = 0; k < 3; ++k) {
            CHARRANGE range{start + 8 + k * 12, start + 8 + k * 12 + 10};
            // SCF_SELECTION formats whatever is selected, so the selection has to move before each
            // format message.
            services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range), &r);
            CHARFORMAT2W cf{};
            cf.cbSize = sizeof cf;
            // Face and size are outside the mask and stay as they were. Bold is inside it, so a
            // zero effect on even lines clears bold.
            cf.dwMask = CFM_COLOR | CFM_BOLD;
            cf.crTextColor = colours[k];
            cf.dwEffects = i % 2 ? CFE_BOLD : 0;
            services->TxSendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf), &r);
        }
        start += length + 1;
    }
    int middle = static_cast<int>(text.size() / 2);
    CHARRANGE caret{middle, middle};
    services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret), &r);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, since a new memory DC holds a monochrome bitmap and would yield
    // another one.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 600, 300);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);
    auto draw = [&] {
        services->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &host.client, nullptr, nullptr, nullptr, 0,
                         0);
    };
    // One draw before timing starts, so the cost of the first paint stays out of the result.
    draw();
    bool add = true;
    for (auto _ : state) {
        if (add)
            services->TxSendMessage(WM_CHAR, L'x', 0, &r);
        else
            services->TxSendMessage(WM_KEYDOWN, VK_BACK, 0, &r);
        draw();
        // Alternating keeps the text within one character of its starting length, however many
        // iterations run.
        add = !add;
    }
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    services->Release();
}
// The time reported is for one keystroke plus one redraw, averaged over insertions and deletions.
BENCHMARK(InsertInTheMiddleAndRedraw)->Unit(benchmark::kMillisecond);

} // namespace
