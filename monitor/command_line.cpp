#include <argp.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gpio/board.h"
#include "gpio/class_led.h"
#include "monitor/settings.h"

namespace monitor {

int o_detach = 0;
int o_blink = 0;
int o_gpiopin = 0;
std::uint32_t o_refresh = 20;
interface_patterns o_interfaces;
int o_active_low = 0;
int o_gpio_numbering = 0;
const char* o_led = nullptr;
// Block devices' names are longer than interfaces' (interfaces.h).
interface_patterns o_devices{.longest_name = device_name_max};
counted_values o_direction = counted_values::both;

namespace {

// --active-low has no short option: argp takes a key outside the characters for it.
constexpr int active_low_key = 0x100;
constexpr int print_line_key = 0x101;
constexpr int gpio_key = 0x102;
constexpr int led_key = 0x103;
constexpr int direction_key = 0x104;
constexpr int device_key = 0x105;
constexpr int blink_key = 0x106;

// The program's values, for the checks that need its words.
const program_values* given_values = nullptr;

// --print-line: once the whole command line is read, its pin is shown, not driven.
bool print_line = false;

// Which of --pin and --gpio the command line gave: one of them at most.
bool pin_given = false;
bool gpio_given = false;
// The last --pin or --gpio as typed (empty: the default pin), which a refusal quotes.
std::string_view pin_typed;

// Once the whole command line is read: a pin that is not on this board's header is
// refused before any GPIO chip is opened, and --print-line shows the pin, on
// standard output. It reads /proc/cpuinfo and opens no GPIO chip: any user may
// ask, on any machine.
void check_selected_pin(argp_state* state) {
  if (o_blink != 0 && o_detach != 0)
    argp_failure(state, 1, 0, "--blink and --detach cannot be given together: the blink ends by itself");
  if (o_led != nullptr) {
    if (pin_given || gpio_given)
      argp_failure(state, 1, 0, "--led and --%s cannot be given together: the LED is a kernel LED or a GPIO pin",
                   pin_given ? "pin" : "gpio");
    if (o_active_low != 0)
      argp_failure(state, 1, 0, "--active-low has no meaning with --led: the LED's driver knows its polarity");
    if (!print_line) return;
    if (std::printf("the LED %s of /sys/class/leds\n", o_led) < 0 || std::fflush(stdout) != 0)
      argp_failure(state, 1, errno, "could not write the line");
    else
      std::exit(0);
  }
  const gpio::header_kind header = gpio::this_board_header();
  const gpio::pin_text refusal = o_gpio_numbering != 0 ? gpio::refusal_of_gpio(o_gpiopin, header, pin_typed)
                                                       : gpio::refusal_of_pin(o_gpiopin, header, pin_typed);
  if (refusal.text[0] != '\0') argp_failure(state, 1, 0, "%s", refusal.text);
  if (!print_line) return;
  const gpio::pin_text place =
      o_gpio_numbering != 0 ? gpio::place_of_gpio(o_gpiopin, header) : gpio::place_of_pin(o_gpiopin, header);
  if (std::printf("%s\n", place.text) < 0 || std::fflush(stdout) != 0)
    argp_failure(state, 1, errno, "could not write the line");
  else
    std::exit(0);
}

void refuse_both_numberings(argp_state* state) {
  argp_failure(state, 1, 0, "--gpio and --pin cannot be given together: give the LED's pin once");
}

// strtol, taken as a 32-bit signed number: long is 64 bits on some Raspberry Pi
// systems and 32 on others, and both must accept and refuse the same texts. A
// number beyond long's range (ERANGE) comes back as long's bound, so the clamp
// gives the same bound on both.
struct number {
  std::int32_t value;
  bool whole;  // one decimal number, after white space and one sign, and nothing after it
};
number to_number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return {static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX)), end != text && *end == '\0'};
}

// --interface and --device: a NAME kept in its table, in the order given, or
// refused in one line that says why the kernel could give no such name.
void add_name_pattern(argp_state* state, const char* arg, interface_patterns& table, const char* what) {
  switch (check_interface_pattern(arg, table.longest_name)) {
    case interface_pattern_fault::empty:
      argp_failure(state, 1, 0, "%s name must not be empty", what);
      break;
    case interface_pattern_fault::too_long:
      argp_failure(state, 1, 0, "%s name must be at most %zu bytes", what, table.longest_name);
      break;
    case interface_pattern_fault::impossible_character:
      argp_failure(state, 1, 0, "%s name must not contain '/', ':' or white space", what);
      break;
    case interface_pattern_fault::none:
      if (table.count == table.capacity)
        argp_failure(state, 1, 0, "at most %zu %s names can be given", table.capacity, what);
      else
        table.patterns[table.count++] = arg;
      break;
  }
}

error_t parse_options(int key, char* arg, argp_state* state) {
  switch (key) {
    case 'p': {
      if (gpio_given) refuse_both_numberings(state);
      pin_given = true;
      const number pin = to_number(arg);
      o_gpiopin = pin.value;
      pin_typed = arg;
      // A pin is a line the program will drive: a typo must not pick another one.
      if (!pin.whole)
        argp_failure(state, 1, 0, "the pin must be a wiringPi pin number from 0 to 29, not \"%s\"", arg);
      else if (o_gpiopin < 0 || o_gpiopin > 29)
        argp_failure(state, 1, 0, "pin number must be between 0 and 29");
      break;
    }
    case gpio_key: {
      if (pin_given) refuse_both_numberings(state);
      gpio_given = true;
      const number gpio = to_number(arg);
      o_gpiopin = gpio.value;
      pin_typed = arg;
      o_gpio_numbering = 1;
      // Whether the board's header has it is known once the whole line is read.
      if (!gpio.whole) argp_failure(state, 1, 0, "the GPIO must be a GPIO (BCM) number such as 17, not \"%s\"", arg);
      break;
    }
    case 'r': {
      const std::int32_t refresh = to_number(arg).value;  // the rest of the text is ignored
      if (refresh < 10)
        argp_failure(state, 1, 0, "refresh interval must be at least 10");
      else
        o_refresh = static_cast<std::uint32_t>(refresh);
      break;
    }
    case 'd':
      o_detach = 1;
      break;
    case blink_key:
      o_blink = 1;
      break;
    case 'i':
      add_name_pattern(state, arg, o_interfaces, "interface");
      break;
    case device_key:
      add_name_pattern(state, arg, o_devices, "device");
      break;
    case led_key:
      if (!gpio::is_led_name(arg))
        argp_failure(state, 1, 0, "the LED must be the name of one in /sys/class/leds, such as ACT, not \"%s\"", arg);
      o_led = arg;
      break;
    case direction_key: {
      const std::string_view word(arg);
      if (word == "both")
        o_direction = counted_values::both;
      else if (word == given_values->in_direction)
        o_direction = counted_values::in_only;
      else if (word == given_values->out_direction)
        o_direction = counted_values::out_only;
      else
        argp_failure(state, 1, 0, "the direction must be %s, %s or both, not \"%s\"", given_values->in_direction,
                     given_values->out_direction, arg);
      break;
    }
    case active_low_key:
      o_active_low = 1;
      break;
    case print_line_key:
      print_line = true;
      break;
    case ARGP_KEY_SUCCESS:
      check_selected_pin(state);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int parse_command_line(int argc, char** argv, const program_values& values) {
  o_gpiopin = values.default_pin;
  o_gpio_numbering = 0;
  o_interfaces.count = 0;
  o_devices.count = 0;
  o_led = nullptr;
  o_blink = 0;
  o_direction = counted_values::both;
  given_values = &values;
  print_line = false;
  pin_given = false;
  gpio_given = false;
  pin_typed = {};

  // The entries in the order they came, the newest last; --interface only for a
  // program that takes it. The table ends at an empty entry.
  const argp_option interface_entry = {
      "interface", 'i', "NAME", 0,
      "Count only the interfaces whose names match NAME, a name or a shell pattern such as "
      "eth* (may be given more than once; default: every interface but lo). A NAME that "
      "matches lo, such as lo itself or *, counts loopback too. A NAME that "
      "matches no interface at the start is no error: an interface that comes later under a "
      "matching name counts from its first sample",
      1};
  const argp_option active_low_entry = {
      "active-low", active_low_key, nullptr, 0,
      "The LED lights on a low level (anode on 3.3 V, cathode through the resistor on the "
      "pin): the pin is high while the LED is off",
      1};
  const argp_option print_line_entry = {
      "print-line", print_line_key, nullptr, 0,
      "Print the pin that the other options select, by its GPIO, physical and wiringPi "
      "numbers on this board, and exit without driving it",
      1};
  // --gpio leads the help, in a group of its own before the rest (argp sorts the
  // options by name within a group).
  const argp_option device_entry = {
      "device", device_key, "NAME", 0,
      "Count only the block devices whose names match NAME, a name or a shell pattern such as "
      "sd* (may be given more than once): their sectors read and written in /proc/diskstats, "
      "instead of the whole system's paging in /proc/vmstat. mmcblk0 is the SD card, sd* USB "
      "disks, nvme* NVMe disks. A device that comes later under a matching name counts from "
      "its first sample",
      1};
  const argp_option led_entry = {
      "led", led_key, "NAME", 0,
      "Drive the kernel's LED NAME of /sys/class/leds instead of a GPIO pin, such as the Pi's "
      "own ACT (green) or PWR (red) LED: its trigger is set to none while the program runs, "
      "and put back when it ends",
      1};
  const argp_option blink_entry = {
      "blink", blink_key, nullptr, 0,
      "Blink the LED that the other options select 5 times (0.3 s on, 0.3 s off), then put it "
      "out and exit without counting anything: a check of the wiring. Status 0 once it has "
      "blinked, 1 where the LED cannot be driven",
      1};
  const argp_option direction_entry = {"direction", direction_key, "WHICH", 0, values.direction_help, 1};
  argp_option options[13] = {
      {"gpio", gpio_key, "N", 0, values.gpio_help, 0},
      {"detach", 'd', nullptr, 0, "Detach from terminal", 1},
      {"pin", 'p', "VALUE", 0, values.pin_help, 1},
      {"refresh", 'r', "VALUE", 0, "Refresh interval (default: 20 ms)", 1},
  };
  std::size_t entries = 4;
  if (values.interface_option) options[entries++] = interface_entry;
  if (values.device_values != nullptr) options[entries++] = device_entry;
  options[entries++] = led_entry;
  options[entries++] = direction_entry;
  options[entries++] = active_low_entry;
  options[entries++] = print_line_entry;
  options[entries++] = blink_entry;
  const argp parser = {options, parse_options, nullptr, values.description, nullptr, nullptr, nullptr};

  // ARGP_NO_ARGS without an index for the rest: argp refuses any non-option
  // argument itself.
  return argp_parse(&parser, argc, argv, ARGP_NO_ARGS, nullptr, nullptr) != 0 ? 1 : 0;
}

}  // namespace monitor
