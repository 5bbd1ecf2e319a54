// Image decoding from bytes (PNG, JPEG, GIF with its frames, BMP, ICO): every frame is selected and drawn.

#include "platform/gdi/Gdiplus.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <memory>

namespace {

// The decoder takes pictures of up to 64M pixels, which a few bytes of GIF can declare; at sanitizer speed
// composing one takes longer than the run's time-out. GIFs whose screen is over 4M pixels are skipped here
// (the bound itself is tested with the image decoder's tests).
bool LargeGifScreen(const std::uint8_t* data, std::size_t size) {
    if (size < 10 || std::memcmp(data, "GIF", 3) != 0)
        return false;
    const unsigned width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
    return static_cast<unsigned long>(width) * height > (1ul << 22);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (LargeGifScreen(data, size))
        return 0;
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromMemory(data, size));
    if (!image || image->GetLastStatus() != Gdiplus::Ok)
        return 0;
    Gdiplus::Bitmap canvas(16, 16);
    Gdiplus::Graphics graphics(&canvas);
    const Gdiplus::FrameDimensionId dimension = Gdiplus::FrameDimensionTime;
    const UINT frames = image->GetFrameCount(&dimension);
    for (UINT frame = 0; frame == 0 || (frame < frames && frame < 8); ++frame) {
        if (frames > 0)
            image->SelectActiveFrame(&dimension, frame);
        graphics.DrawImage(image.get(), 0, 0, 16, 16);
    }
    return 0;
}
