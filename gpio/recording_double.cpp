// Test double for output_pin.h: appends one line per call to the file named by
// BLINK_GPIO_DOUBLE_LOG, so that process tests can follow the pin's level on a
// machine without GPIO. Lines: "PID wiringPiSetup", "PID wiringPiSetupGpio", "PID pinMode PIN MODE",
// "PID pinMode PIN 1 active-low" (pin_mode_active_low), "PID digitalWrite PIN
// LEVEL", where LEVEL is the one the program gave: the LED's state, which an
// active-low line carries inverted. Each line is one write(2) to an O_APPEND file,
// so the lines of a detached child and its parent never interleave. The wait of
// every sample is a plain sleep (a ppoll on no descriptors, for its signal mask)
// and not recorded: the log follows the pin.
//
// BLINK_GPIO_DOUBLE_FAIL makes one call fail the way the product's layer fails
// (one line on standard error, exit status 1), so that tests reach those exit
// paths without GPIO: "wiringPiSetup" (wiringPiSetupGpio too), "pinMode" (pin_mode_active_low too), or
// "digitalWrite N" for the N-th write (1 is the first); "wait_watching_pin"
// reports the chip gone at the first wait; "ppoll" makes the first wait fail as
// its system call would, with EINVAL and nothing said, and "ppoll_while_lit" the
// first wait after the pin was driven high, so that the failure finds the LED lit.
//
// BLINK_GPIO_DOUBLE_WAIT_LAG=MICROSECONDS makes every wait spend that long on the
// CPU before its system call, as a GPIO layer on a loaded machine may: the time
// between the caller's look at its stop flag and the wait, made long enough for a
// test's signal to land there.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gpio/output_pin.h"

namespace {

// Exits when BLINK_GPIO_DOUBLE_FAIL names this call (and, for writes, its number).
void fail_if_told(const char* call, int write_number = 0) {
  const char* told = std::getenv("BLINK_GPIO_DOUBLE_FAIL");
  if (told == nullptr) return;
  const std::size_t name_length = std::strlen(call);
  if (std::strncmp(told, call, name_length) != 0) return;
  if (write_number != 0 && std::atoi(told + name_length) != write_number) return;
  std::fprintf(stderr, "GPIO double: %s fails as BLINK_GPIO_DOUBLE_FAIL says\n", call);
  std::exit(1);
}

void record(const char* call, int pin = -1, int value = -1, const char* flag = nullptr) {
  const char* path = std::getenv("BLINK_GPIO_DOUBLE_LOG");
  if (path == nullptr) {
    std::fprintf(stderr, "GPIO double: BLINK_GPIO_DOUBLE_LOG is not set\n");
    std::exit(1);
  }
  char text[96];
  const int size = pin < 0 ? std::snprintf(text, sizeof text, "%d %s\n", ::getpid(), call)
                   : flag == nullptr
                       ? std::snprintf(text, sizeof text, "%d %s %d %d\n", ::getpid(), call, pin, value)
                       : std::snprintf(text, sizeof text, "%d %s %d %d %s\n", ::getpid(), call, pin, value, flag);
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, text, static_cast<std::size_t>(size)) != size) {
    std::perror("GPIO double: could not record a call");
    std::exit(1);
  }
  ::close(fd);
}

}  // namespace

int wiringPiSetup() {
  fail_if_told("wiringPiSetup");
  record("wiringPiSetup");
  return 0;
}

int wiringPiSetupGpio() {
  fail_if_told("wiringPiSetup");
  record("wiringPiSetupGpio");
  return 0;
}

void pinMode(int pin, int mode) {
  fail_if_told("pinMode");
  record("pinMode", pin, mode);
}

void pin_mode_active_low(int pin) {
  fail_if_told("pinMode");
  record("pinMode", pin, OUTPUT, "active-low");
}

namespace {

int last_level = -1;  // the level of the last write, of any pin

}  // namespace

void digitalWrite(int pin, int value) {
  static int writes = 0;
  fail_if_told("digitalWrite", ++writes);
  record("digitalWrite", pin, value);
  last_level = value;
}

namespace {

// Spins rather than sleeps: a sleep would be a system call a signal could end.
void lag_before_wait() {
  const char* lag_text = std::getenv("BLINK_GPIO_DOUBLE_WAIT_LAG");
  if (lag_text == nullptr) return;
  const long long lag_ns = std::atoll(lag_text) * 1000LL;
  timespec start{};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) < lag_ns);
}

}  // namespace

pin_wait wait_watching_pin(int, const timespec& interval, const sigset_t& wait_mask) {
  lag_before_wait();
  const char* told = std::getenv("BLINK_GPIO_DOUBLE_FAIL");
  if (told != nullptr && std::strcmp(told, "wait_watching_pin") == 0) {
    std::fprintf(stderr, "GPIO double: the pin's chip is gone as BLINK_GPIO_DOUBLE_FAIL says\n");
    return pin_wait::gone;
  }
  if (told != nullptr &&
      (std::strcmp(told, "ppoll") == 0 || (std::strcmp(told, "ppoll_while_lit") == 0 && last_level == 1))) {
    errno = EINVAL;
    return pin_wait::failed;
  }
  return ::ppoll(nullptr, 0, &interval, &wait_mask) == 0 ? pin_wait::elapsed : pin_wait::failed;
}
