#pragma once

// What a program's line rule is given and gives back: the frame hands it the
// counter file line by line, and it takes the sample's two values out of them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace monitor {

// What one pass over the counter file has found so far. Fresh for every sample.
struct sample {
  std::uint32_t in_value = 0;
  std::uint32_t out_value = 0;
  int in_count = 0;   // lines that supplied the in value
  int out_count = 0;  // lines that supplied the out value
};

enum class scan { more, stop };

// A line rule is a type the sampler makes afresh for every sample, so whatever it
// carries from one line to the next lasts exactly one pass:
//
//   struct some_rule {
//     static constexpr std::size_t read_limit = ...;  // most bytes asked for per read
//     scan operator()(std::string_view text, sample& found);
//   };
//
// `text` is one line: its bytes up to and including the newline (the file's last
// line may lack one). It may hold NUL bytes; a rule reads a line the way the C
// library's scanning functions read a string, up to its first NUL. Returns
// scan::stop to end the pass early. A rule that ends early asks for little per read,
// since the kernel formats only as much of the file as each read asks for.

// The read_limit of a rule that needs the whole file: as much as the buffer holds.
inline constexpr std::size_t whole_file = static_cast<std::size_t>(-1);

}  // namespace monitor
