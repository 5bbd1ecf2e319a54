#include "dui/core/Singleton.h"

#include <gtest/gtest.h>

namespace singleton_test {

namespace {

struct OtherBase {
    virtual ~OtherBase() = default;
    int padding{7};
};

// Polymorphic and not the first base, so a cast of the base pointer moves it and is checked.
class Published : public OtherBase, public Singleton<Published> {
public:
    Published() : seenWhileConstructing(GetInstancePtr()) {}
    ~Published() override { seenWhileDestroying = GetInstancePtr(); }

    Published* seenWhileConstructing{nullptr};
    static inline Published* seenWhileDestroying{nullptr};
};

} // namespace

TEST(Singleton, PublishesTheWholeObjectAndClearsItOnDestruction) {
    EXPECT_EQ(Published::GetInstancePtr(), nullptr);
    auto* object = new Published;
    EXPECT_EQ(object->seenWhileConstructing, object);
    EXPECT_EQ(Published::GetInstancePtr(), object);
    EXPECT_EQ(Published::GetInstancePtr()->padding, 7);
    delete object;
    EXPECT_EQ(Published::seenWhileDestroying, object);
    EXPECT_EQ(Published::GetInstancePtr(), nullptr);
}

} // namespace singleton_test
