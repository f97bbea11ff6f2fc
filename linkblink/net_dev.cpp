#include "linkblink/net_dev.h"

#include <cstdint>
#include <cstring>

namespace linkblink {

const monitor::program_values values = {
    .description = "Show network activity using an LED wired to a GPIO pin.",
    .default_pin = 11,
    .pin_help = "GPIO pin where LED is connected (default: wiringPi pin 11, physical pin 26 on "
                "the P1 header)",
    .counter_file = "/proc/net/dev",
    .open_failure = "Could not open /proc/net/dev for reading",
    .rewind_failure = "Could not rewind /proc/net/dev",
    .missing_lines = "Could not find required lines in /proc/net/dev",
};

namespace {
std::uint32_t prev_inpackets = 0;
std::uint32_t prev_outpackets = 0;
}  // namespace

monitor::scan line_rule(const char* text, monitor::sample& found) {
  while (*text == ' ') ++text;

  // The name token keeps its colon ("eth0:"). Interface names have at most 15
  // characters; a longer token is cut at 31 so it always fits.
  char name[32] = {};
  // The kernel's counters are 64-bit: read them whole and keep the low 32 bits, so
  // a busy link's sums go on changing instead of sticking at a saturated value. A
  // field the scan does not reach keeps the value an earlier line left.
  unsigned long long received = found.held_in;
  unsigned long long transmitted = found.held_out;
  const int stored = std::sscanf(
      text, "%31s %*u %llu %*u %*u %*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u", name,
      &received, &transmitted);
  if (stored < 1) return monitor::scan::more;
  found.held_in = static_cast<std::uint32_t>(received);
  found.held_out = static_cast<std::uint32_t>(transmitted);
  if (std::strstr(name, "lo:") != nullptr) return monitor::scan::more;

  ++found.in_count;
  ++found.out_count;
  found.in_value += found.held_in;
  found.out_value += found.held_out;
  return monitor::scan::more;
}

int activity(std::FILE* stream) {
  return monitor::sample_counters(stream, values, line_rule, prev_inpackets, prev_outpackets);
}

}  // namespace linkblink
