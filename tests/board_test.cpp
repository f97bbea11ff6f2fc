#include <gtest/gtest.h>

#include <string>

#include "gpio/board.h"

namespace {

TEST(line_of_pin, maps_wiringpi_pins_to_bcm_lines) {
  struct row {
    int pin;
    int later_boards;
    int first_revision;
  };
  for (const row& r : {
           // The two programs' defaults.
           row{11, 7, 7},
           row{10, 8, 8},
           row{0, 17, 17},
           row{7, 4, 4},
           row{29, 21, 21},
           // The pins the first board revision wires differently, or lacks.
           row{2, 27, 21},
           row{8, 2, 0},
           row{9, 3, 1},
           row{17, 28, -1},
           row{20, 31, -1},
           row{21, 5, 5},
           // Outside wiringPi's numbering.
           row{-1, -1, -1},
           row{30, -1, -1},
       }) {
    EXPECT_EQ(gpio::line_of_pin(r.pin, false), r.later_boards) << "pin " << r.pin;
    EXPECT_EQ(gpio::line_of_pin(r.pin, true), r.first_revision) << "pin " << r.pin << ", revision 1";
  }
}

TEST(is_first_revision, reads_the_revision_line_of_cpuinfo) {
  struct row {
    std::string cpuinfo;
    bool first;
  };
  for (const row& r : {
           row{"processor\t: 0\nHardware\t: BCM2708\nRevision\t: 0002\nSerial\t\t: 1\n", true},
           row{"Revision\t: 0003\n", true},
           row{"Revision\t: 1000002\n", true},  // over-voltage flag set
           row{"Revision\t: 000e\n", false},
           row{"Revision\t: a02082\n", false},  // Pi 3: new-style code
           row{"Revision\t: c03111\n", false},  // Pi 4
           row{"Revision\t: d04170\n", false},  // Pi 5
           row{"Revision\t: 800002\n", false},  // new-style bit with a low model number
           row{"processor\t: 0\nmodel name\t: Intel\n", false},
           row{"Revision\t: zz\n", false},
           row{"", false},
       }) {
    EXPECT_EQ(gpio::is_first_revision(r.cpuinfo), r.first) << r.cpuinfo;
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
