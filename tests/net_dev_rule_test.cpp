#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linkblink/net_dev.h"
#include "monitor/settings.h"
#include "tests/test_support.h"

namespace {

constexpr const char* header =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

struct row {
  const char* name;
  std::string text;
  std::uint32_t in_value;
  std::uint32_t out_value;
  int counted;  // both counts
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

class net_dev_rule : public testing::TestWithParam<row> {};

TEST_P(net_dev_rule, sums_received_and_sent_packets_of_counted_lines) {
  const row& r = GetParam();
  const auto result = blink_test::scan_text<linkblink::line_rule>(r.text);
  EXPECT_EQ(result.found.in_value, r.in_value);
  EXPECT_EQ(result.found.out_value, r.out_value);
  EXPECT_EQ(result.found.in_count, r.counted);
  EXPECT_EQ(result.found.out_count, r.counted);
  EXPECT_EQ(result.lines_read, blink_test::line_count(r.text))
      << "the rule never ends the pass early";
}

INSTANTIATE_TEST_SUITE_P(
    kernel_text, net_dev_rule,
    testing::Values(
        // The kernel's file: both header lines count and add 0; loopback is left out.
        row{"loopback only", std::string(header) +
             "    lo:  123456    1000    0    0    0     0          0         0   123456    1000    0    0    0     0       0          0\n",
             0, 0, 2},
        row{"two interfaces", std::string(header) +
             "    lo:  999 77 0 0 0 0 0 0  999 77 0 0 0 0 0 0\n"
             "  eth0: 5000 40 1 2 3 4 5 6 7000 30 0 0 0 0 0 0\n"
             " wlan0: 9000 2 0 0 0 0 0 0 100 5 0 0 0 0 0 0\n",
             42, 35, 4},
        // Only lo itself is left out: names that end in lo count.
        row{"names ending in lo", std::string(header) +
             " hello: 10 10 0 0 0 0 0 0 10 10 0 0 0 0 0 0\n"
             " tunlo: 10 1 0 0 0 0 0 0 10 2 0 0 0 0 0 0\n"
             "    lo: 10 50 0 0 0 0 0 0 10 50 0 0 0 0 0 0\n"
             "  eth0: 10 3 0 0 0 0 0 0 10 4 0 0 0 0 0 0\n",
             14, 16, 5},
        // The kernel glues a name to a long first number ("%6s:%8llu"); the name
        // is what comes before the colon. The numbers then read one field on.
        row{"loopback glued to its bytes", std::string(header) +
             "    lo:123456789 1000 0 0 0 0 0 0 123456789 1000 0 0 0 0 0 0\n"
             "  eth0: 10 3 0 0 0 0 0 0 10 4 0 0 0 0 0 0\n",
             3, 4, 3},
        // Counters past 32 bits keep their low 32 bits; sums wrap.
        row{"64-bit counters", std::string(header) +
             "  eth0: 1 4294967298 0 0 0 0 0 0 1 8589934593 0 0 0 0 0 0\n",
             2, 1, 3},
        row{"sum wraps", std::string(header) +
             "  eth0: 0 4294967295 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
             "  eth1: 0 2 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n",
             1, 2, 4}),
    blink_test::row_name<row>);

INSTANTIATE_TEST_SUITE_P(
    odd_lines, net_dev_rule,
    testing::Values(
        row{"empty file", "", 0, 0, 0},
        row{"blank lines", "\n   \n\n", 0, 0, 0},
        row{"loopback without headers", "    lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 0, 0, 0},
        // A line that stores a name but not both numbers adds what the holders
        // kept from the line before it in the same sample.
        row{"short line repeats earlier numbers",
             "  eth0: 1 10 0 0 0 0 0 0 1 20 0 0 0 0 0 0\n"
             "  eth1: 5\n",
             20, 40, 2},
        row{"received only, then a line without the sent count",
             "  eth0: 1 10 0 0 0 0 0 0 1 20 0 0 0 0 0 0\n"
             "  eth1: 5 7 0 0\n",
             17, 40, 2},
        // Tabs and a missing newline on the last line.
        row{"tabs and no final newline", "\teth0:\t1\t6\t0\t0\t0\t0\t0\t0\t1\t9\t0\t0\t0\t0\t0\t0", 6, 9, 1}),
    blink_test::row_name<row>);

// ---- --interface: only the interfaces that a pattern matches count.

constexpr const char* interfaces =
    "    lo: 900 1000 0 0 0 0 0 0 900 1000 0 0 0 0 0 0\n"
    "  eth0: 500 40 0 0 0 0 0 0 700 30 0 0 0 0 0 0\n"
    "  eth1: 500 5 0 0 0 0 0 0 700 6 0 0 0 0 0 0\n"
    " wlan0: 500 2 0 0 0 0 0 0 700 5 0 0 0 0 0 0\n"
    "docker0: 500 100 0 0 0 0 0 0 700 200 0 0 0 0 0 0\n"
    "veth1a2b:123456789 0 7 0 0 0 0 0 0 0 9 0 0 0 0 0\n";

struct patterns_row {
  const char* name;
  std::vector<const char*> patterns;
  std::uint32_t in_value;
  std::uint32_t out_value;
  int counted;  // both counts: the two header lines and the interfaces matched
};

std::ostream& operator<<(std::ostream& out, const patterns_row& r) { return out << r.name; }

class net_dev_rule_interfaces : public testing::TestWithParam<patterns_row> {
 protected:
  void TearDown() override { monitor::o_interfaces = {}; }
};

TEST_P(net_dev_rule_interfaces, sums_only_the_interfaces_matched) {
  const patterns_row& r = GetParam();
  for (const char* pattern : r.patterns) monitor::o_interfaces.patterns[monitor::o_interfaces.count++] = pattern;
  const auto result = blink_test::scan_text<linkblink::line_rule>(std::string(header) + interfaces);
  EXPECT_EQ(result.found.in_value, r.in_value);
  EXPECT_EQ(result.found.out_value, r.out_value);
  EXPECT_EQ(result.found.in_count, r.counted);
  EXPECT_EQ(result.found.out_count, r.counted);
}

INSTANTIATE_TEST_SUITE_P(
    patterns, net_dev_rule_interfaces,
    testing::Values(
        patterns_row{"none given: all but lo", {}, 154, 250, 7},
        patterns_row{"one name", {"eth0"}, 40, 30, 3},
        patterns_row{"a name is no prefix", {"eth"}, 0, 0, 2},
        patterns_row{"star", {"eth*"}, 45, 36, 4},
        patterns_row{"everything, lo included", {"*"}, 1154, 1250, 8},
        patterns_row{"lo alone", {"lo"}, 1000, 1000, 3},
        patterns_row{"two names", {"wlan0", "eth1"}, 7, 11, 4},
        patterns_row{"overlapping patterns count an interface once", {"eth*", "eth0", "*0"}, 147, 241, 6},
        patterns_row{"question mark", {"?lan0"}, 2, 5, 3},
        patterns_row{"bracket", {"eth[!0]"}, 5, 6, 3},
        // The name glued to its first number is matched without the number.
        patterns_row{"name glued to its bytes", {"veth????"}, 7, 9, 3},
        // Nothing matched is no failure: the header lines still count.
        patterns_row{"nothing matched", {"wg*"}, 0, 0, 2}),
    blink_test::row_name<patterns_row>);

// A token longer than the name buffer is cut to fit; it must not run past it
// (AddressSanitizer watches the buffer) and the line still counts.
TEST(net_dev_rule_name, overlong_token_stays_within_its_buffer) {
  const std::string text = std::string(200, 'x') + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  const auto result = blink_test::scan_text<linkblink::line_rule>(text);
  EXPECT_EQ(result.found.in_count, 1);
}

}  // namespace
