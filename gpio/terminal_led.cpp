// output_pin.h drawn in the terminal: the LED's state is redrawn in place on standard
// output at every change, so a machine without a Raspberry Pi header still shows
// the light following its real activity.

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "gpio/output_pin.h"

namespace {

bool gpio_numbering = false;

}  // namespace

int wiringPiSetup() { return 0; }

int wiringPiSetupGpio() {
  gpio_numbering = true;
  return 0;
}

void pinMode(int pin, int mode) {
  if (mode != OUTPUT) return;
  std::printf("Terminal LED standing in for %s %d. Stop with Ctrl-C.\n", gpio_numbering ? "GPIO" : "wiringPi pin",
              pin);
  std::fflush(stdout);
  // Leave the shell's prompt a line of its own after the last drawing.
  std::atexit([] { std::fputs("\n", stdout); });
}

// The drawing shows the LED, not the line: lit is lit, whichever level lights it.
void pin_mode_active_low(int pin) { pinMode(pin, OUTPUT); }

void digitalWrite(int pin, int value) {
  // The bright and dim dots are drawn with ANSI colours; the trailing spaces wipe
  // the longer of the two texts.
  if (value != 0)
    std::printf("\r  pin %2d  \033[1;32m(*) on \033[0m ", pin);
  else
    std::printf("\r  pin %2d  \033[2m( ) off\033[0m ", pin);
  std::fflush(stdout);
}

// A ppoll on no descriptors is a sleep that takes the signal mask with it.
pin_wait wait_watching_pin(int, const timespec& interval, const sigset_t& wait_mask) {
  return ::ppoll(nullptr, 0, &interval, &wait_mask) == 0 ? pin_wait::elapsed : pin_wait::failed;
}
