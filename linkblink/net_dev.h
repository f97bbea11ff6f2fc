#pragma once

// linkblink's counter source: packets received and sent on every interface but
// loopback, summed over /proc/net/dev.

#include <cstdio>

#include "monitor/monitor.h"

namespace linkblink {

extern const monitor::program_values values;

// One line of /proc/net/dev: a counted line adds its received and transmitted
// packets to the in and out sums. Never ends the pass early.
monitor::scan line_rule(const char* text, monitor::sample& found);

// The sampler: did any non-loopback interface receive or send since the last call?
int activity(std::FILE* stream);

}  // namespace linkblink
