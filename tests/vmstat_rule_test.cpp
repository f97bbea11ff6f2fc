#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ioblink/vmstat.h"
#include "tests/test_support.h"

namespace {

struct row {
  const char* name;
  std::string text;
  std::uint32_t in_value;
  std::uint32_t out_value;
  int in_count;
  int out_count;
  int lines_read;
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

class vmstat_rule : public testing::TestWithParam<row> {};

TEST_P(vmstat_rule, takes_pgpgin_and_pgpgout) {
  const row& r = GetParam();
  const auto result = blink_test::scan_text<ioblink::line_rule>(r.text);
  EXPECT_EQ(result.found.in_value, r.in_value);
  EXPECT_EQ(result.found.out_value, r.out_value);
  EXPECT_EQ(result.found.in_count, r.in_count);
  EXPECT_EQ(result.found.out_count, r.out_count);
  EXPECT_EQ(result.lines_read, r.lines_read);
}

INSTANTIATE_TEST_SUITE_P(
    kernel_text, vmstat_rule,
    testing::Values(
        // The pass ends on the later of the two lines; what follows is not read.
        row{"kernel order", "nr_free_pages 12345\nnr_dirty 7\npgpgin 1234\npgpgout 5678\npswpin 0\npswpout 0\n",
            1234, 5678, 1, 1, 4},
        row{"out before in", "pgpgout 9\nnr_dirty 7\npgpgin 8\npgfault 100\n", 8, 9, 1, 1, 3},
        row{"no pgpgout line", "nr_free_pages 1\npgpgin 5\npswpin 0\n", 5, 0, 1, 0, 3},
        row{"no pgpgin line", "pgpgout 5\n", 0, 5, 0, 1, 1},
        row{"empty file", "", 0, 0, 0, 0, 0},
        // Totals past 32 bits keep their low 32 bits.
        row{"64-bit totals", "pgpgin 4294967297\npgpgout 8589934594\n", 1, 2, 1, 1, 2}),
    blink_test::row_name<row>);

INSTANTIATE_TEST_SUITE_P(
    scan_format, vmstat_rule,
    testing::Values(
        // The number must follow the name: longer names that start alike do not count.
        row{"look-alike names", "pgpgins 3\npgpgin_x 4\npgpgoutx 5\npgpgout_y 6\n", 0, 0, 0, 0, 4},
        // The name must start the line.
        row{"indented name", " pgpgin 3\n\tpgpgout 4\n", 0, 0, 0, 0, 2},
        // A name with no number after it offers no value and is not counted.
        row{"name without number", "pgpgin\npgpgout \n", 0, 0, 0, 0, 2},
        // What "NAME %u" accepts: no space before the number, trailing text, a sign.
        row{"what the format accepts", "pgpgin7\npgpgout 12kB\n", 7, 12, 1, 1, 2},
        row{"signed number wraps", "pgpgin -1\npgpgout +3\n", 4294967295u, 3, 1, 1, 2},
        // A later line of the same name overwrites; it cannot happen in the kernel's
        // file, but the rule must not sum.
        row{"overwritten, not summed", "pgpgin 1\npgpgin 2\npgpgout 3\n", 2, 3, 2, 1, 3}),
    blink_test::row_name<row>);

}  // namespace
