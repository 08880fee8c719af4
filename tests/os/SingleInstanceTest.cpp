#include <gtest/gtest.h>

#include "os/SingleInstance.h"
#include "os/SystemTestSupport.h"

namespace {

TEST(SingleInstance, TheNameIsTakenOnce) {
    std::string name = UniqueName("instance");
    EXPECT_TRUE(os::TakeSingleInstance(name));
    EXPECT_FALSE(os::TakeSingleInstance(name));  // a second load in the same process
    EXPECT_FALSE(os::TakeSingleInstance(name));
    EXPECT_TRUE(os::TakeSingleInstance(UniqueName("instance")));
}

TEST(SingleInstance, ANameGivenBackIsTakenAgain) {
    std::string name = UniqueName("instance");
    ASSERT_TRUE(os::TakeSingleInstance(name));
    os::ReleaseSingleInstance();
    EXPECT_TRUE(os::TakeSingleInstance(name));
    EXPECT_FALSE(os::TakeSingleInstance(name));
    os::ReleaseSingleInstance();
    os::ReleaseSingleInstance();  // nothing held: nothing to do
}

}  // namespace
