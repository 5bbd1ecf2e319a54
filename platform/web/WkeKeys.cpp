/*
 * Turns virtual-key codes into GDK key values: the two runs of consecutive codes are shifted by an
 * offset, the others are matched one by one.
 */
#include "platform/web/WkeKeys.h"

#include "platform/win/WinUser.h"

#include <gdk/gdkkeysyms.h>

namespace web {

unsigned KeyvalOfVirtualKey(unsigned vk) {
    // Both sides number these keys consecutively, so the offset carries over: VK_F5 is VK_F1 + 4
    // and gives GDK_KEY_F1 + 4. F17 and above end in the default, 0.
    if (vk >= VK_F1 && vk <= VK_F16)
        return GDK_KEY_F1 + (vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return GDK_KEY_KP_0 + (vk - VK_NUMPAD0);
    switch (vk) {
    case VK_MULTIPLY:
        return GDK_KEY_KP_Multiply;
    case VK_ADD:
        return GDK_KEY_KP_Add;
    case VK_SUBTRACT:
        return GDK_KEY_KP_Subtract;
    case VK_DECIMAL:
        return GDK_KEY_KP_Decimal;
    case VK_DIVIDE:
        return GDK_KEY_KP_Divide;
    case VK_BACK:
        return GDK_KEY_BackSpace;
    case VK_TAB:
        return GDK_KEY_Tab;
    // The keypad's Enter shares this virtual-key code, so it comes out as Return too.
    case VK_RETURN:
        return GDK_KEY_Return;
    case VK_ESCAPE:
        return GDK_KEY_Escape;
    case VK_PRIOR:
        return GDK_KEY_Page_Up;
    case VK_NEXT:
        return GDK_KEY_Page_Down;
    case VK_END:
        return GDK_KEY_End;
    case VK_HOME:
        return GDK_KEY_Home;
    case VK_LEFT:
        return GDK_KEY_Left;
    case VK_UP:
        return GDK_KEY_Up;
    case VK_RIGHT:
        return GDK_KEY_Right;
    case VK_DOWN:
        return GDK_KEY_Down;
    case VK_INSERT:
        return GDK_KEY_Insert;
    case VK_DELETE:
        return GDK_KEY_Delete;
    case VK_CLEAR:
        return GDK_KEY_Clear;
    default:
        return 0;
    }
}

} // namespace web
