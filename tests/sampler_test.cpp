// The sampling procedure on files it does not own: real files rewritten between
// samples, files larger than any one read, a pipe, and reads that fail on demand.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ioblink/vmstat.h"
#include "linkblink/net_dev.h"
#include "monitor/sampler.h"
#include "tests/scanf_reference.h"
#include "tests/test_support.h"

namespace {

const monitor::program_values values = {
    .description = "test",
    .default_pin = 0,
    .pin_help = "test",
    .gpio_help = "test",
    .counter_file = "/nonexistent",
    .open_failure = "Could not open the test file",
    .rewind_failure = "Could not rewind the test file",
    .missing_lines = "Could not find required lines in the test file",
    .interface_option = false,
    .direction_help = "test",
    .in_direction = "in",
    .out_direction = "out",
    .device_values = nullptr,
    .device_activity = nullptr,
};

// ioblink's rule, counting the lines it is shown; stops after `stop_after` of them
// (0: when ioblink's rule stops).
int lines_seen = 0;
int stop_after = 0;
struct counting_rule {
  static constexpr std::size_t read_limit = ioblink::line_rule::read_limit;
  monitor::scan operator()(std::string_view text, monitor::sample& found) {
    ++lines_seen;
    const monitor::scan said = ioblink::line_rule{}(text, found);
    if (stop_after == 0) return said;
    return lines_seen == stop_after ? monitor::scan::stop : monitor::scan::more;
  }
};

struct sampler_fixture : testing::Test {
  std::uint32_t prev_in = 0;
  std::uint32_t prev_out = 0;
  std::string errors;  // the report of a failed sample, as the run writes it

  template <typename Rule = counting_rule>
  int sample(int fd) {
    lines_seen = 0;
    testing::internal::CaptureStderr();
    const int result = monitor::sample_counters<Rule>(fd, prev_in, prev_out);
    const int error = errno;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
        << "the sampler reports nothing: the run reports once the LED is out";
    testing::internal::CaptureStderr();
    if (result < 0) monitor::report_sample_failure(result, error, values);
    errors = testing::internal::GetCapturedStderr();
    return result;
  }

  void TearDown() override {
    std::free(monitor::read_buffer);
    monitor::read_buffer = nullptr;
    monitor::read_buffer_capacity = 0;
    monitor::last_pass_length<counting_rule> = 0;
    stop_after = 0;
  }
};

// ---- A real file, rewritten between samples like a kernel file.

class file_sampler : public sampler_fixture {
 protected:
  void SetUp() override {
    std::snprintf(path, sizeof path, "%s", "/tmp/blink_sampler_XXXXXX");
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    file = ::open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
  }
  void TearDown() override {
    ::close(file);
    ::unlink(path);
    sampler_fixture::TearDown();
  }
  void write_file(const std::string& text) {
    std::FILE* out = std::fopen(path, "w");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }

  // Two samples of the same length and new contents: the second must see the new
  // ones, not what the first read. `tail` follows the two counter lines.
  void expect_fresh_second_sample(const std::string& tail) {
    write_file("pgpgin 1\npgpgout 2\n" + tail);
    ASSERT_EQ(sample(file), 1);
    write_file("pgpgin 3\npgpgout 4\n" + tail);
    EXPECT_EQ(sample(file), 1);
    EXPECT_EQ(prev_in, 3u);
    EXPECT_EQ(prev_out, 4u);
  }

  char path[64] = {};
  int file = -1;
};

TEST_F(file_sampler, compares_each_sample_with_the_one_before) {
  write_file("pgpgin 10\npgpgout 20\n");
  EXPECT_EQ(sample(file), 1) << "the first sample compares against zeros";
  EXPECT_EQ(sample(file), 0) << "unchanged counters";
  write_file("pgpgin 10\npgpgout 21\n");
  EXPECT_EQ(sample(file), 1) << "the out value alone changed";
  write_file("pgpgin 11\npgpgout 21\n");
  EXPECT_EQ(sample(file), 1) << "the in value alone changed";
  EXPECT_EQ(sample(file), 0);
  EXPECT_EQ(prev_in, 11u);
  EXPECT_EQ(prev_out, 21u);
  EXPECT_EQ(errors, "");
}

TEST_F(file_sampler, starts_from_zeros_and_an_all_zero_file_is_no_change) {
  write_file("pgpgin 0\npgpgout 0\n");
  EXPECT_EQ(sample(file), 0);
}

TEST_F(file_sampler, missing_line_fails_and_keeps_the_last_good_values) {
  write_file("pgpgin 10\npgpgout 20\n");
  ASSERT_EQ(sample(file), 1);
  write_file("pgpgin 99\n");
  EXPECT_EQ(sample(file), -1);
  EXPECT_EQ(errors, "Could not find required lines in the test file\n");
  EXPECT_EQ(prev_in, 10u);
  EXPECT_EQ(prev_out, 20u);
  write_file("pgpgin 10\npgpgout 20\n");
  EXPECT_EQ(sample(file), 0) << "compared against the last good sample";
}

TEST_F(file_sampler, empty_file_is_missing_lines) {
  EXPECT_EQ(sample(file), -1);
  EXPECT_EQ(errors, "Could not find required lines in the test file\n");
}

TEST_F(file_sampler, reads_the_file_from_its_start_every_time) {
  expect_fresh_second_sample("");
}

// A pass that the rule ended early leaves the rest of the file in the buffer; the
// next pass must not serve it, nor the start, from there.
TEST_F(file_sampler, reads_afresh_after_a_pass_that_ended_early) {
  stop_after = 2;
  expect_fresh_second_sample("nr_dirty 0\n");
}

TEST_F(file_sampler, a_rule_that_stops_ends_the_pass) {
  write_file("pgpgin 1\npgpgout 2\nthird\nfourth\n");
  stop_after = 2;
  ASSERT_EQ(sample(file), 1);
  EXPECT_EQ(lines_seen, 2);
}

TEST_F(file_sampler, last_line_without_newline_is_read) {
  write_file("pgpgin 1\npgpgout 2");
  ASSERT_EQ(sample(file), 1);
  EXPECT_EQ(prev_out, 2u);
}

TEST_F(file_sampler, long_lines_grow_the_shared_buffer) {
  write_file(std::string(10000, 'x') + "\npgpgin 1\npgpgout 2\n");
  ASSERT_EQ(sample(file), 1);
  EXPECT_GT(monitor::read_buffer_capacity, 10000u);
}

TEST_F(file_sampler, the_buffer_is_reused_once_it_holds_a_line) {
  write_file(std::string(5000, 'x') + "\npgpgin 1\npgpgout 2\n");
  ASSERT_EQ(sample(file), 1);
  const char* buffer = monitor::read_buffer;
  const std::size_t capacity = monitor::read_buffer_capacity;
  write_file(std::string(5000, 'y') + "\npgpgin 3\npgpgout 4\n");
  ASSERT_EQ(sample(file), 1);
  EXPECT_EQ(monitor::read_buffer, buffer);
  EXPECT_EQ(monitor::read_buffer_capacity, capacity);
}

// ---- Files larger than one read: several reads in one sample, lines that straddle
// the boundaries between them.

// /proc/net/dev with `interfaces` interfaces, numbered so that every sum is known.
std::string net_dev_text(int interfaces) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n"
      "    lo: 1000 77 0 0 0 0 0 0 1000 77 0 0 0 0 0 0\n";
  for (int i = 0; i < interfaces; ++i) {
    const std::string n = std::to_string(i);
    text += " veth" + n + ": 123456789 " + n + " 0 0 0 0 0 0 987654321 " + std::to_string(2 * i) +
            " 0 0 0 0 0 0\n";
  }
  return text;
}

TEST_F(file_sampler, reads_a_large_net_dev_whole) {
  for (const int interfaces : {1, 31, 32, 100, 4096, 20000}) {
    const std::string text = net_dev_text(interfaces);
    write_file(text);
    prev_in = prev_out = 0;
    ASSERT_GE(sample<linkblink::line_rule>(file), 0) << interfaces;
    const auto count = static_cast<std::uint64_t>(interfaces);
    const auto sum = static_cast<std::uint32_t>(count * (count - 1) / 2);
    EXPECT_EQ(prev_in, sum) << interfaces << " interfaces, " << text.size() << " bytes";
    EXPECT_EQ(prev_out, 2 * sum) << interfaces << " interfaces, " << text.size() << " bytes";
    const auto reference = blink_test::scan_text<blink_reference::net_dev_rule>(text);
    EXPECT_EQ(reference.found.in_value, prev_in) << interfaces;
  }
}

// ioblink asks for a modest piece at a time: the counters may sit across the end of
// a piece or far into the file.
TEST_F(file_sampler, finds_vmstat_counters_across_and_after_read_boundaries) {
  const std::size_t piece = ioblink::line_rule::read_limit;
  // Later and then earlier again: each pass starts from where the last one ended.
  for (const std::size_t counters_at :
       {std::size_t{0}, piece - 12, piece - 1, piece, piece + 3, 3 * piece - 5, std::size_t{100007},
        3 * piece - 5, piece - 1, std::size_t{7}}) {
    // Filler lines of 10 bytes, then one of the length that puts the counters where
    // they should start.
    std::string text;
    while (text.size() + 10 <= counters_at) text += "nr_x 1234\n";
    if (text.size() < counters_at) text += std::string(counters_at - text.size() - 1, 'y') + "\n";
    ASSERT_EQ(text.size(), counters_at);
    text += "pgpgin 4242\nnr_dirty 5\npgpgout 777\nnr_after 1\n";
    write_file(text);
    prev_in = prev_out = 0;
    ASSERT_EQ(sample(file), 1) << "counters at byte " << counters_at << ": " << errors;
    EXPECT_EQ(prev_in, 4242u) << counters_at;
    EXPECT_EQ(prev_out, 777u) << counters_at;
    EXPECT_EQ(lines_seen, blink_test::line_count(text) - 1) << "the line after pgpgout is not handed on";
  }
}

TEST_F(file_sampler, a_large_vmstat_without_pgpgout_is_missing_lines) {
  std::string text = "pgpgin 1\n";
  while (text.size() < 20000) text += "nr_filler 1234567\n";
  write_file(text);
  EXPECT_EQ(sample(file), -1);
  EXPECT_EQ(errors, "Could not find required lines in the test file\n");
}

// ---- A file that cannot be read from its start.

TEST_F(sampler_fixture, a_pipe_cannot_be_read_from_its_start) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "pgpgin 1\npgpgout 2\n", 19), 19);
  EXPECT_EQ(sample(ends[0]), monitor::sample_unreadable);
  EXPECT_EQ(errors, "Could not rewind the test file: Illegal seek\n");
  EXPECT_EQ(prev_in, 0u);
  EXPECT_EQ(prev_out, 0u);
  ::close(ends[0]);
  ::close(ends[1]);
}

// ---- Reads that fail on demand: a test double of pread for one file descriptor.

struct {
  int target = -1;
  int error = 0;
  int fail_from = 0;  // the first failing call, counted from 1
  int failures = 0;
  int calls = 0;
} pread_double;

// Where a 32-bit build has a 64-bit off_t (large files, which Debian 13's compilers
// turn on for armel and armhf), <unistd.h> names pread pread64: the definition below
// then stands for pread64, and the C library's pread, which takes a 32-bit offset,
// would read its offset from the wrong registers. The real function is the one of
// the same name.
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
constexpr const char* pread_symbol = "pread64";
#else
constexpr const char* pread_symbol = "pread";
#endif

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
  using pread_function = ssize_t (*)(int, void*, std::size_t, off_t);
  static const auto real_pread = reinterpret_cast<pread_function>(::dlsym(RTLD_NEXT, pread_symbol));
  if (fd == pread_double.target) {
    ++pread_double.calls;
    if (pread_double.calls >= pread_double.fail_from && pread_double.failures > 0) {
      --pread_double.failures;
      errno = pread_double.error;
      return -1;
    }
  }
  return real_pread(fd, buffer, size, offset);
}

namespace {

struct failure_row {
  const char* name;
  int error;
  int fail_from;
  int failures;
  int result;
  const char* report;
  int calls;
};

std::ostream& operator<<(std::ostream& out, const failure_row& r) { return out << r.name; }

class failing_reads : public file_sampler, public testing::WithParamInterface<failure_row> {};

TEST_P(failing_reads, retry_interruptions_and_end_the_pass_on_other_failures) {
  const failure_row& r = GetParam();
  // pgpgout sits in the second piece that ioblink's rule asks for.
  std::string text = "pgpgin 5\n";
  while (text.size() < 3000) text += "nr_filler 1\n";
  write_file(text + "pgpgout 6\n");
  pread_double = {file, r.error, r.fail_from, r.failures, 0};
  const int result = sample(file);
  pread_double.target = -1;
  EXPECT_EQ(result, r.result);
  EXPECT_EQ(errors, r.report);
  if (result < 0) {
    EXPECT_EQ(prev_in, 0u) << "remembered values untouched";
    EXPECT_EQ(prev_out, 0u) << "remembered values untouched";
  }
  EXPECT_EQ(pread_double.calls, r.calls);
}

INSTANTIATE_TEST_SUITE_P(
    read_failures, failing_reads,
    testing::Values(
        // Interrupted reads are repeated without a report.
        failure_row{"first_read_interrupted", EINTR, 1, 3, 1, "", 5},
        failure_row{"later_read_interrupted", EINTR, 2, 2, 1, "", 4},
        // A read that cannot start at an offset is the rewind failure.
        failure_row{"cannot_seek", ESPIPE, 1, 1, monitor::sample_unreadable, "Could not rewind the test file: Illegal seek\n", 1},
        // Any other failure ends the pass unreported; the check judges what was read.
        failure_row{"first_read_fails", EIO, 1, 1, -1, "Could not find required lines in the test file\n", 1},
        failure_row{"later_read_fails", EIO, 2, 1, -1, "Could not find required lines in the test file\n", 2}),
    blink_test::row_name<failure_row>);

}  // namespace

namespace {

// After the first pass, the first read asks for about what the last pass used, so
// counters past the first piece are found with one read.
TEST_F(file_sampler, later_passes_read_once_what_the_last_one_used) {
  std::string text = "pgpgin 5\n";
  while (text.size() < 3000) text += "nr_filler 1\n";
  write_file(text + "pgpgout 6\nnr_after 1\n");
  pread_double = {file, 0, 0, 0, 0};
  ASSERT_EQ(sample(file), 1);
  EXPECT_EQ(pread_double.calls, 2) << "two pieces";
  ASSERT_EQ(sample(file), 0);
  pread_double.target = -1;
  EXPECT_EQ(pread_double.calls, 3) << "then one read";
}

}  // namespace

namespace {

// --direction: only the counted value can make a change; the other is still
// remembered, so that a later change of the counted one alone is what lights.
struct direction_row {
  const char* name;
  monitor::counted_values counted;
  std::uint32_t in_value;
  std::uint32_t out_value;
  int changed;
};

std::ostream& operator<<(std::ostream& out, const direction_row& r) { return out << r.name; }

TEST(conclude_sample, counts_only_the_direction_asked_for) {
  using monitor::counted_values;
  for (const auto& r : {
           direction_row{"both, in moved", counted_values::both, 11, 20, 1},
           direction_row{"both, out moved", counted_values::both, 10, 21, 1},
           direction_row{"both, neither moved", counted_values::both, 10, 20, 0},
           direction_row{"in only, in moved", counted_values::in_only, 11, 20, 1},
           direction_row{"in only, out moved", counted_values::in_only, 10, 21, 0},
           direction_row{"in only, both moved", counted_values::in_only, 11, 21, 1},
           direction_row{"out only, out moved", counted_values::out_only, 10, 21, 1},
           direction_row{"out only, in moved", counted_values::out_only, 11, 20, 0},
       }) {
    std::uint32_t prev_in = 10;
    std::uint32_t prev_out = 20;
    const monitor::sample found{.in_value = r.in_value, .out_value = r.out_value, .in_count = 1, .out_count = 1};
    EXPECT_EQ(monitor::conclude_sample(found, prev_in, prev_out, r.counted), r.changed) << r;
    EXPECT_EQ(prev_in, r.in_value) << r;
    EXPECT_EQ(prev_out, r.out_value) << r;
  }
  // A value no line gave still fails the sample, whichever direction counts.
  std::uint32_t prev_in = 0;
  std::uint32_t prev_out = 0;
  EXPECT_EQ(monitor::conclude_sample({.in_value = 1, .out_value = 0, .in_count = 1, .out_count = 0}, prev_in, prev_out,
                                     monitor::counted_values::in_only),
            monitor::sample_missing_lines);
}

}  // namespace
