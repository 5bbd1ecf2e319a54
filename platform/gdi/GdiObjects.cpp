#include "platform/gdi/GdiObjects.h"

#include <pixman.h>

#include "platform/gdi/DeviceContext.h"

#include <mutex>
#include <unordered_map>

namespace platform::gdi {

namespace {

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}
std::unordered_map<uintptr_t, GdiObject*>& Table() {
    static auto* t = new std::unordered_map<uintptr_t, GdiObject*>;
    return *t;
}

// Handles step by 16 from well above the small numbers that stand for system colour brushes.
uintptr_t g_nextId = 0x10000;

} // namespace

BitmapObject::BitmapObject(int width, int height, bool bottomUp)
    : GdiObject(ObjectKind::Bitmap), m_width(std::max(width, 1)), m_height(std::max(height, 1)), m_stride(m_width * 4),
      m_bottomUp(bottomUp) {
    size_t bytes = static_cast<size_t>(m_stride) * m_height;
    m_owned.reset(new uint8_t[bytes]());
    m_memory = m_owned.get();
    if (bottomUp) {
        m_top = m_memory + static_cast<size_t>(m_height - 1) * m_stride;
        m_rowStep = -m_stride;
    } else {
        m_top = m_memory;
        m_rowStep = m_stride;
    }
    MakeSurfaces();
}

BitmapObject::BitmapObject(uint32_t* topRow, int width, int height, int strideBytes)
    : GdiObject(ObjectKind::Bitmap), m_width(width), m_height(height), m_stride(strideBytes) {
    m_memory = reinterpret_cast<uint8_t*>(topRow);
    m_top = m_memory;
    m_rowStep = strideBytes;
    MakeSurfaces();
}

BitmapObject::~BitmapObject() {
    if (m_pixman)
        pixman_image_unref(m_pixman);
    if (m_opaque)
        cairo_surface_destroy(m_opaque);
    cairo_surface_destroy(m_surface);
}

void BitmapObject::MakeSurfaces() {
    m_surface =
        cairo_image_surface_create_for_data(m_top, CAIRO_FORMAT_ARGB32, m_width, m_height, static_cast<int>(m_rowStep));
}

cairo_surface_t* BitmapObject::OpaqueSurface() {
    if (!m_opaque)
        m_opaque = cairo_image_surface_create_for_data(m_top, CAIRO_FORMAT_RGB24, m_width, m_height,
                                                       static_cast<int>(m_rowStep));
    return m_opaque;
}

pixman_image_t* BitmapObject::PixmanImage() {
    if (!m_pixman)
        m_pixman = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, m_width, m_height,
                                                     reinterpret_cast<uint32_t*>(m_top), static_cast<int>(m_rowStep));
    return m_pixman;
}

void BitmapObject::EndDirectAccess() const {
    cairo_surface_mark_dirty(m_surface);
    if (m_opaque)
        cairo_surface_mark_dirty(m_opaque);
}

RegionObject::RegionObject() : GdiObject(ObjectKind::Region), m_region(cairo_region_create()) {}
RegionObject::RegionObject(cairo_region_t* region) : GdiObject(ObjectKind::Region), m_region(region) {}
RegionObject::~RegionObject() {
    cairo_region_destroy(m_region);
}
void RegionObject::Replace(cairo_region_t* region) {
    cairo_region_destroy(m_region);
    m_region = region;
}

void Register(GdiObject* object) {
    std::lock_guard lock(TableMutex());
    object->m_id = g_nextId;
    g_nextId += 16;
    Table().emplace(object->m_id, object);
}

bool Destroy(GdiObject* object) {
    {
        std::lock_guard lock(TableMutex());
        if (!object || object->IsStock() || !Table().erase(reinterpret_cast<uintptr_t>(object->Handle())))
            return false;
    }
    if (object->InUse())
        object->MarkDeletePending();
    else
        delete object;
    return true;
}

void GdiObject::Release() {
    if (--m_uses == 0 && m_deletePending)
        delete this;
}

GdiObject* Find(const void* handle) {
    if (!handle)
        return nullptr;
    std::lock_guard lock(TableMutex());
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    return it == Table().end() ? nullptr : it->second;
}

bool IsLive(const void* handle, ObjectKind kind) {
    if (!handle)
        return false;
    std::lock_guard lock(TableMutex());
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    return it != Table().end() && it->second->Kind() == kind;
}

DeviceContext* FindDC(const void* h) {
    return FindAs<DeviceContext>(h, ObjectKind::DC);
}

namespace {

template <class T> T* MakeStock(T* o) {
    o->MarkStock();
    Register(o);
    return o;
}

LOGFONTW StockFontLog(int which) {
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const wchar_t* face = L"Tahoma";
    switch (which) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        face = L"System";
        break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        lf.lfHeight = 12;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        face = L"Courier New";
        break;
    default: // DEFAULT_GUI_FONT, ANSI_VAR_FONT
        lf.lfHeight = -11;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        face = L"MS Shell Dlg";
        break;
    }
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

} // namespace

GdiObject* Stock(int which) {
    static GdiObject* stock[DC_PEN + 1] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        stock[WHITE_BRUSH] = MakeStock(new BrushObject(BS_SOLID, RGB(255, 255, 255)));
        stock[LTGRAY_BRUSH] = MakeStock(new BrushObject(BS_SOLID, RGB(192, 192, 192)));
        stock[GRAY_BRUSH] = MakeStock(new BrushObject(BS_SOLID, RGB(128, 128, 128)));
        stock[DKGRAY_BRUSH] = MakeStock(new BrushObject(BS_SOLID, RGB(64, 64, 64)));
        stock[BLACK_BRUSH] = MakeStock(new BrushObject(BS_SOLID, RGB(0, 0, 0)));
        stock[NULL_BRUSH] = MakeStock(new BrushObject(BS_NULL, 0));
        stock[WHITE_PEN] = MakeStock(new PenObject(PS_SOLID, 0, RGB(255, 255, 255)));
        stock[BLACK_PEN] = MakeStock(new PenObject(PS_SOLID, 0, RGB(0, 0, 0)));
        stock[NULL_PEN] = MakeStock(new PenObject(PS_NULL, 0, 0));
        for (int f : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                      SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
            stock[f] = MakeStock(new FontObject(StockFontLog(f)));
        stock[DEFAULT_PALETTE] = MakeStock(new PaletteObject());
        auto* dcBrush = new BrushObject(BS_SOLID, RGB(255, 255, 255));
        dcBrush->usesDcColor = true;
        stock[DC_BRUSH] = MakeStock(dcBrush);
        auto* dcPen = new PenObject(PS_SOLID, 0, 0);
        dcPen->usesDcColor = true;
        stock[DC_PEN] = MakeStock(dcPen);
    });
    if (which < 0 || which > DC_PEN)
        return nullptr;
    return stock[which];
}

BitmapObject* StockBitmap() {
    static BitmapObject* bitmap = MakeStock(new BitmapObject(1, 1, false));
    return bitmap;
}

} // namespace platform::gdi
