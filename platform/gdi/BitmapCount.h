#pragma once
// A count for tests and benches that check painting reuses its bitmaps.

namespace platform::gdi {

// How many bitmaps the process has made so far: painting that reuses its bitmaps leaves it as it was.
unsigned long long BitmapsMade();

} // namespace platform::gdi
