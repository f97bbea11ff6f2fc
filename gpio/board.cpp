#include "gpio/board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gpio {

namespace {

// The pins wiringPi numbers, each with the GPIO it carries from the second board
// revision on and where it sits: its physical pin, 0 for 17 to 20, which are on
// the P5 header. wiringPi 30 and 31 are GPIO 0 and 1 of the 40-pin header (the
// HAT's ID EEPROM bus), which --pin does not take.
struct header_pin {
  int gpio;
  int physical;
};
constexpr int wiring_pi_count = 32;
constexpr std::array<header_pin, wiring_pi_count> header_pins = {{
    {17, 11}, {18, 12}, {27, 13}, {22, 15}, {23, 16}, {24, 18}, {25, 22}, {4, 7},
    {2, 3},   {3, 5},   {8, 24},  {7, 26},  {10, 19}, {9, 21},  {11, 23}, {14, 8},
    {15, 10}, {28, 0},  {29, 0},  {30, 0},  {31, 0},  {5, 29},  {6, 31},  {13, 33},
    {19, 35}, {26, 37}, {12, 32}, {16, 36}, {20, 38}, {21, 40}, {0, 27},  {1, 28},
}};
constexpr int first_p5_pin = 17;
constexpr int last_p5_pin = 20;
constexpr int short_header_pins = 26;

// Whether wiringPi's pin is on this header, whatever its range for --pin.
bool on_header(int pin, header_kind header) {
  if (pin < 0 || pin >= wiring_pi_count) return false;
  if (pin >= first_p5_pin && pin <= last_p5_pin) return header == header_kind::second_revision;
  const int physical = header_pins[static_cast<std::size_t>(pin)].physical;
  return header == header_kind::forty_pins || physical <= short_header_pins;
}

int gpio_of(int pin, header_kind header) {
  if (header == header_kind::first_revision) {
    switch (pin) {
      case 2: return 21;
      case 8: return 0;
      case 9: return 1;
      default: break;
    }
  }
  return header_pins[static_cast<std::size_t>(pin)].gpio;
}

// The wiringPi pin that carries a GPIO on this header, or -1.
int pin_of_gpio(int gpio, header_kind header) {
  for (int pin = 0; pin < wiring_pi_count; ++pin)
    if (on_header(pin, header) && gpio_of(pin, header) == gpio) return pin;
  return -1;
}

// Appends to a pin_text, cut to fit.
void append(pin_text& to, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(pin_text& to, const char* fmt, ...) {
  const std::size_t used = std::strlen(to.text);
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(to.text + used, sizeof to.text - used, fmt, args);
  va_end(args);
}

// The header's GPIOs in ascending order, runs of three or more as "A to B":
// "0 to 27" on a 40-pin header.
void append_header_gpios(pin_text& to, header_kind header) {
  bool first = true;
  for (int gpio = 0; gpio < 64; ++gpio) {
    if (pin_of_gpio(gpio, header) < 0) continue;
    int last = gpio;
    while (pin_of_gpio(last + 1, header) >= 0) ++last;
    const char* separator = first ? "" : ", ";
    if (last - gpio >= 2)
      append(to, "%s%d to %d", separator, gpio, last);
    else if (last == gpio + 1)
      append(to, "%s%d, %d", separator, gpio, last);
    else
      append(to, "%s%d", separator, gpio);
    first = false;
    gpio = last;
  }
}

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

int line_of_pin(int pin, header_kind header) {
  if (pin < 0 || pin >= pin_count || !on_header(pin, header)) return -1;
  return gpio_of(pin, header);
}

bool gpio_on_header(int gpio, header_kind header) { return pin_of_gpio(gpio, header) >= 0; }

header_kind header_of(std::string_view cpuinfo) {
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
    if (error != std::errc{} || rest != code_text.data() + code_text.size()) return header_kind::forty_pins;
    // Old-style codes carry the over-voltage (warranty) flag in bit 24; new-style
    // codes set bit 23 and name no 26-pin board.
    if (code & (1UL << 23)) return header_kind::forty_pins;
    switch (code & 0xffffffUL) {
      case 0x2: case 0x3:
        return header_kind::first_revision;
      case 0x4: case 0x5: case 0x6:  // Model B, revision 2
      case 0x7: case 0x8: case 0x9:  // Model A
      case 0xd: case 0xe: case 0xf:  // Model B, revision 2
        return header_kind::second_revision;
      default:
        return header_kind::forty_pins;
    }
  }
  return header_kind::forty_pins;
}

// The "Revision" line is near the end of /proc/cpuinfo, which has a few kilobytes
// on a Pi; a board whose file outgrows the buffer is read in its first part only,
// and the Revision line of the Pi kernels sits within it.
header_kind this_board_header() {
  static char text[16384];
  const int fd = ::open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return header_kind::forty_pins;
  std::size_t filled = 0;
  while (filled < sizeof text) {
    const ssize_t got = ::read(fd, text + filled, sizeof text - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return header_of(std::string_view(text, filled));
}

pin_text place_of_pin(int pin, header_kind header) {
  pin_text place{};
  const int line = line_of_pin(pin, header);
  if (line < 0) return place;
  const int physical = header_pins[static_cast<std::size_t>(pin)].physical;
  if (physical != 0)
    append(place, "wiringPi pin %d is GPIO %d, physical pin %d", pin, line, physical);
  else
    append(place, "wiringPi pin %d is GPIO %d, pin %d of the P5 header", pin, line, pin - first_p5_pin + 3);
  return place;
}

pin_text place_of_gpio(int gpio, header_kind header) {
  pin_text place{};
  const int pin = pin_of_gpio(gpio, header);
  if (pin < 0) return place;
  const int physical = header_pins[static_cast<std::size_t>(pin)].physical;
  if (physical != 0)
    append(place, "GPIO %d is physical pin %d", gpio, physical);
  else
    append(place, "GPIO %d is pin %d of the P5 header", gpio, pin - first_p5_pin + 3);
  if (pin < pin_count) append(place, " (wiringPi pin %d)", pin);
  return place;
}

namespace {

// A number as a message shows it: as typed, where it was, and else in decimal. A
// typed text too long for the line is cut, and shows it is.
struct shown_number {
  char text[48];
};
shown_number shown(int value, std::string_view typed) {
  shown_number number{};
  // strtol's leading white space is no part of the number.
  while (!typed.empty() && (typed.front() == ' ' || (typed.front() >= '\t' && typed.front() <= '\r')))
    typed.remove_prefix(1);
  constexpr int room = static_cast<int>(sizeof number.text) - 4;
  if (typed.empty())
    std::snprintf(number.text, sizeof number.text, "%d", value);
  else if (typed.size() <= static_cast<std::size_t>(room))
    std::snprintf(number.text, sizeof number.text, "%.*s", static_cast<int>(typed.size()), typed.data());
  else
    std::snprintf(number.text, sizeof number.text, "%.*s...", room, typed.data());
  return number;
}

}  // namespace

pin_text refusal_of_pin(int pin, header_kind header, std::string_view typed) {
  pin_text refusal{};
  if (line_of_pin(pin, header) >= 0) return refusal;
  const shown_number number = shown(pin, typed);
  // wiringPi 17 to 20 name lines of every board, which only the P5 header of the
  // second revision brings out; a 40-pin board uses them on the board itself (on
  // a Zero W, GPIO 30 and 31 are the Bluetooth UART's flow control).
  if (header == header_kind::forty_pins && pin >= first_p5_pin && pin <= last_p5_pin)
    append(refusal,
           "Could not use wiringPi pin %s: it is GPIO %d, which is not on this board's header (choose another "
           "with --gpio or --pin)",
           number.text, gpio_of(pin, header));
  else
    append(refusal, "Could not use wiringPi pin %s: this board has no such pin (choose another with --pin)",
           number.text);
  return refusal;
}

pin_text refusal_of_gpio(int gpio, header_kind header, std::string_view typed) {
  pin_text refusal{};
  if (gpio_on_header(gpio, header)) return refusal;
  append(refusal, "Could not use GPIO %s: it is not on this board's header, whose GPIOs are ", shown(gpio, typed).text);
  append_header_gpios(refusal, header);
  return refusal;
}

}  // namespace gpio
