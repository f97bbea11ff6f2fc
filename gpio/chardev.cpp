// wiring.h over the Linux GPIO character device, uAPI v2.

#include "gpio/chardev.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "gpio/board.h"
#include "gpio/wiring.h"

namespace gpio {

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  std::array<char, 512> text{};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text.data(), text.size(), fmt, args);
  va_end(args);
  return text.data();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// gpiochipN names under /dev, by N.
std::vector<unsigned> chip_numbers() {
  std::vector<unsigned> numbers;
  DIR* dev = ::opendir("/dev");
  if (dev == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dev)) {
    const std::string_view name = entry->d_name;
    constexpr std::string_view prefix = "gpiochip";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const auto digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    numbers.push_back(static_cast<unsigned>(std::strtoul(std::string(digits).c_str(), nullptr, 10)));
  }
  ::closedir(dev);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string header_labels_text() {
  std::string text;
  for (std::size_t i = 0; i < header_chip_labels.size(); ++i) {
    if (i > 0) text += i + 1 == header_chip_labels.size() ? " or " : ", ";
    text += header_chip_labels[i];
  }
  return text;
}

bool first_revision_board() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::stringstream text;
  text << cpuinfo.rdbuf();
  return is_first_revision(text.str());
}

struct output_line {
  unique_fd request;
  unsigned offset = 0;
};

struct state {
  header_chip chip;
  bool first_revision = false;
  std::array<output_line, pin_count> outputs;
};

state& layer() {
  static state instance;
  return instance;
}

}  // namespace

header_chip find_header_chip() {
  header_chip found;
  std::string denied;  // the first chip we may not open
  int denied_error = 0;
  for (const unsigned number : chip_numbers()) {
    const std::string path = "/dev/gpiochip" + std::to_string(number);
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
      if ((errno == EACCES || errno == EPERM) && denied.empty()) {
        denied = path;
        denied_error = errno;
      }
      continue;
    }
    gpiochip_info info{};
    if (::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) continue;
    const std::string label(info.label, strnlen(info.label, sizeof info.label));
    if (!is_header_chip_label(label)) continue;
    found.fd = std::move(fd);
    found.path = path;
    found.label = label;
    found.lines = info.lines;
    return found;
  }
  if (!denied.empty())
    found.failure = format(
        "Could not open %s: %s (the user needs access to %s, for example as a member of the "
        "gpio group)",
        denied.c_str(), std::strerror(denied_error), denied.c_str());
  else
    found.failure = "Could not find the Raspberry Pi GPIO chip: no /dev/gpiochipN is labelled " +
                    header_labels_text();
  return found;
}

}  // namespace gpio

int wiringPiSetup() {
  auto& layer = gpio::layer();
  if (layer.chip.fd) return 0;
  layer.chip = gpio::find_header_chip();
  if (!layer.chip.fd) gpio::fail(layer.chip.failure);
  layer.first_revision = gpio::first_revision_board();
  return 0;
}

void pinMode(int pin, int mode) {
  auto& layer = gpio::layer();
  if (mode != OUTPUT) gpio::fail(gpio::format("Could not set wiringPi pin %d to mode %d: only output is supported", pin, mode));
  if (!layer.chip.fd) gpio::fail("Could not set up a GPIO pin: wiringPiSetup was not called");

  const int line = gpio::line_of_pin(pin, layer.first_revision);
  if (line < 0 || static_cast<unsigned>(line) >= layer.chip.lines)
    gpio::fail(gpio::format("Could not use wiringPi pin %d: this board has no such pin", pin));

  auto& output = layer.outputs[static_cast<std::size_t>(pin)];
  if (output.request) return;

  gpio_v2_line_request request{};
  request.offsets[0] = static_cast<__u32>(line);
  request.num_lines = 1;
  std::snprintf(request.consumer, sizeof request.consumer, "%s", program_invocation_short_name);
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = 0;  // start low
  request.config.attrs[0].mask = 1;
  if (::ioctl(layer.chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    const int error = errno;
    if (error == EBUSY)
      gpio::fail(gpio::format(
          "Could not claim GPIO line %d of %s for wiringPi pin %d: the line is busy (another "
          "program holds it)",
          line, layer.chip.path.c_str(), pin));
    gpio::fail(gpio::format("Could not claim GPIO line %d of %s for wiringPi pin %d: %s", line,
                            layer.chip.path.c_str(), pin, std::strerror(error)));
  }
  output.request.reset(request.fd);
  output.offset = static_cast<unsigned>(line);
}

void digitalWrite(int pin, int value) {
  auto& layer = gpio::layer();
  if (pin < 0 || pin >= gpio::pin_count || !layer.outputs[static_cast<std::size_t>(pin)].request)
    gpio::fail(gpio::format("Could not drive wiringPi pin %d: it was not made an output", pin));
  const auto& output = layer.outputs[static_cast<std::size_t>(pin)];
  gpio_v2_line_values values{};
  values.mask = 1;
  values.bits = value != 0 ? 1 : 0;
  if (::ioctl(output.request.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0)
    gpio::fail(gpio::format("Could not drive GPIO line %u of %s: %s", output.offset,
                            layer.chip.path.c_str(), std::strerror(errno)));
}
