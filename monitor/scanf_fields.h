#pragma once

// Field scanners for the line rules that read exactly as the C library's sscanf
// reads its "%s", "%u"/"%llu" and white-space directives in the "C" locale, without
// its cost of interpreting a format for every line; only numbers beyond 64 bits
// differ (see scan_number).
//
// A line is scanned the way sscanf scans a C string of it: the text ends at the
// line's end or at its first NUL byte, whichever comes first.

#include <cstddef>
#include <string_view>

namespace monitor::scanf_fields {

struct cursor {
  const char* at;
  const char* end;

  explicit cursor(std::string_view text) : at(text.data()), end(text.data() + text.size()) {}
  // The NUL that ends a C string, also where the line itself ends.
  char peek() const { return at != end ? *at : '\0'; }
};

// isspace in the "C" locale: ' ', '\t', '\n', '\v', '\f', '\r'.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A white-space directive of the format: any amount, none included.
inline void skip_space(cursor& text) {
  while (is_space(text.peek())) ++text.at;
}

// "%Ns" with N = `width`: white space, then up to `width` characters that are not
// white space. False when the text ends first (nothing stored); else `token` is
// what "%Ns" would store, and a longer word's rest is left for the next directive.
inline bool scan_token(cursor& text, std::size_t width, std::string_view& token) {
  skip_space(text);
  const char* start = text.at;
  while (static_cast<std::size_t>(text.at - start) < width && text.peek() != '\0' &&
         !is_space(text.peek()))
    ++text.at;
  token = std::string_view(start, static_cast<std::size_t>(text.at - start));
  return !token.empty();
}

// "%*u": white space, one optional sign, then at least one digit.
inline bool skip_number(cursor& text) {
  skip_space(text);
  if (text.peek() == '+' || text.peek() == '-') ++text.at;
  if (!is_digit(text.peek())) return false;
  do ++text.at;
  while (is_digit(text.peek()));
  return true;
}

// "%llu": as skip_number, and stores the number as strtoull makes it, with one
// difference: a number beyond 64 bits is kept modulo 2^64 where strtoull gives the
// largest value, so that a counter printed past 2^64 still changes in its low bits.
// A negative number wraps modulo 2^64 like strtoull's. `value` is untouched when
// nothing was stored.
inline bool scan_number(cursor& text, unsigned long long& value) {
  skip_space(text);
  const char sign = text.peek();
  if (sign == '+' || sign == '-') ++text.at;
  if (!is_digit(text.peek())) return false;
  unsigned long long number = 0;
  do {
    number = number * 10 + static_cast<unsigned>(*text.at - '0');
    ++text.at;
  } while (is_digit(text.peek()));
  value = sign == '-' ? 0 - number : number;
  return true;
}

// A literal word of the format at the text's start.
inline bool scan_literal(cursor& text, std::string_view word) {
  if (static_cast<std::size_t>(text.end - text.at) < word.size() ||
      std::string_view(text.at, word.size()) != word)
    return false;
  text.at += word.size();
  return true;
}

}  // namespace monitor::scanf_fields
