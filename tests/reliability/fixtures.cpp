/*
 * Builds counter files laid out like /proc/net/dev and /proc/vmstat, then changes two numbers in
 * them without altering their length. Each factory writes the whole text once, records the byte
 * offsets of the two ten-character fields and zeroes them through set(). Later set() calls rely on
 * those offsets, so the file's layout must not change afterwards.
 */
#include "tests/reliability/fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/process/harness.h"

namespace blink_test {

namespace {

// Ten columns hold the largest 32-bit value, 4294967295, exactly; smaller ones are padded with
// spaces on the left.
constexpr const char* ten_digits = "%10u";

std::string interface_line(const std::string& name, const char* received, const char* sent) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%6s:       0 %10s    0    0    0     0          0         0        0 %10s    0    0    0"
                "     0       0          0\n",
                name.c_str(), received, sent);
  return text;
}

}  // namespace

counter_fixture counter_fixture::net_dev(const std::string& path, int filler) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n";
  text += interface_line("lo", "0", "0");
  // Names repeat after idle99, which keeps them within the six-column name field: 500 fillers list
  // each name five times.
  for (int i = 0; i < filler; ++i) text += interface_line("idle" + std::to_string(i % 100), "0", "0");
  // Placeholders mark the two ten-character fields that set() rewrites.
  const auto line_start = text.size();
  text += interface_line("eth0", "RRRRRRRRRR", "SSSSSSSSSS");
  const auto in_offset = static_cast<long>(text.find("RRRRRRRRRR", line_start));
  const auto out_offset = static_cast<long>(text.find("SSSSSSSSSS", line_start));
  write_file(path, text);
  counter_fixture fixture(path, in_offset, out_offset);
  fixture.set(0, 0);
  return fixture;
}

counter_fixture counter_fixture::vmstat(const std::string& path, int filler) {
  std::string text;
  for (int i = 0; i < filler; ++i) text += "nr_filler_" + std::to_string(i) + " " + std::to_string(i * 7) + "\n";
  // Skips "pgpgin" and one space, 6 + 1 = 7; the field is the remaining nine spaces and the 0.
  const long in_offset = static_cast<long>(text.size()) + 7;
  text += "pgpgin          0\n";
  const long out_offset = static_cast<long>(text.size()) + 8;
  text += "pgpgout          0\n";
  text += "pswpin 0\npswpout 0\n";
  write_file(path, text);
  counter_fixture fixture(path, in_offset, out_offset);
  fixture.set(0, 0);
  return fixture;
}

void counter_fixture::set(std::uint32_t in, std::uint32_t out) const {
  char in_text[16];
  char out_text[16];
  std::snprintf(in_text, sizeof in_text, ten_digits, in);
  std::snprintf(out_text, sizeof out_text, ten_digits, out);
  // Without O_TRUNC, a concurrent reader never finds the file emptied.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path_);
  // These are two separate writes, so a reader may see the new first counter beside the old second
  // one.
  const bool written = ::pwrite(fd, in_text, 10, in_offset_) == 10 && ::pwrite(fd, out_text, 10, out_offset_) == 10;
  ::close(fd);
  if (!written) throw std::runtime_error("pwrite " + path_);
}

}  // namespace blink_test
