/*
 * GDI calls on dc() write into the same memory that the pixel accessors read, so a test can draw
 * and then check the result directly. The constructor creates and selects the bitmap, and the
 * destructor undoes that in reverse. Pixels are 0xAARRGGBB values, whereas RGB() keeps red in the
 * low byte.
 */
#pragma once
// A memory DC over a top-down 32-bit DIB section, with pixel access for drawing tests.

#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstdint>

class GdiTestCanvas {
public:
    GdiTestCanvas(int width, int height) : m_width(width), m_height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height puts row 0 at the top, which at() relies on.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~GdiTestCanvas() {
        // The bitmap has to leave the DC before it can be deleted.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    GdiTestCanvas(const GdiTestCanvas&) = delete;
    GdiTestCanvas& operator=(const GdiTestCanvas&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Rows of 32-bit pixels need no padding, so width is the stride: at(3, 2) on a 10-wide canvas
    // is index 23. Coordinates must lie inside the canvas.
    uint32_t& at(int x, int y) { return m_bits[y * m_width + x]; }
    uint32_t at(int x, int y) const { return m_bits[y * m_width + x]; }
    void Fill(uint32_t argb) {
        for (int i = 0; i < m_width * m_height; ++i)
            m_bits[i] = argb;
    }
    int CountWhere(bool (*pred)(uint32_t)) const {
        int n = 0;
        for (int i = 0; i < m_width * m_height; ++i)
            n += pred(m_bits[i]) ? 1 : 0;
        return n;
    }
    // The box around every pixel that differs from the background value.
    RECT InkBox(uint32_t background) const {
        // Starts inverted, so a blank canvas returns right and bottom 0. Otherwise both are one
        // past the last differing pixel.
        RECT r{m_width, m_height, 0, 0};
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (at(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

private:
    int m_width;
    int m_height;
    // Belongs to m_bitmap and goes with it.
    uint32_t* m_bits{nullptr};
    HBITMAP m_bitmap{nullptr};
    HDC m_dc{nullptr};
    HGDIOBJ m_old{nullptr};
};

inline int Channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}
