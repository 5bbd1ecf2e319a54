#include "net/qvnCharPool.h"

namespace {
// The first chunk of a class holds this many blocks; each later chunk doubles.
constexpr std::size_t kFirstChunkBlocks = 32;
} // namespace

qvnCharPool::SizeClass::SizeClass(unsigned blockSize) : pool(blockSize, kFirstChunkBlocks, 0) {}

qvnCharPool::qvnCharPool() {
    for (std::size_t i = 0; i < kClassCount; ++i)
        m_classes[i] = std::make_unique<SizeClass>(kBlockSizes[i]);
}

qvnCharPool::~qvnCharPool() = default;

unsigned qvnCharPool::SizeClassFor(std::size_t size) {
    for (unsigned blockSize : kBlockSizes) {
        if (size <= blockSize)
            return blockSize;
    }
    return 0;
}

qvnCharPool::SizeClass* qvnCharPool::FindClass(unsigned classSize) {
    for (std::size_t i = 0; i < kClassCount; ++i) {
        if (kBlockSizes[i] == classSize)
            return m_classes[i].get();
    }
    return nullptr;
}

unsigned char* qvnCharPool::Get(unsigned classSize) {
    SizeClass* sizeClass = FindClass(classSize);
    if (!sizeClass)
        return nullptr;
    boost::mutex::scoped_lock guard(sizeClass->lock);
    // The pool answers null when the system cannot supply a new chunk.
    return static_cast<unsigned char*>(sizeClass->pool.malloc());
}

void qvnCharPool::Release(unsigned classSize, unsigned char* block) {
    SizeClass* sizeClass = FindClass(classSize);
    if (!sizeClass || !block)
        return;
    boost::mutex::scoped_lock guard(sizeClass->lock);
    sizeClass->pool.free(block);
}
