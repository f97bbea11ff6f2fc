#pragma once

// A table-driven test of the programs as processes: each row gets a private
// folder and a log of the GPIO double of its own, and the test is skipped without
// the root it needs for its mount namespaces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/process/harness.h"

namespace blink_test {

template <class Row>
class process_case : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
  }
  // linkblink or ioblink at a 10 ms interval, logging to `log`, with a counter
  // file of the row's own (`counter_file`, not yet written) bound over
  // /proc/net/dev or /proc/vmstat.
  launch_options counter_file_run(bool linkblink) {
    launch_options options{.args = {linkblink ? linkblink_path() : ioblink_path(), "-r", "10"}, .env = {log.env()}};
    if (linkblink) {
      std::filesystem::create_directory(dir.file("net"));
      options.proc_net_dir = dir.file("net");
      counter_file = dir.file("net/dev");
    } else {
      counter_file = dir.file("vmstat");
      options.proc_vmstat_file = counter_file;
    }
    return options;
  }
  temp_dir dir;
  gpio_log log{dir};
  std::string counter_file;
};

// That the program's second GPIO call, after wiringPiSetup, asked for the pin as
// an output requested active-low.
inline void expect_active_low_output(const gpio_log& log, int pin) {
  const auto calls = log.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1].call, "pinMode");
  EXPECT_EQ(calls[1].pin, pin);
  EXPECT_EQ(calls[1].value, 1) << "OUTPUT";
  EXPECT_EQ(calls[1].flag, "active-low");
}

}  // namespace blink_test
