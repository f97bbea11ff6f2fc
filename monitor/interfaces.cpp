#include <fnmatch.h>
#include <net/if.h>

#include <cstring>

#include "monitor/interfaces.h"
#include "monitor/scanf_fields.h"

namespace monitor {

static_assert(interface_name_max == IFNAMSIZ - 1);
static_assert(device_name_max >= interface_name_max);

namespace {

bool is_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

}  // namespace

interface_pattern_fault check_interface_pattern(std::string_view pattern, std::size_t longest_name) {
  if (pattern.empty()) return interface_pattern_fault::empty;
  bool special = false;
  for (const char c : pattern) {
    // isspace in the "C" locale, as the kernel's own test of a name has it.
    if (c == '/' || c == ':' || scanf_fields::is_space(c)) return interface_pattern_fault::impossible_character;
    special = special || is_special(c);
  }
  if (!special && pattern.size() > longest_name) return interface_pattern_fault::too_long;
  return interface_pattern_fault::none;
}

bool interface_patterns::matches(std::string_view name) const {
  // fnmatch(3) takes a C string, and the name stands unterminated in the read
  // buffer: a copy on the stack costs no allocation. A name longer than the
  // kernel gives one of its kind is none of them.
  char text[device_name_max + 1];
  if (name.size() > longest_name || name.size() >= sizeof text) return false;
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  for (std::size_t i = 0; i < count; ++i)
    if (::fnmatch(patterns[i], text, 0) == 0) return true;
  return false;
}

}  // namespace monitor
