#pragma once
// The built-in control creators: one record per built-in tag, in a fixed order, each constructing its class.

#include "platform/base/WinTypes.h"

#include <cstddef>

class CControlBase;
class CDuiObject;

namespace DuiSkin {

inline constexpr std::size_t BuiltinControlCount = 37;
// The built-in tags in the order their records are appended.
const wchar_t* BuiltinControlTag(std::size_t index);

} // namespace DuiSkin
