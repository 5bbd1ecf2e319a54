/*
 * Checks that mixed values leave a stream in the order they entered.
 */
#include "app/Stream.h"

#include "platform/base/String.h"

#include <gtest/gtest.h>

namespace stream_test {

namespace {

TEST(StreamTest, ValuesComeOutInOrderByType) {
    utility::CStream stream;
    stream << 7 << CString(L"text") << std::string("narrow");
    int number = 0;
    CString text;
    stream >> number >> text;
    EXPECT_EQ(number, 7);
    EXPECT_EQ(text, CString(L"text"));
    // A take of the wrong type throws without removing the value, so the next line still finds it.
    EXPECT_THROW(stream.Take<int>(), boost::bad_any_cast);
    EXPECT_EQ(stream.Take<std::string>(), "narrow");
    EXPECT_TRUE(stream.IsEmpty());
    EXPECT_THROW(stream.Take<int>(), boost::bad_any_cast);
}

} // namespace

} // namespace stream_test
