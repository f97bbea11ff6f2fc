#pragma once

// Counter files for runs that go on for many samples: written once with fixed-width
// counters, then changed by rewriting only those digits in place, as cheaply as a
// writer can, while the programs read the file.

#include <cstdint>
#include <string>

namespace blink_test {

class counter_fixture {
 public:
  // linkblink's /proc/net/dev at `path`: the two header lines, lo, `filler` idle
  // interfaces, then eth0 whose received and sent packets change.
  static counter_fixture net_dev(const std::string& path, int filler);
  // ioblink's /proc/vmstat at `path`: `filler` other counters, then pgpgin and pgpgout.
  static counter_fixture vmstat(const std::string& path, int filler);

  // Rewrites the two changing counters in place; the file keeps its length.
  void set(std::uint32_t in, std::uint32_t out) const;
  const std::string& path() const { return path_; }

 private:
  counter_fixture(std::string path, long in_offset, long out_offset)
      : path_(std::move(path)), in_offset_(in_offset), out_offset_(out_offset) {}
  std::string path_;
  long in_offset_;
  long out_offset_;
};

}  // namespace blink_test
