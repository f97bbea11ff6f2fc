#include <errno.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "gpio/hints.h"

namespace {

TEST(line_request_hint, names_the_kernel_for_the_errors_of_one_without_v2) {
  struct row {
    int error;
    bool hinted;
  };
  for (const row& r : {row{EINVAL, true}, row{ENOTTY, true}, row{EBUSY, false}, row{EACCES, false},
                       row{ENODEV, false}, row{EIO, false}, row{0, false}}) {
    const char* hint = gpio::line_request_hint(r.error);
    if (r.hinted)
      EXPECT_STREQ(hint, "needs Linux 5.10 or later, with the GPIO character device's v2 interface")
          << "errno " << r.error;
    else
      EXPECT_EQ(hint, nullptr) << "errno " << r.error;
  }
}

TEST(is_journal_stream, matches_the_stream_that_systemd_names) {
  struct row {
    const char* variable;
    dev_t device;
    ino_t inode;
    bool journal;
  };
  for (const row& r : {
           row{"8:1234", 8, 1234, true},
           // Inherited by a child whose standard error is elsewhere: a terminal.
           row{"8:1234", 8, 1235, false},
           row{"8:1234", 9, 1234, false},
           row{nullptr, 8, 1234, false},
           row{"", 8, 1234, false},
           row{"8", 8, 1234, false},
           row{"8:", 8, 1234, false},
           row{":1234", 8, 1234, false},
           row{"8:1234x", 8, 1234, false},
           row{"8:1234:5", 8, 1234, false},
           row{" 8:1234", 8, 1234, false},
           row{"-8:1234", static_cast<dev_t>(-8), 1234, false},
       }) {
    EXPECT_EQ(gpio::is_journal_stream(r.variable, r.device, r.inode), r.journal)
        << (r.variable ? r.variable : "(unset)") << " against " << r.device << ":" << r.inode;
  }
  // The largest inode this build's ino_t holds: past 32 bits where it has 64.
  const ino_t largest = std::numeric_limits<ino_t>::max();
  const std::string text = "64769:" + std::to_string(largest);
  EXPECT_TRUE(gpio::is_journal_stream(text.c_str(), 64769, largest)) << text;
}

TEST(permission_hint, tells_a_service_of_the_udev_rule_and_a_user_of_the_group) {
  EXPECT_STREQ(gpio::permission_hint(false),
               "members of the gpio group may open it: sudo usermod -aG gpio $USER, then log in again");
  const std::string service = gpio::permission_hint(true);
  EXPECT_NE(service.find("60-blink-leds-gpiochip.rules"), std::string::npos) << service;
  EXPECT_NE(service.find("udevadm trigger"), std::string::npos) << service;
  EXPECT_EQ(service.find("usermod"), std::string::npos) << service;
}

// --led's: the LED rule, and the leds subsystem to trigger, not the chips'.
TEST(led_permission_hint, tells_a_service_of_the_led_rule_and_a_user_of_the_group) {
  const std::string user = gpio::led_permission_hint(false);
  EXPECT_NE(user.find("sudo usermod -aG gpio $USER"), std::string::npos) << user;
  // A user in the group already is refused until the rule has run for the LEDs.
  EXPECT_NE(user.find("udevadm trigger --subsystem-match=leds"), std::string::npos) << user;
  const std::string service = gpio::led_permission_hint(true);
  EXPECT_NE(service.find("60-blink-leds-led.rules"), std::string::npos) << service;
  EXPECT_NE(service.find("udevadm trigger --subsystem-match=leds"), std::string::npos) << service;
  EXPECT_EQ(service.find("usermod"), std::string::npos) << service;
}

}  // namespace
