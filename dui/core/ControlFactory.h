#pragma once
// The built-in control creators. The framework's list holds one record per built-in tag in a fixed order;
// the libraries that hold the classes give each tag its constructor at start-up (the program and the tests
// call the three registration functions), so the framework's core names no class above it.

#include "platform/base/WinTypes.h"

#include <cstddef>

class CControlBase;
class CDuiObject;

namespace DuiSkin {

using ControlConstructor = CControlBase* (*)(HWND ownerWnd, CDuiObject* parent);

inline constexpr std::size_t BuiltinControlCount = 37;
// The built-in tags in registration order.
const wchar_t* BuiltinControlTag(std::size_t index);

// Gives a built-in tag its class; false for a tag that is not built in.
bool SetBuiltinControl(const wchar_t* tag, ControlConstructor construct);
// Whether the built-in tag has a class yet.
bool HasBuiltinControl(const wchar_t* tag);

// The classes of the framework core ("div", "layout", "nativewnd", "menuitem", "star").
void RegisterCoreControls();
// The basic controls (dui/controls) and the data views (dui/views).
void RegisterBasicControls();
void RegisterViewControls();

// Frees the rich edit's text-services library; the basic controls hand in how.
void SetTextServicesRelease(void (*release)());
void ReleaseTextServicesLibrary();

} // namespace DuiSkin
