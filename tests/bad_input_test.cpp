// Bad input through the samplers themselves: each row's two texts in a memory file
// read as the counter file, one sample after the other, with the programs' rules
// and messages. Under the sanitizers this also shows that no line, however long
// or odd, is read past its end.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ioblink/vmstat.h"
#include "linkblink/net_dev.h"
#include "monitor/sampler.h"
#include "tests/bad_input_rows.h"
#include "tests/test_support.h"

namespace {

using blink_test::bad_input::bad_input_rows;
using blink_test::bad_input::outcome;
using blink_test::bad_input::row;

class sampler_bad_input : public testing::TestWithParam<row> {
 protected:
  void SetUp() override { ASSERT_GE(fd, 0); }
  void TearDown() override {
    ::close(fd);
    std::free(monitor::read_buffer);
    monitor::read_buffer = nullptr;
    monitor::read_buffer_capacity = 0;
  }

  void set_text(const std::string& text) {
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }

  // The sample, and the report the run would write for it (`errors`).
  int sample() {
    const int result = GetParam().linkblink ? monitor::sample_counters<linkblink::line_rule>(fd, prev_in, prev_out)
                                            : monitor::sample_counters<ioblink::line_rule>(fd, prev_in, prev_out);
    const int error = errno;
    testing::internal::CaptureStderr();
    if (result < 0)
      monitor::report_sample_failure(result, error, GetParam().linkblink ? linkblink::values : ioblink::values);
    errors = testing::internal::GetCapturedStderr();
    return result;
  }

  int fd = ::memfd_create("counters", MFD_CLOEXEC);
  std::uint32_t prev_in = 0;
  std::uint32_t prev_out = 0;
  std::string errors;
};

TEST_P(sampler_bad_input, ends_as_the_programs_define) {
  const row& r = GetParam();
  set_text(r.before);
  const int first = sample();
  if (r.expected == outcome::fails_at_start) {
    EXPECT_EQ(first, -1);
    EXPECT_EQ(errors, std::string(r.linkblink ? linkblink::values.missing_lines : ioblink::values.missing_lines) + "\n");
    EXPECT_EQ(prev_in, 0u) << "a failed sample remembers nothing";
    EXPECT_EQ(prev_out, 0u);
    return;
  }
  ASSERT_GE(first, 0) << errors;
  EXPECT_EQ(errors, "");
  const std::uint32_t first_in = prev_in;
  const std::uint32_t first_out = prev_out;

  set_text(r.after);
  EXPECT_EQ(sample(), r.expected == outcome::lights ? 1 : 0) << errors;
  EXPECT_EQ(errors, "");
  if (r.expected == outcome::stays_dark) {
    EXPECT_EQ(prev_in, first_in);
    EXPECT_EQ(prev_out, first_out);
  }
  EXPECT_EQ(sample(), 0) << "the later sample's values were remembered";
}

std::string row_title(const testing::TestParamInfo<row>& info) {
  return blink_test::test_name(std::string(info.param.linkblink ? "linkblink " : "ioblink ") + info.param.name);
}

INSTANTIATE_TEST_SUITE_P(rows, sampler_bad_input, testing::ValuesIn(bad_input_rows), row_title);

}  // namespace
