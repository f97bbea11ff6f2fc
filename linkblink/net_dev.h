#pragma once

// linkblink's counter source: packets received and sent on the interfaces that
// count (every one but loopback, or those that --interface names), summed over
// /proc/net/dev.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/line_rule.h"
#include "monitor/program_values.h"

namespace linkblink {

extern const monitor::program_values values;

// One line of /proc/net/dev, read as the format
//   "%31s %*u %llu %*u %*u %*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u"
// reads it after the line's leading spaces: a line with a name token counts, unless
// the token names an interface (its name is what comes before the token's first
// colon) that does not count: lo, or, with --interface, one that no pattern matches.
// A counted line adds its received and transmitted packets (kept modulo 2^32) to
// the in and out sums. A field the line does not reach keeps the value an
// earlier line of the same pass left. Never ends the pass early.
struct line_rule {
  // The whole file is read every sample.
  static constexpr std::size_t read_limit = monitor::whole_file;

  monitor::scan operator()(std::string_view text, monitor::sample& found);

  // The received and transmitted packets of the last line that supplied them.
  std::uint32_t held_in = 0;
  std::uint32_t held_out = 0;
};

// The sampler: did any interface that counts receive or send since the last call?
int activity(int fd);

}  // namespace linkblink
