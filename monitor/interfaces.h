#pragma once

// linkblink's --interface: the patterns given, and which names they match.

#include <array>
#include <cstddef>
#include <string_view>

namespace monitor {

// The name patterns of --interface, in the order given: each an argument of the
// command line, which lasts as long as the process. The table has a fixed size,
// so that the settings need no heap.
struct interface_patterns {
  static constexpr std::size_t capacity = 32;
  std::array<const char*, capacity> patterns{};
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  // Whether any pattern matches the interface's whole name as fnmatch(3) with no
  // flags matches it, in the "C" locale the programs run in. A name longer than
  // an interface's (IFNAMSIZ - 1 bytes) matches none. Allocates nothing.
  bool matches(std::string_view name) const;
};

// Why a --interface value can name no interface, or none when it can. The kernel
// refuses an interface name that is empty, longer than 15 bytes, or that holds '/',
// ':' or white space; a pattern with a wildcard or an escape ('*', '?', '[' or a backslash)
// may be longer than the names it matches.
enum class interface_pattern_fault { none, empty, too_long, impossible_character };
interface_pattern_fault check_interface_pattern(std::string_view pattern);

}  // namespace monitor
