// The programs' own line scanners against the sscanf formats that define them, on
// lines chosen where a hand-written scanner most easily parts from sscanf.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ioblink/diskstats.h"
#include "ioblink/vmstat.h"
#include "monitor/settings.h"
#include "linkblink/net_dev.h"
#include "tests/scanf_reference.h"
#include "tests/test_support.h"

namespace {

using namespace std::string_literals;  // "..."s keeps NUL bytes

struct row {
  const char* name;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

void expect_same(const monitor::sample& fast, const monitor::sample& reference, const std::string& where) {
  EXPECT_EQ(fast.in_value, reference.in_value) << where;
  EXPECT_EQ(fast.out_value, reference.out_value) << where;
  EXPECT_EQ(fast.in_count, reference.in_count) << where;
  EXPECT_EQ(fast.out_count, reference.out_count) << where;
}

// Line by line, so that a difference shows on the line that makes it, and with the
// holders a line leaves for the next compared too.
class net_dev_difference : public testing::TestWithParam<row> {};

TEST_P(net_dev_difference, scans_as_the_format_does) {
  std::string_view text = GetParam().text;
  linkblink::line_rule fast;
  blink_reference::net_dev_rule reference;
  monitor::sample fast_found;
  monitor::sample reference_found;
  // A line before the row's text leaves holders to carry over into it.
  for (auto* found : {&fast_found, &reference_found}) *found = {};
  const std::string_view before = "  eth9: 1 11 0 0 0 0 0 0 1 22 0 0 0 0 0 0\n";
  fast(before, fast_found);
  reference(before, reference_found);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto one_line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(one_line.size());
    fast(one_line, fast_found);
    reference(one_line, reference_found);
    const std::string where = "after line \"" + std::string(one_line) + "\"";
    expect_same(fast_found, reference_found, where);
    EXPECT_EQ(fast.held_in, reference.held_in) << where;
    EXPECT_EQ(fast.held_out, reference.held_out) << where;
  }
}

const std::string counters = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";

INSTANTIATE_TEST_SUITE_P(
    lines, net_dev_difference,
    testing::Values(
        // Signs: one is taken, a second or a lone one ends the scan.
        row{"signs", "eth0: +1 -2 0 0 0 0 0 0 0 -10 0 0 0 0 0 0\n"},
        row{"two signs", "eth0: 1 +-2 0 0 0 0 0 0 0 10 0 0 0 0 0 0\n"},
        row{"lone sign", "eth0: 1 - 2 0 0 0 0 0 0 0 10\n"},
        row{"sign at end", "eth0: 1 2 3 4 5 6 7 8 9 +"},
        // White space: spaces, tabs and the other white space of isspace.
        row{"tabs", "\teth0:\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n"},
        row{"vertical tab, form feed, carriage return", "eth0:\v1\f2\r3 4 5 6 7 8 9\v\f\r10\n"},
        row{"leading spaces then a tab", "   \t  eth0: 1 2 3 4 5 6 7 8 9 10\n"},
        row{"carriage return line end", "eth0:" + counters + "\r\n"},
        row{"carriage return before the name", "\reth0: 1 2\n"},
        // Numbers at and past 2^32 and 2^64.
        row{"at and past 2^32", "eth0: 0 4294967295 0 0 0 0 0 0 0 4294967296 0\n"},
        row{"2^64 - 1", "eth0: 0 18446744073709551615 0 0 0 0 0 0 0 18446744073709551614\n"},
        row{"past 2^64", "eth0: 0 18446744073709551616 0 0 0 0 0 0 0 99999999999999999999999\n"},
        row{"negative past 2^64", "eth0: 0 -18446744073709551616 0 0 0 0 0 0 0 -18446744073709551615\n"},
        row{"negative wraps", "eth0: 0 -1 0 0 0 0 0 0 0 -4294967297\n"},
        row{"leading zeros and hex", "eth0: 0 000000000000000000000000042 0 0 0 0 0 0 0 0x1f\n"},
        row{"digits glued to letters", "eth0: 12ab 5 0 0 0 0 0 0 0 7\n"},
        // The name token: without a colon, with "lo:" inside, glued to numbers.
        row{"token without colon", "eth0" + counters + "\n"},
        row{"lo: inside the token", "xlo:y" + counters + "\nlo:1 2 3\nhello:" + counters + "\n"},
        row{"lo: split by the cut", std::string(29, 'a') + "lo:" + counters + "\n"},
        row{"numbers glued to the colon", "eth0:1 2 3 4 5 6 7 8 9 10 11\n"},
        row{"bytes above 127", "\xff\xfe\x80: 1 2 3 4 5 6 7 8 9 10\n"},
        // A token longer than 31 characters: its rest is scanned as the next fields.
        row{"overlong token", std::string(40, 'x') + ":" + counters + "\n"},
        row{"overlong token ending in digits", std::string(31, 'x') + "777 5 6 7 8 9 10 11 12 13 14\n"},
        row{"token of exactly 31", std::string(30, 'x') + ":" + counters + "\n"},
        row{"token of exactly 32", std::string(31, 'x') + ":" + counters + "\n"},
        // Fields missing: the holders keep what the line before left.
        row{"name only", "eth0:\n"},
        row{"one number", "eth0: 1\n"},
        row{"received but no transmitted", "eth0: 1 2 3 4 5 6 7 8 9\n"},
        row{"a word among the numbers", "eth0: 1 2 3 x 5 6 7 8 9 10\n"},
        row{"header lines", "Inter-|   Receive  |  Transmit\n face |bytes    packets errs\n"},
        row{"blank and space-only lines", "\n    \n \t \n"},
        // NUL bytes end the text sscanf sees.
        row{"NUL inside the counters", "eth0: 1 2\0 3 4 5 6 7 8 9 10\n"s},
        row{"NUL inside a number", "eth0: 1 2 3 4 5 6 7 8 9 1\0" "0\n"s},
        row{"NUL first", "\0eth0: 1 2 3 4 5 6 7 8 9 10\n"s},
        row{"NUL inside the token", "et\0h0: 1 2 3\n"s},
        row{"NUL after leading spaces", "   \0 x\n"s},
        // The last line without a newline.
        row{"no final newline", "eth0: 1 2 3 4 5 6 7 8 9 10"},
        row{"no final newline, name only", "eth1:"}),
    blink_test::row_name<row>);

// Whole files, because the rule may end the pass: values, counts and where it ends.
class vmstat_difference : public testing::TestWithParam<row> {};

TEST_P(vmstat_difference, scans_as_the_formats_do) {
  const std::string& text = GetParam().text;
  const auto fast = blink_test::scan_text<ioblink::line_rule>(text);
  const auto reference = blink_test::scan_text<blink_reference::vmstat_rule>(text);
  expect_same(fast.found, reference.found, "");
  EXPECT_EQ(fast.lines_read, reference.lines_read);
}

INSTANTIATE_TEST_SUITE_P(
    files, vmstat_difference,
    testing::Values(
        row{"kernel order", "nr_free_pages 1\npgpgin 12\npgpgout 34\npswpin 0\n"},
        row{"no space before the number", "pgpgin12\npgpgout34\n"},
        row{"white space before the number", "pgpgin\t12\npgpgout\v\f\r 34\n"},
        row{"signs", "pgpgin -5\npgpgout +7\n"},
        row{"two signs and a lone sign", "pgpgin +-5\npgpgin - 5\npgpgout -\npgpgout 1\npgpgin 2\n"},
        row{"past 2^32 and 2^64", "pgpgin 4294967297\npgpgout 18446744073709551616\n"},
        row{"negative past 2^64", "pgpgin -18446744073709551616\npgpgout -18446744073709551615\n"},
        row{"look-alike names", "pgpgins 3\npgpgoutx 5\npgpgou 5\npgpg 1\nPGPGIN 2\n pgpgin 3\n"},
        row{"name at the end of the file", "pgpgout 1\npgpgin"},
        row{"name then newline then number", "pgpgin\n5\npgpgout 1\npgpgin 3\n"},
        row{"trailing text", "pgpgin 12kB\npgpgout 3 4\n"},
        row{"NUL in the name", "pgpg\0in 5\npgpgout 6\npgpgin 7\n"s},
        row{"NUL before the number", "pgpgin\0 5\npgpgout 6\npgpgin 7\n"s},
        row{"NUL inside the number", "pgpgin 5\0" "9\npgpgout 6\n"s},
        row{"carriage returns", "pgpgin 5\r\npgpgout\r6\r\n"},
        row{"pgpgout missing", "pgpgin 1\nnr_dirty 2\n"},
        row{"pgpgin missing", "nr_dirty 2\npgpgout 1\n"},
        row{"repeated name", "pgpgin 1\npgpgin 2\npgpgout 3\npgpgin 4\n"},
        row{"no final newline", "pgpgin 1\npgpgout 2"}),
    blink_test::row_name<row>);

// Whole files, with the SD card and USB disks chosen, so that both the lines that
// count and the lines that are only seen are compared.
class diskstats_difference : public testing::TestWithParam<row> {
 protected:
  void SetUp() override {
    monitor::o_devices.patterns[0] = "mmcblk0";
    monitor::o_devices.patterns[1] = "sd*";
    monitor::o_devices.count = 2;
  }
  void TearDown() override { monitor::o_devices.count = 0; }
};

TEST_P(diskstats_difference, scans_as_the_format_does) {
  const std::string& text = GetParam().text;
  const auto fast = blink_test::scan_text<ioblink::device_line_rule>(text);
  const auto reference = blink_test::scan_text<blink_reference::diskstats_rule>(text);
  expect_same(fast.found, reference.found, "");
  EXPECT_EQ(fast.lines_read, reference.lines_read);
}

INSTANTIATE_TEST_SUITE_P(
    files, diskstats_difference,
    testing::Values(
        row{"kernel text", " 179 0 mmcblk0 9027 3604 638246 21484 3171 3337 71768 29532 0 23800 51016 0 0 0 0\n"
                           "   7 0 loop0 51 0 2102 24 0 0 0 0 0 44 24\n   8 1 sda1 1 0 2 0 3 0 4 0 0 0 0\n"},
        row{"tabs and no leading spaces", "8\t0\tsda\t1\t0\t2\t0\t3\t0\t4\n"},
        row{"signs", "8 0 sda -1 +0 -2 0 +3 0 -4 0 0 0 0\n"},
        row{"two signs", "8 0 sda 1 0 +-2 0 3 0 4\n8 0 sdb 1 0 2 0 3 0 - 4\n"},
        row{"past 2^64", "8 0 sda 1 0 18446744073709551617 0 3 0 36893488147419103234\n"},
        row{"a long name cut at 31 bytes", "8 0 sdabcdefghijklmnopqrstuvwxyz0123456789 1 0 2 0 3 0 4\n"},
        row{"short lines", "8 0 sda 1 0 2 0 3 0\n8 0\n8 0 sda\n\n"},
        row{"letters where numbers go", "x 0 sda 1 0 2 0 3 0 4\n8 0 sda 1 0 2x 0 3 0 4\n8 0 sda 1 0 2 0 3 0 4x\n"},
        row{"NUL inside", "8 0 sd\0a 1 0 2 0 3 0 4\n8 0 sda 1 0 2 0 3 0 4\0" "5\n"s},
        row{"no final newline", "8 0 sda 1 0 2 0 3 0 4"}),
    blink_test::row_name<row>);

}  // namespace
