/*
 * Tests a pool of byte blocks sorted by size class. SizeClassFor turns a byte count into a class,
 * and that class, not the raw count, is what Get and Release take. Each test has a pool of its
 * own, so no block carries over from one to the next.
 */
#include "net/qvnCharPool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(qvnCharPool, SizeClassForPicksSmallestHoldingClass) {
    struct Case {
        std::size_t size;
        unsigned classSize;
    };
    // A count takes the smallest class that holds it, so 513 moves up to 1024. The answer 0 means
    // no class is large enough: 8388608 still fits, one byte more does not.
    const Case cases[] = {
        {0, 512},
        {1, 512},
        {512, 512},
        {513, 1024},
        {4097, 8192},
        {16384, 16384},
        {16385, 1u << 20},
        {1u << 20, 1u << 20},
        {(1u << 20) + 1, 2u << 20},
        {8388608, 8388608},
        {8388609, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvnCharPool::SizeClassFor(c.size), c.classSize) << "size " << c.size;
}

TEST(qvnCharPool, UnknownClassGivesNothingAndTakesNothingBack) {
    qvnCharPool pool;
    EXPECT_EQ(pool.Get(3000), nullptr);
    EXPECT_EQ(pool.Get(0), nullptr);
    unsigned char stray[16] = {};
    pool.Release(3000, stray); // must not end up in any class
    pool.Release(512, nullptr);
    unsigned char* block = pool.Get(512);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, stray);
    pool.Release(512, block);
}

TEST(qvnCharPool, ReturnedBlockIsHandedOutAgain) {
    qvnCharPool pool;
    unsigned char* first = pool.Get(4096);
    ASSERT_NE(first, nullptr);
    first[4095] = 0x5A; // the whole block is usable
    pool.Release(4096, first);
    // The only block returned to this class must come back before a new one is made.
    EXPECT_EQ(pool.Get(4096), first);
    pool.Release(4096, first);
}

TEST(qvnCharPool, ConcurrentTakersGetDistinctBlocks) {
    qvnCharPool pool;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    // Sized before the threads start, so each thread appends to its own inner vector and needs no
    // lock.
    std::vector<std::vector<unsigned char*>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &taken, t] {
            for (int i = 0; i < kPerThread; ++i)
                taken[t].push_back(pool.Get(1024));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The set drops duplicates, so a block handed out twice leaves fewer than 8 * 200 = 1600.
    std::set<unsigned char*> distinct;
    for (const auto& blocks : taken) {
        for (unsigned char* block : blocks) {
            ASSERT_NE(block, nullptr);
            distinct.insert(block);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (unsigned char* block : distinct)
        pool.Release(1024, block);
}
