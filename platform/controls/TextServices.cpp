/*
 * Implements a windowless text editor: it holds the text, formats, selection, undo history and
 * scroll position, and reaches a window through the ITextHost it is given.
 * CreateTextServicesObject makes a TextServices and runs Init, which seeds the tables and reads
 * the host's settings before any message arrives. Messages enter at TxSendMessage, and text edits
 * funnel through ReplaceRange, which keeps the text, the per-character format ids and the
 * paragraph list in step. Geometry, scrolling and TxDraw share Pango layouts that are built per
 * paragraph on demand and dropped when something they depend on changes. Positions count
 * characters of m_text, where a paragraph break is one '\r'.
 */
#include "platform/controls/TextServices.h"

#include "platform/gdi/Clipboard.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/FontMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"
#include "platform/win/SysColor.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const IID IID_ITextHost = {0x13E670F4, 0x1A5A, 0x11CF, {0xAB, 0xEB, 0x00, 0xAA, 0x00, 0xB6, 0x5E, 0xA1}};
const IID IID_ITextServices = {0x8D33F740, 0xCF58, 0x11CE, {0xA8, 0x9D, 0x00, 0xAA, 0x00, 0x6C, 0xAD, 0xC5}};

namespace {

namespace text = platform::gdi::text;

// Applied to what the host reports and to what OnTxPropertyBitsChange merges, so m_bits holds
// lasting states and no change flags.
constexpr DWORD kPropertyBits = 0x1FFF; // TXTBIT_RICHTEXT .. TXTBIT_DISABLEDRAG: states, not change flags
// Used when the host reports a limit of zero, or a limit message carries zero or less.
constexpr LONG kDefaultMaxLength = 0x7FFF;
// Lines moved for one full wheel notch; the line height is taken from the caret's box.
constexpr int kWheelLines = 3;
// Also added to content widths, so that the caret still fits after the last character of the
// widest paragraph.
constexpr int kCaretWidth = 1;
constexpr size_t kUndoLimit = 100; // steps kept, as the system's rich text keeps by default

// One entry of the character-format table. Entry 0 is the default format, which follows the host's.
struct CharFmt {
    std::wstring face{L"Arial"};
    // Twentieths of a point: 200 is 10 points.
    LONG twips{200};
    // CFE_ bits. Bold is held here and in weight as well; Merge keeps the two in step when a
    // caller sets bold alone.
    DWORD effects{0};
    COLORREF color{0};
    WORD weight{400};
    BYTE charset{0};
    // Intern relies on this comparison to find an equal entry, so a new field takes part in
    // sharing without further work.
    bool operator==(const CharFmt&) const = default;
};

// Lays the fields named in cf's mask over a copy of base; the fields outside the mask keep base's
// values. ReadCharFormat starts from a fresh CharFmt, ApplyCharFormat from an existing entry.
CharFmt Merge(CharFmt base, const CHARFORMAT2W& cf) {
    const DWORD m = cf.dwMask;
    auto effect = [&](DWORD maskBit, DWORD effectBit) {
        if (m & maskBit)
            base.effects = (base.effects & ~effectBit) | (cf.dwEffects & effectBit);
    };
    effect(CFM_ITALIC, CFE_ITALIC);
    effect(CFM_UNDERLINE, CFE_UNDERLINE);
    effect(CFM_STRIKEOUT, CFE_STRIKEOUT);
    effect(CFM_DISABLED, CFE_DISABLED);
    // The automatic colour goes with the colour mask: setting a colour without CFE_AUTOCOLOR in
    // dwEffects turns the automatic colour off, and the new crTextColor then shows.
    effect(CFM_COLOR, CFE_AUTOCOLOR);
    // A weight of zero stands for "not specified" and becomes normal, 400.
    if (m & CFM_WEIGHT)
        base.weight = cf.wWeight ? cf.wWeight : 400;
    // Bold is not left to effect() because the weight, which picks the font, must follow. Bold
    // alone gives 700 or 400; when a weight comes too, that weight stays, so bold with 600 keeps
    // 600.
    if (m & CFM_BOLD) {
        base.effects = (base.effects & ~CFE_BOLD) | (cf.dwEffects & CFE_BOLD);
        if (!(m & CFM_WEIGHT))
            base.weight = (cf.dwEffects & CFE_BOLD) ? 700 : 400;
    }
    // Keeps the size positive, since zero or a negative height gives no usable font.
    if (m & CFM_SIZE)
        base.twips = std::max<LONG>(cf.yHeight, 1);
    if (m & CFM_COLOR)
        base.color = cf.crTextColor;
    // The name may fill the whole array without a terminator, so the count stops at LF_FACESIZE.
    if (m & CFM_FACE) {
        size_t n = 0;
        while (n < LF_FACESIZE && cf.szFaceName[n])
            ++n;
        base.face.assign(cf.szFaceName, n);
    }
    if (m & CFM_CHARSET)
        base.charset = cf.bCharSet;
    return base;
}

// Fills a caller's record from a table entry, with the full mask set. ReadCharFormatOfSelection
// then clears the bits on which the selection disagrees.
void ToCharFormat(const CharFmt& f, CHARFORMAT2W& cf) {
    // The caller's size must outlive the memset below; a size of zero is replaced by the real one.
    UINT size = cf.cbSize;
    std::memset(&cf, 0, sizeof cf);
    cf.cbSize = size ? size : sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_DISABLED | CFM_SIZE | CFM_COLOR | CFM_FACE |
                CFM_CHARSET | CFM_WEIGHT;
    cf.dwEffects = f.effects;
    cf.yHeight = f.twips;
    cf.crTextColor = f.color;
    cf.bCharSet = f.charset;
    cf.wWeight = f.weight;
    // One place is left over, and the memset made it zero, so a long face name is cut but still
    // terminated.
    size_t n = std::min<size_t>(f.face.size(), LF_FACESIZE - 1);
    std::wmemcpy(cf.szFaceName, f.face.data(), n);
}

// The mask bits in which two formats agree.
DWORD Agreement(const CharFmt& a, const CharFmt& b) {
    DWORD m = 0;
    auto same = [&](DWORD bit) { return (a.effects & bit) == (b.effects & bit); };
    // Bold and weight are reported together or not at all: 600 and 700 may both carry CFE_BOLD,
    // yet neither bit is set for them.
    if (same(CFE_BOLD) && a.weight == b.weight)
        m |= CFM_BOLD | CFM_WEIGHT;
    if (same(CFE_ITALIC))
        m |= CFM_ITALIC;
    if (same(CFE_UNDERLINE))
        m |= CFM_UNDERLINE;
    if (same(CFE_STRIKEOUT))
        m |= CFM_STRIKEOUT;
    if (same(CFE_DISABLED))
        m |= CFM_DISABLED;
    if (a.twips == b.twips)
        m |= CFM_SIZE;
    // Two equal colour values still differ when one of them is automatic, because the automatic
    // one is drawn in the system's colour.
    if (a.color == b.color && same(CFE_AUTOCOLOR))
        m |= CFM_COLOR;
    if (a.face == b.face)
        m |= CFM_FACE;
    if (a.charset == b.charset)
        m |= CFM_CHARSET;
    return m;
}

// Line breaks become the single '\r' that ends a paragraph.
std::wstring NormaliseBreaks(std::wstring_view in) {
    // For example "a\r\nb\nc" becomes "a\rb\rc". Text from the host, the clipboard and the input
    // method passes through here before it reaches m_text, which the paragraph scan in
    // ReplaceRange depends on.
    std::wstring out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        wchar_t c = in[i];
        if (c == L'\r') {
            out += L'\r';
            // The '\n' of a pair is swallowed, or one break would make two paragraphs.
            if (i + 1 < in.size() && in[i + 1] == L'\n')
                ++i;
        } else if (c == L'\n') {
            out += L'\r';
        } else if (c != 0) {
            // Null characters do not get this far, so m_text holds none and its C string is the
            // whole text.
            out += c;
        }
    }
    return out;
}

// Characters above 0x2E80 count as word characters whatever the locale's iswalnum answers, so a
// run of ideographs is treated as one word by WordEdge and the double click.
bool IsWordChar(wchar_t c) {
    return std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c > 0x2E80;
}

// Rounds to the nearest pixel, with 1024 units to a pixel: 1536 gives 2 and 1500 gives 1.
int Px(int pangoUnits) {
    return PANGO_PIXELS(pangoUnits);
}

// One paragraph and its cached layout. While layout is null, the offsets, height and width are
// stale or empty, and Laid must be called before they are used. The paragraph owns one reference
// to the layout, so it can be moved but not copied; a copy would release that reference twice.
struct Para {
    int length{0}; // characters, with the closing '\r' of every paragraph but the last
    WORD align{PFA_LEFT};
    PangoLayout* layout{nullptr};
    std::vector<int> offsets; // byte offset of each laid-out character, one more at the end
    int height{0};
    int width{0};

    Para() = default;
    Para(const Para&) = delete;
    Para& operator=(const Para&) = delete;
    // The members start at their defaults, so after the swap the source holds a null layout and
    // its destructor has nothing to release.
    Para(Para&& o) noexcept { *this = std::move(o); }
    // Swapping hands this paragraph's old layout to the source, which releases it when it is
    // destroyed.
    Para& operator=(Para&& o) noexcept {
        std::swap(length, o.length);
        std::swap(align, o.align);
        std::swap(layout, o.layout);
        std::swap(offsets, o.offsets);
        std::swap(height, o.height);
        std::swap(width, o.width);
        return *this;
    }
    ~Para() { Drop(); }
    // Marks the paragraph for a new layout; length and align are the paragraph's own state and
    // stay.
    void Drop() {
        if (layout)
            g_object_unref(layout);
        layout = nullptr;
    }
    // The extra closing offset is not a character, hence the one less.
    int Chars() const { return offsets.empty() ? 0 : static_cast<int>(offsets.size()) - 1; }
    // The position is clamped, so one past the paragraph's end gives the end byte. The offsets
    // must have been filled by BuildLayout, because even byte zero is read from them.
    int ByteOf(int local) const { return offsets[static_cast<size_t>(std::clamp(local, 0, Chars()))]; }
    // Finds the character that contains a byte. With offsets {0, 2, 3}, bytes 0 and 1 give
    // character 0, byte 2 gives 1, and byte 3, the end, gives 2.
    int CharOf(int byte) const {
        auto it = std::upper_bound(offsets.begin(), offsets.end(), byte);
        return std::max(0, static_cast<int>(it - offsets.begin()) - 1);
    }
};

// One replacement at pos, kept in both directions: undo puts removed where inserted stands, redo
// does the reverse. Each format vector runs parallel to its string.
struct UndoStep {
    int pos{0};
    std::wstring removed;
    std::vector<uint16_t> removedFmts;
    std::wstring inserted;
    std::vector<uint16_t> insertedFmts;
    // Set while the step may still absorb the next typed character; UndoOrRedo clears it.
    bool typing{false};
};

// How ReplaceRange treats the history. Record adds a step and empties the redo list. None empties
// both lists, since the positions in older steps would no longer fit the text. Transient leaves
// both alone, and also skips the length limit and EN_CHANGE; undo itself and input-method text use
// it.
enum class Undo { Record, None, Transient };

// The editor object. Between calls, m_fmts holds one id per character of m_text, m_formats and
// m_fonts have equal sizes, and the paragraph lengths add up to the text length with at least one
// paragraph present. The host pointer is kept without a reference of its own, so the host has to
// outlive this object.
class TextServices final : public ITextServices {
public:
    explicit TextServices(ITextHost* host) : m_host(host) {}
    ~TextServices() {
        // The entries that were not used for drawing are still null. Layouts are released by the
        // paragraphs themselves.
        for (PangoFontDescription* d : m_fonts)
            if (d)
                pango_font_description_free(d);
    }

    // Must run once before anything else. Entry 0 and the first paragraph come first because
    // ReadCharFormat overwrites entry 0 and ParaAt needs a paragraph. The bits are read before the
    // client rectangle because SetClient asks whether the text wraps. The host is called back from
    // here, so it must be ready to answer.
    void Init() {
        m_formats.push_back(CharFmt{});
        m_fonts.push_back(nullptr);
        m_paras.emplace_back();
        ReadBits();
        ReadCharFormat();
        ReadParaFormat();
        ReadMaxLength();
        ReadBackStyle();
        ReadClientRect();
    }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITextServices) {
            *object = static_cast<ITextServices*>(this);
            // The pointer handed out carries its own reference, which the caller releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a plain integer, so references must be taken and released on one thread.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // Kept in a local because m_refs is gone once the object deletes itself.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // ---- ITextServices ----
    HRESULT TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    HRESULT TxDraw(DWORD aspect, LONG, void*, void*, HDC dc, HDC, const RECT* bounds, const RECT*, LPRECT update,
                   BOOL (*)(DWORD), DWORD, LONG) override;
    HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override {
        // Measuring lays out every paragraph. The maximum is the full content width, not the last
        // scroll position: with content 500 and client 200 the view stops at 300, which is maximum
        // less page.
        int width = ContentWidth();
        Out(minPos, 0), Out(maxPos, width), Out(pos, m_scrollX), Out(page, m_client.Width());
        Out(enabled, width > m_client.Width() ? TRUE : FALSE);
        return S_OK;
    }
    HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override {
        // The vertical counterpart, under the same convention: maximum is the content height, page
        // the client height. Null out-pointers are skipped.
        int height = ContentHeight();
        Out(minPos, 0), Out(maxPos, height), Out(pos, m_scrollY), Out(page, m_client.Height());
        Out(enabled, height > m_client.Height() ? TRUE : FALSE);
        return S_OK;
    }
    HRESULT OnTxInPlaceActivate(const RECT* client) override {
        // Set before UpdateCaret, which does nothing while the object is inactive.
        m_active = true;
        if (client)
            SetClient(CRect(*client));
        UpdateCaret();
        return S_OK;
    }
    HRESULT OnTxInPlaceDeactivate() override {
        // From here on Invalidate and UpdateCaret return early, so the caret is hidden directly.
        m_active = false;
        if (m_focused)
            m_host->TxShowCaret(FALSE);
        return S_OK;
    }
    // Breaks come out as single '\r' characters here, while WM_GETTEXT writes '\r' and '\n'.
    HRESULT TxGetText(CString* out) override {
        if (!out)
            return E_INVALIDARG;
        *out = CString(m_text.c_str());
        return S_OK;
    }
    // Replaces the whole text and forgets the history. A null value counts as empty, and a
    // single-line control keeps what stands before the first break.
    HRESULT TxSetText(LPCWSTR value) override {
        std::wstring t = NormaliseBreaks(value ? value : L"");
        if (!Bit(TXTBIT_MULTILINE))
            t = FirstLine(t);
        // A composition under way goes with the old text: its place must not cut into the new one.
        m_compStart = m_compEnd = -1;
        m_compLength = 0;
        ReplaceRange(0, Length(), t, 0, Undo::None);
        // ReplaceRange returns before touching the history when the old and new texts are both
        // empty, so it is cleared here in its own right.
        m_undo.clear();
        m_redo.clear();
        // ReplaceRange leaves the caret after the inserted text; a freshly set text starts with
        // the caret at its beginning.
        SetSelection(0, 0);
        return S_OK;
    }
    HRESULT TxGetNaturalSize(DWORD, HDC, HDC, void*, DWORD, const SIZEL*, LONG* width, LONG* height) override {
        if (!width || !height)
            return E_INVALIDARG;
        // The width is read before it is written: a positive value asks for the height when
        // wrapped at that width, and otherwise the lines run free.
        int wrapAt = *width > 0 && Wraps() ? *width : -1;
        int w = 0, h = 0, start = 0;
        for (Para& p : m_paras) {
            // A separate layout is built, so the cached ones, made for the client width, stay as
            // they are. The offsets it refills depend on the text and not on the width.
            PangoLayout* l = BuildLayout(p, start, wrapAt);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(l, nullptr, &logical);
            w = std::max(w, logical.width);
            h += logical.height;
            g_object_unref(l);
            start += p.length;
        }
        *width = w + kCaretWidth;
        *height = h;
        return S_OK;
    }
    HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override;

private:
    // Lets the scroll queries accept null for values the caller does not want.
    template <class T, class V> static void Out(T* p, V v) {
        if (p)
            *p = static_cast<T>(v);
    }

    // ---- Host state ----
    bool Bit(DWORD bit) const { return (m_bits & bit) != 0; }
    // The word-wrap bit has no effect on a single-line control.
    bool Wraps() const { return Bit(TXTBIT_WORDWRAP) && Bit(TXTBIT_MULTILINE); }
    // If the host's call fails, the bits held so far stay in force. The other Read methods follow
    // the same rule.
    void ReadBits() {
        DWORD bits = 0;
        if (m_host->TxGetPropertyBits(0xFFFFFFFF, &bits) >= 0)
            m_bits = bits & kPropertyBits;
    }
    void ReadCharFormat() {
        const CHARFORMAT2W* cf = nullptr;
        if (m_host->TxGetCharFormat(&cf) < 0 || !cf)
            return;
        // Merged over a fresh format, so a field the host leaves out of its mask falls back to the
        // built-in one and not to the previous default.
        SetFormat(0, Merge(CharFmt{}, *cf));
    }
    void ReadParaFormat() {
        const PARAFORMAT2* pf = nullptr;
        if (m_host->TxGetParaFormat(&pf) < 0 || !pf)
            return;
        // Values outside left, right and centre are ignored and the alignment held so far is used
        // again.
        if ((pf->dwMask & PFM_ALIGNMENT) && pf->wAlignment >= PFA_LEFT && pf->wAlignment <= PFA_CENTER)
            m_defaultAlign = pf->wAlignment;
        // Overrides alignments set by EM_SETPARAFORMAT as well. The layouts are dropped by
        // OnTxPropertyBitsChange, not here.
        for (Para& p : m_paras)
            p.align = m_defaultAlign;
    }
    void ReadMaxLength() {
        DWORD length = 0;
        // The cap keeps the conversion to a signed LONG from turning a huge limit negative.
        if (m_host->TxGetMaxLength(&length) >= 0)
            m_maxLength = length ? static_cast<LONG>(std::min<DWORD>(length, 0x7FFFFFFF)) : kDefaultMaxLength;
    }
    void ReadBackStyle() {
        TXTBACKSTYLE style = TXTBACK_OPAQUE;
        if (m_host->TxGetBackStyle(&style) >= 0)
            m_opaque = style == TXTBACK_OPAQUE;
    }
    void ReadClientRect() {
        RECT r{};
        if (m_host->TxGetClientRect(&r) >= 0)
            SetClient(CRect(r));
    }
    // A new width outdates the layouts when the text wraps. Without wrapping the layouts do not
    // depend on the client, and AlignOffset works out the alignment on each use.
    void SetClient(const CRect& r) {
        bool widthChanged = r.Width() != m_client.Width();
        m_client = r;
        if (widthChanged && Wraps())
            DropLayouts();
        ClampScroll();
    }
    // Asked afresh for each layout; zero when the host names none, and BuildLayout then uses '*'.
    wchar_t PasswordChar() const {
        WCHAR ch = 0;
        m_host->TxGetPasswordChar(&ch);
        return ch;
    }

    // ---- Formats ----
    void SetFormat(size_t id, const CharFmt& f) {
        m_formats[id] = f;
        if (m_fonts[id])
            pango_font_description_free(m_fonts[id]);
        m_fonts[id] = nullptr;
        DropLayouts();
    }
    // Returns the id of an equal entry or adds one. Entries are not removed, so ids in the text
    // and the undo steps stay valid.
    uint16_t Intern(const CharFmt& f) {
        // Entry 0 is passed over even when it matches: it changes with the host's default, and
        // text formatted explicitly must not change along with it.
        for (size_t i = 1; i < m_formats.size(); ++i)
            if (m_formats[i] == f)
                return static_cast<uint16_t>(i);
        // With the id range used up, the text falls back to the default format.
        if (m_formats.size() >= 0xFFFF)
            return 0;
        m_formats.push_back(f);
        m_fonts.push_back(nullptr);
        return static_cast<uint16_t>(m_formats.size() - 1);
    }
    // Builds the font description on first use. It stays owned by m_fonts and is valid until
    // SetFormat replaces the entry.
    const PangoFontDescription* Font(uint16_t id) {
        PangoFontDescription*& d = m_fonts[id];
        if (!d) {
            const CharFmt& f = m_formats[id];
            d = pango_font_description_new();
            pango_font_description_set_family(d, platform::gdi::ResolveFontFamily(f.face).c_str());
            // 1440 twips make an inch, so 200 twips at 96 dpi give 13.33 pixels.
            double px = f.twips * static_cast<double>(ScreenDpi()) / 1440.0;
            // The absolute size is in device units, so Pango does not apply a resolution of its
            // own on top of the one above.
            pango_font_description_set_absolute_size(d, std::max(1.0, px) * PANGO_SCALE);
            pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp<int>(f.weight, 100, 1000)));
            pango_font_description_set_style(d, (f.effects & CFE_ITALIC) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        }
        return d;
    }
    // Read once and kept for the life of the process, with 96 when the screen gives no usable
    // value.
    static int ScreenDpi() {
        static const int dpi = [] {
            HDC screen = GetDC(nullptr);
            int v = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
            if (screen)
                ReleaseDC(nullptr, screen);
            return v > 0 ? v : 96;
        }();
        return dpi;
    }
    // Disabled text is grey even if it has a colour; next the automatic colour wins, and the
    // stored colour comes last.
    COLORREF TextColor(uint16_t id) const {
        const CharFmt& f = m_formats[id];
        if (f.effects & CFE_DISABLED)
            return m_host->TxGetSysColor(COLOR_GRAYTEXT);
        if (f.effects & CFE_AUTOCOLOR)
            return m_host->TxGetSysColor(COLOR_WINDOWTEXT);
        return f.color;
    }
    // The format new text takes at the selection.
    uint16_t InsertionFormat() const {
        // A format chosen at an empty selection comes before that of the neighbours; SetSelection
        // resets it.
        if (m_pending >= 0)
            return static_cast<uint16_t>(m_pending);
        int at = SelMin();
        // Plain text has a single format, so the first character speaks for the rest.
        if (!Bit(TXTBIT_RICHTEXT) || m_fmts.empty())
            return m_fmts.empty() ? 0 : m_fmts[0];
        // New text continues the character before it. At the start of a paragraph that character
        // is the previous paragraph's break, so the character after is used below.
        if (at > 0 && m_text[static_cast<size_t>(at - 1)] != L'\r')
            return m_fmts[static_cast<size_t>(at - 1)];
        // At the end of the text the break before it decides; at is then at least 1, because
        // m_fmts is not empty.
        return at < Length() ? m_fmts[static_cast<size_t>(at)] : m_fmts[static_cast<size_t>(at - 1)];
    }

    // ---- Paragraphs and layout ----
    int Length() const { return static_cast<int>(m_text.size()); }
    // The paragraph holding character `cp` (the last one for the end), with its first character.
    size_t ParaAt(int cp, int* start) const {
        // Walks the lengths from the start. For "ab\rcd" the lengths are 3 and 2: position 2, the
        // break, is in paragraph 0, position 3 starts paragraph 1, and the end position 5 is in
        // paragraph 1 too.
        int s = 0;
        for (size_t i = 0; i < m_paras.size(); ++i) {
            if (cp < s + m_paras[i].length || i + 1 == m_paras.size()) {
                *start = s;
                return i;
            }
            s += m_paras[i].length;
        }
        *start = 0;
        return 0;
    }
    // The length without the closing '\r', which is not laid out. The last paragraph has none to
    // take off.
    int ParaTextLength(size_t i) const {
        const Para& p = m_paras[i];
        return i + 1 < m_paras.size() ? p.length - 1 : p.length;
    }
    void DropLayouts() {
        for (Para& p : m_paras)
            p.Drop();
    }
    // Returns a new layout that the caller owns, and refills p.offsets as a side effect. The
    // paragraph must be an element of m_paras, as its index comes from its address. A wrapAt of
    // zero or less means no wrapping.
    PangoLayout* BuildLayout(Para& p, int start, int wrapAt) {
        size_t index = static_cast<size_t>(&p - m_paras.data());
        int n = ParaTextLength(index);
        std::wstring shown;
        if (Bit(TXTBIT_USEPASSWORD)) {
            wchar_t pw = PasswordChar();
            // One mask character stands for each real one, so positions in the layout still match
            // positions in the text.
            shown.assign(static_cast<size_t>(n), pw ? pw : L'*');
        } else {
            shown = m_text.substr(static_cast<size_t>(start), static_cast<size_t>(n));
            // A tab becomes one space for the same reason: the count of characters must not
            // change.
            std::replace(shown.begin(), shown.end(), L'\t', L' ');
        }
        text::Utf8 utf = text::ToUtf8(shown.c_str(), n);
        p.offsets = utf.offsets;
        PangoLayout* l = pango_layout_new(text::Context(text::Mode::Gdi));
        // The base font gives an empty paragraph its height. Such a paragraph takes the format of
        // its own break, or at the end of the text that of the character before: for "a\r" the
        // second paragraph starts at 2 and uses m_fmts[1].
        uint16_t endFmt = n > 0 ? m_fmts[static_cast<size_t>(start + n - 1)]
                                : (start < Length() ? m_fmts[static_cast<size_t>(start)]
                                                    : (start > 0 ? m_fmts[static_cast<size_t>(start - 1)] : 0));
        pango_layout_set_font_description(l, Font(endFmt));
        pango_layout_set_text(l, utf.bytes.data(), static_cast<int>(utf.bytes.size()));
        // Pango aligns lines inside a given width. An unwrapped layout has none, and AlignOffset
        // shifts it instead.
        if (wrapAt > 0) {
            pango_layout_set_width(l, wrapAt * PANGO_SCALE);
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(l, p.align == PFA_CENTER  ? PANGO_ALIGN_CENTER
                                          : p.align == PFA_RIGHT ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
        }
        PangoAttrList* attrs = pango_attr_list_new();
        int i = 0;
        // Neighbouring characters with one id share a set of attributes: ids 0, 0, 3 give the
        // ranges [0, 2) and [2, 3).
        while (i < n) {
            uint16_t id = m_fmts[static_cast<size_t>(start + i)];
            int j = i + 1;
            while (j < n && m_fmts[static_cast<size_t>(start + j)] == id)
                ++j;
            auto add = [&](PangoAttribute* a) {
                // Attribute ranges are counted in UTF-8 bytes, so character positions go through
                // the offsets.
                a->start_index = static_cast<guint>(utf.offsets[static_cast<size_t>(i)]);
                a->end_index = static_cast<guint>(utf.offsets[static_cast<size_t>(j)]);
                // The list takes ownership of the attribute, so it is not freed here.
                pango_attr_list_insert(attrs, a);
            };
            add(pango_attr_font_desc_new(Font(id)));
            const CharFmt& f = m_formats[id];
            if (f.effects & CFE_UNDERLINE)
                add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (f.effects & CFE_STRIKEOUT)
                add(pango_attr_strikethrough_new(TRUE));
            COLORREF c = TextColor(id);
            // Multiplying by 257 spreads 8 bits over 16, so that 255 becomes 65535.
            add(pango_attr_foreground_new(static_cast<guint16>(GetRValue(c) * 257),
                                          static_cast<guint16>(GetGValue(c) * 257),
                                          static_cast<guint16>(GetBValue(c) * 257)));
            i = j;
        }
        // Text still being composed is underlined. The positions are -1 when there is none, which
        // fails the first test; a composition that does not lie wholly in this paragraph is left
        // plain.
        if (m_compEnd > m_compStart && m_compStart >= start && m_compEnd <= start + n) {
            PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            a->start_index = static_cast<guint>(utf.offsets[static_cast<size_t>(m_compStart - start)]);
            a->end_index = static_cast<guint>(utf.offsets[static_cast<size_t>(m_compEnd - start)]);
            pango_attr_list_insert(attrs, a);
        }
        pango_layout_set_attributes(l, attrs);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(attrs);
        return l;
    }
    // Returns the paragraph with a valid layout, building it when it was dropped. The caller
    // passes the paragraph's first character, since a paragraph does not know its own position.
    Para& Laid(size_t index, int start) {
        Para& p = m_paras[index];
        if (!p.layout) {
            // A wrap width of at least 1 keeps an empty client area from being taken for "no
            // wrapping".
            p.layout = BuildLayout(p, start, Wraps() ? std::max(1, m_client.Width()) : -1);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(p.layout, nullptr, &logical);
            // At least 1, because HitContent clamps a point to the range 0 to height - 1.
            p.height = std::max(1, logical.height);
            p.width = logical.width;
        }
        return p;
    }
    // Horizontal offset of a paragraph that pango did not align itself (no wrapping).
    int AlignOffset(const Para& p) const {
        // A paragraph wider than the client starts at the left whatever its alignment; with a
        // negative offset its beginning could not be scrolled into view.
        if (Wraps() || p.width >= m_client.Width())
            return 0;
        if (p.align == PFA_CENTER)
            return (m_client.Width() - p.width) / 2;
        // Leaves room for the caret at the end. With client 200 and text 150, right alignment
        // gives 49 and centring gives 25.
        if (p.align == PFA_RIGHT)
            return m_client.Width() - p.width - kCaretWidth;
        return 0;
    }
    // Calls visit(index, start, top) for every paragraph in order, tops in content coordinates; stops when
    // visit answers false.
    template <class F> void ForParas(F visit) {
        // Each paragraph is laid out before visit sees it, so visitors may use the layout
        // directly. Stopping early spares the layouts further down.
        int start = 0, top = 0;
        for (size_t i = 0; i < m_paras.size(); ++i) {
            Para& p = Laid(i, start);
            if (!visit(i, start, top))
                return;
            start += p.length;
            top += p.height;
        }
    }
    // Lays out the entire text; the last visit leaves the bottom edge of the last paragraph.
    int ContentHeight() {
        int h = 0;
        ForParas([&](size_t i, int, int top) {
            h = top + m_paras[i].height;
            return true;
        });
        return h;
    }
    int ContentWidth() {
        int w = 0;
        ForParas([&](size_t i, int, int) {
            w = std::max(w, m_paras[i].width + kCaretWidth);
            return true;
        });
        return w;
    }
    // The walk goes on while i is below index, so the last top recorded is that of the paragraph
    // asked for.
    int ParaTop(size_t index) {
        int result = 0;
        ForParas([&](size_t i, int, int top) {
            result = top;
            return i < index;
        });
        return result;
    }

    // ---- Geometry of characters ----
    struct CaretBox {
        int x{0}, y{0}, height{0}; // content coordinates
    };
    // Where the caret stands before character cp. Pango's position already includes the wrapped
    // line within the paragraph; the paragraph's top and alignment offset are added.
    CaretBox BoxOf(int cp) {
        int start = 0;
        size_t i = ParaAt(cp, &start);
        int top = ParaTop(i);
        Para& p = Laid(i, start);
        PangoRectangle strong;
        pango_layout_get_cursor_pos(p.layout, p.ByteOf(cp - start), &strong, nullptr);
        return {AlignOffset(p) + Px(strong.x), top + Px(strong.y), std::max(1, Px(strong.height))};
    }
    // The character nearest a point in content coordinates.
    int HitContent(int x, int y) {
        int result = Length();
        bool found = false;
        ForParas([&](size_t i, int start, int top) {
            Para& p = m_paras[i];
            // Paragraphs wholly above the point are passed over. The last one takes what is left,
            // so a point below the text still finds a character.
            if (y >= top + p.height && i + 1 < m_paras.size())
                return true;
            int index = 0, trailing = 0;
            pango_layout_xy_to_index(p.layout, (x - AlignOffset(p)) * PANGO_SCALE,
                                     std::clamp(y - top, 0, p.height - 1) * PANGO_SCALE, &index, &trailing);
            // Trailing is non-zero when the point lies in the far half of a character, and the
            // caret then goes behind it. The limit below keeps it in front of the paragraph's
            // break.
            int local = p.CharOf(index) + trailing;
            result = start + std::min(local, ParaTextLength(i));
            found = true;
            return false;
        });
        return found ? result : Length();
    }
    // With the client's left edge at 5 and a scroll of 20, client x 30 is content x 45.
    int ContentX(int clientX) const { return clientX - m_client.left + m_scrollX; }
    int ContentY(int clientY) const { return clientY - m_client.top + m_scrollY; }

    // ---- Selection ----
    int SelMin() const { return std::min(m_anchor, m_caret); }
    int SelMax() const { return std::max(m_anchor, m_caret); }
    // The route by which caret moves and edits settle the selection: it clamps, redraws, notifies,
    // scrolls and places the caret. The new ends are stored before the host hears of them, so a
    // query from its handler gets the new selection.
    void SetSelection(int anchor, int caret, bool keepGoal = false) {
        anchor = std::clamp(anchor, 0, Length());
        caret = std::clamp(caret, 0, Length());
        bool changed = anchor != m_anchor || caret != m_caret;
        bool hadRange = m_anchor != m_caret;
        m_anchor = anchor;
        m_caret = caret;
        // Drops a format chosen for the next typed text, even when the caret does not move.
        m_pending = -1;
        // The goal column survives in runs of vertical moves, where MoveVertically passes
        // keepGoal.
        if (!keepGoal)
            m_goalX = -1;
        if (changed) {
            // A caret that moves with no range before or after changes nothing that TxDraw paints.
            if (hadRange || anchor != caret)
                Invalidate();
            NotifySelection();
        }
        ScrollToCaret();
        UpdateCaret();
    }
    void NotifySelection() {
        if (!(m_eventMask & ENM_SELCHANGE))
            return;
        SELCHANGE record{};
        record.nmhdr.code = EN_SELCHANGE;
        record.chrg = {SelMin(), SelMax()};
        record.seltyp = m_anchor == m_caret ? SEL_EMPTY : SEL_TEXT;
        m_host->TxNotify(EN_SELCHANGE, &record);
    }
    // Without the focus the range is still shown unless the host asked for it to be hidden, so
    // both focus messages redraw when a range exists.
    bool ShowsSelection() const { return m_anchor != m_caret && (m_focused || !Bit(TXTBIT_HIDESELECTION)); }

    // ---- Editing ----
    static std::wstring FirstLine(const std::wstring& t) {
        // Single-line text ends at the first break: "a\rb" becomes "a".
        size_t cr = t.find(L'\r');
        return cr == std::wstring::npos ? t : t.substr(0, cr);
    }
    // Replaces [a, b) with `insert` in format `fmt` (or `fmts` per character); answers the characters inserted.
    int ReplaceRange(int a, int b, std::wstring insert, uint16_t fmt, Undo undo,
                     const std::vector<uint16_t>* fmts = nullptr, bool typing = false) {
        // Out-of-range ends are pulled in, and b is raised to a when it lies before it.
        a = std::clamp(a, 0, Length());
        b = std::clamp(b, a, Length());
        if (undo != Undo::Transient) { // the program's text is held to the limit as typed text is
            // What is being replaced makes room: with limit 10, length 8 and 3 characters going,
            // room is 5, so an insertion of 7 is cut to 5.
            LONG room = m_maxLength - (Length() - (b - a));
            if (room < static_cast<LONG>(insert.size())) {
                // Room is negative when the limit was lowered under the present length. Nothing is
                // inserted then, but the removal still takes place.
                insert.resize(static_cast<size_t>(std::max<LONG>(room, 0)));
                m_host->TxNotify(EN_MAXTEXT, nullptr);
            }
        }
        // An edit that changes nothing leaves the history alone and sends no EN_CHANGE.
        if (a == b && insert.empty())
            return 0;
        // A caller that passes fmts must supply one id per inserted character. UndoOrRedo does so
        // with Undo::Transient, where the insertion is not cut.
        std::vector<uint16_t> newFmts = fmts ? *fmts : std::vector<uint16_t>(insert.size(), fmt);
        // The step is taken before the text is altered, because the removed part is read from
        // m_text and m_fmts.
        if (undo == Undo::Record) {
            UndoStep step;
            step.pos = a;
            step.removed = m_text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
            step.removedFmts.assign(m_fmts.begin() + a, m_fmts.begin() + b);
            step.inserted = insert;
            step.insertedFmts = newFmts;
            step.typing = typing;
            // Typing grows the last step when it removes nothing and starts where that step ended:
            // after "ab" typed at 4, a character at 6 joins it. Typing over a selection removes
            // text, so it opens a new step, which later characters join.
            UndoStep* last = m_undo.empty() ? nullptr : &m_undo.back();
            if (typing && last && last->typing && step.removed.empty() &&
                last->pos + static_cast<int>(last->inserted.size()) == a) {
                last->inserted += insert;
                last->insertedFmts.insert(last->insertedFmts.end(), newFmts.begin(), newFmts.end());
            } else {
                m_undo.push_back(std::move(step));
                // The oldest step is given up.
                if (m_undo.size() > kUndoLimit)
                    m_undo.erase(m_undo.begin());
            }
            // The undone steps describe a text that no longer exists after a new edit.
            m_redo.clear();
        } else if (undo == Undo::None) {
            m_undo.clear();
            m_redo.clear();
        }
        // The paragraphs the change touches are rebuilt from the new text.
        int firstStart = 0, lastStart = 0;
        // Looked up before the text changes, while the lengths still match it. Removing [2, 3)
        // from "ab\rcd" finds paragraphs 0 and 1, as position 3 already belongs to the second, so
        // both are rebuilt as one.
        size_t first = ParaAt(a, &firstStart);
        size_t last = ParaAt(b, &lastStart);
        int oldEnd = lastStart + m_paras[last].length;
        WORD align = m_paras[first].align;
        m_text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), insert);
        m_fmts.erase(m_fmts.begin() + a, m_fmts.begin() + b);
        m_fmts.insert(m_fmts.begin() + a, newFmts.begin(), newFmts.end());
        // The end of the same stretch after the edit: the old end shifted by what came in less
        // what went out.
        int newEnd = oldEnd + static_cast<int>(insert.size()) - (b - a);
        std::vector<Para> rebuilt;
        int s = firstStart;
        for (int k = firstStart; k < newEnd; ++k)
            if (m_text[static_cast<size_t>(k)] == L'\r') {
                rebuilt.emplace_back();
                rebuilt.back().length = k + 1 - s;
                s = k + 1;
            }
        // Adds the piece with no break at its end. The last paragraph of the text exists even when
        // empty: appending "x\r" to "ab" gives lengths 4 and 0.
        if (s < newEnd || last + 1 == m_paras.size() || rebuilt.empty()) {
            rebuilt.emplace_back();
            rebuilt.back().length = newEnd - s;
        }
        // Paragraphs split from one keep its alignment, and joined ones take that of the first.
        for (Para& p : rebuilt)
            p.align = align;
        // Paragraphs outside the stretch keep their layouts, which stay valid though their
        // positions shift, because a layout counts from its paragraph's start.
        m_paras.erase(m_paras.begin() + static_cast<long>(first), m_paras.begin() + static_cast<long>(last) + 1);
        m_paras.insert(m_paras.begin() + static_cast<long>(first), std::make_move_iterator(rebuilt.begin()),
                       std::make_move_iterator(rebuilt.end()));
        // Puts both ends inside the new text before the host is called below. The callers that
        // edit then choose the final selection themselves.
        m_anchor = m_caret = a + static_cast<int>(insert.size());
        m_pending = -1;
        ClampScroll();
        Invalidate();
        // UndoOrRedo sends EN_CHANGE itself; input-method text sends it when the result is
        // inserted.
        if (undo != Undo::Transient)
            m_host->TxNotify(EN_CHANGE, nullptr);
        RequestResize();
        // May be less than was asked for when the limit cut the text, so callers place the caret
        // by this value.
        return static_cast<int>(insert.size());
    }
    // Replaces the selection by typed or pasted text, as one undo step (typing merges).
    void ReplaceSelection(const std::wstring& raw, Undo undo, bool typing) {
        std::wstring t = NormaliseBreaks(raw);
        if (!Bit(TXTBIT_MULTILINE))
            t = FirstLine(t);
        int from = SelMin();
        // Read before the replacement, which moves the selection and resets the pending format.
        uint16_t fmt = InsertionFormat();
        int n = ReplaceRange(from, SelMax(), t, fmt, undo, nullptr, typing);
        // ReplaceRange has already put the caret at its final place. The impossible -1 makes
        // SetSelection see a change and send the notification.
        m_anchor = m_caret = -1;
        SetSelection(from + n, from + n);
    }
    bool Editable() const { return !Bit(TXTBIT_READONLY); }
    // Removes the selection, or without one the character or word on the side given by direction:
    // -1 before the caret, 1 after it. Direction 0, as cut and clear pass it, then removes
    // nothing.
    void DeleteSelectionOr(int direction, bool word) {
        if (!Editable())
            return;
        if (m_anchor != m_caret) {
            ReplaceSelection(L"", Undo::Record, false);
            return;
        }
        int to = word ? WordEdge(m_caret, direction) : m_caret + direction;
        to = std::clamp(to, 0, Length());
        if (to == m_caret)
            return;
        int a = std::min(to, m_caret), b = std::max(to, m_caret);
        ReplaceRange(a, b, L"", 0, Undo::Record);
        m_anchor = m_caret = -1;
        SetSelection(a, a);
    }
    void UndoOrRedo(bool redo) {
        auto& from = redo ? m_redo : m_undo;
        auto& to = redo ? m_undo : m_redo;
        // A read-only text keeps its history but does not move through it.
        if (from.empty() || !Editable())
            return;
        UndoStep step = std::move(from.back());
        from.pop_back();
        const std::wstring& put = redo ? step.inserted : step.removed;
        const std::vector<uint16_t>& putFmts = redo ? step.insertedFmts : step.removedFmts;
        // The length of what stands in the text now. After typing "abc" at 2, undo replaces [2, 5)
        // by nothing, and redo replaces [2, 2) by "abc".
        int gone = static_cast<int>((redo ? step.removed : step.inserted).size());
        // Transient, so that the length limit cannot cut the restored text and the two lists are
        // not cleared halfway.
        ReplaceRange(step.pos, step.pos + gone, put, 0, Undo::Transient, &putFmts);
        m_host->TxNotify(EN_CHANGE, nullptr);
        m_anchor = m_caret = -1;
        // Leaves the restored text selected.
        SetSelection(step.pos, step.pos + static_cast<int>(put.size()));
        // A step that has been undone or redone must not absorb typing that follows.
        step.typing = false;
        // Moved last, because put still refers to a string inside the step.
        to.push_back(std::move(step));
    }
    int WordEdge(int cp, int direction) const {
        int n = Length();
        // Backwards, separators are skipped first and then the word, ending at a word's start: in
        // "ab cd", 5 goes to 3 and 3 goes to 0. Forwards it is the word first and then the
        // separators, so 0 goes to 3.
        if (direction < 0) {
            while (cp > 0 && !IsWordChar(m_text[static_cast<size_t>(cp - 1)]))
                --cp;
            while (cp > 0 && IsWordChar(m_text[static_cast<size_t>(cp - 1)]))
                --cp;
        } else {
            while (cp < n && IsWordChar(m_text[static_cast<size_t>(cp)]))
                ++cp;
            while (cp < n && !IsWordChar(m_text[static_cast<size_t>(cp)]) && m_text[static_cast<size_t>(cp)] != L'\r')
                ++cp;
        }
        return cp;
    }
    void ApplyCharFormat(WPARAM scope, const CHARFORMAT2W& cf) {
        // Changes entry 0 alone, so the characters that still carry id 0 follow and explicitly
        // formatted ones do not.
        if (scope == SCF_DEFAULT) {
            SetFormat(0, Merge(m_formats[0], cf));
            Invalidate();
            return;
        }
        if (!Bit(TXTBIT_RICHTEXT)) { // plain text: one format, the default
            SetFormat(0, Merge(m_formats[0], cf));
            std::fill(m_fmts.begin(), m_fmts.end(), 0);
            Invalidate();
            UpdateCaret();
            return;
        }
        int a = SelMin(), b = SelMax();
        if (scope & SCF_ALL) {
            a = 0;
            b = Length();
        }
        // With nothing selected the format waits for the next typed text. It builds on the format
        // that text would have had, so bold and then italic chosen in turn add up.
        if (a == b && !(scope & SCF_ALL)) {
            m_pending = Intern(Merge(m_formats[InsertionFormat()], cf));
            return;
        }
        // Old id and new id, one pair for each distinct format met, so a long range with two
        // formats merges and interns twice and not once per character.
        std::vector<std::pair<uint16_t, uint16_t>> mapped;
        for (int k = a; k < b; ++k) {
            uint16_t& id = m_fmts[static_cast<size_t>(k)];
            auto it = std::find_if(mapped.begin(), mapped.end(), [&](const auto& m) { return m.first == id; });
            if (it == mapped.end()) {
                mapped.emplace_back(id, Intern(Merge(m_formats[id], cf)));
                it = mapped.end() - 1;
            }
            id = it->second;
        }
        int start = 0;
        // The start positions are not needed here. Only the touched paragraphs lose their layouts.
        size_t first = ParaAt(a, &start), last = ParaAt(b, &start);
        for (size_t i = first; i <= last && i < m_paras.size(); ++i)
            m_paras[i].Drop();
        Invalidate();
        // A new size may push the caret's line out of view.
        ScrollToCaret();
        UpdateCaret();
    }
    void ReadCharFormatOfSelection(WPARAM scope, CHARFORMAT2W& cf) {
        // With a range selected this is replaced below by the first selected character, since
        // InsertionFormat looks at the one before the range.
        uint16_t id = scope == SCF_DEFAULT ? 0 : InsertionFormat();
        DWORD mask = ~0u;
        if (scope != SCF_DEFAULT && SelMin() < SelMax()) {
            id = m_fmts[static_cast<size_t>(SelMin())];
            // Each character is compared with the first; a property that differs anywhere loses
            // its mask bit, which tells the caller that its value is not common to the selection.
            for (int k = SelMin() + 1; k < SelMax(); ++k)
                mask &= Agreement(m_formats[id], m_formats[m_fmts[static_cast<size_t>(k)]]);
        }
        ToCharFormat(m_formats[id], cf);
        cf.dwMask &= mask;
    }
    void ApplyParaFormat(const PARAFORMAT2& pf) {
        if (!(pf.dwMask & PFM_ALIGNMENT) || pf.wAlignment < PFA_LEFT || pf.wAlignment > PFA_CENTER)
            return;
        int s = 0;
        // The paragraph holding the caret counts even when nothing is selected.
        size_t first = ParaAt(SelMin(), &s), last = ParaAt(SelMax(), &s);
        for (size_t i = first; i <= last; ++i) {
            m_paras[i].align = pf.wAlignment;
            m_paras[i].Drop();
        }
        Invalidate();
        UpdateCaret();
    }

    // ---- Clipboard ----
    void Copy() {
        // A password must not leave the control through the clipboard.
        if (Bit(TXTBIT_USEPASSWORD) || m_anchor == m_caret)
            return;
        std::wstring part;
        for (int k = SelMin(); k < SelMax(); ++k) {
            wchar_t c = m_text[static_cast<size_t>(k)];
            part += c;
            // The clipboard's text format expects '\r' and '\n' for a line break.
            if (c == L'\r')
                part += L'\n';
        }
        if (!OpenClipboard(nullptr))
            return;
        EmptyClipboard();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(wchar_t));
        if (auto* p = static_cast<wchar_t*>(GlobalLock(mem))) {
            std::memcpy(p, part.c_str(), (part.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(mem);
            // The clipboard owns the block once it has taken it, so it is not freed here, and it
            // must be unlocked before it is handed over.
            SetClipboardData(CF_UNICODETEXT, mem);
        }
        CloseClipboard();
    }
    void Paste() {
        if (!Editable() || !OpenClipboard(nullptr))
            return;
        std::wstring t;
        if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const wchar_t*>(GlobalLock(mem))) {
                // The search for the terminator is bounded by the size of the block, so text
                // without one is not read past its end.
                size_t max = GlobalSize(mem) / sizeof(wchar_t);
                t.assign(p, std::find(p, p + max, L'\0'));
                GlobalUnlock(mem);
            }
        }
        // Closed before the text goes in, because the insertion calls back into the host and the
        // clipboard should not be held meanwhile.
        CloseClipboard();
        if (!t.empty())
            ReplaceSelection(t, Undo::Record, false);
    }

    // ---- Input method ----
    std::wstring ImeString(DWORD index) {
        std::wstring out;
        HIMC context = m_host->TxImmGetContext();
        if (!context)
            return out;
        // The first call, without a buffer, answers the size in bytes; the second fills the
        // string.
        LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
        if (bytes > 0) {
            out.resize(static_cast<size_t>(bytes) / sizeof(wchar_t));
            ImmGetCompositionStringW(context, index, out.data(), static_cast<DWORD>(bytes));
        }
        // Reading the composition string also records the cursor inside it. The cursor is limited
        // to the string's length, and -1 stands for unknown.
        if (index == GCS_COMPSTR) {
            LONG cursor = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
            m_compCursor = cursor >= 0 ? std::min<int>(cursor, static_cast<int>(out.size())) : -1;
        }
        m_host->TxImmReleaseContext(context);
        return out;
    }
    // Takes the provisional text out again and puts the caret where it began.
    void ClearComposition() {
        if (m_compEnd > m_compStart) {
            int at = m_compStart;
            // Forgotten before the text is removed, so a layout built during the removal does not
            // underline a range that is going away.
            m_compEnd = m_compStart = -1;
            // Not recorded, because the provisional text did not enter the history when it was put
            // in.
            ReplaceRange(at, at + (m_compLength), L"", 0, Undo::Transient);
            m_anchor = m_caret = -1;
            SetSelection(at, at);
        }
        m_compStart = m_compEnd = -1;
        m_compLength = 0;
    }
    void OnImeComposition(LPARAM flags) {
        if (!Editable())
            return;
        // A message can carry a finished result and the start of the next composition. The result
        // goes first: the provisional text is removed and the result inserted as recorded typing.
        if (flags & GCS_RESULTSTR) {
            std::wstring result = ImeString(GCS_RESULTSTR);
            ClearComposition();
            if (!result.empty())
                ReplaceSelection(result, Undo::Record, true);
        }
        if (flags & GCS_COMPSTR) {
            std::wstring comp = NormaliseBreaks(ImeString(GCS_COMPSTR));
            int at;
            // Each update replaces the previous provisional text at the same place.
            if (m_compStart >= 0) {
                at = m_compStart;
                m_compStart = m_compEnd = -1;
                ReplaceRange(at, at + m_compLength, L"", 0, Undo::Transient);
            } else {
                // Replacing a selection is a real edit, recorded on its own, so undo can bring the
                // selected text back.
                if (m_anchor != m_caret)
                    ReplaceSelection(L"", Undo::Record, false);
                at = m_caret;
            }
            uint16_t fmt = InsertionFormat();
            ReplaceRange(at, at, comp, fmt, Undo::Transient);
            m_compLength = static_cast<int>(comp.size());
            m_compStart = comp.empty() ? -1 : at;
            m_compEnd = comp.empty() ? -1 : at + m_compLength;
            if (comp.empty())
                m_compLength = 0;
            // The input method's own cursor is followed, or the end of the text when it gave none.
            int cursor = m_compCursor >= 0 ? m_compCursor : static_cast<int>(comp.size());
            // ReplaceRange may have laid the paragraph out, while answering a resize request,
            // before the composition range was set; dropping it brings the underline in.
            DropParaOf(at);
            m_anchor = m_caret = -1;
            SetSelection(at + cursor, at + cursor);
            PlaceCompositionWindow();
        }
    }
    void DropParaOf(int cp) {
        int s = 0;
        m_paras[ParaAt(cp, &s)].Drop();
    }
    void PlaceCompositionWindow() {
        HIMC context = m_host->TxImmGetContext();
        if (!context)
            return;
        CaretBox box = BoxOf(m_caret);
        COMPOSITIONFORM form{};
        form.dwStyle = CFS_POINT;
        // Just below the caret's line, in client coordinates, so the input method's window does
        // not cover the text being composed.
        form.ptCurrentPos = {m_client.left + box.x - m_scrollX, m_client.top + box.y - m_scrollY + box.height};
        ImmSetCompositionWindow(context, &form);
        m_host->TxImmReleaseContext(context);
    }

    // ---- Keys and mouse ----
    bool OnKeyDown(WPARAM key);
    void OnChar(wchar_t ch) {
        if (!Editable())
            return;
        // Enter makes a paragraph in a multi-line control and nothing in a single-line one.
        if (ch == L'\r') {
            if (Bit(TXTBIT_MULTILINE))
                ReplaceSelection(L"\r", Undo::Record, true);
            return;
        }
        if (ch == L'\t' && Bit(TXTBIT_MULTILINE)) {
            ReplaceSelection(L"\t", Undo::Record, true);
            return;
        }
        // Control characters, including the ones that Backspace and the Ctrl shortcuts produce,
        // are handled as keys in OnKeyDown and must not enter the text.
        if (ch < 0x20 || ch == 0x7F)
            return;
        ReplaceSelection(std::wstring(1, ch), Undo::Record, true);
    }
    // Extending keeps the anchor and moves the caret end; otherwise both ends go to cp.
    void MoveTo(int cp, bool extend, bool keepGoal = false) { SetSelection(extend ? m_anchor : cp, cp, keepGoal); }
    // The start or end of the display line that holds cp, which in a wrapped paragraph is a part
    // of it.
    int LineEdge(int cp, bool end) {
        int start = 0;
        size_t i = ParaAt(cp, &start);
        Para& p = Laid(i, start);
        int line = 0, x = 0;
        pango_layout_index_to_line_x(p.layout, p.ByteOf(cp - start), FALSE, &line, &x);
        PangoLayoutLine* l = pango_layout_get_line_readonly(p.layout, line);
        if (!l)
            return cp;
        int local = end ? p.CharOf(l->start_index + l->length) : p.CharOf(l->start_index);
        if (end && line + 1 < pango_layout_get_line_count(p.layout) && local > 0)
            --local; // stays on the wrapped line: before the space it broke at
        // Keeps the caret in front of the paragraph's break.
        return start + std::min(local, ParaTextLength(i));
    }
    // Moves by one line for pixels of 1 or -1, and by a page for the client height. A step larger
    // than the caret's box counts as a page.
    void MoveVertically(int pixels, bool extend) {
        CaretBox box = BoxOf(m_caret);
        // Remembers the column of the first move, so passing a short line does not pull the caret
        // to the left for good.
        if (m_goalX < 0)
            m_goalX = box.x;
        // The nearest pixel outside the caret's line: for a box at 32 of height 16, up tries y 31
        // and down tries y 48.
        int y = pixels < 0 ? box.y + pixels : box.y + box.height + pixels - 1;
        int target;
        // Beyond the first or last line a single step stays where it is, while a page goes to the
        // start or end of the text.
        if (y < 0)
            target = pixels < -box.height ? 0 : m_caret;
        else if (y >= ContentHeight())
            target = pixels > box.height ? Length() : m_caret;
        else
            target = HitContent(m_goalX, y);
        if (pixels < -box.height || pixels > box.height) // a page: the view moves with the caret
            ScrollTo(m_scrollX, m_scrollY + pixels);
        MoveTo(target, extend, true);
    }

    // ---- Scrolling and caret ----
    // The full clamp needs every paragraph laid out; ScrollTo does it when the view moves.
    void ClampScroll() {
        if (Wraps())
            m_scrollX = 0;
    }
    // Limits the position and moves the view. With content 500 and client 200 the furthest
    // position is 300. When nothing moves, the host is not called.
    void ScrollTo(int x, int y) {
        int maxY = std::max(0, ContentHeight() - m_client.Height());
        y = std::clamp(y, 0, maxY);
        x = Wraps() ? 0 : std::clamp(x, 0, std::max(0, ContentWidth() - m_client.Width()));
        if (x == m_scrollX && y == m_scrollY)
            return;
        // Compared before m_scrollY is overwritten, because the host is told of vertical movement
        // only.
        bool vertical = y != m_scrollY;
        m_scrollX = x;
        m_scrollY = y;
        DWORD bars = 0;
        m_host->TxGetScrollBars(&bars);
        if (bars & WS_VSCROLL) {
            m_host->TxSetScrollRange(SB_VERT, 0, ContentHeight(), FALSE);
            m_host->TxSetScrollPos(SB_VERT, m_scrollY, TRUE);
        }
        if (vertical && (m_eventMask & ENM_SCROLL))
            m_host->TxNotify(EN_VSCROLL, nullptr);
        Invalidate();
        UpdateCaret();
    }
    void ScrollToCaret() {
        // With no area to show there is nothing to bring into view.
        if (m_client.IsRectEmpty())
            return;
        CaretBox box = BoxOf(m_caret);
        int x = m_scrollX, y = m_scrollY;
        // Moves the view no further than needed: a caret at y 190 of height 16 in a view of 200 at
        // position 0 scrolls it to 6.
        if (box.y < y)
            y = box.y;
        else if (box.y + box.height > y + m_client.Height())
            y = box.y + box.height - m_client.Height();
        if (!Wraps()) {
            // Horizontally the view goes a little further than needed, so that typing at the edge
            // does not scroll at each character. The extra is a quarter of the width but at most
            // 24: width 60 gives 15.
            int margin = std::min(m_client.Width() / 4, 24);
            if (box.x < x)
                x = std::max(0, box.x - margin);
            else if (box.x + kCaretWidth > x + m_client.Width())
                x = box.x + kCaretWidth - m_client.Width() + margin;
        }
        ScrollTo(x, y);
    }
    // Places the caret from the current layout and scroll position; whoever changes either calls
    // this afterwards.
    void UpdateCaret() {
        if (!m_focused || !m_active)
            return;
        CaretBox box = BoxOf(m_caret);
        int x = m_client.left + box.x - m_scrollX, y = m_client.top + box.y - m_scrollY;
        // The system caret has a fixed size, so a new one is made when the height changes.
        // WM_SETFOCUS sets the remembered height to 0 to force this.
        if (box.height != m_caretHeight) {
            m_host->TxCreateCaret(nullptr, kCaretWidth, box.height);
            m_caretHeight = box.height;
        }
        m_host->TxSetCaretPos(x, y);
        // A caret that is partly visible at the top or bottom counts as inside.
        bool inside = x >= m_client.left && x <= m_client.right && y + box.height > m_client.top && y < m_client.bottom;
        m_host->TxShowCaret(inside && m_anchor == m_caret ? TRUE : FALSE);
    }
    void Invalidate() {
        // An inactive object has no place on the screen to redraw.
        if (!m_active)
            return;
        m_host->TxInvalidateRect(nullptr, FALSE);
        m_host->TxViewChange(TRUE);
    }
    void RequestResize() {
        // Tested first, because measuring the content lays out every paragraph.
        if (!(m_eventMask & ENM_REQUESTRESIZE))
            return;
        REQRESIZE record{};
        record.nmhdr.code = EN_REQUESTRESIZE;
        record.rc = {0, 0, m_client.Width(), ContentHeight()};
        m_host->TxNotify(EN_REQUESTRESIZE, &record);
    }

    // The rectangles of the selected bytes [from, to) of a paragraph drawn at (x, y), and a little of the line
    // end when the selection runs through the paragraph's break.
    static void AddSelectionPath(cairo_t* cr, const Para& p, int x, int y, int from, int to, bool throughBreak) {
        // Appends rectangles to the current path without filling them. TxDraw uses it twice, once
        // to fill and once to clip.
        PangoLayoutIter* it = pango_layout_get_iter(p.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            int top = y + Px(y0), height = Px(y1) - Px(y0);
            int lineEnd = line->start_index + line->length;
            // The part of the selection on this line, empty when the line lies outside it.
            int a = std::max(from, line->start_index), b = std::min(to, lineEnd);
            if (a < b) {
                int* ranges = nullptr;
                int n = 0;
                // One stretch of bytes may show as several ranges when text of both directions
                // mixes; they come as pairs of left and right edges.
                pango_layout_line_get_x_ranges(line, a, b, &ranges, &n);
                for (int k = 0; k < n; ++k)
                    cairo_rectangle(cr, x + Px(ranges[2 * k]), top, Px(ranges[2 * k + 1]) - Px(ranges[2 * k]), height);
                g_free(ranges);
            }
            // The break belongs after the paragraph's last line, so the strip of 4 pixels is not
            // drawn on earlier wrapped ones.
            if (throughBreak && pango_layout_iter_at_last_line(it)) {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                cairo_rectangle(cr, x + Px(logical.x + logical.width), top, 4, height);
            }
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }

    // ---- Display lines ----
    struct Line {
        // Counted through the whole text and not per paragraph; start and end are likewise
        // positions in the whole text.
        int number{0};
        int start{0}; // first character
        int end{0};   // after the last character shown on it
        int top{0};
        int height{0};
    };
    // Calls visit(line) for every display line; stops when it answers false.
    template <class F> void ForLines(F visit) {
        int number = 0;
        ForParas([&](size_t i, int start, int top) {
            Para& p = m_paras[i];
            PangoLayoutIter* it = pango_layout_get_iter(p.layout);
            bool go = true;
            do {
                PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
                int y0 = 0, y1 = 0;
                pango_layout_iter_get_line_yrange(it, &y0, &y1);
                Line line{number++, start + p.CharOf(l->start_index), start + p.CharOf(l->start_index + l->length),
                          top + Px(y0), Px(y1) - Px(y0)};
                // On false, the loop ends, the iterator is freed, and the answer below also stops
                // the walk over the paragraphs.
                go = visit(line);
            } while (go && pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            return go;
        });
    }
    // The display line holding character `cp`: the last one starting at or before it.
    Line LineOf(int cp) {
        Line found;
        ForLines([&](const Line& l) {
            if (l.start > cp && l.number > 0)
                return false;
            found = l;
            return true;
        });
        return found;
    }
    Line LineNumbered(int number) {
        Line found;
        ForLines([&](const Line& l) {
            found = l;
            // The walk runs out at the end of the text, so a number past the last line gives the
            // last line, and zero or less gives the first.
            return l.number < number;
        });
        return found;
    }
    Line FirstVisibleLine() {
        Line found;
        ForLines([&](const Line& l) {
            found = l;
            return l.top + l.height <= m_scrollY;
        });
        return found;
    }

    ITextHost* m_host;
    ULONG m_refs{1};
    DWORD m_bits{0};
    std::wstring m_text;
    std::vector<uint16_t> m_fmts; // format of each character
    std::vector<CharFmt> m_formats;
    std::vector<PangoFontDescription*> m_fonts; // made on first use, per format
    std::vector<Para> m_paras;
    WORD m_defaultAlign{PFA_LEFT};
    LONG m_maxLength{kDefaultMaxLength};
    bool m_opaque{false};
    COLORREF m_background{0};
    bool m_customBackground{false};
    CRect m_client;
    // The end that stays put while a selection is extended; m_caret is the end that moves, and it
    // may lie before this one.
    int m_anchor{0};
    int m_caret{0};
    int m_pending{-1}; // format for the next typed text, set on an empty selection
    // The column, in content coordinates, that vertical moves aim for; -1 when none is set.
    int m_goalX{-1};
    int m_scrollX{0};
    int m_scrollY{0};
    bool m_focused{false};
    bool m_active{false};
    bool m_dragging{false};
    int m_caretHeight{0};
    DWORD m_eventMask{0};
    LRESULT m_langOptions{IMF_AUTOFONT | IMF_DUALFONT};
    // The provisional input-method text as the range [m_compStart, m_compEnd) of m_text, or -1
    // when there is none.
    int m_compStart{-1};
    int m_compEnd{-1};
    // Kept beside the range so that the text can still be removed after the range has been reset.
    int m_compLength{0};
    int m_compCursor{-1};
    // The newest step is at the back; UndoOrRedo moves steps between the two lists.
    std::vector<UndoStep> m_undo;
    std::vector<UndoStep> m_redo;
};

// Answers whether the key was used. On false TxSendMessage returns S_FALSE, so the host can tell
// that the key was not taken.
bool TextServices::OnKeyDown(WPARAM key) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (key) {
    case VK_LEFT:
        // An arrow without Shift first collapses a selection to the edge on its side, and does not
        // move beyond it.
        if (!shift && m_anchor != m_caret)
            MoveTo(SelMin(), false);
        else
            MoveTo(ctrl ? WordEdge(m_caret, -1) : std::max(0, m_caret - 1), shift);
        return true;
    case VK_RIGHT:
        if (!shift && m_anchor != m_caret)
            MoveTo(SelMax(), false);
        else
            MoveTo(ctrl ? WordEdge(m_caret, 1) : std::min(Length(), m_caret + 1), shift);
        return true;
    case VK_UP:
        MoveVertically(-1, shift);
        return true;
    case VK_DOWN:
        MoveVertically(1, shift);
        return true;
    case VK_PRIOR:
        // At least one pixel, so that an empty client area still gives a direction.
        MoveVertically(-std::max(1, m_client.Height()), shift);
        return true;
    case VK_NEXT:
        MoveVertically(std::max(1, m_client.Height()), shift);
        return true;
    case VK_HOME:
        MoveTo(ctrl ? 0 : LineEdge(m_caret, false), shift);
        return true;
    case VK_END:
        MoveTo(ctrl ? Length() : LineEdge(m_caret, true), shift);
        return true;
    case VK_DELETE:
        if (shift) {
            Copy();
            DeleteSelectionOr(0, false);
        } else {
            DeleteSelectionOr(1, ctrl);
        }
        return true;
    case VK_BACK:
        DeleteSelectionOr(-1, ctrl);
        return true;
    case VK_INSERT:
        if (ctrl)
            Copy();
        else if (shift)
            Paste();
        return true;
    default:
        break;
    }
    if (!ctrl)
        return false;
    switch (key) {
    case 'A':
        SetSelection(0, Length());
        return true;
    case 'C':
        Copy();
        return true;
    case 'X':
        Copy();
        // Copy refuses a password, so deleting here would lose the text without having copied it.
        if (!Bit(TXTBIT_USEPASSWORD))
            DeleteSelectionOr(0, false);
        return true;
    case 'V':
        Paste();
        return true;
    case 'Z':
        UndoOrRedo(false);
        return true;
    case 'Y':
        UndoOrRedo(true);
        return true;
    default:
        return false;
    }
}

// Dispatches a window message. The message's own answer goes to result, which may be null, while
// the return value says whether it was handled: S_FALSE for messages and keys not used,
// E_INVALIDARG for bad records.
HRESULT TextServices::TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    HRESULT hr = S_OK;
    auto point = [&](LPARAM lp) {
        // The halves are signed: during a captured drag the mouse may be to the left of or above
        // the window, and its coordinates are then negative.
        return CPoint(static_cast<short>(lp & 0xFFFF), static_cast<short>((lp >> 16) & 0xFFFF));
    };
    switch (msg) {
    case WM_CHAR:
        OnChar(static_cast<wchar_t>(wParam));
        break;
    case WM_KEYDOWN:
        if (!OnKeyDown(wParam))
            hr = S_FALSE;
        break;
    case WM_KEYUP:
        break;
    case WM_SETFOCUS:
        m_focused = true;
        // Forces UpdateCaret to create a caret, as the one made earlier may have been lost with
        // the focus.
        m_caretHeight = 0;
        UpdateCaret();
        if (m_anchor != m_caret)
            Invalidate();
        break;
    case WM_KILLFOCUS:
        // Hides the caret before the focus state is dropped.
        if (m_focused && m_active)
            m_host->TxShowCaret(FALSE);
        m_focused = false;
        m_dragging = false;
        if (m_anchor != m_caret)
            Invalidate();
        break;
    case WM_LBUTTONDOWN: {
        CPoint p = point(lParam);
        if (!m_client.PtInRect(p)) {
            hr = S_FALSE;
            break;
        }
        if (!m_focused)
            m_host->TxSetFocus();
        m_dragging = true;
        // With the capture a drag keeps reporting outside the window, and SetSelection scrolls the
        // view after the caret.
        m_host->TxSetCapture(TRUE);
        MoveTo(HitContent(ContentX(p.x), ContentY(p.y)), (wParam & MK_SHIFT) != 0);
        break;
    }
    case WM_MOUSEMOVE:
        if (m_dragging) {
            CPoint p = point(lParam);
            // The anchor stays where the button went down.
            MoveTo(HitContent(ContentX(p.x), ContentY(p.y)), true);
        } else {
            hr = S_FALSE;
        }
        break;
    case WM_LBUTTONUP:
        if (m_dragging) {
            m_dragging = false;
            m_host->TxSetCapture(FALSE);
        }
        break;
    case WM_LBUTTONDBLCLK: {
        CPoint p = point(lParam);
        int cp = HitContent(ContentX(p.x), ContentY(p.y));
        int a = cp, b = cp;
        // Widens to both sides over word characters: position 4 in "ab cd" selects [3, 5). Between
        // two separators the selection stays empty.
        while (a > 0 && IsWordChar(m_text[static_cast<size_t>(a - 1)]))
            --a;
        while (b < Length() && IsWordChar(m_text[static_cast<size_t>(b)]))
            ++b;
        SetSelection(a, b);
        break;
    }
    case WM_MOUSEWHEEL: {
        int delta = static_cast<short>((wParam >> 16) & 0xFFFF);
        int lineHeight = std::max(1, BoxOf(m_caret).height);
        ScrollTo(m_scrollX, m_scrollY - delta * kWheelLines * lineHeight / WHEEL_DELTA);
        break;
    }
    case WM_VSCROLL: {
        int lineHeight = std::max(1, BoxOf(m_caret).height);
        switch (LOWORD(static_cast<DWORD>(wParam))) {
        case SB_LINEUP:
            ScrollTo(m_scrollX, m_scrollY - lineHeight);
            break;
        case SB_LINEDOWN:
            ScrollTo(m_scrollX, m_scrollY + lineHeight);
            break;
        case SB_PAGEUP:
            ScrollTo(m_scrollX, m_scrollY - m_client.Height());
            break;
        case SB_PAGEDOWN:
            ScrollTo(m_scrollX, m_scrollY + m_client.Height());
            break;
        case SB_TOP:
            ScrollTo(m_scrollX, 0);
            break;
        case SB_BOTTOM:
            // Lies beyond the last valid position; ScrollTo brings it back.
            ScrollTo(m_scrollX, ContentHeight());
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            ScrollTo(m_scrollX, HIWORD(static_cast<DWORD>(wParam)));
            break;
        default:
            break;
        }
        break;
    }
    case WM_IME_STARTCOMPOSITION:
        PlaceCompositionWindow();
        break;
    case WM_IME_COMPOSITION:
        OnImeComposition(lParam);
        break;
    case WM_IME_ENDCOMPOSITION:
        ClearComposition();
        break;
    case WM_IME_CHAR:
        break; // the result came with WM_IME_COMPOSITION
    case WM_COPY:
        Copy();
        break;
    case WM_CUT:
        Copy();
        // As with Ctrl+X, a password that could not be copied is not deleted.
        if (!Bit(TXTBIT_USEPASSWORD))
            DeleteSelectionOr(0, false);
        break;
    case WM_PASTE:
        Paste();
        break;
    case WM_CLEAR:
        DeleteSelectionOr(0, false);
        break;
    case WM_UNDO:
    case EM_UNDO:
        UndoOrRedo(false);
        r = TRUE;
        break;
    case EM_REDO:
        UndoOrRedo(true);
        r = TRUE;
        break;
    case EM_CANUNDO:
        // The same conditions that UndoOrRedo tests, so the answer is true exactly when an undo
        // would act.
        r = !m_undo.empty() && Editable();
        break;
    case EM_CANREDO:
        r = !m_redo.empty() && Editable();
        break;
    case EM_EMPTYUNDOBUFFER:
        m_undo.clear();
        m_redo.clear();
        break;
    case WM_SETTEXT:
        TxSetText(reinterpret_cast<LPCWSTR>(lParam));
        r = TRUE;
        break;
    case WM_GETTEXTLENGTH:
        // Breaks are written as two characters by WM_GETTEXT, so each counts twice: "ab\rc"
        // answers 5.
        r = Length() + static_cast<LRESULT>(std::count(m_text.begin(), m_text.end(), L'\r'));
        break;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        size_t room = static_cast<size_t>(wParam);
        if (!buffer || room == 0)
            break;
        std::wstring crlf;
        for (wchar_t c : m_text) {
            crlf += c;
            if (c == L'\r')
                crlf += L'\n';
        }
        // The buffer size includes the terminator, hence the one less; the zero size was turned
        // away above, so this does not wrap round.
        size_t n = std::min(crlf.size(), room - 1);
        std::wmemcpy(buffer, crlf.data(), n);
        buffer[n] = 0;
        r = static_cast<LRESULT>(n);
        break;
    }
    case EM_EXSETSEL:
    case EM_SETSEL: {
        LONG a, b;
        if (msg == EM_EXSETSEL) {
            auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
            if (!range) {
                hr = E_INVALIDARG;
                break;
            }
            a = range->cpMin;
            b = range->cpMax;
        } else {
            // Goes through the signed type so that -1 keeps its meaning.
            a = static_cast<LONG>(static_cast<std::intptr_t>(wParam));
            b = static_cast<LONG>(lParam);
        }
        if (a < 0) { // no selection: the caret at the end
            a = b = Length();
        } else if (b < 0 || b > Length()) {
            // A negative end means the end of the text, so 0 and -1 select everything.
            b = Length();
        }
        // The provisional text is taken out before the caret leaves it. SetSelection clamps the
        // ends to the shorter text.
        if (m_compStart >= 0)
            ClearComposition();
        SetSelection(a, b);
        r = m_caret;
        break;
    }
    case EM_EXGETSEL:
        if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
            *range = {SelMin(), SelMax()};
        break;
    case EM_GETSEL:
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelMin());
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelMax());
        // The packed answer has 16 bits for each end and stops at 0xFFFF; the pointers above
        // receive the full values.
        r = MAKELRESULT(std::min(SelMin(), 0xFFFF), std::min(SelMax(), 0xFFFF));
        break;
    case EM_REPLACESEL: {
        auto* t = reinterpret_cast<LPCWSTR>(lParam);
        // wParam says whether the change can be undone; without it the history is emptied.
        ReplaceSelection(t ? t : L"", wParam ? Undo::Record : Undo::None, false);
        break;
    }
    case EM_SETREADONLY:
        // Changes the local state alone; the host is not told, and a later ReadBits or a property
        // change from the host may replace it.
        m_bits = wParam ? (m_bits | TXTBIT_READONLY) : (m_bits & ~TXTBIT_READONLY);
        r = TRUE;
        break;
    case EM_EXLIMITTEXT:
    case EM_LIMITTEXT: {
        LONG limit = static_cast<LONG>(msg == EM_EXLIMITTEXT ? lParam : static_cast<LPARAM>(wParam));
        // Text already longer is not cut; the limit acts on the next insertion.
        m_maxLength = limit > 0 ? limit : kDefaultMaxLength;
        break;
    }
    case EM_GETLIMITTEXT:
        r = m_maxLength;
        break;
    case EM_SETCHARFORMAT: {
        auto* cf = reinterpret_cast<const CHARFORMAT2W*>(lParam);
        // Guards the reads that follow against a shorter record with fewer fields.
        if (!cf || cf->cbSize != sizeof *cf) {
            hr = E_INVALIDARG;
            break;
        }
        ApplyCharFormat(wParam, *cf);
        r = TRUE;
        break;
    }
    case EM_GETCHARFORMAT: {
        // A record of another size is not ours to fill.
        auto* cf = reinterpret_cast<CHARFORMAT2W*>(lParam);
        if (!cf || cf->cbSize != sizeof *cf) {
            hr = E_INVALIDARG;
            break;
        }
        ReadCharFormatOfSelection(wParam, *cf);
        r = static_cast<LRESULT>(cf->dwMask);
        break;
    }
    case EM_SETPARAFORMAT:
        if (auto* pf = reinterpret_cast<const PARAFORMAT2*>(lParam); pf && pf->cbSize == sizeof *pf) {
            ApplyParaFormat(*pf);
            r = TRUE;
        } else {
            hr = E_INVALIDARG;
        }
        break;
    case EM_GETPARAFORMAT:
        if (auto* pf = reinterpret_cast<PARAFORMAT2*>(lParam); pf && pf->cbSize == sizeof *pf) {
            int s = 0;
            std::memset(pf, 0, sizeof *pf);
            pf->cbSize = sizeof *pf;
            pf->dwMask = PFM_ALIGNMENT;
            // The first paragraph of the selection speaks for the rest.
            pf->wAlignment = m_paras[ParaAt(SelMin(), &s)].align;
            r = PFM_ALIGNMENT;
        }
        break;
    case EM_SETEVENTMASK:
        r = m_eventMask;
        m_eventMask = static_cast<DWORD>(lParam);
        break;
    case EM_GETEVENTMASK:
        r = m_eventMask;
        break;
    case EM_SETLANGOPTIONS:
        m_langOptions = lParam;
        r = TRUE;
        break;
    case EM_GETLANGOPTIONS:
        r = m_langOptions;
        break;
    case EM_SETBKGNDCOLOR:
        // Answers the colour in force until now, so it is read before the new one is stored. A
        // non-zero wParam goes back to the system's window colour.
        r = m_customBackground ? m_background : m_host->TxGetSysColor(COLOR_WINDOW);
        m_customBackground = wParam == 0;
        m_background = static_cast<COLORREF>(lParam);
        Invalidate();
        break;
    case EM_GETLINECOUNT: {
        int n = 0;
        ForLines([&](const Line&) {
            ++n;
            return true;
        });
        r = n;
        break;
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
        LPARAM cp = msg == EM_LINEFROMCHAR ? static_cast<LPARAM>(wParam) : lParam;
        // A negative position asks for the caret's line, and one past the end is brought back to
        // the end.
        r = LineOf(cp < 0 ? m_caret : static_cast<int>(std::min<LPARAM>(cp, Length()))).number;
        break;
    }
    case EM_LINEINDEX: {
        auto line = static_cast<std::intptr_t>(wParam);
        // A negative line number asks for the line with the caret.
        r = line < 0 ? LineOf(m_caret).start : LineNumbered(static_cast<int>(line)).start;
        break;
    }
    case EM_GETFIRSTVISIBLELINE:
        r = FirstVisibleLine().number;
        break;
    case EM_LINESCROLL: {
        int target = FirstVisibleLine().number + static_cast<int>(lParam);
        // The step is counted from the first visible line. A target past the end gives the last
        // line, and ScrollTo then limits the position.
        ScrollTo(m_scrollX, target <= 0 ? 0 : LineNumbered(target).top);
        r = TRUE;
        break;
    }
    case EM_SCROLLCARET:
        ScrollToCaret();
        break;
    case EM_GETSCROLLPOS:
        if (auto* p = reinterpret_cast<POINT*>(lParam))
            *p = {m_scrollX, m_scrollY};
        r = 1;
        break;
    case EM_SETSCROLLPOS:
        if (auto* p = reinterpret_cast<const POINT*>(lParam))
            ScrollTo(p->x, p->y);
        r = 1;
        break;
    case EM_POSFROMCHAR:
        if (auto* p = reinterpret_cast<POINT*>(wParam)) {
            // The position is clamped, so one past the end gives the place behind the last
            // character.
            CaretBox box = BoxOf(static_cast<int>(std::clamp<LPARAM>(lParam, 0, Length())));
            *p = {m_client.left + box.x - m_scrollX, m_client.top + box.y - m_scrollY};
        }
        break;
    case EM_CHARFROMPOS:
        if (auto* p = reinterpret_cast<const POINT*>(lParam))
            r = HitContent(ContentX(p->x), ContentY(p->y));
        break;
    default:
        hr = S_FALSE;
        break;
    }
    if (result)
        *result = r;
    return hr;
}

// Paints the background, then each visible paragraph from the top down at the client origin less
// the scroll position, with the selected part drawn over in the highlight colours.
HRESULT TextServices::TxDraw(DWORD aspect, LONG, void*, void*, HDC dc, HDC, const RECT* bounds, const RECT*,
                             LPRECT update, BOOL (*)(DWORD), DWORD, LONG) {
    if (aspect != DVASPECT_CONTENT)
        return E_INVALIDARG;
    platform::gdi::DeviceContext* target = platform::gdi::FindDC(dc);
    if (!target)
        return E_INVALIDARG;
    // The rectangle given for drawing becomes the client rectangle, so a new width lays wrapped
    // text out again before anything is painted.
    if (bounds && CRect(*bounds) != m_client)
        SetClient(CRect(*bounds));
    CRect area = m_client;
    // Only the part being updated is painted; when it does not meet the client there is nothing to
    // do.
    if (update)
        area.IntersectRect(&area, update);
    if (area.IsRectEmpty())
        return S_OK;
    cairo_t* cr = target->BeginCairo();
    cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
    cairo_clip(cr);
    // A transparent control leaves what the host has drawn behind it.
    if (m_opaque) {
        platform::gdi::SetSourceColorRef(cr, m_customBackground ? m_background : m_host->TxGetSysColor(COLOR_WINDOW));
        cairo_paint(cr);
    }
    const bool selection = ShowsSelection();
    const int selA = SelMin(), selB = SelMax();
    const COLORREF highlight = m_host->TxGetSysColor(COLOR_HIGHLIGHT);
    const COLORREF highlightText = m_host->TxGetSysColor(COLOR_HIGHLIGHTTEXT);
    const int originX = m_client.left - m_scrollX, originY = m_client.top - m_scrollY;
    ForParas([&](size_t i, int start, int top) {
        Para& p = m_paras[i];
        int y = originY + top;
        // Tops increase, so the rest lies below the area as well, and those paragraphs need not be
        // laid out for this drawing.
        if (y >= area.bottom)
            return false;
        if (y + p.height <= area.top)
            return true;
        int x = originX + AlignOffset(p);
        int end = start + p.length;
        // Both ranges are half-open, so a selection that merely touches the paragraph's edge is
        // not drawn in it.
        if (selection && selA < end && selB > start) {
            int from = p.ByteOf(std::max(selA, start) - start);
            // Limited to the paragraph's text, because the break has no bytes in the layout.
            int to = p.ByteOf(std::min(selB, start + ParaTextLength(i)) - start);
            // For "ab\r" at 0, a selection up to 3 goes past the text end 2 and so includes the
            // break.
            bool throughBreak = selB > start + ParaTextLength(i);
            // AddSelectionPath appends, so an earlier path has to be cleared first.
            cairo_new_path(cr);
            AddSelectionPath(cr, p, x, y, from, to, throughBreak);
            platform::gdi::SetSourceColorRef(cr, highlight);
            cairo_fill(cr);
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, p.layout);
            // The selected text again in the highlight text colour, clipped to the selection.
            cairo_save(cr);
            cairo_new_path(cr);
            AddSelectionPath(cr, p, x, y, from, to, throughBreak);
            cairo_clip(cr);
            cairo_move_to(cr, x, y);
            // The outline of the text is filled in one colour here. Showing the layout instead
            // would use the foreground colours stored in its attributes.
            pango_cairo_layout_path(cr, p.layout);
            platform::gdi::SetSourceColorRef(cr, highlightText);
            cairo_fill(cr);
            // Takes the selection's clip off again, or the next paragraphs would be cut to it.
            cairo_restore(cr);
        } else {
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout(cr, p.layout);
        }
        return true;
    });
    cairo_destroy(cr);
    return S_OK;
}

// The host's report of changed properties. State bits come with their new values in bits, while
// the change flags name settings that are read again from the host.
HRESULT TextServices::OnTxPropertyBitsChange(DWORD mask, DWORD bits) {
    DWORD before = m_bits;
    // Bits outside the mask keep their state, and change flags are left out by kPropertyBits.
    m_bits = (m_bits & ~(mask & kPropertyBits)) | (bits & mask & kPropertyBits);
    // These bits alter what a layout contains or how it wraps, while others, such as read-only,
    // leave the layouts valid.
    bool relayout =
        ((before ^ m_bits) & (TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_USEPASSWORD | TXTBIT_WORDWRAP)) != 0;
    if ((before ^ m_bits) & TXTBIT_RICHTEXT) {
        // Plain text has one format.
        if (!Bit(TXTBIT_RICHTEXT))
            std::fill(m_fmts.begin(), m_fmts.end(), 0);
    }
    if (mask & TXTBIT_CHARFORMATCHANGE)
        ReadCharFormat();
    if (mask & TXTBIT_PARAFORMATCHANGE)
        ReadParaFormat(), relayout = true;
    if (mask & TXTBIT_MAXLENGTHCHANGE)
        ReadMaxLength();
    if (mask & TXTBIT_BACKSTYLECHANGE)
        ReadBackStyle();
    if (mask & (TXTBIT_VIEWINSETCHANGE | TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE))
        ReadClientRect();
    if (relayout)
        DropLayouts();
    // Comes after the layouts are dropped, as the caret's place below is measured on the new ones.
    ClampScroll();
    Invalidate();
    UpdateCaret();
    return S_OK;
}

} // namespace

namespace platform {

// Makes an editor bound to the host and hands it over with one reference, which the caller
// releases. The out-pointer is cleared before the other arguments are checked, so it is null on
// those failures. Aggregation is refused.
HRESULT CreateTextServicesObject(IUnknown* outer, ITextHost* host, IUnknown** services) {
    if (!services)
        return E_INVALIDARG;
    *services = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!host)
        return E_INVALIDARG;
    auto* object = new TextServices(host);
    // Completes the object before the caller receives it; the host is already called from here.
    object->Init();
    *services = object;
    return S_OK;
}

} // namespace platform
