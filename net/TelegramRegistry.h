#pragma once
// Telegrams: server requests that the companion modules have the program run for them. A module posts an
// SVXPTCPMessageInfo to the main window (WM_TELEGRAM_DISPATCH); the main window starts a one-shot
// multimedia timer whose callback, DispatchTelegram, runs the function registered for the telegram id and
// hands the result to the telegram's completion. The registry is filled on the UI thread at start-up and
// only read afterwards.

#include "app/Stream.h"
#include "platform/base/WinTypes.h"

#include <functional>

// One telegram; the modules build these records, so the member order is shared with them.
struct SVXPTCPMessageInfo {
    int telegramId{0};
    utility::CStream request;
    std::function<void(bool success, utility::CStream& response)> completion;
};

// Reads the request and fills the response; nonzero for success.
using TelegramFunction = int (*)(utility::CStream& request, utility::CStream& response);

// WM_USER + 348, lParam = a heap SVXPTCPMessageInfo that the program takes over.
inline constexpr UINT WM_TELEGRAM_DISPATCH = 0x0400 + 348;

// Adds the function unless the id has one already.
void RegisterTelegramFunction(TelegramFunction function, int id);
// Registers the program's own telegram functions, ids 1024 and 1025 (start-up, before the update dialog).
void RegisterTelegramFunctions();

// The multimedia-timer callback; `user` is the SVXPTCPMessageInfo, which this call owns and destroys.
void DispatchTelegram(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
