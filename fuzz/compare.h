#pragma once

// What the fuzz targets share: splitting the input into lines as the sampler does,
// and ending the run loudly on the first difference.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "monitor/line_rule.h"

namespace blink_fuzz {

// Hands each line of `text` (newline included; the last one may lack it) to `each`
// until it returns false.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto one_line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(one_line.size());
    if (!each(one_line)) return;
  }
}

inline bool same(const monitor::sample& a, const monitor::sample& b) {
  return a.in_value == b.in_value && a.out_value == b.out_value && a.in_count == b.in_count &&
         a.out_count == b.out_count;
}

[[noreturn]] inline void difference(const char* what, std::string_view line) {
  std::fprintf(stderr, "fast scanner and sscanf differ (%s) after the line of %zu bytes: \"", what,
               line.size());
  for (const char c : line) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"\n");
  std::abort();
}

// Runs a fast rule and its sscanf reference over the same lines of the fuzzer's
// bytes, each with a sample of its own, and ends the run on the first line after
// which they differ: in ending the pass, in the sample, or in what `same_state`
// compares of the rules' own state.
template <typename Fast, typename Reference, typename Same_state>
void compare_rules(const std::uint8_t* data, std::size_t size, Same_state same_state) {
  Fast fast;
  Reference reference;
  monitor::sample fast_found;
  monitor::sample reference_found;
  for_each_line({reinterpret_cast<const char*>(data), size}, [&](std::string_view line) {
    const bool fast_more = fast(line, fast_found) == monitor::scan::more;
    const bool reference_more = reference(line, reference_found) == monitor::scan::more;
    if (fast_more != reference_more) difference("end of pass", line);
    if (!same(fast_found, reference_found)) difference("values", line);
    if (!same_state(fast, reference)) difference("held values", line);
    return fast_more;
  });
}

}  // namespace blink_fuzz
