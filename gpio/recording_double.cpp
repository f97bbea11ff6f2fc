// Test double for wiring.h: appends one line per call to the file named by
// BLINK_GPIO_DOUBLE_LOG, so that process tests can follow the pin's level on a
// machine without GPIO. Lines: "PID wiringPiSetup", "PID pinMode PIN MODE",
// "PID digitalWrite PIN LEVEL". Each line is one write(2) to an O_APPEND file, so
// the lines of a detached child and its parent never interleave. The wait of
// every sample is a plain sleep and not recorded: the log follows the pin.
//
// BLINK_GPIO_DOUBLE_FAIL makes one call fail the way the product's layer fails
// (one line on standard error, exit status 1), so that tests reach those exit
// paths without GPIO: "wiringPiSetup", "pinMode", or "digitalWrite N" for the
// N-th write (1 is the first); "wait_watching_pin" reports the chip gone at the
// first wait.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gpio/wiring.h"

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

void record(const char* call, int pin = -1, int value = -1) {
  const char* path = std::getenv("BLINK_GPIO_DOUBLE_LOG");
  if (path == nullptr) {
    std::fprintf(stderr, "GPIO double: BLINK_GPIO_DOUBLE_LOG is not set\n");
    std::exit(1);
  }
  char text[96];
  const int size = pin < 0 ? std::snprintf(text, sizeof text, "%d %s\n", ::getpid(), call)
                           : std::snprintf(text, sizeof text, "%d %s %d %d\n", ::getpid(), call, pin, value);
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

void pinMode(int pin, int mode) {
  fail_if_told("pinMode");
  record("pinMode", pin, mode);
}

void digitalWrite(int pin, int value) {
  static int writes = 0;
  fail_if_told("digitalWrite", ++writes);
  record("digitalWrite", pin, value);
}

pin_wait wait_watching_pin(int, const timespec& interval) {
  const char* told = std::getenv("BLINK_GPIO_DOUBLE_FAIL");
  if (told != nullptr && std::strcmp(told, "wait_watching_pin") == 0) {
    std::fprintf(stderr, "GPIO double: the pin's chip is gone as BLINK_GPIO_DOUBLE_FAIL says\n");
    return pin_wait::gone;
  }
  return ::nanosleep(&interval, nullptr) == 0 ? pin_wait::elapsed : pin_wait::failed;
}
