// linkblink's whole sampling step, over several samples of a counter file made of
// the fuzzer's bytes (see fuzz/sample_step.h).

#include <cstddef>
#include <cstdint>

#include "fuzz/sample_step.h"
#include "linkblink/net_dev.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  blink_fuzz::run_samples<linkblink::line_rule, blink_reference::net_dev_rule>(data, size);
  return 0;
}
