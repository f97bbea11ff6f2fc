// The command line as the programs see it. Each row runs in a child process
// (argp exits on help, usage errors and rejected values), which reports the
// settings it ended with on stderr.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ioblink/vmstat.h"
#include "linkblink/net_dev.h"
#include "monitor/run.h"
#include "monitor/settings.h"
#include "tests/test_support.h"

// The settings rows name only what they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

struct row {
  const char* name;
  std::vector<std::string> args;  // after the program name
  int status;
  std::string stderr_pattern;  // a settings line for accepted command lines
};

std::ostream& operator<<(std::ostream& out, const row& r) {
  out << r.name << ":";
  for (const auto& arg : r.args) out << " '" << arg << "'";
  return out;
}

std::string repeated(int times, const std::string& text) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A text as a pattern of the death tests' regular expressions that matches it literally.
std::string literally(const std::string& text) {
  std::string literal;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) literal += '\\';
    literal += c;
  }
  return literal;
}

// What --led, --direction and --device set: the LED's name (empty for a pin),
// the counted values (0 both, 1 the in value alone, 2 the out value alone), and
// the patterns of --device as given, each followed by a comma.
struct more_settings {
  std::string led;
  int direction = 0;
  std::string devices;
  int blink = 0;
};

// `interfaces`: the patterns of --interface as given, each followed by a comma.
std::string settings(int pin, unsigned refresh, int detach, const std::string& interfaces = "",
                     int active_low = 0, int gpio_numbering = 0, const more_settings& more = {}) {
  return "^pin=" + std::to_string(pin) + " gpio=" + std::to_string(gpio_numbering) + " refresh=" + std::to_string(refresh) +
         " detach=" + std::to_string(detach) + " interfaces=" + literally(interfaces) +
         " active_low=" + std::to_string(active_low) + " led=" + literally(more.led) +
         " direction=" + std::to_string(more.direction) + " devices=" + literally(more.devices) +
         " blink=" + std::to_string(more.blink) + "\n$";
}
std::string led_settings(const std::string& led, int direction = 0) {
  return settings(11, 20, 0, "", 0, 0, {.led = led, .direction = direction});
}

[[noreturn]] void parse_and_report(const char* program, const monitor::program_values& values,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int result = monitor::parse_command_line(static_cast<int>(words.size()), argv.data(), values);
  std::string interfaces;
  for (std::size_t i = 0; i < monitor::o_interfaces.count; ++i)
    interfaces += std::string(monitor::o_interfaces.patterns[i]) + ",";
  std::string devices;
  for (std::size_t i = 0; i < monitor::o_devices.count; ++i) devices += std::string(monitor::o_devices.patterns[i]) + ",";
  std::fprintf(stderr,
               "pin=%d gpio=%d refresh=%u detach=%d interfaces=%s active_low=%d led=%s direction=%d devices=%s "
               "blink=%d\n",
               monitor::o_gpiopin, monitor::o_gpio_numbering, monitor::o_refresh, monitor::o_detach,
               interfaces.c_str(), monitor::o_active_low, monitor::o_led != nullptr ? monitor::o_led : "",
               static_cast<int>(monitor::o_direction), devices.c_str(), monitor::o_blink);
  ::_exit(result);
}

class linkblink_command_line : public testing::TestWithParam<row> {};

TEST_P(linkblink_command_line, settings_or_rejection) {
  const row& r = GetParam();
  EXPECT_EXIT(parse_and_report("linkblink", linkblink::values, r.args), testing::ExitedWithCode(r.status),
              r.stderr_pattern);
}

const std::string pin_range = "^linkblink: pin number must be between 0 and 29\n$";
// The refusal of a pin text, as a pattern that matches that text literally.
std::string not_a_pin(const std::string& text) {
  return "^linkblink: the pin must be a wiringPi pin number from 0 to 29, not \"" + literally(text) + "\"\n$";
}
const std::string refresh_low = "^linkblink: refresh interval must be at least 10\n$";
// `typed` as a pattern: its special characters escaped.
std::string no_header_gpio(const std::string& typed) {
  return "^linkblink: Could not use GPIO " + typed + ": it is not on this board's header, whose GPIOs are 0 to 27\n$";
}
std::string not_an_led(const std::string& text) {
  return "^linkblink: the LED must be the name of one in /sys/class/leds, such as ACT, not \"" + literally(text) +
         "\"\n$";
}
std::string led_and(const std::string& option) {
  return "^linkblink: --led and --" + option + " cannot be given together: the LED is a kernel LED or a GPIO pin\n$";
}
std::string bad_direction(const std::string& text) {
  return "^linkblink: the direction must be rx, tx or both, not \"" + literally(text) + "\"\n$";
}
const std::string impossible_name = "^linkblink: interface name must not contain '/', ':' or white space\n$";

INSTANTIATE_TEST_SUITE_P(
    accepted, linkblink_command_line,
    testing::Values(
        row{"defaults", {}, 0, settings(11, 20, 0)},
        row{"detach", {"-d"}, 0, settings(11, 20, 1)},
        row{"long options", {"--detach", "--pin=3", "--refresh=250"}, 0, settings(3, 250, 1)},
        row{"separate values", {"-p", "0", "-r", "10"}, 0, settings(0, 10, 0)},
        row{"pin 29", {"-p29"}, 0, settings(29, 20, 0)},
        // The last occurrence counts; -d cannot be undone.
        row{"last pin counts", {"-p", "3", "-p", "4", "-d", "-d"}, 0, settings(4, 20, 1)},
        // A pin is one whole decimal number: white space and a sign before it.
        row{"pin with white space and sign", {"-p", "  +7"}, 0, settings(7, 20, 0)},
        row{"pin with a tab and leading zeros", {"--pin=\t007"}, 0, settings(7, 20, 0)},
        row{"refresh over a second", {"-r", "1500"}, 0, settings(11, 1500, 0)},
        // Beyond the 32-bit signed range: the nearer bound, whatever the width of long.
        row{"refresh beyond 32 bits", {"-r", "99999999999"}, 0, settings(11, 2147483647, 0)},
        row{"refresh that would wrap to 10", {"-r", "4294967306"}, 0, settings(11, 2147483647, 0)},
        // Interfaces: names and shell patterns, every one kept, in the order given.
        row{"interface", {"-i", "eth0"}, 0, settings(11, 20, 0, "eth0,")},
        row{"interfaces and patterns", {"--interface=eth*", "-i", "wlan0", "-iwg[0-9]"}, 0,
            settings(11, 20, 0, "eth*,wlan0,wg[0-9],")},
        row{"interface of 15 bytes", {"-i", "abcdefghijklmno"}, 0, settings(11, 20, 0, "abcdefghijklmno,")},
        // A pattern may be longer than the names it matches.
        row{"long pattern with brackets", {"-i", "[abc][abc][abc][abc][abc]"}, 0,
            settings(11, 20, 0, "[abc][abc][abc][abc][abc],")},
        row{"long pattern with a star", {"-i", "abcdefghijklmno*"}, 0, settings(11, 20, 0, "abcdefghijklmno*,")},
        row{"long pattern with a question mark", {"-i", "abcdefghijklmno?"}, 0,
            settings(11, 20, 0, "abcdefghijklmno?,")},
        row{"escaped long pattern", {"-i", "\\a\\b\\c\\d\\e\\f\\g\\h\\i"}, 0,
            settings(11, 20, 0, "\\a\\b\\c\\d\\e\\f\\g\\h\\i,")},
        row{"32 interfaces", std::vector<std::string>(32, "-ieth0"), 0,
            settings(11, 20, 0, repeated(32, "eth0,"))},
        row{"active low", {"--active-low"}, 0, settings(11, 20, 0, "", 1)},
        row{"everything at once", {"--active-low", "-d", "-p", "2", "-i", "eth0", "-r", "50"}, 0,
            settings(2, 50, 1, "eth0,", 1)},
        // --gpio: the BCM number, in the GPIO numbering; the last one counts.
        row{"gpio", {"--gpio=27"}, 0, settings(27, 20, 0, "", 0, 1)},
        row{"gpio as a separate value", {"--gpio", "0"}, 0, settings(0, 20, 0, "", 0, 1)},
        row{"last gpio counts", {"--gpio=4", "--gpio= +22"}, 0, settings(22, 20, 0, "", 0, 1)},
        row{"gpio with everything else", {"--active-low", "-d", "--gpio=26", "-i", "eth0", "-r", "50"}, 0,
            settings(26, 50, 1, "eth0,", 1, 1)},
        // --led: any one name of /sys/class/leds, the Pi's and others' (a colon is
        // common); the pin stays the default, unused.
        row{"led", {"--led=ACT"}, 0, led_settings("ACT")},
        row{"led as a separate value", {"--led", "PWR"}, 0, led_settings("PWR")},
        row{"led with colons", {"--led=input3::capslock"}, 0, led_settings("input3::capslock")},
        row{"last led counts", {"--led=led0", "--led=ACT"}, 0, led_settings("ACT")},
        row{"led with everything else it takes", {"--led=ACT", "-d", "-i", "wlan0", "-r", "50", "--direction=tx"}, 0,
            settings(11, 50, 1, "wlan0,", 0, 0, {.led = "ACT", .direction = 2})},
        // --direction: the netdev trigger's words.
        row{"received only", {"--direction=rx"}, 0, settings(11, 20, 0, "", 0, 0, {.direction = 1})},
        row{"sent only", {"--direction", "tx"}, 0, settings(11, 20, 0, "", 0, 0, {.direction = 2})},
        row{"both directions", {"--direction=tx", "--direction=both"}, 0, settings(11, 20, 0)},
        // --blink takes any selection of the LED, and leaves the rest as given.
        row{"blink", {"--blink"}, 0, settings(11, 20, 0, "", 0, 0, {.blink = 1})},
        row{"blink a gpio active low", {"--blink", "--gpio=17", "--active-low"}, 0,
            settings(17, 20, 0, "", 1, 1, {.blink = 1})},
        row{"blink an led", {"--led=ACT", "--blink"}, 0, settings(11, 20, 0, "", 0, 0, {.led = "ACT", .blink = 1})}),
    blink_test::row_name<row>);

INSTANTIATE_TEST_SUITE_P(
    rejected, linkblink_command_line,
    testing::Values(
        row{"pin 30", {"-p", "30"}, 1, pin_range},
        row{"pin -1", {"--pin=-1"}, 1, pin_range},
        row{"pin beyond 32 bits", {"-p", "4294967296"}, 1, pin_range},
        row{"pin far below", {"-p", "-99999999999"}, 1, pin_range},
        // The pin's and the refresh's messages carry no number.
        row{"pin huge", {"-p", "99999999999"}, 1, pin_range},
        row{"pin past 64 bits", {"-p", "99999999999999999999"}, 1, pin_range},
        row{"refresh far below", {"-r", "-99999999999"}, 1, refresh_low},
        row{"refresh past 64 bits below", {"-r", "-99999999999999999999"}, 1, refresh_low},
        row{"refresh 9", {"-r", "9"}, 1, refresh_low},
        row{"refresh 0", {"-r", "0"}, 1, refresh_low},
        row{"refresh -5", {"-r", "-5"}, 1, refresh_low},
        row{"refresh without digits", {"--refresh=fast"}, 1, refresh_low},
        // The refresh value keeps strtol's reading: the digits count, the rest is ignored.
        row{"refresh with trailing letters", {"-r", "9ms"}, 1, refresh_low},
        // Any pin text that is not one whole number is refused, quoted, rather than
        // read as the number its first digits give (or as pin 0).
        row{"pin without digits", {"-p", "abc"}, 1, not_a_pin("abc")},
        row{"pin with trailing letters", {"-p", "5x"}, 1, not_a_pin("5x")},
        row{"pin in hexadecimal", {"-p", "0x1f"}, 1, not_a_pin("0x1f")},
        row{"pin given as =", {"-p="}, 1, not_a_pin("=")},
        row{"pin empty", {"--pin="}, 1, not_a_pin("")},
        row{"pin with a trailing blank", {"-p", "5 "}, 1, not_a_pin("5 ")},
        row{"pin with two signs", {"-p", "+-5"}, 1, not_a_pin("+-5")},
        row{"pin sign alone", {"-p", "-"}, 1, not_a_pin("-")},
        row{"pin with a decimal point", {"-p", "2.5"}, 1, not_a_pin("2.5")},
        // A refused pin stops the parse there: a later good pin does not rescue it.
        row{"bad pin before a good one", {"-p", "abc", "-p", "3"}, 1, not_a_pin("abc")},
        row{"empty interface", {"--interface="}, 1, "^linkblink: interface name must not be empty\n$"},
        row{"interface of 16 bytes", {"-i", "abcdefghijklmnop"}, 1,
            "^linkblink: interface name must be at most 15 bytes\n$"},
        row{"interface of 31 bytes", {"-i", repeated(31, "i")}, 1, "^linkblink: interface name must be at most 15 bytes\n$"},
        row{"interface with a slash", {"-i", "eth0/1"}, 1, impossible_name},
        row{"interface with a colon", {"-i", "eth0:1"}, 1, impossible_name},
        row{"interface with a space", {"-i", "eth 0"}, 1, impossible_name},
        row{"interface with a tab", {"-i", "eth*\t"}, 1, impossible_name},
        row{"interface with a newline", {"-i", "eth0\n"}, 1, impossible_name},
        row{"a bad interface after good ones", {"-i", "eth0", "-i", "wlan0", "-i", "a/b"}, 1, impossible_name},
        row{"33 interfaces", std::vector<std::string>(33, "-ieth0"), 1,
            "^linkblink: at most 32 interface names can be given\n$"},
        row{"active low takes no value", {"--active-low=1"}, 64,
            "option '--active-low' doesn't allow an argument\n"},
        row{"missing interface", {"-i"}, 64, "option requires an argument -- 'i'\n"},
        // argp's own messages and usage-error status.
        row{"positional argument", {"-d", "eth0"}, 64, "^linkblink: Too many arguments\n"},
        row{"unknown option", {"-x"}, 64, "invalid option -- 'x'\n"},
        row{"no version option", {"--version"}, 64, "unrecognized option '--version'\n"},
        row{"missing value", {"-p"}, 64, "option requires an argument -- 'p'\n"},
        // This machine's /proc/cpuinfo names no 26-pin board: its header has 40 pins.
        row{"wiringPi 17 is no header pin", {"-p", "17"}, 1,
            "^linkblink: Could not use wiringPi pin 17: it is GPIO 28, which is not on this board's header "
            "\\(choose another with --gpio or --pin\\)\n$"},
        row{"wiringPi 20 is no header pin", {"-p", "20"}, 1,
            "^linkblink: Could not use wiringPi pin 20: it is GPIO 31, which is not on this board's header "
            "\\(choose another with --gpio or --pin\\)\n$"},
        row{"gpio 28 is no header pin", {"--gpio=28"}, 1,
            "^linkblink: Could not use GPIO 28: it is not on this board's header, whose GPIOs are 0 to 27\n$"},
        // A GPIO out of range is quoted as typed, never as the bound it was clamped to.
        row{"gpio far above", {"--gpio=4294967303"}, 1, no_header_gpio("4294967303")},
        row{"gpio huge", {"--gpio=99999999999"}, 1, no_header_gpio("99999999999")},
        row{"gpio past 64 bits", {"--gpio=99999999999999999999"}, 1, no_header_gpio("99999999999999999999")},
        row{"gpio at the 32-bit bound", {"--gpio=2147483647"}, 1, no_header_gpio("2147483647")},
        row{"gpio just past the 32-bit bound", {"--gpio=2147483648"}, 1, no_header_gpio("2147483648")},
        row{"gpio below 0", {"--gpio=-1"}, 1, no_header_gpio("-1")},
        row{"gpio far below", {"--gpio=-99999999999"}, 1, no_header_gpio("-99999999999")},
        row{"gpio with a plus sign", {"--gpio=+28"}, 1, no_header_gpio("\\+28")},
        row{"gpio after blanks", {"--gpio= \t99"}, 1, no_header_gpio("99")},
        row{"gpio of 60 digits", {"--gpio=" + std::string(60, '9')}, 1, no_header_gpio(std::string(44, '9') + "\\.\\.\\.")},
        row{"wiringPi 17 with a leading zero", {"-p", "017"}, 1,
            "^linkblink: Could not use wiringPi pin 017: it is GPIO 28, which is not on this board's header "
            "\\(choose another with --gpio or --pin\\)\n$"},
        row{"gpio without digits", {"--gpio=GPIO17"}, 1,
            "^linkblink: the GPIO must be a GPIO \\(BCM\\) number such as 17, not \"GPIO17\"\n$"},
        row{"gpio empty", {"--gpio="}, 1,
            "^linkblink: the GPIO must be a GPIO \\(BCM\\) number such as 17, not \"\"\n$"},
        row{"pin then gpio", {"-p", "2", "--gpio=27"}, 1,
            "^linkblink: --gpio and --pin cannot be given together: give the LED's pin once\n$"},
        row{"gpio then pin", {"--gpio=27", "--pin=2"}, 1,
            "^linkblink: --gpio and --pin cannot be given together: give the LED's pin once\n$"},
        row{"missing gpio", {"--gpio"}, 64, "option '--gpio' requires an argument\n"},
        // A name is one entry of /sys/class/leds: never a path elsewhere in /sys.
        row{"led path", {"--led=../../devices/x"}, 1, not_an_led("../../devices/x")},
        row{"led with a slash", {"--led=ACT/"}, 1, not_an_led("ACT/")},
        row{"led empty", {"--led="}, 1, not_an_led("")},
        row{"led dot", {"--led=."}, 1, not_an_led(".")},
        row{"led dot dot", {"--led=.."}, 1, not_an_led("..")},
        // Whatever the order: the check waits for the whole command line.
        row{"led then pin", {"--led=ACT", "-p", "3"}, 1, led_and("pin")},
        row{"pin then led", {"-p", "3", "--led=ACT"}, 1, led_and("pin")},
        row{"led and gpio", {"--gpio=17", "--led=ACT"}, 1, led_and("gpio")},
        row{"led and active low", {"--led=ACT", "--active-low"}, 1,
            "^linkblink: --active-low has no meaning with --led: the LED's driver knows its polarity\n$"},
        row{"missing led", {"--led"}, 64, "option '--led' requires an argument\n"},
        row{"blink detached", {"--blink", "-d"}, 1,
            "^linkblink: --blink and --detach cannot be given together: the blink ends by itself\n$"},
        row{"detached blink", {"--detach", "--blink"}, 1,
            "^linkblink: --blink and --detach cannot be given together: the blink ends by itself\n$"},
        row{"blink takes no value", {"--blink=5"}, 64, "option '--blink' doesn't allow an argument\n"},
        row{"direction of disks", {"--direction=read"}, 1, bad_direction("read")},
        row{"direction upper case", {"--direction=RX"}, 1, bad_direction("RX")},
        row{"direction empty", {"--direction="}, 1, bad_direction("")},
        row{"no device option", {"--device=sda"}, 64, "unrecognized option '--device=sda'\n"}),
    blink_test::row_name<row>);

class ioblink_command_line : public testing::TestWithParam<row> {};

TEST_P(ioblink_command_line, settings_or_rejection) {
  const row& r = GetParam();
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, r.args), testing::ExitedWithCode(r.status),
              r.stderr_pattern);
}

std::string disk_settings(const std::string& devices, int direction = 0) {
  return settings(10, 20, 0, "", 0, 0, {.direction = direction, .devices = devices});
}
const std::string impossible_device = "^ioblink: device name must not contain '/', ':' or white space\n$";

INSTANTIATE_TEST_SUITE_P(
    devices_and_directions, ioblink_command_line,
    testing::Values(
        row{"device", {"--device=mmcblk0"}, 0, disk_settings("mmcblk0,")},
        row{"devices and patterns", {"--device=sd*", "--device", "nvme[0-9]n1"}, 0, disk_settings("sd*,nvme[0-9]n1,")},
        row{"32 devices", std::vector<std::string>(32, "--device=sda"), 0, disk_settings(repeated(32, "sda,"))},
        row{"reads only", {"--direction=read"}, 0, disk_settings("", 1)},
        row{"writes only with a device", {"--direction=write", "--device=sda"}, 0, disk_settings("sda,", 2)},
        row{"led", {"--led=ACT", "--device=mmcblk0"}, 0,
            settings(10, 20, 0, "", 0, 0, {.led = "ACT", .devices = "mmcblk0,"})},
        row{"empty device", {"--device="}, 1, "^ioblink: device name must not be empty\n$"},
        // A block device's name has up to 31 bytes (an interface's 15).
        row{"device of 15 bytes", {"--device=" + repeated(15, "d")}, 0, disk_settings(repeated(15, "d") + ",")},
        row{"device of 16 bytes", {"--device=" + repeated(16, "d")}, 0, disk_settings(repeated(16, "d") + ",")},
        row{"device of 31 bytes", {"--device=" + repeated(31, "d")}, 0, disk_settings(repeated(31, "d") + ",")},
        row{"device of 32 bytes", {"--device=" + repeated(32, "d")}, 1, "^ioblink: device name must be at most 31 bytes\n$"},
        row{"device pattern of 40 bytes", {"--device=" + repeated(39, "d") + "*"}, 0,
            disk_settings(repeated(39, "d") + "*,")},
        row{"device path", {"--device=/dev/sda"}, 1, impossible_device},
        row{"device with a colon", {"--device=sda:1"}, 1, impossible_device},
        row{"device with a space", {"--device=sda 1"}, 1, impossible_device},
        row{"33 devices", std::vector<std::string>(33, "--device=sda"), 1,
            "^ioblink: at most 32 device names can be given\n$"},
        row{"direction of links", {"--direction=rx"}, 1,
            "^ioblink: the direction must be read, write or both, not \"rx\"\n$"},
        row{"led and pin", {"--led=ACT", "--pin=3"}, 1,
            "^ioblink: --led and --pin cannot be given together: the LED is a kernel LED or a GPIO pin\n$"}),
    blink_test::row_name<row>);

TEST(ioblink_command_line, has_its_own_default_pin) {
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, {}), testing::ExitedWithCode(0),
              settings(10, 20, 0));
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, {"-p", "30"}), testing::ExitedWithCode(1),
              "^ioblink: pin number must be between 0 and 29\n$");
}

// /proc/vmstat counts the block I/O of every device at once: nothing to choose.
TEST(ioblink_command_line, takes_active_low_but_no_interface) {
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, {"--active-low"}), testing::ExitedWithCode(0),
              settings(10, 20, 0, "", 1));
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, {"-i", "eth0"}), testing::ExitedWithCode(64),
              "invalid option -- 'i'\n");
  EXPECT_EXIT(parse_and_report("ioblink", ioblink::values, {"--interface=eth0"}), testing::ExitedWithCode(64),
              "unrecognized option '--interface=eth0'\n");
}

// ---- The sleep interval derived from an accepted refresh value.

struct interval_row {
  std::uint32_t refresh;
  long seconds;
  long nanoseconds;
};

TEST(sleep_interval, splits_milliseconds_into_seconds_and_nanoseconds) {
  for (const auto& r : std::vector<interval_row>{
           {20, 0, 20000000},
           {10, 0, 10000000},
           {1000, 1, 0},
           {1500, 1, 500000000},
           {2147483647, 2147483, 647000000},
       }) {
    const timespec interval = monitor::sleep_interval(r.refresh);
    EXPECT_EQ(interval.tv_sec, r.seconds) << r.refresh;
    EXPECT_EQ(interval.tv_nsec, r.nanoseconds) << r.refresh;
  }
}

}  // namespace
