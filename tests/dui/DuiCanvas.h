#pragma once
// A canvas for drawing tests of the controls: a memory DC over a 32-bit bitmap filled with a background,
// read back as straight colours and saved as a PNG for a person to look at.

#include "tests/dui/DuiPng.h"
#include "tests/platform/GdiTestCanvas.h"

#include <cstdint>
#include <string>

namespace duitest {

class Canvas {
public:
    Canvas(int width, int height, std::uint32_t background) : m_canvas(width, height) { m_canvas.Fill(background); }
    HDC dc() const { return m_canvas.dc(); }
    int width() const { return m_canvas.width(); }
    int height() const { return m_canvas.height(); }
    std::uint32_t At(int x, int y) const { return Unpremultiply(m_canvas.at(x, y)); }
    bool SavePng(const std::string& path) const {
        return WritePng(path, width(), height(), [this](int x, int y) { return At(x, y); });
    }

private:
    GdiTestCanvas m_canvas;
};

} // namespace duitest
