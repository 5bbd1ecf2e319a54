#pragma once
// Virtual-key codes of the keys that reach the engine as keys (navigation, editing, function and keypad
// keys), as GDK key values; 0 for keys that reach it as characters.

namespace web {

unsigned KeyvalOfVirtualKey(unsigned virtualKey);

} // namespace web
