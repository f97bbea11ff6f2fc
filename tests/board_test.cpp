#include <gtest/gtest.h>

#include <string>

#include "gpio/board.h"

namespace {

using gpio::header_kind;
constexpr header_kind forty = header_kind::forty_pins;
constexpr header_kind first = header_kind::first_revision;
constexpr header_kind second = header_kind::second_revision;

const char* name_of(header_kind header) {
  return header == forty ? "40-pin" : header == first ? "first revision" : "second revision";
}

TEST(line_of_pin, maps_wiringpi_pins_to_bcm_lines_on_each_header) {
  struct row {
    int pin;
    int forty_pins;
    int first_revision;
    int second_revision;
  };
  for (const row& r : {
           // The two programs' defaults.
           row{11, 7, 7, 7},
           row{10, 8, 8, 8},
           row{0, 17, 17, 17},
           row{7, 4, 4, 4},
           row{16, 15, 15, 15},
           // The pins the first board revision wires differently.
           row{2, 27, 21, 27},
           row{8, 2, 0, 2},
           row{9, 3, 1, 3},
           // GPIO 28 to 31: header pins only on the second revision's P5 header.
           row{17, -1, -1, 28},
           row{20, -1, -1, 31},
           // On the 40-pin header alone.
           row{21, 5, -1, -1},
           row{29, 21, -1, -1},
           // Outside wiringPi's numbering that --pin takes.
           row{-1, -1, -1, -1},
           row{30, -1, -1, -1},
           row{31, -1, -1, -1},
       }) {
    EXPECT_EQ(gpio::line_of_pin(r.pin, forty), r.forty_pins) << "pin " << r.pin << ", 40-pin";
    EXPECT_EQ(gpio::line_of_pin(r.pin, first), r.first_revision) << "pin " << r.pin << ", first revision";
    EXPECT_EQ(gpio::line_of_pin(r.pin, second), r.second_revision) << "pin " << r.pin << ", second revision";
  }
}

TEST(header_of, reads_the_revision_line_of_cpuinfo) {
  struct row {
    std::string cpuinfo;
    header_kind header;
  };
  for (const row& r : {
           row{"processor\t: 0\nHardware\t: BCM2708\nRevision\t: 0002\nSerial\t\t: 1\n", first},
           row{"Revision\t: 0003\n", first},
           row{"Revision\t: 1000002\n", first},  // over-voltage flag set
           row{"Revision\t: 0004\n", second},
           row{"Revision\t: 0009\n", second},    // Model A
           row{"Revision\t: 000e\n", second},
           row{"Revision\t: 100000f\n", second},
           row{"Revision\t: 000a\n", forty},     // no such board: taken for the common kind
           row{"Revision\t: 0010\n", forty},     // B+
           row{"Revision\t: 0012\n", forty},     // A+
           row{"Revision\t: a02082\n", forty},   // Pi 3: new-style code
           row{"Revision\t: c03111\n", forty},   // Pi 4
           row{"Revision\t: d04170\n", forty},   // Pi 5
           row{"Revision\t: 9000c1\n", forty},   // Zero W
           row{"Revision\t: 800002\n", forty},   // new-style bit with a low model number
           row{"Revision\t: 0000\n", forty},     // a mainline kernel that knows none
           row{"processor\t: 0\nmodel name\t: Intel\n", forty},
           row{"Revision\t: zz\n", forty},
           row{"", forty},
       }) {
    EXPECT_EQ(gpio::header_of(r.cpuinfo), r.header) << r.cpuinfo;
  }
}

// The GPIO numbers of each header, and where --print-line puts them.
TEST(place_of_gpio, names_the_physical_pin_and_the_wiringpi_pin) {
  struct row {
    int gpio;
    header_kind header;
    std::string place;  // empty: not on that header
  };
  for (const row& r : {
           row{7, forty, "GPIO 7 is physical pin 26 (wiringPi pin 11)"},
           row{8, forty, "GPIO 8 is physical pin 24 (wiringPi pin 10)"},
           row{27, forty, "GPIO 27 is physical pin 13 (wiringPi pin 2)"},
           row{21, forty, "GPIO 21 is physical pin 40 (wiringPi pin 29)"},
           row{2, forty, "GPIO 2 is physical pin 3 (wiringPi pin 8)"},
           // The HAT's ID EEPROM pins: wiringPi 30 and 31, which --pin does not take.
           row{0, forty, "GPIO 0 is physical pin 27"},
           row{1, forty, "GPIO 1 is physical pin 28"},
           row{28, forty, ""},
           row{31, forty, ""},
           row{-1, forty, ""},
           row{54, forty, ""},
           row{21, first, "GPIO 21 is physical pin 13 (wiringPi pin 2)"},
           row{0, first, "GPIO 0 is physical pin 3 (wiringPi pin 8)"},
           row{27, first, ""},
           row{2, first, ""},
           row{5, first, ""},
           row{28, first, ""},
           row{28, second, "GPIO 28 is pin 3 of the P5 header (wiringPi pin 17)"},
           row{31, second, "GPIO 31 is pin 6 of the P5 header (wiringPi pin 20)"},
           row{27, second, "GPIO 27 is physical pin 13 (wiringPi pin 2)"},
           row{21, second, ""},
           row{0, second, ""},
       }) {
    EXPECT_EQ(gpio::place_of_gpio(r.gpio, r.header).text, r.place) << "GPIO " << r.gpio << ", " << name_of(r.header);
    EXPECT_EQ(gpio::gpio_on_header(r.gpio, r.header), !r.place.empty())
        << "GPIO " << r.gpio << ", " << name_of(r.header);
    EXPECT_EQ(gpio::refusal_of_gpio(r.gpio, r.header).text[0] == '\0', !r.place.empty())
        << "GPIO " << r.gpio << ", " << name_of(r.header);
  }
}

TEST(refusal_of_gpio, names_the_headers_gpios) {
  struct row {
    int gpio;
    header_kind header;
    std::string refusal;
  };
  for (const row& r : {
           row{28, forty, "Could not use GPIO 28: it is not on this board's header, whose GPIOs are 0 to 27"},
           row{-1, forty, "Could not use GPIO -1: it is not on this board's header, whose GPIOs are 0 to 27"},
           row{27, first,
               "Could not use GPIO 27: it is not on this board's header, whose GPIOs are 0, 1, 4, 7 to 11, 14, 15, "
               "17, 18, 21 to 25"},
           row{0, second,
               "Could not use GPIO 0: it is not on this board's header, whose GPIOs are 2 to 4, 7 to 11, 14, 15, "
               "17, 18, 22 to 25, 27 to 31"},
       }) {
    EXPECT_EQ(gpio::refusal_of_gpio(r.gpio, r.header).text, r.refusal) << "GPIO " << r.gpio << ", " << name_of(r.header);
  }
}

TEST(refusal_of_pin, refuses_the_pins_the_header_lacks) {
  struct row {
    int pin;
    header_kind header;
    std::string refusal;  // empty: on that header
  };
  const std::string no_such_pin = ": this board has no such pin (choose another with --pin)";
  for (const row& r : {
           row{11, forty, ""},
           row{29, forty, ""},
           row{16, first, ""},
           row{20, second, ""},
           // GPIO 28 to 31 are the board's lines, not its 40-pin header's.
           row{17, forty,
               "Could not use wiringPi pin 17: it is GPIO 28, which is not on this board's header (choose "
               "another with --gpio or --pin)"},
           row{20, forty,
               "Could not use wiringPi pin 20: it is GPIO 31, which is not on this board's header (choose "
               "another with --gpio or --pin)"},
           // The first boards' own rules: no P5 on the first revision, no pins
           // past 20 on either.
           row{17, first, "Could not use wiringPi pin 17" + no_such_pin},
           row{21, first, "Could not use wiringPi pin 21" + no_such_pin},
           row{29, second, "Could not use wiringPi pin 29" + no_such_pin},
           row{30, forty, "Could not use wiringPi pin 30" + no_such_pin},
       }) {
    EXPECT_EQ(gpio::refusal_of_pin(r.pin, r.header).text, r.refusal) << "pin " << r.pin << ", " << name_of(r.header);
    EXPECT_EQ(gpio::place_of_pin(r.pin, r.header).text[0] == '\0', !r.refusal.empty())
        << "pin " << r.pin << ", " << name_of(r.header);
  }
}

TEST(is_header_chip_label, knows_the_three_header_chips) {
  EXPECT_TRUE(gpio::is_header_chip_label("pinctrl-bcm2835"));
  EXPECT_TRUE(gpio::is_header_chip_label("pinctrl-bcm2711"));
  EXPECT_TRUE(gpio::is_header_chip_label("pinctrl-rp1"));
  EXPECT_FALSE(gpio::is_header_chip_label("raspberrypi-exp-gpio"));
  EXPECT_FALSE(gpio::is_header_chip_label("pinctrl-bcm2835 "));
  EXPECT_FALSE(gpio::is_header_chip_label(""));
}

}  // namespace
