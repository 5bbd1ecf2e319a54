#include "platform/com/Com.h"

#include "tests/platform/JoiningThread.h"

#include <gtest/gtest.h>

#include <vector>

// Each thread has its own count: the first initialisation answers S_OK, later ones S_FALSE, every success
// is balanced by one uninitialisation and an extra one changes nothing.
TEST(ComInit, InitialisationIsCountedPerThreadAndBalancedByUninitialisation) {
    const int mainBefore = CoInitializeCount();
    EXPECT_EQ(CoInitialize(nullptr), mainBefore == 0 ? S_OK : S_FALSE);
    std::vector<HRESULT> answers;
    std::vector<int> counts;
    testsupport::JoiningThread worker([&] {
        counts.push_back(CoInitializeCount());
        answers.push_back(CoInitialize(nullptr));
        answers.push_back(CoInitialize(nullptr));
        counts.push_back(CoInitializeCount());
        CoUninitialize();
        counts.push_back(CoInitializeCount());
        answers.push_back(CoInitialize(nullptr));
        CoUninitialize();
        CoUninitialize();
        CoUninitialize(); // one too many: ignored
        counts.push_back(CoInitializeCount());
        answers.push_back(CoInitialize(nullptr));
        CoUninitialize();
    });
    worker.Join();

    EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK, S_FALSE, S_FALSE, S_OK})) << "the main thread's does not count";
    EXPECT_EQ(counts, (std::vector<int>{0, 2, 1, 0}));
    EXPECT_EQ(CoInitializeCount(), mainBefore + 1) << "the other thread's calls do not count here";
    CoUninitialize();
    EXPECT_EQ(CoInitializeCount(), mainBefore);
}
