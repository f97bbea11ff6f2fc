// The sampling procedure on streams it does not own: a real file rewritten in place
// between samples, and a scripted stdio stream whose seeks fail on demand.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ioblink/vmstat.h"
#include "monitor/monitor.h"
#include "tests/test_support.h"

namespace {

const monitor::program_values values = {
    .description = "test",
    .default_pin = 0,
    .pin_help = "test",
    .counter_file = "/nonexistent",
    .open_failure = "Could not open the test file",
    .rewind_failure = "Could not rewind the test file",
    .missing_lines = "Could not find required lines in the test file",
};

// Counts the lines it is shown; stops after `stop_after` of them (0: never).
int lines_seen = 0;
int stop_after = 0;
monitor::scan counting_rule(const char* text, monitor::sample& found) {
  ++lines_seen;
  ioblink::line_rule(text, found);
  return stop_after != 0 && lines_seen == stop_after ? monitor::scan::stop : monitor::scan::more;
}

struct sampler_fixture : testing::Test {
  std::uint32_t prev_in = 0;
  std::uint32_t prev_out = 0;
  std::string errors;

  int sample(std::FILE* stream) {
    lines_seen = 0;
    testing::internal::CaptureStderr();
    const int result = monitor::sample_counters(stream, values, counting_rule, prev_in, prev_out);
    errors = testing::internal::GetCapturedStderr();
    return result;
  }

  void TearDown() override {
    std::free(monitor::line);
    monitor::line = nullptr;
    monitor::len = 0;
    stop_after = 0;
  }
};

// ---- A real file, rewritten in place between samples like a kernel file.

class file_sampler : public sampler_fixture {
 protected:
  void SetUp() override {
    std::snprintf(path, sizeof path, "%s", "/tmp/blink_sampler_XXXXXX");
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    stream = std::fopen(path, "r");
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override {
    std::fclose(stream);
    ::unlink(path);
    sampler_fixture::TearDown();
  }
  void write_file(const std::string& text) {
    std::FILE* out = std::fopen(path, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
  }

  // Two samples of the same length and new contents: the second must see the new
  // ones, not stdio's buffer of the old. `tail` follows the two counter lines.
  void expect_fresh_second_sample(const std::string& tail) {
    write_file("pgpgin 1\npgpgout 2\n" + tail);
    ASSERT_EQ(sample(stream), 1);
    write_file("pgpgin 3\npgpgout 4\n" + tail);
    EXPECT_EQ(sample(stream), 1);
    EXPECT_EQ(prev_in, 3u);
    EXPECT_EQ(prev_out, 4u);
  }

  char path[64] = {};
  std::FILE* stream = nullptr;
};

TEST_F(file_sampler, compares_each_sample_with_the_one_before) {
  write_file("pgpgin 10\npgpgout 20\n");
  EXPECT_EQ(sample(stream), 1) << "the first sample compares against zeros";
  EXPECT_EQ(sample(stream), 0) << "unchanged counters";
  write_file("pgpgin 10\npgpgout 21\n");
  EXPECT_EQ(sample(stream), 1) << "the out value alone changed";
  write_file("pgpgin 11\npgpgout 21\n");
  EXPECT_EQ(sample(stream), 1) << "the in value alone changed";
  EXPECT_EQ(sample(stream), 0);
  EXPECT_EQ(prev_in, 11u);
  EXPECT_EQ(prev_out, 21u);
  EXPECT_EQ(errors, "");
}

TEST_F(file_sampler, starts_from_zeros_and_an_all_zero_file_is_no_change) {
  write_file("pgpgin 0\npgpgout 0\n");
  EXPECT_EQ(sample(stream), 0);
}

TEST_F(file_sampler, missing_line_fails_and_keeps_the_last_good_values) {
  write_file("pgpgin 10\npgpgout 20\n");
  ASSERT_EQ(sample(stream), 1);
  write_file("pgpgin 99\n");
  EXPECT_EQ(sample(stream), -1);
  EXPECT_EQ(errors, "Could not find required lines in the test file\n");
  EXPECT_EQ(prev_in, 10u);
  EXPECT_EQ(prev_out, 20u);
  write_file("pgpgin 10\npgpgout 20\n");
  EXPECT_EQ(sample(stream), 0) << "compared against the last good sample";
}

TEST_F(file_sampler, empty_file_is_missing_lines) {
  EXPECT_EQ(sample(stream), -1);
  EXPECT_EQ(errors, "Could not find required lines in the test file\n");
}

TEST_F(file_sampler, reads_the_file_from_its_start_every_time) {
  expect_fresh_second_sample("");
}

// After a pass that the rule ended early, stdio still holds the file's start: the
// rewind alone would serve the old contents again from that buffer.
TEST_F(file_sampler, reads_afresh_after_a_pass_that_ended_early) {
  stop_after = 2;
  expect_fresh_second_sample("nr_dirty 0\n");
}

TEST_F(file_sampler, a_rule_that_stops_ends_the_pass) {
  write_file("pgpgin 1\npgpgout 2\nthird\nfourth\n");
  stop_after = 2;
  ASSERT_EQ(sample(stream), 1);
  EXPECT_EQ(lines_seen, 2);
}

TEST_F(file_sampler, long_lines_grow_the_shared_buffer) {
  write_file(std::string(10000, 'x') + "\npgpgin 1\npgpgout 2\n");
  ASSERT_EQ(sample(stream), 1);
  EXPECT_GT(monitor::len, 10000u);
}

// ---- Streams that fail on demand.
//
// A rewind failure comes from the stream itself: a fopencookie stream whose seek
// fails. A flush right after a successful rewind has nothing left to give back to
// the stream, so its failure comes from a test double of fflush instead.

struct scripted_file {
  std::string text;
  std::size_t position = 0;
  int seek_errno = 0;     // seeks fail with this...
  int seek_failures = 0;  // ...this many times
  int seek_calls = 0;
};

// Test double of stdio's fflush: fails `failures` times with `error` for the one
// stream it is aimed at, and is the real fflush for every other stream.
struct {
  std::FILE* target = nullptr;
  int error = 0;
  int failures = 0;
  int calls = 0;
} flush_double;

}  // namespace

extern "C" int fflush(std::FILE* stream) {
  using fflush_function = int (*)(std::FILE*);
  static const auto real_fflush = reinterpret_cast<fflush_function>(::dlsym(RTLD_NEXT, "fflush"));
  if (stream != nullptr && stream == flush_double.target) {
    ++flush_double.calls;
    if (flush_double.failures > 0) {
      --flush_double.failures;
      errno = flush_double.error;
      return EOF;
    }
  }
  return real_fflush(stream);
}

namespace {

ssize_t scripted_read(void* cookie, char* buffer, std::size_t size) {
  auto& file = *static_cast<scripted_file*>(cookie);
  const std::size_t count = std::min(size, file.text.size() - file.position);
  std::memcpy(buffer, file.text.data() + file.position, count);
  file.position += count;
  return static_cast<ssize_t>(count);
}

int scripted_seek(void* cookie, off64_t* offset, int whence) {
  auto& file = *static_cast<scripted_file*>(cookie);
  ++file.seek_calls;
  if (file.seek_failures > 0) {
    --file.seek_failures;
    errno = file.seek_errno;
    return -1;
  }
  const off64_t base = whence == SEEK_SET ? 0 : static_cast<off64_t>(file.position);
  file.position = static_cast<std::size_t>(base + *offset);
  *offset = static_cast<off64_t>(file.position);
  return 0;
}

struct failure_row {
  const char* name;
  bool at_flush;  // fail the flush, else the rewind
  int error;
  int failures;
  int result;
  const char* report;
};

std::ostream& operator<<(std::ostream& out, const failure_row& r) { return out << r.name; }

class scripted_sampler : public sampler_fixture, public testing::WithParamInterface<failure_row> {};

TEST_P(scripted_sampler, retries_interruptions_and_reports_other_failures) {
  const failure_row& r = GetParam();
  scripted_file file;
  file.text = "pgpgin 5\npgpgout 6\n";
  std::FILE* stream = fopencookie(&file, "r", {scripted_read, nullptr, scripted_seek, nullptr});
  ASSERT_NE(stream, nullptr);
  if (r.at_flush) {
    flush_double = {stream, r.error, r.failures, 0};
  } else {
    file.seek_errno = r.error;
    file.seek_failures = r.failures;
  }

  const int result = sample(stream);
  flush_double.target = nullptr;
  EXPECT_EQ(result, r.result);
  EXPECT_EQ(errors, r.report);
  if (result < 0) {
    EXPECT_EQ(prev_in, 0u) << "remembered values untouched";
    EXPECT_EQ(prev_out, 0u) << "remembered values untouched";
  }
  EXPECT_EQ(r.at_flush ? flush_double.calls : file.seek_calls, r.error == EINTR ? r.failures + 1 : 1)
      << "interruptions repeat the call; other failures end the sample";
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    stdio_failures, scripted_sampler,
    testing::Values(
        // Interrupted calls are repeated without a report.
        failure_row{"rewind_interrupted", false, EINTR, 3, 1, ""},
        failure_row{"flush_interrupted", true, EINTR, 3, 1, ""},
        // Any other failure is reported with the system's error text.
        failure_row{"rewind_fails", false, EIO, 1, -1, "Could not rewind the test file: Input/output error\n"},
        failure_row{"flush_fails", true, EIO, 1, -1, "Could not flush input stream: Input/output error\n"}),
    blink_test::row_name<failure_row>);

}  // namespace
