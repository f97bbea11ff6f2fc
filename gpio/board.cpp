#include "gpio/board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

namespace gpio {

namespace {

constexpr std::array<int, pin_count> lines_from_revision_2 = {
    17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,  7,  10, 9,  11,
    14, 15, 28, 29, 30, 31, 5,  6,  13, 19, 26, 12, 16, 20, 21};

// The physical pin of each wiringPi pin, the same on every board that has the pin
// (wiringPi numbers them so); 0 for 17 to 20, which are on the P5 header.
constexpr std::array<int, pin_count> physical_pins = {
    11, 12, 13, 15, 16, 18, 22, 7,  3,  5,  24, 26, 19, 21, 23,
    8,  10, 0,  0,  0,  0,  29, 31, 33, 35, 37, 32, 36, 38, 40};
constexpr int first_p5_pin = 17;

// The parts of a text before and after `at`, which lies within it. Built from
// pointers rather than substr, whose range check would bring the C++ library's
// exception support into the programs.
std::string_view before(std::string_view text, std::size_t at) { return {text.data(), at}; }
std::string_view after(std::string_view text, std::size_t at) {
  return {text.data() + at, text.size() - at};
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return {text.data() + first, last - first + 1};
}

}  // namespace

bool is_header_chip_label(std::string_view label) {
  return std::find(header_chip_labels.begin(), header_chip_labels.end(), label) !=
         header_chip_labels.end();
}

int line_of_pin(int pin, bool first_revision) {
  if (pin < 0 || pin >= pin_count) return -1;
  if (first_revision) {
    switch (pin) {
      case 2: return 21;
      case 8: return 0;
      case 9: return 1;
      case 17: case 18: case 19: case 20: return -1;
      default: break;
    }
  }
  return lines_from_revision_2[static_cast<std::size_t>(pin)];
}

bool is_first_revision(std::string_view cpuinfo) {
  while (!cpuinfo.empty()) {
    const auto end = cpuinfo.find('\n');
    const auto line = end == std::string_view::npos ? cpuinfo : before(cpuinfo, end);
    cpuinfo = end == std::string_view::npos ? std::string_view{} : after(cpuinfo, end + 1);

    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(before(line, colon)) != "Revision") continue;
    const auto code_text = trim(after(line, colon + 1));
    unsigned long code = 0;
    const auto [rest, error] =
        std::from_chars(code_text.data(), code_text.data() + code_text.size(), code, 16);
    if (error != std::errc{} || rest != code_text.data() + code_text.size()) return false;
    // Old-style codes carry the over-voltage (warranty) flag in bit 24; new-style
    // codes set bit 23 and never name a first-revision board.
    if (code & (1UL << 23)) return false;
    const auto model = code & 0xffffffUL;
    return model == 0x2 || model == 0x3;
  }
  return false;
}

// The "Revision" line is near the end of /proc/cpuinfo, which has a few kilobytes
// on a Pi; a board whose file outgrows the buffer is read in its first part only,
// and the Revision line of the Pi kernels sits within it.
bool this_board_is_first_revision() {
  static char text[16384];
  const int fd = ::open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < sizeof text) {
    const ssize_t got = ::read(fd, text + filled, sizeof text - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return is_first_revision(std::string_view(text, filled));
}

pin_place place_of_pin(int pin, bool first_revision) {
  pin_place place{};
  const int line = line_of_pin(pin, first_revision);
  if (line < 0) return place;
  const int physical = physical_pins[static_cast<std::size_t>(pin)];
  if (physical != 0)
    std::snprintf(place.text, sizeof place.text, "wiringPi pin %d is GPIO %d, physical pin %d", pin, line, physical);
  else
    std::snprintf(place.text, sizeof place.text, "wiringPi pin %d is GPIO %d, pin %d of the P5 header", pin, line,
                  pin - first_p5_pin + 3);
  return place;
}

}  // namespace gpio
