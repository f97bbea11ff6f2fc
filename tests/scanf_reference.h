#pragma once

// The line rules as the C library's sscanf formats define them: the reference the
// programs' own scanners are compared with, on literal lines and under the fuzzer.
// sscanf reads a C string, so each line is handed over as one: up to its first NUL.
// sscanf decides which fields a line supplies; a number beyond 64 bits, which it
// saturates, is then read again from its text modulo 2^64, as the programs keep it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "monitor/line_rule.h"
#include "monitor/settings.h"

namespace blink_reference {

// The number whose text (optional sign, digits) starts at `text`, modulo 2^64.
inline unsigned long long modulo_2_64(const char* text) {
  const char sign = *text;
  if (sign == '+' || sign == '-') ++text;
  unsigned long long number = 0;
  for (; *text >= '0' && *text <= '9'; ++text) number = number * 10 + static_cast<unsigned>(*text - '0');
  return sign == '-' ? 0 - number : number;
}

struct net_dev_rule {
  monitor::scan operator()(std::string_view text, monitor::sample& found) {
    const std::string copy(text);
    const char* at = copy.c_str();
    while (*at == ' ') ++at;
    char name[32] = {};
    unsigned long long received = held_in;
    unsigned long long transmitted = held_out;
    int received_at = 0;
    int transmitted_at = 0;
    const int stored = std::sscanf(
        at, "%31s %*u %n%llu %*u %*u %*u %*u %*u %*u %*u %n%llu %*u %*u %*u %*u %*u %*u", name,
        &received_at, &received, &transmitted_at, &transmitted);
    if (stored < 1) return monitor::scan::more;
    if (stored >= 2) received = modulo_2_64(at + received_at);
    if (stored >= 3) transmitted = modulo_2_64(at + transmitted_at);
    held_in = static_cast<std::uint32_t>(received);
    held_out = static_cast<std::uint32_t>(transmitted);
    if (std::strncmp(name, "lo:", 3) == 0) return monitor::scan::more;
    ++found.in_count;
    ++found.out_count;
    found.in_value += held_in;
    found.out_value += held_out;
    return monitor::scan::more;
  }

  std::uint32_t held_in = 0;
  std::uint32_t held_out = 0;
};

struct vmstat_rule {
  monitor::scan operator()(std::string_view text, monitor::sample& found) {
    const std::string copy(text);
    unsigned long long number = 0;
    int number_at = 0;
    if (std::sscanf(copy.c_str(), "pgpgin %n%llu", &number_at, &number) == 1) {
      found.in_value = static_cast<std::uint32_t>(modulo_2_64(copy.c_str() + number_at));
      ++found.in_count;
    } else if (std::sscanf(copy.c_str(), "pgpgout %n%llu", &number_at, &number) == 1) {
      found.out_value = static_cast<std::uint32_t>(modulo_2_64(copy.c_str() + number_at));
      ++found.out_count;
    }
    return found.in_count != 0 && found.out_count != 0 ? monitor::scan::stop : monitor::scan::more;
  }
};

// ioblink --device's: a line that stores the name and both sector counts is a
// device's; the devices that --device matches add their sectors.
struct diskstats_rule {
  monitor::scan operator()(std::string_view text, monitor::sample& found) {
    const std::string copy(text);
    const char* at = copy.c_str();
    char name[32] = {};
    unsigned long long read = 0;
    unsigned long long written = 0;
    int read_at = 0;
    int written_at = 0;
    if (std::sscanf(at, "%*u %*u %31s %*u %*u %n%llu %*u %*u %*u %n%llu", name, &read_at, &read, &written_at,
                    &written) != 3)
      return monitor::scan::more;
    ++found.in_count;
    ++found.out_count;
    if (monitor::o_devices.matches(name)) {
      found.in_value += static_cast<std::uint32_t>(modulo_2_64(at + read_at));
      found.out_value += static_cast<std::uint32_t>(modulo_2_64(at + written_at));
    }
    return monitor::scan::more;
  }
};

}  // namespace blink_reference
