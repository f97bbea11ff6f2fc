// A stop signal during start-up, from the first instant to the poll loop: the
// program ends as a stop ends it, with the LED given back (a class LED's trigger,
// or the GPIO line put out) and status 0, or, where the signal comes before the
// program has taken anything, by the signal's default action with nothing taken.
// Never by the signal with the LED taken: a class LED would be left with trigger
// none, a line as it was driven. Each program is started with a counter file so
// large that its priming sample, between the taking of the LED and the loop, takes
// tens of milliseconds, and is signalled at delays from its start and from the
// moment it takes the LED; detaching, too, where the signal may find the parent
// before or after its fork.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/harness.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

enum class taken { class_led, gpio_line };

struct row {
  const char* name;
  bool linkblink;
  taken led;
  bool detach;
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

// When the signal is sent: `delay` after the start, or after the program is seen
// to take the LED (the trigger none, the line's request logged).
struct moment {
  bool after_take;
  std::chrono::microseconds delay;
};

std::string describe(const moment& m) {
  return std::to_string(m.delay.count()) + " us after " + (m.after_take ? "taking the LED" : "the start");
}

const std::vector<moment> moments = {
    {false, 0us},     {false, 500us},   {false, 1ms},     {false, 2ms},    {false, 3ms},
    {false, 5ms},     {false, 8ms},     {false, 12ms},    {false, 20ms},   {false, 35ms},
    {false, 60ms},    {false, 100ms},   {true, 0us},      {true, 200us},   {true, 1ms},
    {true, 3ms},      {true, 10ms},     {true, 25ms},
};

// The stand-in's trigger file is a plain file: each write lands at its start.
// Taken, it begins with "none"; given back, with "heartbeat"; untouched, it reads
// as it was made.
const std::string own_trigger = "[heartbeat] none timer\n";

class startup_signal : public testing::TestWithParam<row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces";
    // A detached child outlives its parent; as subreaper the test adopts it.
    ASSERT_TRUE(become_subreaper());
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // One run, signalled at `when`; an empty string when it ended soundly.
  std::string one_run(const row& r, const moment& when, int signal_number) {
    temp_dir dir;
    const gpio_log log(dir);
    const int pin = r.linkblink ? 11 : 10;
    const std::string leds = dir.file("class/leds/ACT");
    std::filesystem::create_directories(leds);
    write_file(leds + "/trigger", own_trigger);
    write_file(leds + "/brightness", "0\n");
    write_file(leds + "/max_brightness", "1\n");

    launch_options options{.args = {r.linkblink ? linkblink_path() : ioblink_path()}, .env = {log.env()}};
    if (r.led == taken::class_led) {
      options.args.push_back("--led=ACT");
      options.binds.push_back({dir.file("class"), "/sys/class"});
    }
    if (r.detach) options.args.push_back("-d");
    if (r.linkblink) {
      options.proc_net_dir = fixtures->file("net");
    } else {
      options.args.push_back("--device=sda");
      options.read_only_binds.push_back({fixtures->file("diskstats"), "/proc/diskstats"});
    }
    const auto trigger = [&] { return read_file(leds + "/trigger"); };
    const auto is_taken = [&] {
      return r.led == taken::class_led ? trigger().starts_with("none") : !log.calls().empty();
    };

    auto program = process::start(options);
    if (when.after_take) {
      // Looked for without a pause, so that the moment is not lost in a poll's.
      const auto give_up = std::chrono::steady_clock::now() + patience;
      while (!is_taken() && std::chrono::steady_clock::now() < give_up) {
      }
      if (!is_taken()) return "did not take the LED; said: " + program.standard_error();
    }
    std::this_thread::sleep_for(when.delay);
    program.send(signal_number);
    const auto status = program.wait_end();
    if (!status) return "still running after the signal";
    last_run_exited = WIFEXITED(*status);

    // The detached child, where the parent had forked and the signal found it
    // gone: the child polls on, as it should, and is stopped here.
    std::string child_fault;
    last_run_left_a_child = false;
    if (r.detach) {
      if (const auto child_pid = find_adopted_child({program.pid()})) {
        last_run_left_a_child = true;
        auto child = process::adopt(*child_pid);
        child.send(SIGTERM);
        const auto child_status = child.wait_exit();
        if (child_status != 0) child_fault = "; the child's stop ended with " + std::to_string(child_status.value_or(-1));
      }
    }

    const bool holds_nothing = r.led == taken::class_led ? !trigger().starts_with("none") : [&] {
      const auto levels = log.writes(pin);
      return levels.empty() || levels.back() == 0;
    }();
    std::string fault;
    if (WIFSIGNALED(*status)) {
      if (WTERMSIG(*status) != signal_number)
        fault = std::string("ended by ") + sigabbrev_np(WTERMSIG(*status));
      // Before the program took anything: its start-up had not reached the LED.
      else if (r.led == taken::class_led ? trigger() != own_trigger : !log.calls().empty())
        fault = "killed by the signal after taking the LED";
    } else if (WEXITSTATUS(*status) != 0) {
      fault = "exit status " + std::to_string(WEXITSTATUS(*status)) + "; said: " + program.standard_error();
    }
    if (fault.empty() && !holds_nothing)
      fault = r.led == taken::class_led ? "the trigger was left none" : "the line was left lit";
    if (fault.empty() && r.led == taken::class_led && trigger() != own_trigger && !trigger().starts_with("heartbeat"))
      fault = "the trigger reads " + trigger();
    return fault + child_fault;
  }

  bool last_run_exited = false;
  bool last_run_left_a_child = false;

  // The large counter files, made once for all the runs (each binds them
  // read-only): some 30 MB each, tens of milliseconds of priming sample.
  static void SetUpTestSuite() {
    fixtures = new temp_dir;
    std::filesystem::create_directory(fixtures->file("net"));
    std::string text = net_dev_text(1);
    for (int i = 0; i < lines; ++i) text += "  v" + std::to_string(i) + ": 0 5 0 0 0 0 0 0 0 5 0 0 0 0 0 0\n";
    write_file(fixtures->file("net/dev"), text);
    text.clear();
    for (int i = 0; i < lines; ++i)
      text += " 259 " + std::to_string(i) + " nvme" + std::to_string(i) + "n1 400 0 3200 10 50 0 800 5 0 20 15 0 0\n";
    write_file(fixtures->file("diskstats"), text + "   8       0 sda 120 0 9512 210 7 0 4096 35 0 180 245 0 0 0\n");
  }
  static void TearDownTestSuite() { delete fixtures; }
  static constexpr int lines = 500000;
  static temp_dir* fixtures;
};
temp_dir* startup_signal::fixtures = nullptr;

TEST_P(startup_signal, ends_as_a_stop_with_the_led_given_back) {
  const row& r = GetParam();
  constexpr int signals[] = {SIGTERM, SIGINT, SIGHUP};
  std::vector<std::string> faults;
  int ended_by_stop = 0;
  // Detaching: runs signalled once the LED was taken that left no child behind.
  int stopped_whole = 0;
  for (std::size_t index = 0; index < moments.size(); ++index) {
    const int signal_number = signals[index % 3];
    const std::string fault = one_run(r, moments[index], signal_number);
    if (!fault.empty())
      faults.push_back(std::string(sigabbrev_np(signal_number)) + " " + describe(moments[index]) + ": " + fault);
    if (fault.empty() && last_run_exited) ++ended_by_stop;
    if (fault.empty() && moments[index].after_take && !last_run_left_a_child) ++stopped_whole;
  }
  std::string all;
  for (const auto& fault : faults) all += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << r << ": " << faults.size() << " of " << moments.size() << " runs failed:" << all;
  // Signals that came after the LED was taken and were acted on as stops.
  EXPECT_GT(ended_by_stop, 0) << r << ": every run ended by the signal's default action";
  RecordProperty("ended_by_stop", ended_by_stop);
  // A stop that the parent got before it forked or while it waited for the
  // child's word is passed on: the child ends too. (One that came after the
  // parent's exit leaves the child polling, as it should; the runs above stopped
  // it.)
  if (r.detach) {
    EXPECT_GT(stopped_whole, 0) << r << ": every stop during the start left the child polling";
  }
}

INSTANTIATE_TEST_SUITE_P(
    rows, startup_signal,
    testing::Values(row{"linkblink led", true, taken::class_led, false},
                    row{"ioblink led", false, taken::class_led, false},
                    row{"linkblink line", true, taken::gpio_line, false},
                    row{"ioblink line", false, taken::gpio_line, false},
                    row{"linkblink led detached", true, taken::class_led, true},
                    row{"ioblink led detached", false, taken::class_led, true},
                    row{"linkblink line detached", true, taken::gpio_line, true},
                    row{"ioblink line detached", false, taken::gpio_line, true}),
    row_name<row>);

}  // namespace
}  // namespace blink_test
