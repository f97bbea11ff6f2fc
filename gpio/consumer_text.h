#pragma once

#include <cstddef>
#include <string_view>

namespace gpio {

// The kernel's field for the consumer of a line (GPIO_MAX_NAME_SIZE): whoever holds
// the line chose its bytes, and the kernel keeps up to 31 of them and a NUL,
// filtering nothing.
inline constexpr std::size_t consumer_field_size = 32;

// A consumer name as a message may show it: one line of printable ASCII whatever
// the holder wrote, long enough for a whole field with every byte escaped.
struct shown_consumer {
  char text[4 * consumer_field_size + 1];
};

// The bytes of `name` up to its first NUL, and no more than a field holds, with
// every byte outside printable ASCII and every " and \ escaped as in a C string:
// \n, \t, \r, \", \\, and \xNN (two lower-case hex digits) for the rest.
shown_consumer show_consumer(std::string_view name);

}  // namespace gpio
