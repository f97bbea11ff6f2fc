#pragma once

// What the fuzz targets share: splitting the input into lines as the sampler does,
// and ending the run loudly on the first difference.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "monitor/monitor.h"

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

}  // namespace blink_fuzz
