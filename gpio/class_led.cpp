#include "gpio/class_led.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpio/hints.h"
#include "gpio/unique_fd.h"

namespace gpio {

bool is_led_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string_view selected_trigger(std::string_view trigger_list) {
  const std::size_t open = trigger_list.find('[');
  if (open == std::string_view::npos) return "none";
  const std::size_t close = trigger_list.find(']', open + 1);
  if (close == std::string_view::npos) return "none";
  return trigger_list.substr(open + 1, close - open - 1);
}

namespace {

// A sysfs attribute's text is short; a trigger's name too (the kernel's are a few
// bytes, "kbd-ctrlllock" among the longest). The list of triggers may exceed a page.
constexpr std::size_t text_capacity = 64;

struct held_led {
  unique_fd trigger;
  unique_fd brightness;
  const char* name = nullptr;
  char own_trigger[text_capacity] = {};
  char own_brightness[text_capacity] = {};
  char on_text[text_capacity] = {};
  bool taken = false;  // the trigger is ours (none) and is to be given back

  // Gives the LED back its trigger, and where that was none the brightness it had;
  // `quiet` where a failure has been reported already (the LED is likely gone).
  void give_back(bool quiet);
  ~held_led() { give_back(false); }
};

// At namespace scope: a function-local static would need the C++ runtime's guard.
// Its destructor runs at exit, however the process exits but by a signal.
held_led the_led;

// One line: the program's name, what failed, the system's error text where there
// is one, and the hint in parentheses where there is one.
void report(const char* what, int error, const char* hint) {
  std::fprintf(stderr, "%s: %s%s%s%s%s%s\n", program_invocation_short_name, what, error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "", hint != nullptr ? " (" : "", hint != nullptr ? hint : "",
               hint != nullptr ? ")" : "");
}

bool write_text(int fd, const char* text) {
  const std::size_t size = std::strlen(text);
  ssize_t written;
  do {
    written = ::pwrite(fd, text, size, 0);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(size);
}

void held_led::give_back(bool quiet) {
  if (!taken) return;
  taken = false;
  bool given = write_text(trigger.get(), own_trigger);
  if (given && std::strcmp(own_trigger, "none") == 0) given = write_text(brightness.get(), own_brightness);
  if (!given && !quiet) {
    const int error = errno;
    char what[text_capacity * 2 + 64];
    std::snprintf(what, sizeof what, "could not give the LED %.64s back its trigger %s", name, own_trigger);
    report(what, error, nullptr);
  }
}

// Reads a whole attribute from its start into a buffer of the C library's heap,
// which the caller frees; null with errno set on failure.
char* read_attribute(int fd, std::size_t& size) {
  std::size_t capacity = 4096;
  size = 0;
  char* text = static_cast<char*>(std::malloc(capacity));
  for (;;) {
    if (text == nullptr) return nullptr;
    if (size == capacity) {
      capacity *= 2;
      char* grown = static_cast<char*>(std::realloc(text, capacity));
      if (grown == nullptr) std::free(text);
      text = grown;
      continue;
    }
    const ssize_t got = ::pread(fd, text + size, capacity - size, static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      std::free(text);
      errno = error;
      return nullptr;
    }
    if (got == 0) return text;
    size += static_cast<std::size_t>(got);
  }
}

// An attribute's one word (a number, a trigger's name) without its newline, into
// `into`; false when it cannot be read or does not fit.
bool read_word(int fd, std::string_view (*pick)(std::string_view), char (&into)[text_capacity]) {
  std::size_t size = 0;
  char* text = read_attribute(fd, size);
  if (text == nullptr) return false;
  std::string_view word = std::string_view(text, size);
  if (pick != nullptr) word = pick(word);
  while (!word.empty() && (word.back() == '\n' || word.back() == ' ')) word.remove_suffix(1);
  const bool fits = !word.empty() && word.size() < sizeof into;
  if (fits) {
    std::memcpy(into, word.data(), word.size());
    into[word.size()] = '\0';
  } else {
    errno = EINVAL;
  }
  std::free(text);
  return fits;
}

// What stands between the program and an attribute it may not write: a service's
// sandbox (read-only /sys), or the attribute's owner.
const char* access_hint(int error) {
  static char hint[512];
  if (error == EROFS)
    std::snprintf(hint, sizeof hint,
                  "a service's sandbox keeps /sys read-only: its drop-in gives it the LED with "
                  "ReadWritePaths=/sys/class/leds/%.255s",
                  the_led.name);
  else if (error == EACCES || error == EPERM)
    return led_permission_hint(runs_as_service());
  else
    return nullptr;
  return hint;
}

[[noreturn]] void fail(const char* what, int error, const char* hint) {
  report(what, error, hint);
  std::exit(1);
}

// Opens one of the LED's attributes, or fails naming what stops it.
unique_fd open_attribute(const char* directory, const char* attribute, int flags) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", directory, attribute);
  unique_fd fd(::open(path, flags | O_CLOEXEC));
  if (fd) return fd;
  const int error = errno;
  char what[4200];
  struct stat info {};
  if (error == ENOENT && ::stat(directory, &info) != 0) {
    std::snprintf(what, sizeof what, "there is no LED %.255s in /sys/class/leds", the_led.name);
    fail(what, 0, "ls /sys/class/leds lists the LEDs this kernel knows");
  }
  std::snprintf(what, sizeof what, "could not open %s", path);
  fail(what, error, access_hint(error));
}

}  // namespace

void class_led_setup(const char* name) {
  the_led.name = name;
  char directory[4096];
  std::snprintf(directory, sizeof directory, "/sys/class/leds/%s", name);
  char what[4200];

  // Both attributes open for writing first: a user or a sandbox that may not
  // write them fails here, with the LED still as it was.
  the_led.trigger = open_attribute(directory, "trigger", O_RDWR);
  the_led.brightness = open_attribute(directory, "brightness", O_RDWR);
  if (::flock(the_led.brightness.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    std::snprintf(what, sizeof what, "the LED %.255s is in use", name);
    if (error == EWOULDBLOCK) fail(what, 0, "another program drives it with --led");
    fail(what, error, nullptr);
  }

  const unique_fd maximum = open_attribute(directory, "max_brightness", O_RDONLY);
  char* end = nullptr;
  if (!read_word(maximum.get(), nullptr, the_led.on_text) || std::strtol(the_led.on_text, &end, 10) <= 0 ||
      *end != '\0') {
    std::snprintf(what, sizeof what, "could not read the LED %.255s's max_brightness", name);
    fail(what, errno == EINVAL ? 0 : errno, nullptr);
  }
  if (!read_word(the_led.trigger.get(), selected_trigger, the_led.own_trigger) ||
      !read_word(the_led.brightness.get(), nullptr, the_led.own_brightness)) {
    std::snprintf(what, sizeof what, "could not read the LED %.255s's trigger and brightness", name);
    fail(what, errno == EINVAL ? 0 : errno, nullptr);
  }

  if (!write_text(the_led.trigger.get(), "none")) {
    std::snprintf(what, sizeof what, "could not take the LED %.255s from its trigger %s", name, the_led.own_trigger);
    fail(what, errno, access_hint(errno));
  }
  the_led.taken = true;
  class_led_write(0);
}

void class_led_write(int value) {
  if (write_text(the_led.brightness.get(), value != 0 ? the_led.on_text : "0")) return;
  const int error = errno;
  the_led.give_back(true);
  char what[512];
  std::snprintf(what, sizeof what, "could not %s the LED %.255s", value != 0 ? "light" : "put out", the_led.name);
  fail(what, error, nullptr);
}

void class_led_leave() {
  the_led.taken = false;
  the_led.trigger.reset();
  the_led.brightness.reset();
}

}  // namespace gpio
