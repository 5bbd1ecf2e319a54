#include "net/TelegramRegistry.h"

#include "app/Log_File.h"

#include <map>
#include <memory>

namespace {

std::map<int, std::function<bool(utility::CStream&, utility::CStream&)>>& Registry() {
    // Never destroyed: the functions run on the timer thread, which may outlive main.
    static auto* registry = new std::map<int, std::function<bool(utility::CStream&, utility::CStream&)>>;
    return *registry;
}

} // namespace

void RegisterTelegramFunction(TelegramFunction function, int id) {
    if (!function)
        return;
    Registry().emplace(id, [function](utility::CStream& request, utility::CStream& response) {
        return function(request, response) != 0;
    });
}

void DispatchTelegram(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::unique_ptr<SVXPTCPMessageInfo> message(reinterpret_cast<SVXPTCPMessageInfo*>(user));
    if (!message)
        return;
    auto entry = Registry().find(message->telegramId);
    if (entry == Registry().end()) {
        CString line;
        line.Format(L"電文Function未註冊 id = %d", message->telegramId);
        WriteLog(line, L'E');
        return;
    }
    utility::CStream response;
    bool success = false;
    try {
        success = entry->second(message->request, response);
    } catch (const std::exception& error) {
        // A request stream of the wrong shape must not take the timer thread down; the module hears of it.
        CString line;
        line.Format(L"電文Function id = %d: %hs", message->telegramId, error.what());
        WriteLog(line, L'E');
        success = false;
    }
    if (message->completion)
        message->completion(success, response);
}
