#include <cerrno>
#include <cstdio>

#include "monitor/monitor.h"

namespace monitor {

char* line = nullptr;
std::size_t len = 0;

namespace {

// Repeats a stdio call for as long as a signal interrupts it.
template <typename Call>
int retry_interrupted(Call call) {
  int result;
  do {
    errno = 0;
    result = call();
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

int sample_counters(std::FILE* stream, const program_values& values, line_rule rule,
                    std::uint32_t& prev_in, std::uint32_t& prev_out) {
  // Rewind, then flush: the seek alone may only move stdio's pointer within data it
  // has buffered; dropping the buffer makes the next read ask the kernel afresh.
  if (retry_interrupted([stream] { return std::fseek(stream, 0, SEEK_SET); }) != 0) {
    std::perror(values.rewind_failure);
    return -1;
  }
  if (retry_interrupted([stream] { return std::fflush(stream); }) != 0) {
    std::perror("Could not flush input stream");
    return -1;
  }

  sample found;
  // End of file and a read failure both end the pass; the check below judges
  // whatever was read.
  while (::getline(&line, &len, stream) != -1) {
    if (rule(line, found) == scan::stop) break;
  }

  if (found.in_count == 0 || found.out_count == 0) {
    std::fprintf(stderr, "%s\n", values.missing_lines);
    return -1;
  }

  const int changed = found.in_value != prev_in || found.out_value != prev_out ? 1 : 0;
  prev_in = found.in_value;
  prev_out = found.out_value;
  return changed;
}

}  // namespace monitor
