// --blink, the owner's check of the wiring: the real programs (test builds: GPIO
// calls recorded, or a stand-in class LED) light the LED they would drive 5
// times and put it out, then exit 0, counting nothing; a stop signal ends the
// blink at once with the LED out (given back); an LED they cannot take ends them
// as any start-up failure does, with one line and status 1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/harness.h"
#include "tests/process/process_case.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

constexpr int flashes = 5;
// 5 flashes of 0.3 s with 0.3 s between them: no wait ends before its time.
constexpr auto whole_blink = 2700ms;

// ---- On a GPIO line.

struct line_row {
  const char* name;
  bool linkblink;
  std::vector<std::string> options;
  int pin;          // as the double logs it: the number in the selected numbering
  bool active_low;
};

std::ostream& operator<<(std::ostream& out, const line_row& r) { return out << r.name; }

using blink_on_a_line = process_case<line_row>;

// The counter file is one that no sample could read: a blink never opens it.
TEST_P(blink_on_a_line, lights_the_selected_line_5_times_and_ends_off_with_status_0) {
  const line_row& r = GetParam();
  launch_options options = counter_file_run(r.linkblink);
  options.args = {r.linkblink ? linkblink_path() : ioblink_path(), "--blink"};
  options.args.insert(options.args.end(), r.options.begin(), r.options.end());
  write_file(counter_file, "");
  const auto started = std::chrono::steady_clock::now();
  auto program = process::start(options);
  ASSERT_EQ(program.wait_exit(), 0) << program.standard_error();
  EXPECT_GE(std::chrono::steady_clock::now() - started, whole_blink) << "each flash and pause lasts 0.3 s";
  EXPECT_EQ(program.standard_error(), "");
  std::vector<int> blinked{0};
  for (int flash = 0; flash < flashes; ++flash) blinked.insert(blinked.end(), {1, 0});
  EXPECT_EQ(log.writes(r.pin), blinked) << "the LED's states: out, then 5 times lit and out";
  if (r.active_low) expect_active_low_output(log, r.pin);
  for (const auto& call : log.calls()) EXPECT_EQ(call.pin == -1 || call.pin == r.pin, true) << call.call << " " << call.pin;
}

INSTANTIATE_TEST_SUITE_P(
    rows, blink_on_a_line,
    testing::Values(line_row{"linkblink default pin", true, {}, 11, false},
                    line_row{"ioblink default pin", false, {}, 10, false},
                    line_row{"linkblink gpio", true, {"--gpio=17"}, 17, false},
                    line_row{"ioblink pin active low", false, {"-p", "3", "--active-low"}, 3, true},
                    line_row{"ioblink with a device", false, {"--device=sda", "-r", "10"}, 10, false},
                    line_row{"linkblink with an interface", true, {"-i", "eth0", "--direction=rx"}, 11, false}),
    row_name<line_row>);

struct stop_row {
  const char* name;
  bool linkblink;
  int signal_number;
};

std::ostream& operator<<(std::ostream& out, const stop_row& r) { return out << r.name; }

using blink_stopped = process_case<stop_row>;

// A signal acted on only at the blink's end would let all 5 flashes through.
TEST_P(blink_stopped, ends_at_once_with_the_line_off_and_status_0) {
  const stop_row& r = GetParam();
  const int pin = r.linkblink ? 11 : 10;
  auto program = process::start({.args = {r.linkblink ? linkblink_path() : ioblink_path(), "--blink"}, .env = {log.env()}});
  ASSERT_TRUE(log.wait_for_level(pin, 1)) << program.standard_error();
  program.send(r.signal_number);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_error(), "");
  const auto levels = log.writes(pin);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), 0) << "the LED is off";
  EXPECT_LT(std::count(levels.begin(), levels.end(), 1), flashes) << "the blink went on after the signal";
}

INSTANTIATE_TEST_SUITE_P(rows, blink_stopped,
                         testing::Values(stop_row{"linkblink TERM", true, SIGTERM},
                                         stop_row{"ioblink INT", false, SIGINT},
                                         stop_row{"linkblink HUP", true, SIGHUP}),
                         row_name<stop_row>);

// The layer's set-up failure (a busy line, a missing chip: the double fails the
// call as the layer does) ends the blink with the layer's one line and status 1.
TEST(blink_set_up_failure, ends_with_the_layers_line_and_status_1) {
  if (::geteuid() != 0) GTEST_SKIP() << "the process tests run as root";
  temp_dir dir;
  const gpio_log log(dir);
  auto program = process::start(
      {.args = {linkblink_path(), "--blink"}, .env = {log.env(), "BLINK_GPIO_DOUBLE_FAIL=pinMode"}});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "GPIO double: pinMode fails as BLINK_GPIO_DOUBLE_FAIL says\n");
  EXPECT_TRUE(log.writes(11).empty());
}

// ---- On a class LED: a stand-in for /sys/class/leds/ACT, bound over /sys/class.

const std::string own_trigger = "[heartbeat] none timer\n";

class blink_class_led : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
    std::filesystem::create_directories(led);
    write_file(led + "/trigger", own_trigger);
    write_file(led + "/brightness", "0\n");
    write_file(led + "/max_brightness", "255\n");
  }
  process start(bool linkblink) {
    // The name a user runs it by, which its reports start with.
    return process::start({.args = {linkblink ? linkblink_path() : ioblink_path(), "--blink", "--led=ACT"},
                           .name = linkblink ? "linkblink" : "ioblink",
                           .binds = {{dir.file("class"), "/sys/class"}}});
  }
  // The plain file keeps each write at its start: "255" lit, "0" out (over what
  // was there), "none" over the trigger while taken.
  bool lit() const { return read_file(led + "/brightness").starts_with("255"); }
  std::string trigger() const { return read_file(led + "/trigger"); }

  // Counts the flashes seen until the program ends, looking every millisecond
  // (a flash lasts 300); the wait is bounded.
  int flashes_until_the_end(process& program, std::optional<int>& status) {
    int seen = 0;
    bool was_lit = false;
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < give_up) {
      const bool now_lit = lit();
      if (now_lit && !was_lit) ++seen;
      was_lit = now_lit;
      if ((status = program.wait_exit(0ms))) return seen;
      std::this_thread::sleep_for(1ms);
    }
    return seen;
  }

  temp_dir dir;
  std::string led = dir.file("class/leds/ACT");
};

TEST_F(blink_class_led, flashes_5_times_and_gives_the_trigger_back) {
  for (const bool linkblink : {true, false}) {
    SCOPED_TRACE(linkblink ? "linkblink" : "ioblink");
    write_file(led + "/trigger", own_trigger);
    auto program = start(linkblink);
    std::optional<int> status;
    EXPECT_EQ(flashes_until_the_end(program, status), flashes);
    EXPECT_EQ(status, 0) << program.standard_error();
    EXPECT_EQ(program.standard_error(), "");
    EXPECT_FALSE(lit());
    EXPECT_TRUE(trigger().starts_with("heartbeat")) << "the trigger given back; it reads " << trigger();
  }
}

TEST_F(blink_class_led, a_stop_signal_ends_it_with_the_trigger_given_back) {
  auto program = start(false);
  ASSERT_TRUE(eventually([&] { return lit(); }, patience)) << program.standard_error();
  program.send(SIGTERM);
  std::optional<int> status;
  EXPECT_LT(flashes_until_the_end(program, status), flashes - 1) << "the blink went on after the signal";
  EXPECT_EQ(status, 0) << program.standard_error();
  EXPECT_FALSE(lit());
  EXPECT_TRUE(trigger().starts_with("heartbeat")) << "the trigger given back; it reads " << trigger();
}

// Another program drives the LED (its lock on the brightness): one line that
// says so, status 1, the LED left to that program.
TEST_F(blink_class_led, an_led_another_program_drives_is_refused_in_one_line) {
  const int held = ::open((led + "/brightness").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto program = start(true);
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.standard_error(), "linkblink: the LED ACT is in use (another program drives it with --led)\n");
  EXPECT_EQ(trigger(), own_trigger);
  ::close(held);
}

}  // namespace
}  // namespace blink_test
