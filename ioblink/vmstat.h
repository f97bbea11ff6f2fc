#pragma once

// ioblink's counter source: the kernel's pgpgin and pgpgout totals in /proc/vmstat,
// the data paged in from and out to block storage.

#include <cstdio>

#include "monitor/monitor.h"

namespace ioblink {

extern const monitor::program_values values;

// One line of /proc/vmstat: "pgpgin N" supplies the in value, "pgpgout N" the out
// value. Ends the pass once both have been found.
monitor::scan line_rule(const char* text, monitor::sample& found);

// The sampler: did either total change since the last call?
int activity(std::FILE* stream);

}  // namespace ioblink
