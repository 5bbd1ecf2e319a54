// The application object's own stages that need no server: the single-instance check.

#include "dui/core/DuiSystem.h"
#include "platform/sys/KernelObject.h"
#include "platform/sys/NamedMutex.h"
#include "program/QXApp.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

CString UniqueEdition() {
    CString code;
    code.Format(L"QXTEST%d", static_cast<int>(getpid()));
    return code;
}

TEST(QXAppTest, AFirstInstanceKeepsTheFrameworkAndASecondReleasesIt) {
    const CString edition = UniqueEdition();
    CQXApp first;
    first.options.editionCode = edition;
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_NE(DuiSystem::GetInstancePtr(), nullptr);
    DuiSystem::Release();

    CQXApp second;
    second.options.editionCode = edition;
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_EQ(DuiSystem::GetInstancePtr(), nullptr) << "the second start releases the framework it made";

    // The first instance's mutex stays; it still keeps others out.
    CQXApp third;
    third.options.editionCode = edition;
    EXPECT_FALSE(third.CheckSingleInstance());
    first.ExitInstance();
}

} // namespace
