// ioblink --device's line scanner against its sscanf format, on arbitrary bytes
// taken as the text of /proc/diskstats, with patterns that match some names.

#include <cstddef>
#include <cstdint>

#include "fuzz/compare.h"
#include "ioblink/diskstats.h"
#include "monitor/settings.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  monitor::o_devices.patterns[0] = "sd*";
  monitor::o_devices.patterns[1] = "mmcblk0";
  monitor::o_devices.patterns[2] = "[0-9]*";
  monitor::o_devices.count = 3;
  // The rule keeps no state of its own between lines.
  blink_fuzz::compare_rules<ioblink::device_line_rule, blink_reference::diskstats_rule>(
      data, size, [](const auto&, const auto&) { return true; });
  return 0;
}
