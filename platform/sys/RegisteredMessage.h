#pragma once
// Window message ids registered by name, from 0xC000 to 0xFFFF. Every process of the user gets the same
// id for the same name (names compare ignoring ASCII case): the ids are kept in one shared table in the
// runtime folder, each name starting from a stable hash of itself.

#include "platform/base/WinTypes.h"

// 0 with ERROR_INVALID_PARAMETER for an empty name, 0 with ERROR_NOT_ENOUGH_MEMORY when all ids are taken.
UINT RegisterWindowMessageW(LPCWSTR name);
