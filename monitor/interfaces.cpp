#include "monitor/monitor.h"

namespace monitor {

namespace {

// isspace in the "C" locale, as the kernel's own test of a name has it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Whether a character is in the class of a bracket expression ("[:digit:]"), by
// the class's name, in the "C" locale; `known` false for a name of no class.
bool in_class(std::string_view name, unsigned char c, bool& known) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > ' ' && c < 0x7f;
  known = true;
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return upper || lower || digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  if (name == "space") return is_space(static_cast<char>(c));
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "graph") return graph;
  if (name == "print") return graph || c == ' ';
  if (name == "cntrl") return c < ' ' || c == 0x7f;
  known = false;
  return false;
}

enum class bracket { matches, fails, not_one };

// The bracket expression that starts at pattern[at] ('['), against one character:
// a set of characters, ranges ("a-z", by byte value) and classes ("[:digit:]"), the
// whole negated by a '!' or '^' first; a ']' first is one of the set, and a
// backslash quotes the character after it. `at` moves past its ']'. not_one when
// there is no ']' to end it: the '[' is then a character like any other. An
// unknown class fails the expression where nothing before it matched.
bracket match_bracket(std::string_view pattern, std::size_t& at, unsigned char c) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool matched = false;
  bool valid = true;
  for (bool first = true;; first = false) {
    if (i >= pattern.size()) return bracket::not_one;
    if (pattern[i] == ']' && !first) break;
    if (pattern[i] == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      const std::size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        bool known = false;
        const bool in = in_class(pattern.substr(i + 2, end - i - 2), c, known);
        // An unknown class fails the expression, unless a character before it matched.
        valid = valid && (known || matched);
        matched = matched || in;
        i = end + 2;
        continue;
      }
    }
    if (pattern[i] == '\\' && ++i >= pattern.size()) return bracket::not_one;
    const auto low = static_cast<unsigned char>(pattern[i++]);
    auto high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && ++i >= pattern.size()) return bracket::not_one;
      high = static_cast<unsigned char>(pattern[i++]);
    }
    matched = matched || (c >= low && c <= high);
  }
  at = i + 1;
  return valid && matched != negated ? bracket::matches : bracket::fails;
}

}  // namespace

bool interface_pattern_matches(std::string_view pattern, std::string_view name) {
  // One step back is enough: a later '*' makes any earlier one's choice final.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // just past the last '*' met
  std::size_t star_name = 0;                  // where that '*' began to match in `name`
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = ++p;
        star_name = n;
        if (star == pattern.size()) return true;  // a final '*' takes the rest
        continue;
      }
      std::size_t next = p + 1;
      bool one = false;
      if (c == '?') {
        one = true;
      } else if (c == '[') {
        std::size_t end = p;
        const bracket result = match_bracket(pattern, end, static_cast<unsigned char>(name[n]));
        if (result == bracket::not_one) {
          one = name[n] == '[';
        } else {
          one = result == bracket::matches;
          next = end;
        }
      } else if (c == '\\') {
        // A backslash at the pattern's end quotes nothing and matches nothing.
        one = p + 1 < pattern.size() && pattern[p + 1] == name[n];
        next = p + 2;
      } else {
        one = c == name[n];
      }
      if (one) {
        p = next;
        ++n;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    n = ++star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

interface_pattern_fault check_interface_pattern(std::string_view pattern) {
  if (pattern.empty()) return interface_pattern_fault::empty;
  bool special = false;
  for (const char c : pattern) {
    if (c == '/' || c == ':' || is_space(c)) return interface_pattern_fault::impossible_character;
    special = special || is_special(c);
  }
  // IFNAMSIZ is 16 with the terminator.
  if (!special && pattern.size() > 15) return interface_pattern_fault::too_long;
  return interface_pattern_fault::none;
}

bool interface_patterns::matches(std::string_view name) const {
  for (std::size_t i = 0; i < count; ++i)
    if (interface_pattern_matches(patterns[i], name)) return true;
  return false;
}

}  // namespace monitor
