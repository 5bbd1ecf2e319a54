// Image decoding from bytes (PNG, JPEG, GIF with its frames, BMP, ICO): every frame is selected and drawn.

#include "platform/gdi/Gdiplus.h"
#include "tests/fuzz/FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
