// Bad input in the counter files of the real programs (test builds: GPIO calls
// recorded), through fixture files bound over /proc/net/dev and /proc/vmstat. Each
// row ends in the behaviour the programs define: the missing-lines message and
// status 1 at start-up, or samples that light the LED when the second text's
// values differ from the first's and keep it dark when they do not.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/bad_input_rows.h"
#include "tests/process/harness.h"
#include "tests/process/process_case.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

using bad_input::bad_input_rows;
using bad_input::outcome;
using bad_input::row;

// Replaces the file's text without ever leaving it empty, as a sample may come at
// any moment: the new text is written over the old, then the file is cut to it.
void rewrite(const std::string& path, const std::string& text) {
  const auto old_size = std::filesystem::file_size(path);
  overwrite_in_place(path, text);
  if (text.size() < old_size) std::filesystem::resize_file(path, text.size());
}

using bad_input_file = process_case<row>;

TEST_P(bad_input_file, ends_as_the_programs_define) {
  const row& r = GetParam();
  const int pin = r.linkblink ? 11 : 10;
  launch_options options = counter_file_run(r.linkblink);
  const std::string& file = counter_file;
  write_file(file, r.before);
  auto program = process::start(options);

  if (r.expected == outcome::fails_at_start) {
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_EQ(program.standard_error(),
              std::string("Could not find required lines in ") + (r.linkblink ? "/proc/net/dev" : "/proc/vmstat") + "\n");
    EXPECT_EQ(log.writes(pin), std::vector<int>{0});
    return;
  }
  // The handler is installed after the priming sample, which has seen `before`.
  ASSERT_TRUE(program.wait_stop_handler()) << program.standard_error();
  rewrite(file, r.after);
  if (r.expected == outcome::lights) {
    EXPECT_TRUE(log.wait_for_level(pin, 1)) << "a change lights the LED";
  } else {
    std::this_thread::sleep_for(150ms);  // fifteen samples
    EXPECT_EQ(log.writes(pin), std::vector<int>{0}) << "nothing changed: the LED stays dark";
  }
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << "the run went on sampling";
  EXPECT_EQ(program.standard_error(), "");
  EXPECT_EQ(log.writes(pin).back(), 0);
}

std::string row_title(const testing::TestParamInfo<row>& info) {
  return test_name(std::string(info.param.linkblink ? "linkblink " : "ioblink ") + info.param.name);
}

INSTANTIATE_TEST_SUITE_P(rows, bad_input_file, testing::ValuesIn(bad_input_rows), row_title);

}  // namespace
}  // namespace blink_test
