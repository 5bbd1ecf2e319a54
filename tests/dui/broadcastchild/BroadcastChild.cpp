// Usage: qx_dui_broadcast_child <target name> <wParam> <text length>
// Broadcasts a text of that many characters ("訊" repeated, then "END") and answers 0 when it was sent.

#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    CString target = platform::FromUtf8(argv[1]);
    WPARAM wParam = static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 10));
    int length = std::atoi(argv[3]);
    CString text(L'訊', length > 3 ? length - 3 : 0);
    text += L"END";
    auto* system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
    bool sent = system->SendInterprocessMessage(0, wParam, 1, target, text);
    DuiSystem::Release();
    return sent ? 0 : 1;
}
