#include "ioblink/diskstats.h"

#include "monitor/sampler.h"
#include "monitor/scanf_fields.h"
#include "monitor/settings.h"

namespace ioblink {

const monitor::program_values device_values = {
    .description = nullptr,  // the command line is the program's own
    .default_pin = 10,
    .pin_help = nullptr,
    .gpio_help = nullptr,
    .counter_file = "/proc/diskstats",
    .open_failure = "Could not open /proc/diskstats for reading",
    .rewind_failure = "Could not rewind /proc/diskstats",
    .missing_lines = "Could not find required lines in /proc/diskstats",
    .interface_option = false,
    .direction_help = nullptr,
    .in_direction = nullptr,
    .out_direction = nullptr,
    .device_values = nullptr,
    .device_activity = nullptr,
};

namespace {

std::uint32_t prev_sectors_read = 0;
std::uint32_t prev_sectors_written = 0;

// The longest name a device line can carry (interfaces.h); a longer token is no
// device's, and its line is not read as one.
constexpr std::size_t name_width = monitor::device_name_max;

}  // namespace

monitor::scan device_line_rule::operator()(std::string_view text, monitor::sample& found) {
  using namespace monitor::scanf_fields;
  cursor at(text);
  std::string_view name;
  unsigned long long read = 0;
  unsigned long long written = 0;
  if (!skip_number(at) || !skip_number(at) || !scan_token(at, name_width, name) || !skip_number(at) ||
      !skip_number(at) || !scan_number(at, read) || !skip_number(at) || !skip_number(at) || !skip_number(at) ||
      !scan_number(at, written))
    return monitor::scan::more;
  ++found.in_count;
  ++found.out_count;
  if (monitor::o_devices.matches(name)) {
    found.in_value += static_cast<std::uint32_t>(read);
    found.out_value += static_cast<std::uint32_t>(written);
  }
  return monitor::scan::more;
}

int device_activity(int fd) {
  return monitor::sample_counters<device_line_rule>(fd, prev_sectors_read, prev_sectors_written);
}

}  // namespace ioblink
