#include "gpio/hints.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace gpio {

const char* line_request_hint(int error) {
  if (error == EINVAL || error == ENOTTY) return "needs Linux 5.10 or later, with the GPIO character device's v2 interface";
  return nullptr;
}

bool is_journal_stream(const char* journal_stream, dev_t device, ino_t inode) {
  if (journal_stream == nullptr) return false;
  const std::string_view text(journal_stream);
  const char* const end = text.data() + text.size();
  unsigned long long named_device = 0;
  unsigned long long named_inode = 0;
  const auto [colon, device_error] = std::from_chars(text.data(), end, named_device);
  if (device_error != std::errc{} || colon == end || *colon != ':') return false;
  const auto [rest, inode_error] = std::from_chars(colon + 1, end, named_inode);
  if (inode_error != std::errc{} || rest != end) return false;
  return named_device == static_cast<unsigned long long>(device) && named_inode == static_cast<unsigned long long>(inode);
}

bool runs_as_service() {
  struct stat error_stream {};
  return ::fstat(STDERR_FILENO, &error_stream) == 0 &&
         is_journal_stream(std::getenv("JOURNAL_STREAM"), error_stream.st_dev, error_stream.st_ino);
}

const char* led_permission_hint(bool service) {
  return service ? "the service's user is in the gpio group, and the LED is not the group's: the package's udev "
                   "rule 60-blink-leds-led.rules gives it the board's own LEDs; apply the rule with sudo udevadm "
                   "trigger --subsystem-match=leds --action=change, then systemctl restart the service"
                 : "the package's udev rule lets the gpio group drive the board's own LEDs: sudo usermod -aG gpio "
                   "$USER, then log in again; a member of the group is refused until the rule is applied: sudo "
                   "udevadm trigger --subsystem-match=leds --action=change";
}

const char* permission_hint(bool service) {
  return service ? "the service's user is in the gpio group, and the chip is not the group's: the package's udev "
                   "rule 60-blink-leds-gpiochip.rules gives it; apply the rule with sudo udevadm trigger "
                   "--subsystem-match=gpio --action=change, then systemctl restart the service"
                 : "members of the gpio group may open it: sudo usermod -aG gpio $USER, then log in again";
}

}  // namespace gpio
