// ioblink's line scanner against its sscanf formats, on arbitrary bytes taken as
// the text of /proc/vmstat.

#include <cstddef>
#include <cstdint>

#include "fuzz/compare.h"
#include "ioblink/vmstat.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The rule keeps no state of its own between lines.
  blink_fuzz::compare_rules<ioblink::line_rule, blink_reference::vmstat_rule>(
      data, size, [](const auto&, const auto&) { return true; });
  return 0;
}
