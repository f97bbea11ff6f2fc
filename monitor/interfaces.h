#pragma once

// linkblink's --interface: the patterns given, and which names they match.

#include <array>
#include <cstddef>
#include <string_view>

namespace monitor {

// The longest names the kernel gives: an interface's is IFNAMSIZ (16, in
// <linux/if.h>) less its NUL; a block device's, as /proc/diskstats shows it, is
// DISK_NAME_LEN (32, the size of struct gendisk's disk_name in
// <linux/blkdev.h>, <linux/genhd.h> before Linux 5.18) less its NUL. The
// kernel's uAPI headers carry only the first.
inline constexpr std::size_t interface_name_max = 15;
inline constexpr std::size_t device_name_max = 31;

// The name patterns of --interface (and of ioblink's --device), in the order
// given: each an argument of the command line, which lasts as long as the
// process. The table has a fixed size, so that the settings need no heap.
struct interface_patterns {
  static constexpr std::size_t capacity = 32;
  std::array<const char*, capacity> patterns{};
  std::size_t count = 0;
  // The longest name of the kind the table matches: interface_name_max or
  // device_name_max.
  std::size_t longest_name = interface_name_max;

  bool empty() const { return count == 0; }
  // Whether any pattern matches the whole name as fnmatch(3) with no flags
  // matches it, in the "C" locale the programs run in. A name longer than
  // longest_name matches none. Allocates nothing.
  bool matches(std::string_view name) const;
};

// Why a --interface (or --device) value can name no interface (or device), or
// none when it can. The kernel refuses an interface name that is empty, longer
// than interface_name_max, or that holds '/', ':' or white space; its block
// devices' names are at most device_name_max bytes, and hold none of them either
// (/proc/diskstats separates its fields with spaces, sysfs' paths with '/'). A
// pattern with a wildcard or an escape ('*', '?', '[' or a backslash) may be
// longer than the names it matches.
enum class interface_pattern_fault { none, empty, too_long, impossible_character };
interface_pattern_fault check_interface_pattern(std::string_view pattern, std::size_t longest_name);

}  // namespace monitor
