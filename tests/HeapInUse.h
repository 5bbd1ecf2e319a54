#pragma once
// Bytes the heap holds now, for tests that check what a drawing keeps.

#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count (its header does not come with gcc).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qxtest {

inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator stands in for malloc's, whose counters then stay at zero.
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace qxtest
