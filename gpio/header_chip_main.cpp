// Prints the path of the Raspberry Pi's header GPIO chip, or why there is none
// (exit status 1). Lets scripts choose between the real LED and the terminal one.

#include <errno.h>

#include <cstdio>

#include "gpio/chardev.h"

int main() {
  const auto chip = gpio::find_header_chip();
  if (!chip.fd) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, chip.failure);
    return 1;
  }
  std::printf("%s %s\n", chip.path, chip.label);
  return 0;
}
