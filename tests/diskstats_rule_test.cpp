#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ioblink/diskstats.h"
#include "monitor/settings.h"
#include "tests/test_support.h"

namespace {

struct row {
  const char* name;
  std::vector<const char*> patterns;  // --device
  std::string text;
  std::uint32_t in_value;  // sectors read by the matching devices
  std::uint32_t out_value; // sectors written
  int count;               // device lines seen, matching or not
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

class diskstats_rule : public testing::TestWithParam<row> {
 protected:
  void TearDown() override { monitor::o_devices.count = 0; }
};

TEST_P(diskstats_rule, sums_the_matching_devices_sectors) {
  const row& r = GetParam();
  for (const char* pattern : r.patterns) monitor::o_devices.patterns[monitor::o_devices.count++] = pattern;
  const auto result = blink_test::scan_text<ioblink::device_line_rule>(r.text);
  EXPECT_EQ(result.found.in_value, r.in_value);
  EXPECT_EQ(result.found.out_value, r.out_value);
  EXPECT_EQ(result.found.in_count, r.count);
  EXPECT_EQ(result.found.out_count, r.count);
  EXPECT_EQ(result.lines_read, blink_test::line_count(r.text)) << "the whole file is read";
}

// As Linux 6.1 writes it on a Pi: 20 numbers after the name (older kernels 11 or 14).
const std::string pi =
    "   1       0 ram0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "   7       0 loop0 51 0 2102 24 0 0 0 0 0 44 24 0 0 0 0 0 0\n"
    " 179       0 mmcblk0 9027 3604 638246 21484 3171 3337 71768 29532 0 23800 51016 0 0 0 0 0 0\n"
    " 179       1 mmcblk0p1 261 1003 14214 532 2 0 2 1 0 288 533 0 0 0 0 0 0\n"
    " 179       2 mmcblk0p2 8709 2601 621880 20900 3169 3337 71766 29531 0 23556 50431 0 0 0 0 0 0\n"
    "   8       0 sda 120 0 9512 210 7 0 4096 35 0 180 245 0 0 0 0 0 0\n"
    "   8       1 sda1 100 0 9400 200 7 0 4096 35 0 170 235 0 0 0 0 0 0\n"
    " 259       0 nvme0n1 400 0 3200 10 50 0 800 5 0 20 15 0 0 0 0 12 3\n";

INSTANTIATE_TEST_SUITE_P(
    kernel_text, diskstats_rule,
    testing::Values(
        row{"the SD card alone", {"mmcblk0"}, pi, 638246, 71768, 8},
        // A pattern matches the disk and its partitions alike; a change in either shows.
        row{"usb disks", {"sd*"}, pi, 9512 + 9400, 4096 + 4096, 8},
        row{"two patterns", {"nvme*", "loop0"}, pi, 3200 + 2102, 800, 8},
        // A device that is not there yet: the sample succeeds, dark, until it comes.
        row{"no device matches", {"vdb"}, pi, 0, 0, 8},
        row{"a partition by name", {"mmcblk0p2"}, pi, 621880, 71766, 8},
        // Linux before 4.18: 11 numbers after the name.
        row{"old kernel's fields", {"sda"}, "   8       0 sda 120 0 9512 210 7 0 4096 35 0 180 245\n", 9512, 4096, 1},
        // The kernel's counters are unsigned long: the low 32 bits are kept.
        row{"64-bit counters", {"sda"}, "   8       0 sda 1 0 4294967297 0 1 0 8589934594 0 0 0 0\n", 1, 2, 1},
        row{"empty file", {"sda"}, "", 0, 0, 0}),
    blink_test::row_name<row>);

INSTANTIATE_TEST_SUITE_P(
    scan_format, diskstats_rule,
    testing::Values(
        // A line that ends before the sectors written is no device's.
        row{"short line", {"sda"}, "   8       0 sda 120 0 9512 210 7 0\n", 0, 0, 0},
        row{"name without numbers", {"sda"}, "   8       0 sda\n", 0, 0, 0},
        row{"no major and minor", {"sda"}, "sda 120 0 9512 210 7 0 4096 35 0 180 245\n", 0, 0, 0},
        row{"blank line among devices", {"sd*"}, "\n   8       0 sda 1 0 2 0 3 0 4 0 0 0 0\n", 2, 4, 1},
        row{"long device name", {"*"}, "   8       0 abcdefghijklmnopq 1 0 2 0 3 0 4 0 0 0 0\n", 2, 4, 1}),
    blink_test::row_name<row>);

// The kernel's disk names have up to 31 bytes (DISK_NAME_LEN less its NUL): every
// one is matched, by its name and by '*'. A longer token is no device's line.
std::string named(std::size_t length) {
  return "   8       0 " + std::string(length, 'd') + " 1 0 2 0 3 0 4 0 0 0 0\n";
}
const std::string d15(15, 'd'), d16(16, 'd'), d31(31, 'd'), d32(32, 'd');

INSTANTIATE_TEST_SUITE_P(
    name_length, diskstats_rule,
    testing::Values(
        row{"15 bytes by name", {d15.c_str()}, named(15), 2, 4, 1},
        row{"15 bytes by star", {"*"}, named(15), 2, 4, 1},
        row{"16 bytes by name", {d16.c_str()}, named(16), 2, 4, 1},
        row{"16 bytes by star", {"*"}, named(16), 2, 4, 1},
        row{"31 bytes by name", {d31.c_str()}, named(31), 2, 4, 1},
        row{"31 bytes by star", {"*"}, named(31), 2, 4, 1},
        row{"31 bytes beside a 16", {"d*"}, named(31) + named(16), 4, 8, 2},
        row{"a 31-byte pattern is no prefix", {d31.c_str()}, named(30), 0, 0, 1},
        row{"32 bytes, no line of a device", {"*"}, named(32), 0, 0, 0},
        row{"32 bytes by name", {d32.c_str()}, named(32) + named(31), 0, 0, 1}),
    blink_test::row_name<row>);

}  // namespace
