/*
 * Checks how the server takes its settings and how it reports its counters. The first test writes
 * configuration files into a temporary directory and runs them through ParseServerOptions, both
 * for the values that result and for the text of each ToolError. The second raises counters by
 * hand, then reads them back over real HTTP from a MetricsServer that holds the same counters.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "TempDir.h"
#include "common/ToolError.h"
#include "orvane-reportsvr/MetricsServer.h"
#include "orvane-reportsvr/ServerCounters.h"
#include "orvane-reportsvr/ServerOptions.h"

namespace {

TEST(ServerOptionsTest, TheConfigurationFileTakesTheFlagsAndTheCommandLineWins) {
    TempDir dir;
    // The lines differ in form on purpose: spaces around "=" or none, a CRLF ending, an indented
    // name, a comment and a blank line must all be read.
    const std::string conf =
        "# the café chain's server\n"
        "lists = /srv/orvane/lists\n"
        "port=18900\r\n"
        "  verbose = yes\n"
        "default-list = no\n"
        "address-answers = 5:50\n"
        "network16-bytes = 1000:9000\n"
        "lists-per-source = 2\n"
        "metrics = 127.0.0.1:9811\n"
        "\n";
    dir.Write("reportsvr.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
    const std::string path = dir.File("reportsvr.conf");

    // --port comes before --config, so 18901 has to win over the file's 18900 by rank and not by
    // being read last.
    ServerOptions o = ParseServerOptions({"--port", "18901", "--config", path});
    EXPECT_EQ(o.lists, "/srv/orvane/lists");
    EXPECT_EQ(o.local.port, 18901);
    EXPECT_TRUE(o.verbose);
    EXPECT_FALSE(o.useDefault);
    EXPECT_EQ(o.limits.addressAnswers.perSecond, 5);
    EXPECT_EQ(o.limits.addressAnswers.burst, 50);
    // The file sets no address-bytes, so this budget must keep its default although its neighbours
    // changed.
    EXPECT_EQ(o.limits.addressBytes.perSecond, RateLimiter::Defaults().addressBytes.perSecond);
    EXPECT_EQ(o.limits.network16Bytes.burst, 9000);
    EXPECT_EQ(o.limits.listsPerSource, 2u);
    ASSERT_TRUE(o.metrics);
    EXPECT_EQ(o.metrics->port, 9811);

    // Each mistake names where it is.
    const std::pair<std::string, std::string> bad[] = {
        {"lists /srv\n", ", line 1: expected \"name = value\""},
        {"x = 1\n", "unknown option"},
        {"verbose = maybe\n", "verbose: expected yes or no"},
        {"config = other.conf\n", ", line 1:"},
        {"network-bytes = 100:0\n", "the burst must be at least 1"},
        {"lists-per-source = 0\n", "--lists-per-source: expected a number from 1 to 1000"},
    };
    for (const auto& [text, message] : bad) {
        dir.Write("bad.conf", std::vector<uint8_t>(text.begin(), text.end()));
        try {
            ParseServerOptions({"--config", dir.File("bad.conf")});
            // Reached only when the parser accepted the bad text, since a throw skips it.
            ADD_FAILURE() << text;
        } catch (const ToolError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(dir.File("bad.conf")), std::string::npos) << what;
            EXPECT_NE(what.find(message), std::string::npos) << what;
        }
    }
    EXPECT_THROW(ParseServerOptions({"--config", dir.File("missing.conf")}), ToolError);
}

TEST(ServerOptionsTest, MetricsAreServedOnLoopbackInThePrometheusFormat) {
    ServerCounters counters;
    counters.Request();
    counters.Request();
    counters.Answer(120);
    // This one drop must show up twice below, in rate_limited_total and under its reason in
    // drops_total.
    counters.Dropped(ServerCounters::kRateLimited);
    counters.LoadError("1001.json");
    MetricsServer metrics({0x7F000001, 0}, counters);
    ASSERT_GT(metrics.Port(), 0);
    httplib::Client client("127.0.0.1", metrics.Port());
    httplib::Result result = client.Get("/metrics");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; version=0.0.4");
    // The newlines around a sample pin the whole line: "requests_total 2" cannot match 20, nor a
    // longer name that ends the same way.
    for (const char* line :
         {"\norvane_reportsvr_requests_total 2\n", "\norvane_reportsvr_answers_total 1\n",
          "\norvane_reportsvr_bytes_out_total 120\n", "\norvane_reportsvr_rate_limited_total 1\n",
          "\norvane_reportsvr_drops_total{reason=\"rate_limited\"} 1\n",
          "\norvane_reportsvr_drops_total{reason=\"not_a_request\"} 0\n",
          "\norvane_reportsvr_load_errors_total{file=\"1001.json\"} 1\n",
          "# TYPE orvane_reportsvr_requests_total counter\n"}) {
        EXPECT_NE(result->body.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(client.Get("/")->status, 404);
}

}  // namespace
