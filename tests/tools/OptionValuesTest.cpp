/*
 * Pins which command-line texts the option parsers take and which they refuse with ToolError. The
 * value tests pass an option name, a text and, for numbers, an inclusive upper limit, then compare
 * the parsed result. The reader test steps through an argument list: Next moves to an option, Is
 * tests its name, and Value or NoValue settles whether it carries a value. No state is shared
 * between the tests.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/Ipv4Endpoint.h"
#include "common/OptionReader.h"
#include "common/OptionValues.h"
#include "common/ToolError.h"

namespace {

TEST(OptionValues, UnsignedAcceptsPlainDecimalWithinTheLimit) {
    struct Case {
        const char* text;
        uint32_t max;
        std::optional<uint32_t> value;
    };
    // Limits are inclusive: 65535 passes and 65536 does not. 4294967296 is 2^32, which would wrap
    // to 0 in a uint32_t, so overflow must be refused. For "1e3" and "0x10" the limits 5000 and
    // 100 lie above 1000 and 16, so their form alone causes the refusal.
    const Case cases[] = {
        {"0", 65535, 0u},
        {"00018811", 65535, 18811u},
        {"65535", 65535, 65535u},
        {"65536", 65535, std::nullopt},
        {"4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, std::nullopt},
        {"99999999999", 0xFFFFFFFFu, std::nullopt},
        {"", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1e3", 5000, std::nullopt},
        {"0x10", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.value) {
            EXPECT_EQ(ParseUnsigned("--n", c.text, c.max), *c.value) << c.text;
        } else {
            EXPECT_THROW(ParseUnsigned("--n", c.text, c.max), ToolError) << c.text;
        }
    }
}

TEST(OptionValues, SecondsAreDigitsWithAtMostOnePoint) {
    EXPECT_DOUBLE_EQ(ParseSeconds("--wait", "6", 3600), 6.0);
    EXPECT_DOUBLE_EQ(ParseSeconds("--wait", "0.25", 3600), 0.25);
    EXPECT_DOUBLE_EQ(ParseSeconds("--wait", ".5", 3600), 0.5);
    EXPECT_DOUBLE_EQ(ParseSeconds("--wait", "3600", 3600), 3600.0);
    // "3600.5" is refused for its size, the others for their form; common floating-point parsers
    // would take "1e2", "inf" and "nan".
    for (const char* bad : {"", ".", "-1", "1.2.3", "3600.5", "1e2", "inf", "nan", "5 "}) {
        EXPECT_THROW(ParseSeconds("--wait", bad, 3600), ToolError) << bad;
    }
}

TEST(OptionValues, EndpointsAreDottedQuadsWithAPort) {
    // The first quad is the highest byte: 10 is 0x0A and 77 is 0x4D, giving 0x0A4D0001.
    EXPECT_EQ(ParseIpv4Endpoint("--to", "10.77.0.1:18811"), (Ipv4Endpoint{0x0A4D0001, 18811}));
    EXPECT_EQ(ParseIpv4Endpoint("--to", "255.255.255.255:1"), (Ipv4Endpoint{0xFFFFFFFF, 1}));
    EXPECT_EQ(EndpointText(Ipv4Endpoint{0x0A4D0001, 18811}), "10.77.0.1:18811");
    // A name is never looked up, so nothing can leave for an address a resolver picked.
    for (const char* bad :
         {"10.77.0.1", "10.77.0.1:", "10.77.0.1:0", "10.77.0.1:65536", "localhost:18811",
          "10.77.1:18811", "10.77.0.256:1", ":18811", "10.77.0.1:18811:1", "::1:18811"}) {
        EXPECT_THROW(ParseIpv4Endpoint("--to", bad), ToolError) << bad;
    }
}

TEST(OptionReader, ReadsValuesBothWaysAndRejectsStrayWords) {
    std::vector<std::string> args = {"--port", "1", "--lists=/a=b", "--verbose"};
    OptionReader r(args);
    ASSERT_TRUE(r.Next());
    EXPECT_TRUE(r.Is("--port"));
    EXPECT_EQ(r.Value(), "1");
    ASSERT_TRUE(r.Next());
    EXPECT_TRUE(r.Is("--lists"));
    // Only the first equals sign splits name from value.
    EXPECT_EQ(r.Value(), "/a=b");
    ASSERT_TRUE(r.Next());
    EXPECT_TRUE(r.Is("--verbose"));
    EXPECT_NO_THROW(r.NoValue());
    EXPECT_FALSE(r.Next());

    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"stray"}, {"-p"}, {"--"}, {"--port"}, {"--verbose=1"}}) {
        EXPECT_THROW(
            {
                OptionReader reader(bad);
                while (reader.Next()) {
                    // Value is called for "--port" with nothing after it, NoValue for
                    // "--verbose=1"; the cast gives both branches type void.
                    reader.Is("--verbose") ? reader.NoValue() : static_cast<void>(reader.Value());
                }
            },
            ToolError)
            << bad[0];
    }
}

}  // namespace
