/*
 * Translates X key symbols to virtual keys, first by arithmetic for letters, digits and function
 * keys, then through a switch for the rest. Several symbols may share one virtual key, so the
 * translation cannot be reversed.
 */
#include "platform/x11/X11Keys.h"

#include "platform/win/WinUser.h"

#include <X11/keysym.h>

namespace platform::x11 {

// The range checks rely on both sides numbering these keys consecutively: XK_c is two after XK_a,
// which gives 'A' + 2 = 'C'.
UINT KeySymToVirtualKey(unsigned long k) {
    if (k >= XK_a && k <= XK_z)
        return static_cast<UINT>('A' + (k - XK_a));
    // Upper-case symbols give the same key as lower-case ones, so Shift or Caps Lock does not
    // change a letter's result.
    if (k >= XK_A && k <= XK_Z)
        return static_cast<UINT>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9)
        return static_cast<UINT>('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F16)
        return static_cast<UINT>(VK_F1 + (k - XK_F1));
    // Keypad digits stay apart from the top row: XK_KP_5 gives VK_NUMPAD5, XK_5 gives '5'. The
    // keypad's navigation symbols, sent while Num Lock is off, share the main keys' codes below.
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
    switch (k) {
    case XK_BackSpace:
        return VK_BACK;
    case XK_Tab:
    // X keymaps commonly report Shift+Tab as this symbol; without the case that combination would
    // yield 0.
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior:
        return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
        return VK_NEXT;
    case XK_End:
    case XK_KP_End:
        return VK_END;
    case XK_Home:
    case XK_KP_Home:
        return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
        return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
        return VK_UP;
    case XK_Right:
    case XK_KP_Right:
        return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
        return VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert:
        return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
        return VK_DELETE;
    // Left and right Shift, Control and Alt fold into one code each, so a caller that needs the
    // side must look at the key symbol itself.
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return VK_MENU;
    case XK_Caps_Lock:
        return VK_CAPITAL;
    case XK_Num_Lock:
        return VK_NUMLOCK;
    case XK_Scroll_Lock:
        return VK_SCROLL;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Print:
        return VK_SNAPSHOT;
    case XK_Super_L:
        return VK_LWIN;
    case XK_Super_R:
        return VK_RWIN;
    case XK_Menu:
        return VK_APPS;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Decimal:
        return VK_DECIMAL;
    case XK_KP_Divide:
        return VK_DIVIDE;
    // Punctuation is matched by its unshifted symbol only: XK_semicolon gives VK_OEM_1, while
    // XK_colon falls to the default and gives 0.
    case XK_semicolon:
        return VK_OEM_1;
    case XK_equal:
        return VK_OEM_PLUS;
    case XK_comma:
        return VK_OEM_COMMA;
    case XK_minus:
        return VK_OEM_MINUS;
    case XK_period:
        return VK_OEM_PERIOD;
    case XK_slash:
        return VK_OEM_2;
    case XK_grave:
        return VK_OEM_3;
    case XK_bracketleft:
        return VK_OEM_4;
    case XK_backslash:
        return VK_OEM_5;
    case XK_bracketright:
        return VK_OEM_6;
    case XK_apostrophe:
        return VK_OEM_7;
    default:
        return 0;
    }
}

} // namespace platform::x11
