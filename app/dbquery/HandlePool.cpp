/*
 * Keeps each issued handle in exactly one of two sets; releasing one that is not in use changes
 * nothing.
 */
#include "app/dbquery/HandlePool.h"

std::uint32_t CHandlePool::Acquire() {
    std::uint32_t handle;
    if (!released.empty()) {
        handle = *released.begin();
        released.erase(released.begin());
    } else {
        handle = next++;
    }
    inUse.insert(handle);
    return handle;
}

void CHandlePool::Release(std::uint32_t handle) {
    if (inUse.erase(handle))
        released.insert(handle);
}
