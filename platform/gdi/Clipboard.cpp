/*
 * Keeps one clipboard for the process, along with the global memory blocks its data lives in, and
 * links it to other programs through an optional bridge. Writers open, empty, set and close;
 * closing publishes the text if anything changed. Readers first fetch outside text, which replaces
 * everything held. Two locks are used, and the clipboard's is taken before the memory table's, an
 * order that new code must keep to avoid a deadlock.
 */
#include "platform/gdi/Clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// Global memory blocks: a handle is the block's address; the table keeps stale handles from being used.
struct Block {
    std::vector<unsigned char> bytes;
};

std::mutex g_memMutex;
std::unordered_set<Block*>& Blocks() {
    // Allocated once and not destroyed, so the table still works for code that runs while the
    // program exits.
    static auto* s = new std::unordered_set<Block*>;
    return *s;
}

// Looks the address up without reading through it, so a freed or foreign handle gives null. The
// lock is released on return, so the block must not be freed while the result is in use.
Block* FindBlock(HGLOBAL h) {
    std::lock_guard lock(g_memMutex);
    auto* b = static_cast<Block*>(h);
    return Blocks().count(b) ? b : nullptr;
}

struct ClipboardState {
    std::mutex mutex;
    bool open{false};
    HWND openedBy{nullptr};
    HWND owner{nullptr};
    // Set by emptying or setting data and cleared on open and close, so a session that only reads
    // publishes nothing.
    bool changed{false};
    std::map<UINT, HGLOBAL> data;
    platform::ClipboardBridge bridge;
};

ClipboardState& State() {
    static auto* s = new ClipboardState;
    return *s;
}

// Stops at the first null character or at the end of the block, so text without a terminator is
// not overrun. An unknown handle gives an empty text.
std::wstring TextOf(HGLOBAL h) {
    Block* b = FindBlock(h);
    if (!b)
        return {};
    const auto* p = reinterpret_cast<const wchar_t*>(b->bytes.data());
    size_t n = b->bytes.size() / sizeof(wchar_t);
    return std::wstring(p, wcsnlen(p, n));
}

HGLOBAL MakeText(const std::wstring& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    return h;
}

// Text in the 8-bit format: the characters below 256, others as '?'.
HGLOBAL MakeNarrow(const std::wstring& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    auto* p = static_cast<char*>(GlobalLock(h));
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    p[text.size()] = 0;
    GlobalUnlock(h);
    return h;
}

// The caller holds the clipboard's mutex. Handles given out earlier stop being valid here.
void ClearLocked(ClipboardState& s) {
    for (auto& [format, h] : s.data)
        GlobalFree(h);
    s.data.clear();
}

// Text another program put on the clipboard replaces what the program holds.
void RefreshFromBridgeLocked(ClipboardState& s) {
    if (!s.bridge.fetch)
        return;
    // Runs with the clipboard's mutex held, and that mutex is not recursive, so the fetch callback
    // must not call the clipboard functions.
    std::optional<std::wstring> text = s.bridge.fetch();
    if (!text)
        return;
    // All formats go, not just the text, so nothing from the old content is left beside the new.
    ClearLocked(s);
    s.owner = nullptr;
    s.data[CF_UNICODETEXT] = MakeText(*text);
}

} // namespace

// The flags are ignored: blocks are zero-filled whether or not GMEM_ZEROINIT is given.
HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    auto* b = new Block;
    b->bytes.assign(bytes, 0);
    std::lock_guard lock(g_memMutex);
    Blocks().insert(b);
    return b;
}

LPVOID GlobalLock(HGLOBAL h) {
    Block* b = FindBlock(h);
    return b ? b->bytes.data() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL h) {
    (void)h;
    return FALSE; // no lock count is kept: the memory never moves
}

SIZE_T GlobalSize(HGLOBAL h) {
    Block* b = FindBlock(h);
    return b ? b->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!h)
        return nullptr;
    std::lock_guard lock(g_memMutex);
    auto* b = static_cast<Block*>(h);
    // Checking and removing happen under one lock, so of two calls freeing the same block only one
    // deletes it. As in Win32, the handle comes back on failure and null on success.
    if (!Blocks().erase(b))
        return h;
    delete b;
    return nullptr;
}

BOOL OpenClipboard(HWND owner) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.open)
        return FALSE;
    s.open = true;
    s.openedBy = owner;
    s.changed = false;
    return TRUE;
}

BOOL CloseClipboard() {
    auto& s = State();
    std::wstring publish;
    bool tell = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.open)
            return FALSE;
        s.open = false;
        if (s.changed && s.bridge.publish) {
            auto it = s.data.find(CF_UNICODETEXT);
            tell = true;
            // Copied under the lock but published after it is released, so the callback may use
            // the clipboard. When no Unicode text is held, an empty string is published.
            publish = it != s.data.end() ? TextOf(it->second) : std::wstring();
        }
        s.changed = false;
    }
    if (tell)
        s.bridge.publish(publish);
    return TRUE;
}

BOOL EmptyClipboard() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.open)
        return FALSE;
    ClearLocked(s);
    s.owner = s.openedBy;
    s.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // On failure the caller still owns the memory; after success the clipboard does.
    if (!s.open || !data || !FindBlock(data))
        return nullptr;
    if (auto it = s.data.find(format); it != s.data.end() && it->second != data)
        GlobalFree(it->second);
    s.data[format] = data;
    s.changed = true;
    // Keep both text formats, so that a reader of either finds the text.
    if (format == CF_UNICODETEXT) {
        if (auto it = s.data.find(CF_TEXT); it != s.data.end())
            GlobalFree(it->second);
        s.data[CF_TEXT] = MakeNarrow(TextOf(data));
    }
    return data;
}

HANDLE GetClipboardData(UINT format) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.open)
        return nullptr;
    RefreshFromBridgeLocked(s);
    // Fetched text is stored only as Unicode, so the 8-bit form is made when first asked for and
    // then kept.
    if (format == CF_TEXT && !s.data.count(CF_TEXT) && s.data.count(CF_UNICODETEXT))
        s.data[CF_TEXT] = MakeNarrow(TextOf(s.data[CF_UNICODETEXT]));
    auto it = s.data.find(format);
    return it == s.data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    RefreshFromBridgeLocked(s);
    if (format == CF_TEXT)
        return s.data.count(CF_TEXT) || s.data.count(CF_UNICODETEXT);
    return s.data.count(format) != 0;
}

HWND GetClipboardOwner() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.owner;
}

namespace platform {

void SetClipboardBridge(ClipboardBridge bridge) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.bridge = std::move(bridge);
}

} // namespace platform
