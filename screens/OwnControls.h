#pragma once
// The program's own skin controls, registered with the skin framework after the main skin is loaded.

#include <cstddef>

class DuiSystem;

// Hands the sixteen creator records to the framework, in their fixed order.
void RegisterOwnControls(DuiSystem& system);

// The tags, in registration order (tests).
const wchar_t* OwnControlTag(std::size_t index);
inline constexpr std::size_t OwnControlCount = 16;
