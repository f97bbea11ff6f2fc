// linkblink's line scanner against its sscanf format, on arbitrary bytes taken as
// the text of /proc/net/dev.

#include <cstddef>
#include <cstdint>

#include "fuzz/compare.h"
#include "linkblink/net_dev.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  linkblink::line_rule fast;
  blink_reference::net_dev_rule reference;
  monitor::sample fast_found;
  monitor::sample reference_found;
  blink_fuzz::for_each_line({reinterpret_cast<const char*>(data), size}, [&](std::string_view line) {
    const bool fast_more = fast(line, fast_found) == monitor::scan::more;
    const bool reference_more = reference(line, reference_found) == monitor::scan::more;
    if (fast_more != reference_more) blink_fuzz::difference("end of pass", line);
    if (!blink_fuzz::same(fast_found, reference_found)) blink_fuzz::difference("sums", line);
    if (fast.held_in != reference.held_in || fast.held_out != reference.held_out)
      blink_fuzz::difference("held values", line);
    return fast_more;
  });
  return 0;
}
