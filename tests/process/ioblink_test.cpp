// The real ioblink (test build: GPIO calls recorded) on fixture files bound over
// /proc/vmstat and on the real file with real disk writes; and both programs at
// once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/process/harness.h"
#include "tests/process/process_case.h"

namespace blink_test {
namespace {

constexpr int default_pin = 10;

std::string vmstat(unsigned pgpgin, unsigned pgpgout) {
  char text[256];
  std::snprintf(text, sizeof text,
                "nr_free_pages 1000\nnr_dirty 3\npgpgin %10u\npgpgout %10u\npswpin 0\npswpout 0\n",
                pgpgin, pgpgout);
  return text;
}

class ioblink_process : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
  }

  process start(std::vector<std::string> args = {}, launch_options options = {}) {
    options.args = {ioblink_path()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env.push_back(log.env());
    return process::start(options);
  }

  temp_dir dir;
  gpio_log log{dir};
  std::string fixture = dir.file("vmstat");
};

TEST_F(ioblink_process, a_change_of_either_total_lights_the_led) {
  write_file(fixture, vmstat(100, 200));
  auto program = start({"-r", "10"}, {.proc_vmstat_file = fixture});
  ASSERT_TRUE(program.wait_stop_handler());

  overwrite_in_place(fixture, vmstat(101, 200));
  ASSERT_TRUE(log.wait_for_level(default_pin, 1, 1)) << "pgpgin changed";
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2)) << "unchanged totals put the LED out";
  overwrite_in_place(fixture, vmstat(101, 201));
  ASSERT_TRUE(log.wait_for_level(default_pin, 1, 2)) << "pgpgout changed";
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 3));

  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  EXPECT_EQ(log.writes(default_pin), (std::vector<int>{0, 1, 0, 1, 0}));
}

// Active-low, the program still writes the LED's states; the line is asked for so.
TEST_F(ioblink_process, active_low_requests_the_line_so_and_writes_the_leds_states) {
  write_file(fixture, vmstat(100, 200));
  auto program = start({"--active-low", "-r", "10"}, {.proc_vmstat_file = fixture});
  ASSERT_TRUE(program.wait_stop_handler());
  overwrite_in_place(fixture, vmstat(101, 200));
  ASSERT_TRUE(log.wait_for_level(default_pin, 1, 1));
  ASSERT_TRUE(log.wait_for_level(default_pin, 0, 2));
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  expect_active_low_output(log, default_pin);
  EXPECT_EQ(log.writes(default_pin), (std::vector<int>{0, 1, 0}));
}

TEST_F(ioblink_process, totals_past_32_bits_still_change) {
  write_file(fixture, "pgpgin 4294967295\npgpgout 0\n");
  auto program = start({}, {.proc_vmstat_file = fixture});
  ASSERT_TRUE(program.wait_stop_handler());
  overwrite_in_place(fixture, "pgpgin 4294967296\npgpgout 0\n");
  ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  program.send(SIGINT);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST_F(ioblink_process, file_without_a_pgpgout_line_fails_at_start_up) {
  write_file(fixture, "nr_free_pages 1000\npgpgin 5\n");
  auto program = start({}, {.proc_vmstat_file = fixture});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not find required lines in /proc/vmstat\n");
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0});
}

TEST_F(ioblink_process, unreadable_counter_file_fails_without_writing_the_pin) {
  write_file(fixture, vmstat(1, 1));
  ::chmod(fixture.c_str(), 0);
  auto program = start({}, {.proc_vmstat_file = fixture, .user = 65534});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not open /proc/vmstat for reading: Permission denied\n");
  EXPECT_TRUE(log.writes(default_pin).empty());
}

TEST_F(ioblink_process, real_disk_writes_light_the_led) {
  auto program = start();
  ASSERT_TRUE(program.wait_stop_handler());
  // Writes that reach the block device now: O_DIRECT where the file system takes
  // it, else written back by fdatasync.
  const std::string scratch = std::string(BLINK_SCRATCH_DIR) + "/ioblink_disk_write";
  int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  constexpr std::size_t block = 1 << 20;
  std::unique_ptr<void, decltype(&std::free)> data(std::aligned_alloc(4096, block), &std::free);
  std::memset(data.get(), 0x5a, block);
  const bool lit = eventually([&] {
    if (::pwrite(fd, data.get(), block, 0) != static_cast<ssize_t>(block)) return false;
    ::fdatasync(fd);
    return !log.writes(default_pin).empty() && log.writes(default_pin).back() == 1;
  });
  ::close(fd);
  ::unlink(scratch.c_str());
  EXPECT_TRUE(lit) << "paged-out data lights the LED";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(log.writes(default_pin).back(), 0);
}

// ---- Both programs at once, each on its default pin.

TEST(both_programs, each_drives_its_own_pin) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for namespaces";
  ASSERT_TRUE(enter_fresh_network_namespace());
  add_quiet_veth_pair("blink0", "blink1");
  temp_dir dir;
  gpio_log link_log(dir);
  temp_dir io_dir;
  gpio_log io_log(io_dir);
  const std::string fixture = io_dir.file("vmstat");
  write_file(fixture, vmstat(1, 1));

  auto link = process::start({.args = {linkblink_path()}, .env = {link_log.env()}});
  auto io = process::start({.args = {ioblink_path()}, .proc_vmstat_file = fixture, .env = {io_log.env()}});
  ASSERT_TRUE(link.wait_stop_handler());
  ASSERT_TRUE(io.wait_stop_handler());

  send_frames("blink0", 5);
  overwrite_in_place(fixture, vmstat(2, 1));
  EXPECT_TRUE(link_log.wait_for_level(11, 1));
  EXPECT_TRUE(io_log.wait_for_level(10, 1));

  link.send(SIGTERM);
  io.send(SIGTERM);
  EXPECT_EQ(link.wait_exit(), 0);
  EXPECT_EQ(io.wait_exit(), 0);
  for (const auto& [log, pin] : {std::pair{&link_log, 11}, std::pair{&io_log, 10}}) {
    for (const auto& call : log->calls()) {
      if (call.call != "wiringPiSetup") {
        EXPECT_EQ(call.pin, pin) << call.call;
      }
    }
    EXPECT_EQ(log->writes(pin).back(), 0);
  }
}

}  // namespace
}  // namespace blink_test
