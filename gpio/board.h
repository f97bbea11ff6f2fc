#pragma once

#include <array>
#include <string_view>

namespace gpio {

// wiringPi numbers pins 0 to 29, which --pin takes. (It numbers GPIO 0 and 1 of
// the 40-pin header 30 and 31; --gpio reaches those.)
inline constexpr int pin_count = 30;

// Labels of the chip that carries the header's GPIO lines: Pi 1, 2, 3 and Zero;
// Pi 4 and 400; Pi 5. The chip's number is no guide: it moved between kernels.
inline constexpr std::array<std::string_view, 3> header_chip_labels = {
    "pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

bool is_header_chip_label(std::string_view label);

// The board's GPIO header, as far as the pins on it go.
enum class header_kind {
  // Every board from the B+ and A+ (2014) on: 40 pins, GPIO 0 to 27.
  forty_pins,
  // The first Model B (revision codes 0002 and 0003): 26 pins; wiringPi 2, 8 and 9
  // are GPIO 21, 0 and 1 there, and there is no P5 header.
  first_revision,
  // The later 26-pin Model A and B: wiringPi 2, 8 and 9 are GPIO 27, 2 and 3, and
  // wiringPi 17 to 20 are GPIO 28 to 31 on the separate 8-pin P5 header.
  second_revision,
};

// The header that the "Revision" line of /proc/cpuinfo text names. Where there is
// none, or it cannot be read, the board is taken for a 40-pin one, as every board
// since 2014 is (and as a machine that is no Pi at all is treated).
header_kind header_of(std::string_view cpuinfo);

// The header of this machine's board, from its /proc/cpuinfo.
header_kind this_board_header();

// The line offset (BCM GPIO number) that carries a wiringPi pin, or -1 where the
// board's header has no such pin: wiringPi 17 to 20 are GPIO 28 to 31, lines of
// every board but header pins only on the P5 header of the second revision; 21
// to 29 are on the 40-pin header alone.
int line_of_pin(int pin, header_kind header);

// Whether a GPIO (BCM) number is a pin of the board's header.
bool gpio_on_header(int gpio, header_kind header);

// One line of text about a pin: where it sits, or why it is refused. Fixed size:
// the layer and the command line run inside both programs without heap use.
struct pin_text {
  char text[192];
};

// Where a wiringPi pin sits on the header: "wiringPi pin 11 is GPIO 7, physical
// pin 26", or on the P5 header "wiringPi pin 17 is GPIO 28, pin 3 of the P5
// header". Empty where the header has no such pin.
pin_text place_of_pin(int pin, header_kind header);

// Where a GPIO sits on the header: "GPIO 7 is physical pin 26 (wiringPi pin 11)";
// the wiringPi number only where --pin takes it. Empty where it is not on the header.
pin_text place_of_gpio(int gpio, header_kind header);

// Why a wiringPi pin or a GPIO cannot be used on this header, as one line without
// the program's name; empty where it can. `typed`, where the number came from the
// command line, is its text as given, which the line quotes instead of the number:
// a value beyond int's range was clamped to its bound, which the user never typed.
pin_text refusal_of_pin(int pin, header_kind header, std::string_view typed = {});
pin_text refusal_of_gpio(int gpio, header_kind header, std::string_view typed = {});

}  // namespace gpio
