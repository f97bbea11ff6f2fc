#pragma once

// ioblink's counter source with --device: the sectors read from and written to the
// block devices that --device names, summed over /proc/diskstats.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/line_rule.h"
#include "monitor/program_values.h"

namespace ioblink {

extern const monitor::program_values device_values;

// One line of /proc/diskstats, read as the format
//   "%*u %*u %31s %*u %*u %llu %*u %*u %*u %llu"
// reads it: major, minor, the device's name, then reads completed, reads merged,
// sectors read, time reading, writes completed, writes merged, sectors written.
// Every line that reaches its sectors written is a device's and is seen (it
// supplies both values, so that a sample whose patterns match no device yet still
// succeeds, dark); a device whose name a pattern of --device matches adds its
// sectors read and written (kept modulo 2^32) to the in and out sums. Never ends
// the pass early: the devices come in the kernel's order, a matching one anywhere.
struct device_line_rule {
  static constexpr std::size_t read_limit = monitor::whole_file;

  monitor::scan operator()(std::string_view text, monitor::sample& found);
};

// The sampler with --device: did any matching device read or write since the last call?
int device_activity(int fd);

}  // namespace ioblink
