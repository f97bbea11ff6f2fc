#pragma once

// ioblink's counter source: the kernel's pgpgin and pgpgout totals in /proc/vmstat,
// the data paged in from and out to block storage.

#include <cstddef>
#include <string_view>

#include "monitor/line_rule.h"
#include "monitor/program_values.h"

namespace ioblink {

extern const monitor::program_values values;

// One line of /proc/vmstat, read as the formats "pgpgin %llu" and then
// "pgpgout %llu" read it: a stored number supplies the in or the out value (kept
// modulo 2^32). Ends the pass once both have been found.
struct line_rule {
  // The kernel formats only as much of /proc/vmstat as a read asks for, and both
  // counters sit in its first half (pgpgout ends near byte 1600 of 4000), so the
  // pass asks for a modest piece at a time; after the first sample, its first read
  // asks for about as much as the last pass used, and usually is the only one.
  static constexpr std::size_t read_limit = 2048;

  monitor::scan operator()(std::string_view text, monitor::sample& found);
};

// The sampler: did either total change since the last call?
int activity(int fd);

}  // namespace ioblink
