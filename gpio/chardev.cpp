// output_pin.h over the Linux GPIO character device, uAPI v2.

#include "gpio/chardev.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gpio/board.h"
#include "gpio/consumer_text.h"
#include "gpio/hints.h"
#include "gpio/output_pin.h"

namespace gpio {

namespace {

// A message of the layer: one line, cut to fit rather than allocated.
struct message {
  char text[512];
};

message format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
message format(const char* fmt, ...) {
  message made{};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(made.text, sizeof made.text, fmt, args);
  va_end(args);
  return made;
}

struct output_line {
  unique_fd request;
  int pin = -1;  // in the set-up's numbering
  unsigned offset = 0;
};

// A program drives one LED, so the layer holds at most one line.
struct state {
  header_chip chip;
  header_kind header = header_kind::forty_pins;
  bool gpio_numbering = false;  // wiringPiSetupGpio: pins are GPIO (BCM) numbers
  output_line output;
};

// At namespace scope: a function-local static would need the C++ runtime's guard.
state the_layer;

state& layer() { return the_layer; }

// The line the layer holds, if any, its LED put out: the value 0, which an
// active-low line carries as the high level; a line beyond reach (its chip gone)
// is left as it is.
void output_low() {
  const auto& output = layer().output;
  if (!output.request) return;
  gpio_v2_line_values low{};
  low.mask = 1;
  ::ioctl(output.request.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &low);
}

// A failure's one line, after the LED is out: the line may never be written (stderr
// a pipe nobody reads), and the LED must not stay lit for want of it. Every message
// of the layer begins with the program's name, as argp's do, so that a line in the
// journal or a script's log says which program wrote it.
void report(const char* text) {
  output_low();
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
}

[[noreturn]] void fail(const char* text) {
  report(text);
  std::exit(1);
}
[[noreturn]] void fail(const message& made) { fail(made.text); }

// scandir's filter: a gpiochipN entry of /dev.
int is_chip_entry(const dirent* entry) {
  constexpr std::string_view prefix = "gpiochip";
  const std::string_view name(entry->d_name);
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
}

// The gpiochipN entries of /dev in numeric order (versionsort puts gpiochip2
// before gpiochip10), freed on every way out of the search.
struct chip_entries {
  dirent** list = nullptr;
  int count = ::scandir("/dev", &list, is_chip_entry, ::versionsort);
  chip_entries() = default;
  chip_entries(const chip_entries&) = delete;
  chip_entries& operator=(const chip_entries&) = delete;
  ~chip_entries() {
    for (int i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
  }
};

// "a, b or c", from the header chip labels.
struct labels_text {
  char text[128];
};
labels_text header_labels_text() {
  labels_text text{};
  std::size_t used = 0;
  for (std::size_t i = 0; i < header_chip_labels.size(); ++i) {
    const char* separator = i == 0 ? "" : i + 1 == header_chip_labels.size() ? " or " : ", ";
    const int wrote = std::snprintf(text.text + used, sizeof text.text - used, "%s%.*s", separator,
                                    static_cast<int>(header_chip_labels[i].size()),
                                    header_chip_labels[i].data());
    if (wrote < 0) break;
    used = std::min(sizeof text.text - 1, used + static_cast<std::size_t>(wrote));
  }
  return text;
}

// A pin as its numbering names it: "wiringPi pin 11", "GPIO 7".
struct pin_name {
  char text[32];
};
pin_name name_of(int pin) {
  pin_name name{};
  std::snprintf(name.text, sizeof name.text, layer().gpio_numbering ? "GPIO %d" : "wiringPi pin %d", pin);
  return name;
}

// The output that pinMode made of a pin; fatal for any other pin.
const output_line& output_of(int pin) {
  const auto& output = layer().output;
  if (!output.request || output.pin != pin) fail(format("Could not drive %s: it was not made an output", name_of(pin).text));
  return output;
}

// Who holds a line, as the kernel's line info names it: the consumer a program
// gave in its request, or a driver's own name for the line's use (the SPI driver
// names its chip selects "<controller> CS<n>", for example "fe204000.spi CS0").
// Any program that may open the chip names itself as it likes, so the name is
// shown escaped. Empty when the kernel does not say.
static_assert(sizeof(gpio_v2_line_info::consumer) == consumer_field_size);
shown_consumer consumer_of(int chip, unsigned line) {
  gpio_v2_line_info info{};
  info.offset = line;
  if (::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) return {};
  return show_consumer(std::string_view(info.consumer, sizeof info.consumer));
}

// The kernel's SPI driver names the chip selects it holds "<controller> CS<n>"
// (for example "fe204000.spi CS0"): such a line comes free only with SPI off.
// The remedy names the option the pin was given with.
const char* busy_remedy(const shown_consumer& holder) {
  const std::string_view name(holder.text);
  const bool spi = name.find("spi") != std::string_view::npos || name.find("SPI") != std::string_view::npos;
  if (layer().gpio_numbering)
    return spi ? "switch SPI off (dtparam=spi=off) or choose another pin with --gpio"
               : "stop that program or choose another pin with --gpio";
  return spi ? "switch SPI off (dtparam=spi=off) or choose another pin with --pin"
             : "stop that program or choose another pin with --pin";
}


message chip_gone(const output_line& output) {
  return format("Could not drive GPIO line %u of %s: the chip is gone", output.offset, layer().chip.path);
}

}  // namespace

header_chip find_header_chip() {
  header_chip found;
  char denied[32] = {};  // the first chip we may not open
  int denied_error = 0;
  const chip_entries chips;
  for (int i = 0; i < chips.count; ++i) {
    char path[32];
    if (std::snprintf(path, sizeof path, "/dev/%s", chips.list[i]->d_name) >= static_cast<int>(sizeof path)) continue;
    unique_fd fd(::open(path, O_RDWR | O_CLOEXEC));
    if (!fd) {
      if ((errno == EACCES || errno == EPERM) && denied[0] == '\0') {
        std::memcpy(denied, path, sizeof denied);
        denied_error = errno;
      }
      continue;
    }
    gpiochip_info info{};
    if (::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) continue;
    const std::string_view label(info.label, strnlen(info.label, sizeof info.label));
    if (!is_header_chip_label(label)) continue;
    found.fd = std::move(fd);
    std::memcpy(found.path, path, sizeof found.path);
    std::snprintf(found.label, sizeof found.label, "%.*s", static_cast<int>(label.size()), label.data());
    found.lines = info.lines;
    return found;
  }
  if (denied[0] != '\0')
    std::snprintf(found.failure, sizeof found.failure, "Could not open %s: %s (%s)", denied,
                  std::strerror(denied_error), permission_hint(runs_as_service()));
  else
    std::snprintf(found.failure, sizeof found.failure,
                  "Could not find the Raspberry Pi GPIO chip: no /dev/gpiochipN is labelled %s "
                  "(not a Raspberry Pi, or a kernel without its GPIO driver)",
                  header_labels_text().text);
  return found;
}

}  // namespace gpio

int wiringPiSetup() {
  auto& layer = gpio::layer();
  if (layer.chip.fd) return 0;
  layer.chip = gpio::find_header_chip();
  if (!layer.chip.fd) gpio::fail(layer.chip.failure);
  layer.header = gpio::this_board_header();
  return 0;
}

int wiringPiSetupGpio() {
  gpio::layer().gpio_numbering = true;
  return wiringPiSetup();
}

namespace gpio {
namespace {

void claim_output(int pin, bool active_low) {
  auto& layer = gpio::layer();
  if (!layer.chip.fd) gpio::fail("Could not set up a GPIO pin: wiringPiSetup was not called");

  // The command line refuses a pin that is not on the header before the chip is
  // opened; this holds for every caller, and for a chip with fewer lines.
  const int line = layer.gpio_numbering ? (gpio::gpio_on_header(pin, layer.header) ? pin : -1)
                                        : gpio::line_of_pin(pin, layer.header);
  if (line < 0 || static_cast<unsigned>(line) >= layer.chip.lines) {
    const gpio::pin_text refusal = layer.gpio_numbering ? gpio::refusal_of_gpio(pin, layer.header)
                                                        : gpio::refusal_of_pin(pin, layer.header);
    if (refusal.text[0] != '\0') gpio::fail(refusal.text);
    gpio::fail(gpio::format("Could not use %s: the chip %s has no line %d", gpio::name_of(pin).text,
                            layer.chip.path, line));
  }

  auto& output = layer.output;
  if (output.request) {
    if (output.pin == pin) return;
    gpio::fail(gpio::format("Could not claim %s: %s is this program's one output", gpio::name_of(pin).text,
                            gpio::name_of(output.pin).text));
  }
  // "for wiringPi pin 11" after the line; a GPIO is its line's own number.
  char for_pin[40] = {};
  if (!layer.gpio_numbering) std::snprintf(for_pin, sizeof for_pin, " for wiringPi pin %d", pin);

  gpio_v2_line_request request{};
  request.offsets[0] = static_cast<__u32>(line);
  request.num_lines = 1;
  std::snprintf(request.consumer, sizeof request.consumer, "%s", program_invocation_short_name);
  // Active-low, the kernel inverts every value both ways: the values here and in
  // digitalWrite are the LED's, and the line's level is their inverse.
  // The bias pulls the line to the LED's off level: on a kernel whose driver makes a
  // freed pin an input (mainline's pinctrl-bcm2835), the pin then rests at its pull
  // after any end of the program, SIGKILL included, and not at the pull the board
  // gives it (up on GPIO 7 and 8, where an active-high LED would glow). A chip
  // without bias settings grants the request all the same.
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT |
                         (active_low ? GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_BIAS_PULL_UP
                                     : GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN);
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = 0;  // start with the LED off
  request.config.attrs[0].mask = 1;
  if (::ioctl(layer.chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    const int error = errno;
    if (error == EBUSY) {
      const gpio::shown_consumer holder = gpio::consumer_of(layer.chip.fd.get(), static_cast<unsigned>(line));
      const char* remedy = gpio::busy_remedy(holder);
      if (holder.text[0] != '\0')
        gpio::fail(gpio::format(
            "Could not claim GPIO line %d of %s%s: the line is busy (another "
            "program holds it: \"%s\"; %s)",
            line, layer.chip.path, for_pin, holder.text, remedy));
      gpio::fail(gpio::format(
          "Could not claim GPIO line %d of %s%s: the line is busy (another "
          "program holds it; %s)",
          line, layer.chip.path, for_pin, remedy));
    }
    if (const char* hint = gpio::line_request_hint(error))
      gpio::fail(gpio::format("Could not claim GPIO line %d of %s%s: %s (%s)", line, layer.chip.path, for_pin,
                              std::strerror(error), hint));
    gpio::fail(gpio::format("Could not claim GPIO line %d of %s%s: %s", line, layer.chip.path, for_pin,
                            std::strerror(error)));
  }
  output.request.reset(request.fd);
  output.pin = pin;
  output.offset = static_cast<unsigned>(line);
}

}  // namespace
}  // namespace gpio

void pinMode(int pin, int mode) {
  if (mode != OUTPUT)
    gpio::fail(gpio::format("Could not set %s to mode %d: only output is supported", gpio::name_of(pin).text, mode));
  gpio::claim_output(pin, false);
}

void pin_mode_active_low(int pin) { gpio::claim_output(pin, true); }

void digitalWrite(int pin, int value) {
  const auto& output = gpio::output_of(pin);
  gpio_v2_line_values values{};
  values.mask = 1;
  values.bits = value != 0 ? 1 : 0;
  if (::ioctl(output.request.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
    // The kernel answers ENODEV once the chip behind a held line is gone.
    if (errno == ENODEV) gpio::fail(gpio::chip_gone(output));
    gpio::fail(gpio::format("Could not drive GPIO line %u of %s: %s", output.offset,
                            gpio::layer().chip.path, std::strerror(errno)));
  }
}

pin_wait wait_watching_pin(int pin, const timespec& interval, const sigset_t& wait_mask) {
  const auto& output = gpio::output_of(pin);
  // No events asked for: the line request reports only POLLHUP and POLLERR, which
  // the kernel raises at the first poll after the chip was unregistered (a poll
  // already waiting is not woken, so this is noticed one interval later at most).
  // POLLNVAL cannot arise while the layer holds the request; were it to, the line
  // would be as far out of reach.
  pollfd watch{output.request.get(), 0, 0};
  const int ready = ::ppoll(&watch, 1, &interval, &wait_mask);
  if (ready == 0) return pin_wait::elapsed;
  if (ready < 0) return pin_wait::failed;
  gpio::report(gpio::chip_gone(output).text);
  return pin_wait::gone;
}
