// Input-method contexts, one per thread as the window system keeps one keyboard per thread.

#include "platform/win/Imm.h"

#include "platform/win/InputServices.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// The input-method state of one thread. `composing` is kept apart from `composition` because a
// composition starts with empty text; `target` is the window that last fetched the context or
// started a composition.
struct ImeContext {
    std::wstring composition;
    std::wstring result;
    int cursor{0};
    bool composing{false};
    HWND target{nullptr};
    COMPOSITIONFORM form{CFS_DEFAULT, {0, 0}, {0, 0, 0, 0}};
};

// Guards the map; the records' fields are used after it is released. No record is erased here, so
// a handle once given out stays valid.
std::mutex g_immLock;
std::unordered_map<DWORD, std::unique_ptr<ImeContext>> g_contexts; // by thread

// Creates the record on first use, so the answer is not null.
ImeContext* ContextOfThread(DWORD thread) {
    std::lock_guard lock(g_immLock);
    auto& slot = g_contexts[thread];
    if (!slot)
        slot = std::make_unique<ImeContext>();
    return slot.get();
}

// A context handle is its thread's record; only handles that were given out are accepted.
ImeContext* FromHandle(HIMC himc) {
    std::lock_guard lock(g_immLock);
    for (auto& [thread, ctx] : g_contexts)
        if (reinterpret_cast<HIMC>(ctx.get()) == himc)
            return ctx.get();
    return nullptr;
}

ImeContext* ContextOfWindow(HWND hwnd) {
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    return thread ? ContextOfThread(thread) : nullptr;
}

// Answers bytes, not characters, and writes no terminator. With a 4-byte wchar_t, "abc" needs 12;
// a buffer of 10 bytes receives two characters and the answer is 8.
LONG CopyString(const std::wstring& s, LPVOID buffer, DWORD bytes) {
    auto need = static_cast<LONG>(s.size() * sizeof(wchar_t));
    if (!buffer || bytes == 0)
        return need;
    DWORD n = std::min<DWORD>(bytes / sizeof(wchar_t), static_cast<DWORD>(s.size()));
    std::copy_n(s.data(), n, static_cast<wchar_t*>(buffer));
    return static_cast<LONG>(n * sizeof(wchar_t));
}

// Under CFS_DEFAULT the window has chosen no position, so the backend is not told of one.
void MoveSpot(ImeContext& ctx, HWND hwnd) {
    if (ctx.form.dwStyle != CFS_DEFAULT && hwnd)
        platform::win::Backend()->InputSpotChanged(hwnd, ctx.form.ptCurrentPos);
}

WPARAM LastChar(const std::wstring& s) {
    return s.empty() ? 0 : static_cast<WPARAM>(s.back());
}

} // namespace

// Also makes `hwnd` the context's target: the position calls receive just the handle and learn
// from here which window the spot belongs to.
HIMC ImmGetContext(HWND hwnd) {
    ImeContext* ctx = IsWindow(hwnd) ? ContextOfWindow(hwnd) : nullptr;
    if (ctx)
        ctx->target = hwnd;
    return reinterpret_cast<HIMC>(ctx);
}

BOOL ImmReleaseContext(HWND, HIMC context) {
    return FromHandle(context) ? TRUE : FALSE;
}

HKL GetKeyboardLayout(DWORD) {
    return reinterpret_cast<HKL>(static_cast<std::uintptr_t>(0x04040404u));
}

UINT ImmGetDescriptionW(HKL, LPWSTR description, UINT bufferChars) {
    if (description && bufferChars > 0)
        description[0] = L'\0';
    return 0;
}

// The cursor position is the return value itself and leaves the buffer alone. The result string
// stays readable until the next commit during a composition replaces it.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
    ImeContext* ctx = FromHandle(context);
    if (!ctx)
        return IMM_ERROR_GENERAL;
    switch (index) {
    case GCS_COMPSTR:
    case GCS_COMPREADSTR:
        return CopyString(ctx->composition, buffer, bufferBytes);
    case GCS_RESULTSTR:
    case GCS_RESULTREADSTR:
        return CopyString(ctx->result, buffer, bufferBytes);
    case GCS_CURSORPOS:
        return ctx->cursor;
    default:
        return IMM_ERROR_NODATA;
    }
}

BOOL ImmSetCompositionWindow(HIMC context, LPCOMPOSITIONFORM form) {
    ImeContext* ctx = FromHandle(context);
    if (!ctx || !form)
        return FALSE;
    ctx->form = *form;
    MoveSpot(*ctx, ctx->target);
    return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC context, LPCOMPOSITIONFORM form) {
    ImeContext* ctx = FromHandle(context);
    if (!ctx || !form)
        return FALSE;
    *form = ctx->form;
    return TRUE;
}

BOOL ImmSetCandidateWindow(HIMC context, LPCANDIDATEFORM form) {
    ImeContext* ctx = FromHandle(context);
    if (!ctx || !form || form->dwIndex >= 4)
        return FALSE;
    // The candidates open at the pre-edit; below an excluded area when one is given.
    POINT spot = form->ptCurrentPos;
    // With a position of y = 20 and an excluded area ending at 36, the spot moves to 36. It goes
    // straight to the backend and leaves the stored composition form as it was.
    if (form->dwStyle == CFS_EXCLUDE)
        spot.y = std::max(spot.y, form->rcArea.bottom);
    if (ctx->target)
        platform::win::Backend()->InputSpotChanged(ctx->target, spot);
    return TRUE;
}

namespace platform {

// A second start during a composition is ignored. The state is set before the message goes out,
// since the window's handler may read the context.
void ImeStartComposition(HWND target) {
    ImeContext* ctx = ContextOfWindow(target);
    if (!ctx || ctx->composing)
        return;
    ctx->composing = true;
    ctx->composition.clear();
    ctx->cursor = 0;
    ctx->target = target;
    SendMessageW(target, WM_IME_STARTCOMPOSITION, 0, 0);
}

void ImeUpdateComposition(HWND target, const std::wstring& text, int cursor) {
    ImeContext* ctx = ContextOfWindow(target);
    if (!ctx)
        return;
    // The start must come before the text is stored, because it clears the composition.
    if (!ctx->composing)
        ImeStartComposition(target);
    ctx->composition = text;
    // Keeps the cursor within the text: for three characters, 9 becomes 3 and -1 becomes 0.
    ctx->cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
    SendMessageW(target, WM_IME_COMPOSITION, LastChar(text), GCS_COMPSTR | GCS_CURSORPOS);
}

void ImeCommit(HWND target, const std::wstring& text) {
    ImeContext* ctx = ContextOfWindow(target);
    if (!ctx || text.empty())
        return;
    if (!ctx->composing) {
        // Typed text: it queues behind the keys before it, like any character.
        for (wchar_t c : text) {
            InputEvent ev;
            ev.kind = InputEvent::Kind::Char;
            ev.ch = c;
            InjectInput(ev);
        }
        return;
    }
    // The pre-edit is emptied first, so a handler reading both strings finds the result alone.
    // `composing` stays set until ImeEndComposition, so another commit before that is a result
    // too.
    ctx->composition.clear();
    ctx->cursor = 0;
    ctx->result = text;
    SendMessageW(target, WM_IME_COMPOSITION, LastChar(text), GCS_RESULTSTR);
}

void ImeEndComposition(HWND target) {
    ImeContext* ctx = ContextOfWindow(target);
    if (!ctx || !ctx->composing)
        return;
    // Cleared before the message, so ImeComposing already answers false inside the handler.
    ctx->composing = false;
    ctx->composition.clear();
    SendMessageW(target, WM_IME_ENDCOMPOSITION, 0, 0);
}

bool ImeComposing(HWND target) {
    ImeContext* ctx = ContextOfWindow(target);
    return ctx && ctx->composing;
}

} // namespace platform

namespace platform::win {

LRESULT DefImeMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_IME_COMPOSITION: {
        // A window that does not read the result itself gets it character by character.
        if (!(lParam & GCS_RESULTSTR))
            return 0;
        ImeContext* ctx = ContextOfWindow(hwnd);
        // A copy, because a WM_IME_CHAR handler could cause another commit that overwrites the
        // context's string during the loop.
        std::wstring result = ctx ? ctx->result : std::wstring();
        for (wchar_t c : result)
            SendMessageW(hwnd, WM_IME_CHAR, static_cast<WPARAM>(c), 1);
        return 0;
    }
    case WM_IME_CHAR:
        // Posted, not sent: the characters reach the window through its message queue, in the
        // order of the string.
        PostMessageW(hwnd, WM_CHAR, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

} // namespace platform::win
