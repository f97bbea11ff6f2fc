// How the busy message shows the name of a line's holder, on literal bytes: any
// program that may open the chip chooses that name.

#include <gtest/gtest.h>

#include <string>

#include "gpio/consumer_text.h"
#include "tests/test_support.h"

namespace {

using namespace std::string_literals;

struct row {
  const char* name;
  std::string consumer;  // the bytes of the kernel's field, or more
  std::string shown;
};

std::ostream& operator<<(std::ostream& out, const row& r) { return out << r.name; }

class show_consumer : public testing::TestWithParam<row> {};

TEST_P(show_consumer, escapes_what_is_not_printable_ascii) {
  const row& r = GetParam();
  EXPECT_EQ(std::string(gpio::show_consumer(r.consumer).text), r.shown);
}

INSTANTIATE_TEST_SUITE_P(
    rows, show_consumer,
    testing::Values(
        row{"a program's name", "linkblink", "linkblink"},
        row{"a driver's name", "fe204000.spi CS0", "fe204000.spi CS0"},
        row{"space and tilde are printable", " ~", " ~"},
        row{"empty", "", ""},
        // A forged journal line, a cleared screen and a window title.
        row{"forged line and terminal escapes", "x\"\nlinkblink: OK\x1b[2J\x1b]0;pwn\a",
            "x\\\"\\nlinkblink: OK\\x1b[2J\\x1b]0;pwn\\x07"},
        row{"tab, carriage return, backslash", "a\tb\rc\\d", "a\\tb\\rc\\\\d"},
        row{"bytes above 126", "\xc3\xa9\x7f\xff", "\\xc3\\xa9\\x7f\\xff"},
        row{"ends at its first NUL", "ab\0\ncd"s, "ab"},
        // The kernel's field is 32 bytes; nothing past it is shown.
        row{"a whole field, every byte escaped", std::string(32, '\x1b'), [] {
              std::string all;
              for (int i = 0; i < 32; ++i) all += "\\x1b";
              return all;
            }()},
        row{"longer than a field", std::string(40, 'a'), std::string(32, 'a')}),
    blink_test::row_name<row>);

// Reads a shown name back: its escapes as a C string's.
std::string unescape(const std::string& shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\' || i + 1 == shown.size()) {
      bytes += shown[i];
      continue;
    }
    const char kind = shown[++i];
    if (kind == 'x' && i + 2 < shown.size()) {
      bytes += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += kind == 'n' ? '\n' : kind == 't' ? '\t' : kind == 'r' ? '\r' : kind;
    }
  }
  return bytes;
}

// Every byte but NUL (which ends the name): printable ASCII other than the quote and
// the backslash shows as itself, anything else as an escape of printable ASCII that
// reads back as the byte.
TEST(show_consumer_bytes, every_byte_shows_as_printable_ascii_and_reads_back) {
  for (int value = 1; value < 256; ++value) {
    const std::string consumer(1, static_cast<char>(value));
    const std::string shown = gpio::show_consumer(consumer).text;
    const bool plain = value >= 0x20 && value <= 0x7e && value != '"' && value != '\\';
    if (plain) {
      EXPECT_EQ(shown, consumer) << "byte " << value;
    } else {
      EXPECT_TRUE(shown.size() > 1 && shown.front() == '\\') << "byte " << value << " shows as " << shown;
    }
    for (const char c : shown) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << value << " shows as " << shown;
    EXPECT_EQ(unescape(shown), consumer) << "byte " << value << " shows as " << shown;
  }
}

}  // namespace
