/*
 * Maps numeric handles to heap objects and governs when those objects die. Register gives an
 * object its id and enters it in a hash table; Find, IsLive and DestroyHandle resolve ids through
 * that table, with one lock around every access. Destroying an object removes its handle at once,
 * but an object still in use is only marked and is deleted by its last Release. Stock objects are
 * built on first request, registered like the others and refused deletion. Bitmaps expose one
 * pixel buffer through cairo surfaces and a pixman image, all sharing the same memory.
 */
#include "platform/gdi/GdiObjects.h"

#include <pixman.h>

#include "platform/gdi/DeviceContext.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform::gdi {

namespace {

// The table's lock is taken for every handle a drawing call names. Uncontended it is one atomic exchange inline;
// a waiter sleeps in the kernel instead of spinning, so a holder that loses its core costs the others no CPU.
class TableLock {
public:
    // A failed exchange leaves the current value in state. A waiter always stores 2, even when it
    // then gets the lock, because others may still be asleep and unlock must know to wake one; at
    // worst that costs one needless wake-up. The lock is not recursive: taking it twice on one
    // thread hangs.
    void lock() {
        int state = 0;
        if (m_state.compare_exchange_strong(state, 1, std::memory_order_acquire))
            return;
        if (state != 2)
            state = m_state.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            m_state.wait(2, std::memory_order_relaxed);
            state = m_state.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock() {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            m_state.notify_one();
    }

private:
    // 0 free, 1 held, 2 held with someone perhaps waiting.
    std::atomic<int> m_state{0};
};

TableLock& TableMutex() {
    static TableLock m;
    return m;
}
// Live objects by handle. Every drawing call looks its handles up here, a repaint a thousand times and more,
// so the table is open-addressed over a flat array: no node to allocate per object and no division per look-up.
// Handles are distinct multiples of 16, which a multiplicative hash spreads well.
class HandleTable {
public:
    // Ends at the first empty slot, which exists because Insert keeps the table at most half full.
    // Id 0 marks an empty slot, so callers reject null handles first.
    GdiObject* Find(uintptr_t id) const {
        for (size_t i = Home(id);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.id == id)
                return slot.object;
            if (slot.id == 0)
                return nullptr;
        }
    }
    void Insert(uintptr_t id, GdiObject* object) {
        // With 1024 slots, the 513th insertion doubles the table, since 513 * 2 exceeds 1024.
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        Place(id, object);
        ++m_count;
    }
    bool Erase(uintptr_t id) {
        size_t i = Home(id);
        while (m_slots[i].id != id) {
            if (m_slots[i].id == 0)
                return false;
            i = (i + 1) & m_mask;
        }
        // Linear probing without tombstones: later entries of the run move back into the hole when their home
        // does not lie between the hole and themselves.
        for (size_t next = (i + 1) & m_mask;; next = (next + 1) & m_mask) {
            if (m_slots[next].id == 0)
                break;
            const size_t home = Home(m_slots[next].id);
            // The second form covers a run that wraps past the end of the array. With the hole at
            // 5 and an entry at 7, home 6 stays but home 5 moves, as a probe from 5 would stop at
            // the hole. With the hole at 1022 and an entry at 1, home 1023 stays and home 1022
            // moves.
            const bool stays = i <= next ? (i < home && home <= next) : (i < home || home <= next);
            if (!stays) {
                m_slots[i] = m_slots[next];
                i = next;
            }
        }
        m_slots[i] = Slot{};
        --m_count;
        return true;
    }

private:
    struct Slot {
        uintptr_t id{0};
        GdiObject* object{nullptr};
    };
    size_t Home(uintptr_t id) const {
        // The shift drops the four bits that are zero in every handle, then the top bits of the
        // product pick the slot: a shift of 54 leaves 10 bits, 0 to 1023.
        return static_cast<size_t>(((id >> 4) * 0x9E3779B97F4A7C15ULL) >> m_shift) & m_mask;
    }
    void Place(uintptr_t id, GdiObject* object) {
        size_t i = Home(id);
        while (m_slots[i].id != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = Slot{id, object};
    }
    void Grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        // Must change together with the mask: 2048 slots need 11 bits, a shift of 53. Homes change
        // with it, so each entry is placed anew; the count stays as it was.
        --m_shift;
        for (const Slot& slot : old)
            if (slot.id != 0)
                Place(slot.id, slot.object);
    }
    std::vector<Slot> m_slots = std::vector<Slot>(1024);
    size_t m_mask{1023};
    int m_shift{64 - 10};
    size_t m_count{0};
};

HandleTable& Table() {
    // Never deleted, so handles can still be looked up and destroyed while static objects are torn
    // down at exit.
    static auto* t = new HandleTable;
    return *t;
}

// Handles step by 16 from well above the small numbers that stand for system colour brushes.
uintptr_t g_nextId = 0x10000;

} // namespace

// Sizes below 1 become 1 and the pixels start zeroed. Bottom-up bitmaps keep the top row last in
// memory: at 3 by 2 the stride is 12, m_top lies 12 bytes in and m_rowStep is -12, so drawing code
// can walk from the top either way.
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

// Wraps pixels owned by the caller, which must outlive this object; m_owned stays empty, so
// nothing here frees them.
BitmapObject::BitmapObject(uint32_t* topRow, int width, int height, int strideBytes)
    : GdiObject(ObjectKind::Bitmap), m_width(width), m_height(height), m_stride(strideBytes) {
    m_memory = reinterpret_cast<uint8_t*>(topRow);
    m_top = m_memory;
    m_rowStep = strideBytes;
    MakeSurfaces();
}

// The surfaces and the image point into the pixel buffer, so they are released here, before the
// members and m_owned with them go.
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

// Views the same pixels with the alpha byte ignored. Created on first use and owned by the bitmap,
// so callers must not destroy it.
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

// Call after writing pixels without going through cairo, so that it drops anything it cached about
// them. Both surfaces need telling, since neither knows of the other.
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
// Takes over the caller's reference to the new region, which the destructor later drops.
void RegionObject::Replace(cairo_region_t* region) {
    cairo_region_destroy(m_region);
    m_region = region;
}

void Register(GdiObject* object) {
    std::lock_guard lock(TableMutex());
    // Id and insertion share one lock, so two threads cannot draw the same number. Ids run
    // 0x10000, 0x10010 and so on, and a destroyed object's id is not handed to the next one.
    object->m_id = g_nextId;
    g_nextId += 16;
    Table().Insert(object->m_id, object);
}

bool Destroy(GdiObject* object) {
    {
        std::lock_guard lock(TableMutex());
        if (!object || object->IsStock() || !Table().Erase(reinterpret_cast<uintptr_t>(object->Handle())))
            return false;
    }
    // Runs after the lock is released, so a destructor may itself use the table without hanging on
    // it.
    if (object->InUse())
        object->MarkDeletePending();
    else
        delete object;
    return true;
}

// May delete the object, so the caller must not touch it afterwards.
void GdiObject::Release() {
    if (--m_uses == 0 && m_deletePending)
        delete this;
}

// Fails for null, unknown or already destroyed handles and for kinds that accepts turns down.
// Stock objects survive and yield stockResult, letting each caller choose what to report. The
// accepts callback runs under the table lock and must not look up handles itself.
BOOL DestroyHandle(const void* handle, bool (*accepts)(ObjectKind), BOOL stockResult) {
    if (!handle)
        return FALSE;
    GdiObject* object = nullptr;
    {
        std::lock_guard lock(TableMutex());
        const auto id = reinterpret_cast<uintptr_t>(handle);
        object = Table().Find(id);
        if (!object || !accepts(object->Kind()))
            return FALSE;
        if (object->IsStock())
            return stockResult;
        Table().Erase(id);
    }
    if (object->InUse())
        object->MarkDeletePending();
    else
        delete object;
    return TRUE;
}

// The lock covers the look-up only; the returned pointer is borrowed and does not count as a use.
GdiObject* Find(const void* handle) {
    if (!handle)
        return nullptr;
    std::lock_guard lock(TableMutex());
    return Table().Find(reinterpret_cast<uintptr_t>(handle));
}

bool IsLive(const void* handle, ObjectKind kind) {
    if (!handle)
        return false;
    std::lock_guard lock(TableMutex());
    GdiObject* object = Table().Find(reinterpret_cast<uintptr_t>(handle));
    return object && object->Kind() == kind;
}

DeviceContext* FindDC(const void* h) {
    return FindAs<DeviceContext>(h, ObjectKind::DC);
}

namespace {

template <class T> T* MakeStock(T* o) {
    // Marked before it is registered, so no thread can find it by handle while it is still
    // deletable.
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
    // Copies at most LF_FACESIZE - 1 characters; the zeroed structure supplies the terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

} // namespace

// The first call builds the whole set, whichever index it asks for. Each MakeStock takes the table
// lock, so this must not be called while holding it.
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
    // Indices inside the range with no object assigned also give null, from the zeroed array.
    if (which < 0 || which > DC_PEN)
        return nullptr;
    return stock[which];
}

BitmapObject* StockBitmap() {
    // Kept apart from the array because it has no stock index; built once, on the first call.
    static BitmapObject* bitmap = MakeStock(new BitmapObject(1, 1, false));
    return bitmap;
}

} // namespace platform::gdi
