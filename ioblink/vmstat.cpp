#include "ioblink/vmstat.h"

#include "ioblink/diskstats.h"

#include <cstdint>

#include "monitor/sampler.h"
#include "monitor/scanf_fields.h"

namespace ioblink {

const monitor::program_values values = {
    .description = "Show disk activity using an LED wired to a GPIO pin.",
    .default_pin = 10,
    .pin_help = "GPIO pin where LED is connected (default: wiringPi pin 10, physical pin 24 on "
                "the P1 header)",
    .gpio_help = "The LED's pin by its GPIO (BCM) number, as pinout, gpiozero and config.txt "
                 "number it (default: GPIO 8, physical pin 24); --pin gives it in wiringPi "
                 "numbering instead",
    .counter_file = "/proc/vmstat",
    .open_failure = "Could not open /proc/vmstat for reading",
    .rewind_failure = "Could not rewind /proc/vmstat",
    .missing_lines = "Could not find required lines in /proc/vmstat",
    // /proc/vmstat counts the block I/O of the whole system at once.
    .interface_option = false,
    .direction_help = "Count only data read (read) or only data written (write) (default: both)",
    .in_direction = "read",
    .out_direction = "write",
    .device_values = &device_values,
    .device_activity = device_activity,
};

namespace {

std::uint32_t prev_pgpgin = 0;
std::uint32_t prev_pgpgout = 0;

// "NAME %llu": the name from the line's first character, then a number after
// optional white space. Only a stored number counts: a line that ends right after
// the name offers no value.
bool scan_counter(std::string_view text, std::string_view name, unsigned long long& number) {
  using namespace monitor::scanf_fields;
  cursor at(text);
  return scan_literal(at, name) && scan_number(at, number);
}

}  // namespace

monitor::scan line_rule::operator()(std::string_view text, monitor::sample& found) {
  // The kernel's totals are 64-bit; the low 32 bits are kept so that they go on
  // changing past 4 TiB instead of sticking at a saturated value.
  unsigned long long number = 0;
  if (scan_counter(text, "pgpgin", number)) {
    found.in_value = static_cast<std::uint32_t>(number);
    ++found.in_count;
  } else if (scan_counter(text, "pgpgout", number)) {
    found.out_value = static_cast<std::uint32_t>(number);
    ++found.out_count;
  }
  return found.in_count != 0 && found.out_count != 0 ? monitor::scan::stop : monitor::scan::more;
}

int activity(int fd) {
  return monitor::sample_counters<line_rule>(fd, prev_pgpgin, prev_pgpgout);
}

}  // namespace ioblink
