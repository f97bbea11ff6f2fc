#pragma once

// What the whole-sample targets share: the fuzzer's bytes become a run's counter
// file over several samples, each sample's text cut at the byte 0x1e (the ASCII
// record separator, which no counter file holds). Every text is written to one
// memory file that the program's sampling step reads as its counter file, with
// the remembered values carried from sample to sample. Each sample is checked
// against a reference made of the rule's sscanf formats and the comparison as the
// sampling procedure defines it:
//   - the result is -1, 0 or 1, and the reference's;
//   - on -1 the remembered values stay as they were;
//   - otherwise they are the reference's, and the result says whether they changed.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/compare.h"
#include "monitor/sampler.h"

namespace blink_fuzz {

inline constexpr char sample_separator = '\x1e';

// Where a difference is told: the standard error the fuzzer was started with.
// Anything else written to stderr goes nowhere.
inline std::FILE* report_stream() {
  static std::FILE* const report = [] {
    std::FILE* saved = ::fdopen(::dup(2), "w");
    stderr = std::fopen("/dev/null", "w");
    return saved;
  }();
  return report;
}

[[noreturn]] inline void sample_difference(const char* what, int sample_number, std::string_view text) {
  std::fprintf(report_stream(), "whole sample differs (%s) in sample %d of %zu bytes: \"", what, sample_number,
               text.size());
  for (const char c : text) std::fprintf(report_stream(), "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(report_stream(), "\"\n");
  std::fflush(report_stream());
  std::abort();
}

// The memory file the samples are read from, made once.
inline int counter_file() {
  static const int fd = ::memfd_create("counters", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

template <typename Rule, typename Reference>
void run_samples(const std::uint8_t* data, std::size_t size) {
  report_stream();
  const int fd = counter_file();
  std::uint32_t prev_in = 0;
  std::uint32_t prev_out = 0;
  std::uint32_t reference_in = 0;
  std::uint32_t reference_out = 0;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int sample_number = 1;; ++sample_number) {
    const auto cut = rest.find(sample_separator);
    const std::string_view text = rest.substr(0, cut);

    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      std::abort();

    // The reference: the rule's formats line by line, then steps 4 to 6.
    Reference reference;
    monitor::sample found;
    for_each_line(text, [&](std::string_view line) { return reference(line, found) == monitor::scan::more; });
    int expected = -1;
    if (found.in_count != 0 && found.out_count != 0) {
      expected = found.in_value != reference_in || found.out_value != reference_out ? 1 : 0;
      reference_in = found.in_value;
      reference_out = found.out_value;
    }

    const std::uint32_t before_in = prev_in;
    const std::uint32_t before_out = prev_out;
    const int result = monitor::sample_counters<Rule>(fd, prev_in, prev_out);
    if (result < -1 || result > 1) sample_difference("result out of range", sample_number, text);
    if (result != expected) sample_difference("result", sample_number, text);
    if (result == -1 && (prev_in != before_in || prev_out != before_out))
      sample_difference("remembered values changed by a failed sample", sample_number, text);
    if (prev_in != reference_in || prev_out != reference_out)
      sample_difference("remembered values", sample_number, text);

    if (cut == std::string_view::npos) return;
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace blink_fuzz
