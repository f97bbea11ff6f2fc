#pragma once

// The line rules as the C library's sscanf formats define them: the reference the
// programs' own scanners are compared with, on literal lines and under the fuzzer.
// sscanf reads a C string, so each line is handed over as one: up to its first NUL.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "monitor/monitor.h"

namespace blink_reference {

struct net_dev_rule {
  monitor::scan operator()(std::string_view text, monitor::sample& found) {
    const std::string copy(text);
    const char* at = copy.c_str();
    while (*at == ' ') ++at;
    char name[32] = {};
    unsigned long long received = held_in;
    unsigned long long transmitted = held_out;
    const int stored = std::sscanf(
        at, "%31s %*u %llu %*u %*u %*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u", name,
        &received, &transmitted);
    if (stored < 1) return monitor::scan::more;
    held_in = static_cast<std::uint32_t>(received);
    held_out = static_cast<std::uint32_t>(transmitted);
    if (std::strstr(name, "lo:") != nullptr) return monitor::scan::more;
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
    if (std::sscanf(copy.c_str(), "pgpgin %llu", &number) == 1) {
      found.in_value = static_cast<std::uint32_t>(number);
      ++found.in_count;
    } else if (std::sscanf(copy.c_str(), "pgpgout %llu", &number) == 1) {
      found.out_value = static_cast<std::uint32_t>(number);
      ++found.out_count;
    }
    return found.in_count != 0 && found.out_count != 0 ? monitor::scan::stop : monitor::scan::more;
  }
};

}  // namespace blink_reference
