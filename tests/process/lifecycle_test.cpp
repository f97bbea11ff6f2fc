// How a run of the real programs (test builds: GPIO calls recorded) ends, as a
// supervisor sees it: failures in the loop end with status 1 and the LED off; a
// stop signal ends the run at once, whenever it comes, even with a long interval;
// a detached program leaves the terminal's session, so the terminal's hang-up
// does not reach it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "tests/process/harness.h"
#include "tests/process/process_case.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

// ---- Failures in the loop, each while the LED is lit, with standard error a file,
// a pipe whose reader has gone (the write fails: SIGPIPE must not end the program)
// or a full pipe nobody reads yet (the write waits: the LED must be out by then).

enum class loop_failure {
  sample,  // the counter file loses its lines
  wait,    // the wait's system call fails (the double makes it)
};

struct failure_row {
  const char* name;
  bool linkblink;
  loop_failure failure;
  error_stream stderr_as;
  std::string error;  // what a reader of standard error gets
};

std::ostream& operator<<(std::ostream& out, const failure_row& r) { return out << r.name; }

using failure_in_the_loop = process_case<failure_row>;

TEST_P(failure_in_the_loop, ends_with_status_1_the_led_off_and_one_line) {
  const failure_row& r = GetParam();
  const int pin = r.linkblink ? 11 : 10;
  const auto text = [&](unsigned value) { return r.linkblink ? net_dev_text(value) : vmstat_text(value); };
  launch_options options = counter_file_run(r.linkblink);
  options.stderr_as = r.stderr_as;
  const std::string& file = counter_file;
  if (r.failure == loop_failure::wait) options.env.push_back("BLINK_GPIO_DOUBLE_FAIL=ppoll_while_lit");
  write_file(file, text(1));
  auto program = process::start(options);

  ASSERT_TRUE(program.wait_stop_handler());
  overwrite_in_place(file, text(2));  // lights the LED; the wait after it fails
  ASSERT_TRUE(log.wait_for_level(pin, 1));
  if (r.failure == loop_failure::sample) std::filesystem::resize_file(file, 0);
  std::string error;
  if (r.stderr_as == error_stream::full_pipe) {
    EXPECT_TRUE(log.wait_for_level(pin, 0, 2)) << "the LED is out while the report waits for a reader";
    error = program.drain_standard_error();
  }
  EXPECT_EQ(program.wait_exit(), 1) << "a supervisor sees the failure";
  if (r.stderr_as == error_stream::file) error = program.standard_error();
  EXPECT_EQ(error, r.error);
  const auto levels = log.writes(pin);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), 0) << "the LED is off";
}

const std::string net_dev_missing = "Could not find required lines in /proc/net/dev\n";
const std::string vmstat_missing = "Could not find required lines in /proc/vmstat\n";
const std::string wait_failed = "Could not wait for the next sample: Invalid argument\n";
constexpr auto to_file = error_stream::file;
constexpr auto to_closed_pipe = error_stream::closed_pipe;
constexpr auto to_full_pipe = error_stream::full_pipe;

INSTANTIATE_TEST_SUITE_P(
    rows, failure_in_the_loop,
    testing::Values(
        failure_row{"linkblink sample", true, loop_failure::sample, to_file, net_dev_missing},
        failure_row{"ioblink sample", false, loop_failure::sample, to_file, vmstat_missing},
        failure_row{"linkblink wait", true, loop_failure::wait, to_file, wait_failed},
        failure_row{"ioblink wait", false, loop_failure::wait, to_file, wait_failed},
        failure_row{"linkblink sample, stderr closed", true, loop_failure::sample, to_closed_pipe, ""},
        failure_row{"ioblink wait, stderr closed", false, loop_failure::wait, to_closed_pipe, ""},
        failure_row{"ioblink sample, stderr full", false, loop_failure::sample, to_full_pipe, vmstat_missing},
        failure_row{"linkblink wait, stderr full", true, loop_failure::wait, to_full_pipe, wait_failed}),
    row_name<failure_row>);

// ---- Stop signals at random moments, with a minute's interval.

bool stop_handler_installed(pid_t pid) {
  const std::uint64_t wanted = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted;
  }
  return false;
}

// Each run is signalled at a random moment within a few milliseconds of its stop
// handler's installation, while the double makes the time from the loop's look at
// the stop flag to its wait two milliseconds long, so that many signals land
// there. A signal that comes before the handler (the moment is chosen from when
// the handler shows in /proc, which lags) ends the program by its default action,
// which is an end too. A signal acted on at once ends the run within
// milliseconds; one left for the wait lasts the whole minute. Every run must end
// within a tenth of the interval: a bound that a loaded machine's scheduler does
// not reach, and still far from the minute of a signal that waits for the interval.
TEST(stop_signal_at_a_random_moment, ends_the_run_at_once_with_a_minute_interval) {
  constexpr int runs_per_program = 60;
  // The patience scales the interval with the bound, so that a raised one still
  // tells "at once" from "after the interval".
  const auto interval = patient(60s);
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(interval / 10);
  constexpr int signals[] = {SIGHUP, SIGINT, SIGTERM};
  std::vector<std::string> faults;
  int ended_by_handler = 0;
  std::chrono::microseconds slowest{0};
  const auto one_run = [&](int index, std::mt19937& random) {
    temp_dir dir;
    const gpio_log log(dir);
    const bool linkblink = index % 2 == 0;
    const int pin = linkblink ? 11 : 10;
    const int signal_number = signals[(index / 2) % 3];
    auto program = process::start({.args = {linkblink ? linkblink_path() : ioblink_path(), "-r",
                                            std::to_string(std::chrono::milliseconds(interval).count())},
                                   .env = {log.env(), "BLINK_GPIO_DOUBLE_WAIT_LAG=2000", "ASAN_OPTIONS=detect_leaks=0"}});
    std::string fault;
    // Looked for without a pause, so that the moment is not lost in the poll's.
    // The pin's first write comes just before the priming sample and the handler:
    // the mark under a user-mode emulator, whose own handlers fill SigCgt at once.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    const auto near_the_handler = [&] { return stop_handler_installed(program.pid()) && !log.writes(pin).empty(); };
    const auto ended = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid != 0;
    };
    bool installed = false;
    while (!(installed = near_the_handler()) && !ended() && std::chrono::steady_clock::now() < give_up) {
    }
    if (!installed) {
      fault = std::string(ended() ? "ended" : "still starting") + " before its stop handler showed; said: " +
              program.standard_error() + "; pin writes: " + std::to_string(log.writes(pin).size());
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2500)(random)));
      const auto sent = std::chrono::steady_clock::now();
      program.send(signal_number);
      const auto status = program.wait_end(bound);
      slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - sent));
      if (!status) {
        fault = "still running " + std::to_string(bound.count()) + " ms after " + sigabbrev_np(signal_number);
      } else if (WIFEXITED(*status)) {
        const auto levels = log.writes(pin);
        if (WEXITSTATUS(*status) != 0)
          fault = "exit status " + std::to_string(WEXITSTATUS(*status));
        else if (levels.empty() || levels.back() != 0)
          fault = "the LED was not left off";
      } else if (!WIFSIGNALED(*status) || WTERMSIG(*status) != signal_number) {
        fault = "ended by another signal";
      }
      if (fault.empty() && WIFEXITED(*status)) ++ended_by_handler;
    }
    if (!fault.empty()) {
      faults.push_back(std::string(linkblink ? "linkblink" : "ioblink") + " run " + std::to_string(index) + ": " + fault);
    }
  };
  // One run at a time: under a user-mode emulator a fork beside other threads of
  // the test may hang in the emulator's own locks.
  std::mt19937 random(std::random_device{}());
  // A few runs that wait for the interval are enough to tell; each costs a tenth of it.
  for (int index = 0; index < 2 * runs_per_program && faults.size() < 3; ++index) one_run(index, random);
  EXPECT_TRUE(faults.empty()) << faults.size() << " runs failed (the test stops at 3), first: " << faults.front();
  // (Under a user-mode emulator /proc shows the emulator's handlers from the start,
  // so fewer signals find the program's.)
  EXPECT_GT(ended_by_handler, 0) << "signals reach the installed handler";
  RecordProperty("ended_by_handler", ended_by_handler);
  RecordProperty("slowest_end_us", static_cast<int>(slowest.count()));
}

// ---- Detaching from the terminal.

// A pty whose slave a program takes as its controlling terminal.
class pty {
 public:
  pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
    slave_ = ::ptsname(master_);
  }
  ~pty() { hang_up(); }
  pty(const pty&) = delete;
  pty& operator=(const pty&) = delete;
  const std::string& slave() const { return slave_; }
  // Typed at the terminal, as a user would (^C: SIGINT to its foreground group).
  void type(const std::string& keys) const {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) throw std::runtime_error("pty write");
  }
  // Closing the master hangs the terminal up, as a closed terminal window does.
  void hang_up() {
    if (master_ >= 0) ::close(std::exchange(master_, -1));
  }

 private:
  int master_;
  std::string slave_;
};

class detached_from_a_terminal : public testing::Test {
 protected:
  void SetUp() override {
    // The detached child outlives its parent; as subreaper the test adopts it.
    ASSERT_TRUE(become_subreaper());
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  temp_dir dir;
  gpio_log log{dir};
};

// The child is adopted by the test and must poll on; it leads a session of its own.
void expect_polling_on_alone(process& child, pid_t child_pid) {
  EXPECT_EQ(::getsid(child_pid), child_pid) << "the child leads a session of its own";
  EXPECT_FALSE(child.wait_end(300ms)) << "the child ended";
}

void stop_the_child(process& child, const gpio_log& log, pid_t child_pid) {
  ASSERT_TRUE(child.wait_stop_handler()) << "the child polls";
  child.send(SIGTERM);
  EXPECT_EQ(child.wait_exit(), 0);
  const auto levels = log.writes(11, child_pid);
  EXPECT_TRUE(levels.empty() || levels.back() == 0);
}

// The program leads the terminal's session, as when a remote shell execs it: its
// exit hangs up the terminal's foreground group, which the child must have left
// by then; then the terminal itself hangs up.
TEST_F(detached_from_a_terminal, survives_the_hang_up_of_the_pty_whose_session_it_led) {
  pty terminal;
  auto parent = process::start(
      {.args = {linkblink_path(), "-d"}, .env = {log.env()}, .controlling_terminal = terminal.slave()});
  ASSERT_EQ(parent.wait_exit(), 0) << parent.standard_error();
  EXPECT_EQ(parent.standard_error(), "");

  std::optional<pid_t> child_pid;
  ASSERT_TRUE(eventually([&] { return (child_pid = find_adopted_child({parent.pid()})).has_value(); }));
  auto child = process::adopt(*child_pid);
  SCOPED_TRACE("after the session leader's exit");
  expect_polling_on_alone(child, *child_pid);
  terminal.hang_up();
  SCOPED_TRACE("after the terminal's hang-up");
  expect_polling_on_alone(child, *child_pid);
  stop_the_child(child, log, *child_pid);
}

// Started from a shell that leads the terminal's session, in the terminal's
// foreground group: Ctrl-C there, and then the shell's end and the terminal's
// hang-up, leave the child polling.
TEST_F(detached_from_a_terminal, survives_ctrl_c_and_the_hang_up_of_the_pty_of_its_shell) {
  pty terminal;
  auto shell = process::start({.args = {"/bin/sh", "-c", "\"$0\" -d && exec sleep 60", linkblink_path()},
                               .env = {log.env()},
                               .controlling_terminal = terminal.slave()});
  std::optional<pid_t> child_pid;
  ASSERT_TRUE(eventually([&] { return (child_pid = find_adopted_child({shell.pid()})).has_value(); }));
  auto child = process::adopt(*child_pid);
  // The shell is asleep once the detaching parent is done.
  ASSERT_TRUE(eventually([&] { return read_file("/proc/" + std::to_string(shell.pid()) + "/comm") == "sleep\n"; }));
  terminal.type("\x03");
  EXPECT_TRUE(shell.wait_end()) << "Ctrl-C ends the shell's sleep";
  SCOPED_TRACE("after Ctrl-C and the shell's end");
  expect_polling_on_alone(child, *child_pid);
  terminal.hang_up();
  SCOPED_TRACE("after the terminal's hang-up");
  expect_polling_on_alone(child, *child_pid);
  stop_the_child(child, log, *child_pid);
}

}  // namespace
}  // namespace blink_test
