#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "osbase/Environment.h"

namespace {

// CTest sets these variables for this program (tests/CMakeLists.txt): the lengths lie around the
// sizes a first buffer is likely to have.
TEST(Environment, ValuesOfEveryLength) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"ORVANE_TEST_UNSET", std::nullopt},          {"ORVANE_TEST_EMPTY", ""},
        {"ORVANE_TEST_WORDS", "two words"},           {"ORVANE_TEST_255", std::string(255, 'x')},
        {"ORVANE_TEST_256", std::string(256, 'x')},   {"ORVANE_TEST_257", std::string(257, 'x')},
        {"ORVANE_TEST_4000", std::string(4000, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os::GetEnv(c.name), c.value) << c.name;
    }
}

}  // namespace
