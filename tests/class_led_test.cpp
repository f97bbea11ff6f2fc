#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gpio/class_led.h"

namespace {

struct trigger_row {
  std::string list;  // the LED's trigger file
  std::string selected;
};

// The kernel marks the active trigger of its list with brackets, whatever else
// the list holds (the Pi's kernel lists more than a page of them).
TEST(class_led, selected_trigger_is_the_bracketed_word) {
  for (const auto& r : {
           trigger_row{"none rc-feedback kbd-scrolllock [heartbeat] mmc0 timer\n", "heartbeat"},
           trigger_row{"[none] rc-feedback mmc0\n", "none"},
           trigger_row{"none mmc0 [actpwr]\n", "actpwr"},
           trigger_row{"[mmc0] none", "mmc0"},
           trigger_row{std::string(5000, 'x') + " [default-on] none\n", "default-on"},
           trigger_row{"none mmc0 heartbeat\n", "none"},
           trigger_row{"none [mmc0\n", "none"},
           trigger_row{"", "none"},
       })
    EXPECT_EQ(gpio::selected_trigger(r.list), r.selected) << r.list.substr(0, 80);
}

// --led names an entry of /sys/class/leds and nothing else.
TEST(class_led, led_names_are_one_directory_entry) {
  for (const std::string_view name : {"ACT", "PWR", "led0", "input3::capslock", "mmc0::", "a..b", "..."})
    EXPECT_TRUE(gpio::is_led_name(name)) << name;
  for (const std::string_view name : {"", ".", "..", "../ACT", "ACT/", "/sys/class/leds/ACT", "a/b"})
    EXPECT_FALSE(gpio::is_led_name(name)) << name;
  EXPECT_FALSE(gpio::is_led_name(std::string_view("AC\0T", 4)));
}

}  // namespace
