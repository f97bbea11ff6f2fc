// linkblink's line scanner against its sscanf format, on arbitrary bytes taken as
// the text of /proc/net/dev.

#include <cstddef>
#include <cstdint>

#include "fuzz/compare.h"
#include "linkblink/net_dev.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fields a line leaves unscanned keep an earlier line's values: those must agree too.
  blink_fuzz::compare_rules<linkblink::line_rule, blink_reference::net_dev_rule>(
      data, size, [](const auto& fast, const auto& reference) {
        return fast.held_in == reference.held_in && fast.held_out == reference.held_out;
      });
  return 0;
}
