#include "linkblink/net_dev.h"

#include "monitor/sampler.h"
#include "monitor/scanf_fields.h"
#include "monitor/settings.h"

namespace linkblink {

const monitor::program_values values = {
    .description = "Show network activity using an LED wired to a GPIO pin.",
    .default_pin = 11,
    .pin_help = "GPIO pin where LED is connected (default: wiringPi pin 11, physical pin 26 on "
                "the P1 header)",
    .gpio_help = "The LED's pin by its GPIO (BCM) number, as pinout, gpiozero and config.txt "
                 "number it (default: GPIO 7, physical pin 26); --pin gives it in wiringPi "
                 "numbering instead",
    .counter_file = "/proc/net/dev",
    .open_failure = "Could not open /proc/net/dev for reading",
    .rewind_failure = "Could not rewind /proc/net/dev",
    .missing_lines = "Could not find required lines in /proc/net/dev",
    .interface_option = true,
    .direction_help = "Count only received packets (rx) or only sent packets (tx), as the kernel's netdev "
                      "LED trigger names them (default: both)",
    .in_direction = "rx",
    .out_direction = "tx",
    .device_values = nullptr,
    .device_activity = nullptr,
};

namespace {

std::uint32_t prev_inpackets = 0;
std::uint32_t prev_outpackets = 0;

// Interface names have at most 15 characters; a longer token is cut at 31 so it
// always fits the 32-byte name of the format, and its rest is scanned as fields.
constexpr std::size_t name_width = 31;

// Whether an interface's line counts: one that a pattern of --interface matches,
// or, without any, every interface but lo.
bool counts(std::string_view interface) {
  if (monitor::o_interfaces.empty()) return interface != "lo";
  return monitor::o_interfaces.matches(interface);
}

}  // namespace

monitor::scan line_rule::operator()(std::string_view text, monitor::sample& found) {
  using namespace monitor::scanf_fields;
  cursor at(text);
  while (at.peek() == ' ') ++at.at;

  std::string_view name;
  if (!scan_token(at, name_width, name)) return monitor::scan::more;

  // The kernel's counters are 64-bit: read them whole and keep the low 32 bits, so
  // a busy link's sums go on changing instead of sticking at a saturated value. The
  // fields after the transmitted packets store nothing, so they need no scanning.
  unsigned long long received = held_in;
  unsigned long long transmitted = held_out;
  if (skip_number(at) && scan_number(at, received)) {
    bool reached = true;
    for (int field = 3; field <= 9 && reached; ++field) reached = skip_number(at);
    if (reached) scan_number(at, transmitted);
  }
  held_in = static_cast<std::uint32_t>(received);
  held_out = static_cast<std::uint32_t>(transmitted);
  // An interface's name is what comes before the token's first colon (no name
  // holds one); the header lines' tokens have none, and count as every line did
  // before (they add 0).
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos && !counts(name.substr(0, colon))) return monitor::scan::more;

  ++found.in_count;
  ++found.out_count;
  found.in_value += held_in;
  found.out_value += held_out;
  return monitor::scan::more;
}

int activity(int fd) {
  return monitor::sample_counters<line_rule>(fd, prev_inpackets, prev_outpackets);
}

}  // namespace linkblink
