// The real ioblink (test build: GPIO calls recorded) on fixture files bound over
// /proc/vmstat and on the real file with real disk writes; and both programs at
// once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "tests/process/harness.h"
#include "tests/process/process_case.h"
#include "tests/test_support.h"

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

// ---- --direction on /proc/vmstat: only pgpgin (read) or only pgpgout (write)
// counts.

struct vmstat_direction_row {
  const char* name;
  const char* option;
  bool lit_by_in;   // by pgpgin alone
  bool lit_by_out;  // by pgpgout alone
};
std::ostream& operator<<(std::ostream& out, const vmstat_direction_row& r) { return out << r.name; }

class vmstat_direction : public ioblink_process, public testing::WithParamInterface<vmstat_direction_row> {};

TEST_P(vmstat_direction, only_the_counted_total_lights_the_led) {
  const vmstat_direction_row& r = GetParam();
  write_file(fixture, vmstat(100, 200));
  auto program = start({"-r", "10", r.option}, {.proc_vmstat_file = fixture});
  ASSERT_TRUE(program.wait_stop_handler());
  unsigned in = 100, out = 200;
  int lit = 0;
  for (const auto& [moving, lights] : {std::pair{"pgpgin", r.lit_by_in}, std::pair{"pgpgout", r.lit_by_out}}) {
    const bool in_moves = moving == std::string("pgpgin");
    if (lights) {
      ASSERT_TRUE(eventually([&] {
        overwrite_in_place(fixture, vmstat(in += in_moves, out += !in_moves));
        return log.wait_for_level(default_pin, 1, lit + 1, 20ms);
      })) << r << ": " << moving << " lights it";
      ++lit;
      ASSERT_TRUE(log.wait_for_level(default_pin, 0, lit + 1)) << r;
    } else {
      for (int i = 0; i < 30; ++i) {  // about thirty samples, each seeing a change
        overwrite_in_place(fixture, vmstat(in += in_moves, out += !in_moves));
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_EQ(log.writes(default_pin).size(), static_cast<std::size_t>(2 * lit + 1))
          << r << ": " << moving << " alone leaves it dark";
    }
  }
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << r;
  EXPECT_EQ(program.standard_error(), "") << r;
  EXPECT_EQ(log.writes(default_pin).back(), 0) << r;
}

INSTANTIATE_TEST_SUITE_P(rows, vmstat_direction,
                         testing::Values(vmstat_direction_row{"read", "--direction=read", true, false},
                                         vmstat_direction_row{"write", "--direction=write", false, true},
                                         vmstat_direction_row{"both", "--direction=both", true, true}),
                         row_name<vmstat_direction_row>);

// ---- --device: /proc/diskstats instead of /proc/vmstat, fixtures bound over it.

class diskstats_fixture : public ioblink_process {
 protected:
  launch_options over_diskstats(std::optional<uid_t> user = std::nullopt) {
    return {.read_only_binds = {{diskstats, "/proc/diskstats"}}, .user = user};
  }
  std::string diskstats = dir.file("diskstats");
};

TEST_F(diskstats_fixture, a_file_without_device_lines_fails_at_start_up) {
  write_file(diskstats, "");
  auto program = start({"--device=sda"}, over_diskstats());
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not find required lines in /proc/diskstats\n");
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0});
}

TEST_F(diskstats_fixture, an_unreadable_file_fails_without_writing_the_pin) {
  write_file(diskstats, "   8       0 sda 1 0 2 0 3 0 4 0 0 0 0\n");
  ::chmod(diskstats.c_str(), 0);
  auto program = start({"--device=sda"}, over_diskstats(65534));
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not open /proc/diskstats for reading: Permission denied\n");
  EXPECT_TRUE(log.writes(default_pin).empty());
}

TEST_F(diskstats_fixture, device_lines_lost_in_the_loop_end_the_run_with_status_1_and_the_pin_low) {
  const auto text = [](unsigned sectors) {
    char line[128];
    std::snprintf(line, sizeof line, "   8       0 sda 1 0 %10u 0 3 0 %10u 0 0 0 0\n", sectors, sectors);
    return std::string(line);
  };
  write_file(diskstats, text(1));
  auto program = start({"--device=sda", "-r", "10"}, over_diskstats());
  ASSERT_TRUE(program.wait_stop_handler());
  overwrite_in_place(diskstats, text(2));
  ASSERT_TRUE(log.wait_for_level(default_pin, 1));
  std::filesystem::resize_file(diskstats, 0);
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "Could not find required lines in /proc/diskstats\n");
  EXPECT_EQ(log.writes(default_pin), (std::vector<int>{0, 1, 0}));
}

// Block devices' names have up to 31 bytes (an interface's 15): each length the
// kernel gives is watched, by its name and by a pattern, beside a device of 32
// bytes that no kernel gives (the unit tests show that it is no device's line).
TEST_F(diskstats_fixture, devices_with_names_up_to_31_bytes_light_the_led) {
  const auto text = [](std::size_t length, unsigned sectors) {
    char line[160];
    std::snprintf(line, sizeof line, "   8       %zu %s 1 0 %10u 0 3 0 %10u 0 0 0 0\n", length,
                  std::string(length, 'd').c_str(), sectors, sectors);
    return std::string(line);
  };
  for (const std::size_t length : {std::size_t{15}, std::size_t{16}, std::size_t{31}}) {
    for (const std::string& pattern : {std::string(length, 'd'), std::string("d*")}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, --device=" + pattern);
      temp_dir run_dir;
      const gpio_log run_log(run_dir);
      const std::string file = run_dir.file("diskstats");
      const auto all = [&](unsigned sectors, unsigned longer) { return text(length, sectors) + text(32, longer); };
      write_file(file, all(1, 1));
      auto program = process::start({.args = {ioblink_path(), "--device=" + pattern, "-r", "10"},
                                     .read_only_binds = {{file, "/proc/diskstats"}},
                                     .env = {run_log.env()}});
      ASSERT_TRUE(program.wait_stop_handler()) << program.standard_error();
      overwrite_in_place(file, all(2, 2));
      EXPECT_TRUE(run_log.wait_for_level(default_pin, 1));
      program.send(SIGTERM);
      EXPECT_EQ(program.wait_exit(), 0);
      EXPECT_EQ(program.standard_error(), "");
    }
  }
}

// ---- --device on real block devices: loop devices of the test's own, with I/O
// that reaches them at once.

// Keeps doing `io` for thirty samples' time and reports whether the LED stayed as
// it was; or, with `lights`, until the LED lights, and then waits for it to go out.
bool io_phase(const gpio_log& log, bool lights, const std::function<void()>& io) {
  const auto before = log.writes(default_pin).size();
  if (!lights) {
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
      io();
      std::this_thread::sleep_for(2ms);
    }
    return log.writes(default_pin).size() == before;
  }
  const bool lit = eventually([&] {
    io();
    const auto levels = log.writes(default_pin);
    return levels.size() > before && levels.back() == 1;
  });
  const auto levels = log.writes(default_pin);
  const int offs = static_cast<int>(std::count(levels.begin(), levels.end(), 0));
  return lit && log.wait_for_level(default_pin, 0, offs + 1);
}

void read_and_write(const loop_device& device) {
  device.write_block();
  device.read_block();
}

// Each option's "@" stands for the chosen device's name, "~" for the chosen
// device's name with its "loop" written as the pattern "lo?p".
struct device_row {
  const char* name;
  std::vector<std::string> options;
};
std::ostream& operator<<(std::ostream& out, const device_row& r) { return out << r.name; }

class chosen_device : public ioblink_process, public testing::WithParamInterface<device_row> {};

TEST_P(chosen_device, lights_with_its_io_and_stays_dark_with_the_others) {
  const device_row& r = GetParam();
  loop_device chosen(dir);
  loop_device other(dir);
  std::vector<std::string> args = {"-r", "10"};
  for (std::string option : r.options) {
    if (const auto at = option.find('@'); at != std::string::npos) option.replace(at, 1, chosen.name());
    if (const auto at = option.find('~'); at != std::string::npos)
      option.replace(at, 1, "lo?p" + chosen.name().substr(4));
    args.push_back(option);
  }
  auto program = start(args);
  ASSERT_TRUE(program.wait_stop_handler()) << r;
  EXPECT_TRUE(io_phase(log, false, [&] { read_and_write(other); }))
      << r << ": I/O on " << other.name() << " leaves the LED of " << chosen.name() << " dark";
  EXPECT_TRUE(io_phase(log, true, [&] { read_and_write(chosen); })) << r << ": I/O on " << chosen.name() << " lights it";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << r;
  EXPECT_EQ(program.standard_error(), "") << r;
  EXPECT_EQ(log.writes(default_pin).front(), 0) << r;
  EXPECT_EQ(log.writes(default_pin).back(), 0) << r;
}

INSTANTIATE_TEST_SUITE_P(
    rows, chosen_device,
    testing::Values(device_row{"its name", {"--device=@"}},
                    device_row{"a pattern", {"--device", "~"}},
                    device_row{"the second of two", {"--device=mmcblk0", "--device=@"}},
                    device_row{"with both directions", {"--device=@", "--direction=both"}}),
    row_name<device_row>);

TEST_F(ioblink_process, a_device_that_comes_later_under_a_matching_name_counts) {
  const int number = loop_device::unused_number();
  const std::string name = "loop" + std::to_string(number);
  auto program = start({"-r", "10", "--device=" + name});
  ASSERT_TRUE(program.wait_stop_handler()) << "a name that matches no device at the start is no error";
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(program.wait_exit(0ms)) << "the run goes on, dark: " << program.standard_error();
  EXPECT_EQ(log.writes(default_pin), std::vector<int>{0});
  loop_device late(dir, number);
  EXPECT_TRUE(io_phase(log, false, [] {})) << "an idle device that appears is no activity";
  EXPECT_TRUE(io_phase(log, true, [&] { late.write_block(); })) << "its I/O lights the LED";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  EXPECT_EQ(log.writes(default_pin), (std::vector<int>{0, 1, 0}));
}

// --direction with --device: reads alone or writes alone, on the chosen device.
struct device_direction_row {
  const char* name;
  const char* option;
  bool lit_by_reads;
  bool lit_by_writes;
};
std::ostream& operator<<(std::ostream& out, const device_direction_row& r) { return out << r.name; }

class device_direction : public ioblink_process, public testing::WithParamInterface<device_direction_row> {};

TEST_P(device_direction, only_the_counted_io_lights_the_led) {
  const device_direction_row& r = GetParam();
  loop_device device(dir);
  auto program = start({"-r", "10", "--device=" + device.name(), r.option});
  ASSERT_TRUE(program.wait_stop_handler()) << r;
  EXPECT_TRUE(io_phase(log, r.lit_by_writes, [&] { device.write_block(); }))
      << r << (r.lit_by_writes ? ": writes light it" : ": writes alone leave it dark");
  EXPECT_TRUE(io_phase(log, r.lit_by_reads, [&] { device.read_block(); }))
      << r << (r.lit_by_reads ? ": reads light it" : ": reads alone leave it dark");
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << r;
  EXPECT_EQ(program.standard_error(), "") << r;
  EXPECT_EQ(log.writes(default_pin).back(), 0) << r;
}

INSTANTIATE_TEST_SUITE_P(rows, device_direction,
                         testing::Values(device_direction_row{"read", "--direction=read", true, false},
                                         device_direction_row{"write", "--direction=write", false, true},
                                         device_direction_row{"both", "--direction=both", true, true}),
                         row_name<device_direction_row>);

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
