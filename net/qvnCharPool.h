#pragma once
// Pooled byte blocks in fixed size classes, so that message encryption does not allocate per message.
// Any thread may take and return blocks; each size class has its own lock.

#include <array>
#include <cstddef>
#include <memory>

#include <boost/pool/pool.hpp>
#include <boost/thread/mutex.hpp>

class qvnCharPool {
public:
    static constexpr std::size_t kClassCount = 10;
    static constexpr std::array<unsigned, kClassCount> kBlockSizes = {
        512u, 1024u, 2048u, 4096u, 8192u, 16384u, 1u << 20, 2u << 20, 4u << 20, 8u << 20,
    };

    qvnCharPool();
    virtual ~qvnCharPool();
    qvnCharPool(const qvnCharPool&) = delete;
    qvnCharPool& operator=(const qvnCharPool&) = delete;

    // The block size of the smallest class that holds `size` bytes; 0 above the largest class.
    static unsigned SizeClassFor(std::size_t size);

    // A block of the class whose block size is exactly `classSize`; null for any other size or when
    // the system refuses memory. The contents are undefined.
    unsigned char* Get(unsigned classSize);
    // Gives a block back to the class it came from; a null block or an unknown class does nothing.
    void Release(unsigned classSize, unsigned char* block);

private:
    struct SizeClass {
        explicit SizeClass(unsigned blockSize);
        boost::pool<boost::default_user_allocator_new_delete> pool;
        boost::mutex lock;
    };

    SizeClass* FindClass(unsigned classSize);

    std::array<std::unique_ptr<SizeClass>, kClassCount> m_classes;
};
