/*
 * Implements the CDC members that need more than a forwarded call, and the creation of fonts by
 * point size. Handles that come from elsewhere are returned as wrappers kept in a table for each
 * thread and wrapper type. Those wrappers belong to the table and are detached before they are
 * destroyed, so the underlying handles survive.
 */
#include "platform/gdi/DC.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Borrowing wrappers, one per handle and thread; entries whose handle died are dropped as the table grows.
template <class Wrapper, class Handle, class Make> Wrapper* BorrowedWrapper(Handle h, Make make) {
    struct Borrowed {
        std::unordered_map<Handle, std::unique_ptr<Wrapper>> map;
        ~Borrowed() {
            for (auto& [handle, w] : map)
                w->Detach();
        }
    };
    static thread_local Borrowed table;
    auto& slot = table.map[h];
    if (!slot) {
        slot = make(h);
        // The sweep runs only when a new entry takes the table past 64, and removes handles whose
        // object type reads as 0. The entry just added is kept.
        if (table.map.size() > 64)
            std::erase_if(table.map, [&](auto& e) {
                if (e.first == h || GetObjectType(e.first) != 0)
                    return false;
                e.second->Detach();
                return true;
            });
    }
    return table.map[h].get();
}

} // namespace

CGdiObject* CDC::SelectObject(CGdiObject* object) {
    // The previous object comes back as a wrapper that does not own its handle, as MFC's temporary objects.
    HGDIOBJ old = ::SelectObject(m_hDC, object ? object->GetSafeHandle() : nullptr);
    if (!old)
        return nullptr;
    return BorrowedWrapper<CGdiObject>(old, [](HGDIOBJ h) {
        auto w = std::make_unique<CGdiObject>();
        w->m_hObject = h;
        return w;
    });
}

void CDC::FillSolidRect(LPCRECT rc, COLORREF color) {
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rc, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF color) {
    RECT rc{x, y, x + w, y + h};
    FillSolidRect(&rc, color);
}

void CDC::Draw3dRect(int x, int y, int w, int h, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, w - 1, 1, topLeft);
    FillSolidRect(x, y, 1, h - 1, topLeft);
    // The negative width makes a rectangle from x + w back to x + w - 1, the last column inside
    // the box.
    FillSolidRect(x + w, y, -1, h, bottomRight);
    FillSolidRect(x, y + h, w, -1, bottomRight);
}

void CDC::Draw3dRect(LPCRECT rc, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, topLeft, bottomRight);
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc)
        return nullptr;
    return BorrowedWrapper<CDC>(dc, [](HDC h) {
        auto w = std::make_unique<CDC>();
        w->Attach(h);
        return w;
    });
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face, HDC dc) {
    int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dpi <= 0) {
        HDC screen = ::CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
        dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::DeleteDC(screen);
    }
    LOGFONTW lf{};
    // Sizes are in tenths of a point, and 720 of those make an inch. At 96 dpi, 90 gives (8640 +
    // 360) / 720 = 12, stored as -12 to mean character height.
    lf.lfHeight = -((pointSize * dpi + 360) / 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Stopping one short of LF_FACESIZE leaves the terminating zero; a null face leaves the name
    // empty.
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirect(&lf);
}
