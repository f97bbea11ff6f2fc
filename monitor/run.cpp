#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "gpio/class_led.h"
#include "gpio/output_pin.h"
#include "gpio/unique_fd.h"
#include "monitor/run.h"
#include "monitor/settings.h"

namespace monitor {

std::atomic<int> running{1};
// ARMv5 (armel) has no compare-and-swap instruction, so there the compiler calls an
// int "sometimes" lock-free (1) rather than always (2); the flag's loads and stores,
// all the handler and the loop use, are plain ones with barriers on every target.
static_assert(ATOMIC_INT_LOCK_FREE != 0, "the stop handler needs a lock-free flag");

int current = 1;

void led(int state) {
  if (state == current) return;
  if (o_led != nullptr)
    gpio::class_led_write(state);
  else
    digitalWrite(o_gpiopin, state != 0 ? 1 : 0);
  current = state;
}

void shutdown(int) { running.store(0); }

timespec sleep_interval(std::uint32_t refresh_ms) {
  timespec interval{};
  interval.tv_sec = static_cast<time_t>(refresh_ms / 1000);
  interval.tv_nsec = static_cast<long>(refresh_ms % 1000) * 1000000L;
  return interval;
}

namespace {

gpio::unique_fd open_counter_file(const program_values& values) {
  gpio::unique_fd file(::open(values.counter_file, O_RDONLY | O_CLOEXEC));
  if (!file) std::perror(values.open_failure);
  return file;
}

// The stop signals are blocked before anything is taken (the line, or the class
// LED's trigger) and stay blocked everywhere but inside the waits, which let them
// in for their duration (`wait_mask`, the mask as it was): a signal that comes
// during start-up, or while the loop samples or looks at the flag, is held until
// the next wait begins, which it then ends at once. So no signal ends the process
// by its default action while it holds the LED, and none can land between the
// flag's test and the wait. No SA_RESTART: a stop signal must cut the wait short.
// Blocked first, then caught: the handler finds the mask in place.
sigset_t install_stop_handler() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&stop_signals, signal_number);
  sigset_t wait_mask;
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) sigdelset(&wait_mask, signal_number);
  struct sigaction action {};
  action.sa_handler = shutdown;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
  return wait_mask;
}

// A stop signal that came while they were blocked, held for the next wait.
bool stop_pending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGHUP) == 1 || sigismember(&pending, SIGINT) == 1 ||
         sigismember(&pending, SIGTERM) == 1;
}

enum class detach_result { child, parent, failed };

// Gives back to the caller what it may wait on: standard input and output, whose
// pipe a command substitution or a remote shell reads until every writer has closed
// it, and the working directory, which keeps its file system busy. The programs
// read no input, write no output and open only absolute paths. Standard error
// stays, for the loop's reports.
bool release_caller() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  const bool redirected = ::dup2(null, STDIN_FILENO) >= 0 && ::dup2(null, STDOUT_FILENO) >= 0;
  ::close(null);
  return redirected && ::chdir("/") == 0;
}

// A program started with a standard stream closed (by some init systems and cron
// wrappers) would otherwise get its counter file, chip or line request as that
// descriptor: the detach puts /dev/null over 0 and 1, and a report goes to 2.
// Only a closed one is opened, so that an unusable /dev/null troubles no one else.
bool open_closed_standard_streams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this very stream.
    if (::open("/dev/null", O_RDWR) != stream) return false;
  }
  return true;
}

// The child leaves the terminal's session before the parent may exit: when a
// session leader exits (a program that a remote shell exec'd), the kernel hangs up
// its terminal's foreground group, and a child still in that group would go with
// it. The pipe carries the child's word that it has its own session and has
// released the caller; its end without a word (the child failed, and said why, or
// was killed) fails the detach.
detach_result detach() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    std::perror("Could not detach from terminal");
    return detach_result::failed;
  }
  gpio::unique_fd read_end(ends[0]);
  gpio::unique_fd write_end(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("Could not detach from terminal");
    return detach_result::failed;
  }
  if (pid == 0) {
    read_end.reset();
    if (::setsid() < 0 || !release_caller()) {
      std::perror("Could not detach from terminal");
      return detach_result::failed;
    }
    const char detached = 1;
    while (::write(write_end.get(), &detached, 1) < 0 && errno == EINTR) {
    }
    return detach_result::child;
  }
  write_end.reset();
  char word = 0;
  ssize_t got;
  while ((got = ::read(read_end.get(), &word, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1) {
    // A stop that reached the parent while it started, before or after the fork,
    // is the program's (a signal pending in the parent is not the child's): the
    // child, which holds the LED now, is stopped as a stop signal stops it, and
    // the parent ends once the child has given the LED back.
    if (stop_pending()) {
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return detach_result::parent;
  }
  if (got < 0) {
    std::perror("Could not detach from terminal");
    return detach_result::failed;
  }
  // The pipe's end without a word: the child has ended, or is ending.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::fprintf(stderr, "Could not detach from terminal: the background process ended before it started\n");
  return detach_result::failed;
}

void ignore_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

// The GPIO layer and the class LED exit by themselves on a failure that would
// leave the LED dead.
void set_up_led() {
  if (o_led != nullptr) {
    gpio::class_led_setup(o_led);
    return;
  }
  if (o_gpio_numbering != 0)
    wiringPiSetupGpio();
  else
    wiringPiSetup();
  if (o_active_low != 0)
    pin_mode_active_low(o_gpiopin);
  else
    pinMode(o_gpiopin, OUTPUT);
}

// A class LED has no chip to watch: an LED that goes away fails the next write.
pin_wait wait_for_sample(const timespec& interval, const sigset_t& wait_mask) {
  if (o_led == nullptr) return wait_watching_pin(o_gpiopin, interval, wait_mask);
  return ::ppoll(nullptr, 0, &interval, &wait_mask) == 0 ? pin_wait::elapsed : pin_wait::failed;
}

// How one of the run's waits ended: its time up, a stop signal (`running`
// cleared), or a failure that is reported, WHAT naming the wait (the LED put out
// where it can still be written: a chip that went away leaves the pin beyond
// writing). Another caught signal repeats the wait.
enum class wait_end { elapsed, stop, failed };
wait_end wait_through(const timespec& interval, const sigset_t& wait_mask, const char* what) {
  for (;;) {
    const pin_wait waited = wait_for_sample(interval, wait_mask);
    if (waited == pin_wait::elapsed) return wait_end::elapsed;
    if (waited == pin_wait::gone) return wait_end::failed;  // reported
    if (running.load() == 0) return wait_end::stop;
    if (errno == EINTR) continue;
    const int error = errno;
    led(0);
    errno = error;
    std::perror(what);
    return wait_end::failed;
  }
}

}  // namespace

int run(const program_values& values, sampler activity) {
  // Before the pin is claimed: a report written to a pipe whose reader has gone
  // fails with EPIPE instead of ending the program with the LED as it was.
  ignore_broken_pipes();

  const timespec interval = sleep_interval(o_refresh);

  const sigset_t wait_mask = install_stop_handler();

  set_up_led();

  const gpio::unique_fd counter_file = open_counter_file(values);
  // Declared after the counter file, so the buffer goes first, then the file.
  const read_buffer_release release_read_buffer;
  if (!counter_file) return 1;

  led(0);

  // The priming sample only remembers the counters, so that the first sample of
  // the loop measures change over one interval.
  if (const int primed = activity(counter_file.get()); primed < 0) {
    report_sample_failure(primed, errno, values);  // the LED is off already
    return 1;
  }

  // A stop signal held since start-up stays with the parent, which passes it
  // on to the child once that has detached (detach()).
  if (o_detach != 0) {
    switch (detach()) {
      case detach_result::failed: return 1;
      case detach_result::parent:  // leaves the LED to the child
        if (o_led != nullptr) gpio::class_led_leave();
        return 0;
      case detach_result::child: break;
    }
  }

  while (running.load() != 0) {
    const wait_end waited = wait_through(interval, wait_mask, "Could not wait for the next sample");
    if (waited == wait_end::failed) return 1;
    if (waited == wait_end::stop) break;
    const int changed = activity(counter_file.get());
    if (changed < 0) {
      const int error = errno;
      led(0);
      report_sample_failure(changed, error, values);
      return 1;
    }
    led(changed);
  }

  led(0);
  return 0;
}

namespace {

// --blink: as many flashes as an owner counts at a glance, slow enough to see.
constexpr int blink_count = 5;
constexpr std::uint32_t blink_half_period_ms = 300;

}  // namespace

int blink() {
  ignore_broken_pipes();
  const timespec half = sleep_interval(blink_half_period_ms);
  const sigset_t wait_mask = install_stop_handler();
  set_up_led();
  led(0);
  const char* const what = "Could not wait while blinking";
  wait_end waited = wait_end::elapsed;
  for (int flash = 0; flash < blink_count && waited == wait_end::elapsed; ++flash) {
    led(1);
    waited = wait_through(half, wait_mask, what);
    if (waited != wait_end::elapsed) break;
    led(0);
    if (flash + 1 < blink_count) waited = wait_through(half, wait_mask, what);
  }
  // Not after a failure: a failed wait has put the LED out already, and a chip
  // that went away leaves the pin beyond writing.
  if (waited == wait_end::failed) return 1;
  led(0);
  return 0;
}

int program_main(int argc, char** argv, const program_values& values, sampler activity) {
  if (!open_closed_standard_streams()) {
    std::perror("Could not open /dev/null for a closed standard stream");
    return 1;
  }
  if (parse_command_line(argc, argv, values) != 0) return 1;
  if (o_blink != 0) return blink();
  if (!o_devices.empty()) return run(*values.device_values, values.device_activity);
  return run(values, activity);
}

}  // namespace monitor
