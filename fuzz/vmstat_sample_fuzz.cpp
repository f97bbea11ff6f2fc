// ioblink's whole sampling step, over several samples of a counter file made of
// the fuzzer's bytes (see fuzz/sample_step.h).

#include <cstddef>
#include <cstdint>

#include "fuzz/sample_step.h"
#include "ioblink/vmstat.h"
#include "tests/scanf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  blink_fuzz::run_samples<ioblink::line_rule, blink_reference::vmstat_rule>(data, size);
  return 0;
}
