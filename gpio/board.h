#pragma once

#include <array>
#include <string_view>

namespace gpio {

// wiringPi numbers pins 0 to 29.
inline constexpr int pin_count = 30;

// Labels of the chip that carries the header's GPIO lines: Pi 1, 2, 3 and Zero;
// Pi 4 and 400; Pi 5. The chip's number is no guide: it moved between kernels.
inline constexpr std::array<std::string_view, 3> header_chip_labels = {
    "pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

bool is_header_chip_label(std::string_view label);

// The line offset (BCM GPIO number) that carries a wiringPi pin, or -1 where the
// board has no such pin. The first board revision wires pins 2, 8 and 9 to other
// lines and has no pins 17 to 20.
int line_of_pin(int pin, bool first_revision);

// Whether the "Revision" line of /proc/cpuinfo text names a first-revision board
// (revision codes 0002 and 0003, with or without the over-voltage flag).
bool is_first_revision(std::string_view cpuinfo);

// Whether this machine's /proc/cpuinfo names a first-revision board; false where
// it cannot be read.
bool this_board_is_first_revision();

// Where a wiringPi pin sits on the header, as one line of text: "wiringPi pin 11
// is GPIO 7, physical pin 26". Pins 17 to 20 are on the separate P5 header of the
// 26-pin boards of revision 2. Empty where the board has no such pin.
struct pin_place {
  char text[96];
};
pin_place place_of_pin(int pin, bool first_revision);

}  // namespace gpio
