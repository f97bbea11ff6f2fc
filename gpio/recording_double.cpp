// Test double for wiring.h: appends one line per call to the file named by
// BLINK_GPIO_DOUBLE_LOG, so that process tests can follow the pin's level on a
// machine without GPIO. Lines: "PID wiringPiSetup", "PID pinMode PIN MODE",
// "PID digitalWrite PIN LEVEL". Each line is one write(2) to an O_APPEND file, so
// the lines of a detached child and its parent never interleave. The wait of
// every sample is a plain sleep and not recorded: the log follows the pin.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gpio/wiring.h"

namespace {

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
  record("wiringPiSetup");
  return 0;
}

void pinMode(int pin, int mode) { record("pinMode", pin, mode); }

void digitalWrite(int pin, int value) { record("digitalWrite", pin, value); }

pin_wait wait_watching_pin(int, const timespec& interval) {
  return ::nanosleep(&interval, nullptr) == 0 ? pin_wait::elapsed : pin_wait::failed;
}
