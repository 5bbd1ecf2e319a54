/*
 * Turns links in a hosted HTML page into calls on the program's own handlers. Each navigation the
 * page starts reaches OnBeforeNavigate2, which has the target decoded and cut up; an ordinary URL
 * goes on untouched, while a pseudo-URL is cancelled and, if the page on show comes from a host
 * recorded by OpenPage, handed to Raise. OpenPage therefore has to be the way in for any page
 * whose links should have an effect. The remaining overrides hold back browser keys and window
 * closing.
 */
#include "dui/views/HtmlWebView.h"

#include "dui/core/ControlBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/base/CodePage.h"

#include <cwctype>

namespace {

// Returns -1 for anything but a hex digit, so DecodeUrl can tell a broken escape from the digit 0.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// %XX escapes as UTF-8 bytes; anything that is not a whole escape stays as it is.
CString DecodeUrl(const CString& url) {
    // Bytes are collected first and converted once at the end, because one character may be spread
    // over several escapes: three escapes in a row can form a single Chinese character.
    std::string bytes;
    const std::wstring_view text = url.View();
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the very end is copied literally. For
        // "%41" the digits 4 and 1 give 65, "A", and the extra step of 2 plus the loop's own step
        // passes all three characters.
        if (text[i] == L'%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        platform::AppendUtf8(bytes, static_cast<char32_t>(text[i]));
    }
    return platform::ToWide(std::string_view(bytes), CP_UTF8);
}

CStringA Narrow(const CString& text) {
    return platform::ToNarrow(text, CP_ACP);
}

// The text after the key's first occurrence up to the next `end`; empty without the key or the end.
CString ValueOf(const CString& url, const wchar_t* key, wchar_t end) {
    const int at = url.Find(key);
    if (at < 0)
        return CString();
    const int start = at + static_cast<int>(std::wcslen(key));
    // For "NO=7)" with key "NO=" and end ")", the value starts at 3 and stops at 4, which gives
    // "7".
    const int stop = url.Find(end, start);
    if (stop < 0)
        return CString();
    return url.Mid(start, stop - start);
}

// Gives the lower-cased host, so that hosts compare without regard to case. A port stays part of
// it, so the same name on another port counts as a different host. Without "://" the result is
// empty, which callers treat as no host.
std::wstring WebHostOf(const CString& url) {
    const int scheme = url.Find(L"://");
    if (scheme < 0)
        return std::wstring();
    const int start = scheme + 3;
    int stop = start;
    while (stop < url.GetLength() && url[stop] != L'/' && url[stop] != L'?' && url[stop] != L'#')
        ++stop;
    std::wstring host(url.Mid(start, stop - start).View());
    for (wchar_t& c : host)
        c = static_cast<wchar_t>(std::towlower(c));
    return host;
}

} // namespace

// The markers are tried in the order $INFO, $FORM, $GEN and the first one found decides, wherever
// it stands in the URL. Decoding comes before the search, so an escaped "%24INFO" is recognised
// too and "%2C" separates fields like a plain comma.
HtmlPseudoUrl ParseHtmlPseudoUrl(const CString& target) {
    HtmlPseudoUrl call;
    const CString url = DecodeUrl(target);
    if (url.Find(L"$INFO") >= 0) {
        call.pseudo = true;
        call.message = L"tp.e.statement.showMessage";
        CString text;
        // In "$INFO(Hello)" the search hits index 1, the text starts at 6 and the bracket is at
        // 11, so "Hello" is cut out. Without a complete pair of brackets the text stays empty, but
        // the message still has its two fields.
        const int open = url.Find(L"INFO(");
        if (open >= 0) {
            const int start = open + 5;
            const int close = url.Find(L')', start);
            if (close >= 0)
                text = url.Mid(start, close - start);
        }
        call.fields = {Narrow(text), CStringA("INFO")};
        return call;
    }
    if (url.Find(L"$FORM") >= 0) {
        call.pseudo = true;
        if (url.Find(L"FUN=W30202") >= 0) {
            call.message = L"tp.e.statement";
            // A key that is absent still adds an empty field, so the receiver can rely on the
            // position of each of the four.
            for (const wchar_t* key : {L"EMAIL=", L"C006=", L"C007=", L"C008="})
                call.fields.push_back(Narrow(ValueOf(url, key, L',')));
        } else if (url.Find(L"FUN=W9050") >= 0 || url.Find(L"FUN=W9060") >= 0) {
            call.message = L"tp.online.service";
            call.fields.push_back(Narrow(ValueOf(url, L"FUN=", L',')));
        } else {
            call.message = L"tp.online.signature";
            // NO is read up to the closing bracket, the others up to a comma, so NO is expected
            // last inside the brackets.
            call.fields = {Narrow(ValueOf(url, L"TYPE=", L',')), Narrow(ValueOf(url, L"SIGN=", L',')),
                           Narrow(ValueOf(url, L"NO=", L')')), Narrow(ValueOf(url, L"FUN=", L','))};
        }
        return call;
    }
    if (url.Find(L"$GEN") >= 0) {
        call.pseudo = true;
        call.message = L"tp.online.signature.trade";
        const CStringA whole = Narrow(url);
        const std::string_view text = whole.View();
        size_t pos = 0;
        // Empty pieces are dropped, so "A,,B" gives two fields and later ones move up. The last
        // piece has no comma and ends at the text's size; pos then passes the size and the loop
        // stops.
        while (pos <= text.size()) {
            size_t comma = text.find(',', pos);
            if (comma == std::string_view::npos)
                comma = text.size();
            if (comma > pos)
                call.fields.emplace_back(std::string(text.substr(pos, comma - pos)).c_str());
            pos = comma + 1;
        }
        // The split ran over the whole URL, so the first piece still carries everything before the
        // arguments. "x$GEN(A,B,C,D)" splits into "x$GEN(A", "B", "C", "D)"; this step leaves "A"
        // and the next one turns "D)" into "D".
        if (!call.fields.empty()) {
            const std::string first(call.fields[0].View());
            const size_t gen = first.find("$GEN(");
            call.fields[0] = CStringA(gen == std::string::npos ? "" : first.substr(gen + 5).c_str());
        }
        if (call.fields.size() >= 4) {
            const std::string fourth(call.fields[3].View());
            const size_t close = fourth.find(')');
            if (close != std::string::npos)
                call.fields[3] = CStringA(fourth.substr(0, close).c_str());
        }
        return call;
    }
    return call;
}

BOOL CHtmlWebView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                          CCreateContext* context) {
    createContext = context;
    return CHtmlView::Create(className, windowName, style, rect, parent, id, context);
}

void CHtmlWebView::PreSubclassWindow() {
    CHtmlView::PreSubclassWindow();
    // No class background: the page covers the whole window.
    ::SetClassLongPtrW(GetSafeHwnd(), GCLP_HBRBACKGROUND, 0);
}

// The host is recorded before navigating, so it is already known when the page's first link is
// followed. Hosts are only ever added, and a URL without "://" is opened without adding one.
void CHtmlWebView::OpenPage(LPCWSTR url) {
    if (!url)
        return;
    const std::wstring host = WebHostOf(CString(url));
    if (!host.empty())
        openedHosts.insert(host);
    Navigate2(url);
}

// Looks at the page now on show, not at the link's target, which for a pseudo-URL names no real
// page.
bool CHtmlWebView::FromOpenedHost() const {
    const std::wstring host = WebHostOf(GetLocationURL());
    return !host.empty() && openedHosts.count(host) > 0;
}

void CHtmlWebView::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, const void*, LPCWSTR, BOOL* cancel) {
    const HtmlPseudoUrl call = ParseHtmlPseudoUrl(CString(url ? url : L""));
    if (!call.pseudo)
        return;
    // Never navigated to, whether or not anyone acts on it.
    *cancel = TRUE;
    if (!FromOpenedHost())
        return;
    // "$GEN(A,B)" yields two fields and is dropped here; its navigation has already been cancelled
    // above.
    if (call.message == L"tp.online.signature.trade" && call.fields.size() < 4)
        return;
    Raise(call);
}

void CHtmlWebView::Raise(const HtmlPseudoUrl& call) {
    // The owner's handler, else the nearest ancestor's.
    CDuiHandler* handler = nullptr;
    // Only a CControlBase knows its parent, so the walk ends at the first object of another kind.
    for (CDuiObject* object = ownerObject; object && !handler;) {
        handler = object->GetDuiHandler();
        auto* control = dynamic_cast<CControlBase*>(object);
        object = control ? control->GetParent() : nullptr;
    }
    if (!handler)
        return;
    // The message name decides what LPARAM points to: a single CStringA here, a vector of CStringA
    // for the others. A handler must cast accordingly.
    if (call.message == L"tp.online.service") {
        // The view keeps the string, valid during the call, as with the other pseudo-URL payloads: no handler
        // takes it, and a handed-over one leaked at every click.
        CStringA fun = call.fields.empty() ? CStringA() : call.fields[0];
        handler->OnDuiMessage(0, call.message, 0, 0, reinterpret_cast<LPARAM>(&fun));
        return;
    }
    // This copy lives on the stack until the handler returns, so a handler that needs the fields
    // later has to copy them.
    std::vector<CStringA> fields = call.fields;
    handler->OnDuiMessage(0, call.message, 0, 0, reinterpret_cast<LPARAM>(&fields));
}

// S_OK tells the browser control that the key has been dealt with, so it does nothing itself.
// Letter keys have their upper-case character as key code, so the comparisons hold with or without
// Shift.
HRESULT CHtmlWebView::OnTranslateAccelerator(LPMSG msg, const void* group, DWORD command) {
    if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
        const auto key = static_cast<UINT>(msg->wParam);
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // No reload, open, print or new window from the keyboard.
        if (key == VK_F5 || GetKeyState(VK_F5) < 0)
            return S_OK;
        if (ctrl && (key == 'O' || key == 'P' || key == 'N'))
            return S_OK;
    }
    return CHtmlView::OnTranslateAccelerator(msg, group, command);
}

// For a child window the flag is left as it came in.
void CHtmlWebView::OnWindowClosing(BOOL isChildWindow, BOOL* cancel) {
    if (!isChildWindow)
        *cancel = TRUE;
}
