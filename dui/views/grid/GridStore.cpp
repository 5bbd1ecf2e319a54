// The grid's store: its memory (huge blocks kept across grids), cells, runs and the row list.

#include "dui/views/grid/GridStore.h"

#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

void GridImageDeleter::operator()(Gdiplus::Image* image) const {
    delete image;
}

// The flags packed beside the title's length keep a cell at four words.
static_assert(sizeof(void*) != 8 || sizeof(GridItemInfo) == 32);
// A slot's spare room, kept in the character after the title's end, holds any title length.
static_assert(sizeof(wchar_t) >= 4 && GridItemInfo::MostTitleLength <= WCHAR_MAX);

GridItemInfo& GridItemInfo::operator=(GridItemInfo&& other) noexcept {
    if (this == &other)
        return *this;
    titleChars = std::exchange(other.titleChars, L"");
    titleLength = other.titleLength;
    titleSpare = other.titleSpare;
    other.titleLength = 0;
    other.titleSpare = 0;
    clrText = other.clrText;
    nImageIndex = other.nImageIndex;
    textSpace = other.textSpace;
    useTitleFont = other.useTitleFont;
    underline = other.underline;
    extra = std::move(other.extra);
    return *this;
}

// Room aligned to a huge page with the kernel asked to back it with huge pages; null when it cannot be mapped.
void* GridBlockChain::MapHugeAligned(std::size_t bytes) {
    const std::size_t span = bytes + HugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePage - 1) & ~(HugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + span, used = aligned + bytes; end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    // Only advice: without huge pages the block is faulted in page by page like any other.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void GridBlockChain::UnmapHuge(void* base, std::size_t bytes) {
    munmap(base, bytes);
}

namespace {

// Huge blocks that grids gave back, kept for the next grid: a grid loaded again (a new query, the next day's
// list) writes into pages already in place instead of pages the kernel must find and clear first. What passes
// the bound goes back to the system.
class KeptHugeBlocks {
public:
    static constexpr std::size_t MostBytes = 128 * 1024 * 1024;

    static KeptHugeBlocks& Instance() {
        // Never destroyed: a grid that outlives the statics still gives its blocks back.
        static auto* kept = new KeptHugeBlocks;
        return *kept;
    }
    void* Take(std::size_t bytes) {
        std::lock_guard lock(mutex);
        auto found =
            std::find_if(blocks.begin(), blocks.end(), [&](const auto& block) { return block.second == bytes; });
        if (found == blocks.end())
            return nullptr;
        void* base = found->first;
        total -= bytes;
        blocks.erase(found);
        return base;
    }
    bool Keep(void* base, std::size_t bytes) {
        std::lock_guard lock(mutex);
        if (total + bytes > MostBytes)
            return false;
        blocks.emplace_back(base, bytes);
        total += bytes;
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<void*, std::size_t>> blocks;
    std::size_t total{0};
};

} // namespace

GridBlockChain::~GridBlockChain() {
    for (const Block& block : blocks) {
        if (block.mapped) {
            if (!KeptHugeBlocks::Instance().Keep(block.base, block.bytes))
                munmap(block.base, block.bytes);
        } else {
            ::operator delete(block.base);
        }
    }
}

void* GridBlockChain::NewBlock(std::size_t bytes) {
    // The entry first, so that a failed allocation leaves nothing to free.
    Block& block = blocks.emplace_back(Block{nullptr, bytes, false});
    if (bytes >= HugePage && bytes % HugePage == 0) {
        block.base = KeptHugeBlocks::Instance().Take(bytes);
        if (!block.base) {
            block.base = MapHugeAligned(bytes);
            if (block.base)
                bytesMapped.fetch_add(bytes, std::memory_order_relaxed);
        }
        block.mapped = block.base != nullptr;
    }
    if (!block.base) {
        try {
            block.base = ::operator new(bytes);
        } catch (...) {
            blocks.pop_back();
            throw;
        }
    }
    held += bytes;
    return block.base;
}

void* GridBlockChain::TakeFromNewBlock(std::size_t bytes) {
    // Blocks grow by eight up to huge pages, then double up to 8 MB: a small grid keeps to a few heap pages,
    // a large one is soon in blocks the kernel maps whole.
    constexpr std::size_t LargestBlock = 8 * 1024 * 1024;
    const std::size_t nominal = nextBlockBytes == 0 ? firstBlock : nextBlockBytes;
    // A piece too large for the spare room of a block gets a block of its own rather than ending the current one.
    if (bytes > nominal / 4)
        return NewBlock(bytes);
    nextBlockBytes = nominal < HugePage ? (nominal * 8 >= HugePage / 2 ? HugePage : nominal * 8)
                                        : std::min(nominal * 2, LargestBlock);
    abandoned += left;
    next = static_cast<std::byte*>(NewBlock(nominal));
    left = nominal - bytes;
    std::byte* piece = next;
    next += bytes;
    return piece;
}
GridItemInfo* GridCellPool::Take(std::size_t cells) {
    return static_cast<GridItemInfo*>(memory.Take(cells * sizeof(GridItemInfo), alignof(GridItemInfo)));
}

GridCellRun& GridCellRun::operator=(GridCellRun&& other) noexcept {
    if (this != &other) {
        if (cells || other.cells)
            NoteHandOver();
        Destroy();
        cells = std::exchange(other.cells, nullptr);
        count = std::exchange(other.count, 0u);
        room = std::exchange(other.room, 0u);
    }
    return *this;
}

void GridCellRun::Destroy() {
    std::destroy_n(cells, count);
    cells = nullptr;
    count = 0;
    room = 0;
}

void GridCellRun::MoveTo(GridCellPool& pool, std::size_t wanted) {
    GridItemInfo* moved = pool.Take(wanted);
    std::uninitialized_move_n(cells, count, moved);
    std::destroy_n(cells, count);
    cells = moved;
    room = static_cast<std::uint32_t>(wanted);
}

GridRowList::~GridRowList() {
    for (std::size_t b = 0; b < blocks.size(); ++b)
        std::destroy_n(blocks[b], std::min(BlockRows, slots - b * BlockRows));
}

GridRowInfo& GridRowList::Insert(std::size_t at) {
    if (slots == blocks.size() * BlockRows) {
        // Room in the list first, so that a block whose records are made is always listed (and destroyed).
        if (blocks.size() == blocks.capacity())
            blocks.reserve(blocks.size() * 2 + 8);
        if (cellBlocks.size() == cellBlocks.capacity())
            cellBlocks.reserve(cellBlocks.size() * 2 + 8);
        auto* cellBlock = static_cast<SlotCells*>(rowMemory.Take(BlockRows * sizeof(SlotCells), alignof(SlotCells)));
        std::uninitialized_value_construct_n(cellBlock, BlockRows);
        cellBlocks.push_back(cellBlock);
        blocks.push_back(
            static_cast<GridRowInfo*>(rowMemory.Take(BlockRows * sizeof(GridRowInfo), alignof(GridRowInfo))));
    }
    // A record is made where it goes, when its row comes: not made for the whole block first. The order first,
    // so that a failed growth of it leaves no record made.
    const std::size_t slot = slots;
    const bool current = CellsCurrent() || slot == 0;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(at, order.size())),
                 static_cast<std::uint32_t>(slot));
    GridRowInfo& record = *new (&Slot(slot)) GridRowInfo;
    ++slots;
    NoteCells(slot, record.items, current);
    lastAt = std::min(at, order.size() - 1);
    lastSlot = static_cast<std::uint32_t>(slot);
    lastRecord = &record;
    return record;
}

void GridRowList::Reserve(std::size_t rows) {
    order.reserve(rows);
    blocks.reserve((rows + BlockRows - 1) / BlockRows);
}

void GridRowList::Reorder(std::size_t first, const std::vector<std::uint32_t>& slotsInOrder) {
    lastAt = SIZE_MAX;
    std::copy(slotsInOrder.begin(), slotsInOrder.end(), order.begin() + static_cast<std::ptrdiff_t>(first));
}

std::size_t GridRowList::FindSlot(std::size_t first, std::size_t count, std::uint32_t slot) const {
    const std::uint32_t* from = order.data() + first;
    return first + static_cast<std::size_t>(std::find(from, from + count, slot) - from);
}

const GridItemExtra& GridItemInfo::Extra() const {
    static const GridItemExtra none;
    return extra ? *extra : none;
}

GridItemExtra& GridItemInfo::MutableExtra() {
    if (!extra)
        extra = std::make_unique<GridItemExtra>();
    return *extra;
}
