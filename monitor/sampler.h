#pragma once

// The sampling procedure both programs share: a pass over the counter file with
// the program's line rule, and the comparison with the values of the last sample.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/line_rule.h"
#include "monitor/program_values.h"
#include "monitor/read_buffer.h"
#include "monitor/settings.h"

namespace monitor {

// What a sample returns: 1 when either value changed since the last sample, 0 when
// neither did, or one of these failures, after which the remembered values stay as
// they were. A sampler reports nothing itself: the run puts the LED out first and
// then reports (report_sample_failure), so that a message which cannot be
// written, or whose write blocks, never leaves the LED lit.
inline constexpr int sample_missing_lines = -1;  // no line gave one of the two values
inline constexpr int sample_unreadable = -2;     // the file cannot be read from its start;
                                                 // errno says why as the sampler returns

// The one line on stderr that tells a failed sample: the missing-lines message, or
// the rewind-failure message through perror with `error` (the errno of
// sample_unreadable).
void report_sample_failure(int failure, int error, const program_values& values);

// The end of a sample: a value no line gave fails it (sample_missing_lines);
// otherwise the two values are compared with the remembered ones, which they then
// replace. Only the values that `counted` names can make a change: a light for one
// direction stays dark while only the other one moves.
int conclude_sample(const sample& found, std::uint32_t& prev_in, std::uint32_t& prev_out,
                    counted_values counted = counted_values::both);

// A rule that ends its pass early finds its lines at the same place in every sample
// (the kernel's layout of the file is fixed; only the numbers' digits change), so
// the first read of a pass asks for about as much as the last pass used, and later
// reads of the same pass for read_limit at a time. Per rule, for the whole process.
template <typename Rule>
inline std::size_t last_pass_length = 0;  // bytes up to the end of the line that stopped it

// How far past the last pass's end the first read reaches, for numbers that gained
// digits since.
inline constexpr std::size_t pass_length_slack = 128;

// One sample: reads the counter file from its start, hands each line to a fresh
// Rule, and concludes. A file that cannot be read at an offset is unreadable; any
// other read failure ends the pass, and the conclusion judges what was read.
template <typename Rule>
int sample_counters(int fd, std::uint32_t& prev_in, std::uint32_t& prev_out) {
  Rule rule{};
  sample found;
  std::size_t& pass_length = last_pass_length<Rule>;
  read_pass pass{.fd = fd,
                 .read_limit = Rule::read_limit,
                 .first_read = Rule::read_limit != whole_file && pass_length != 0
                                   ? pass_length + pass_length_slack
                                   : Rule::read_limit};
  std::string_view text;
  next_line_result result;
  while ((result = next_line(pass, text)) == next_line_result::ready) {
    if (rule(text, found) == scan::stop) {
      pass_length = static_cast<std::size_t>(pass.offset) - (pass.filled - pass.begin);
      break;
    }
  }
  if (result == next_line_result::unreadable) return sample_unreadable;
  return conclude_sample(found, prev_in, prev_out, o_direction);
}

}  // namespace monitor
