#pragma once

#include "gpio/unique_fd.h"

namespace gpio {

// An open header chip, or why none could be had. Fixed-size texts: the layer runs
// inside both programs, and its only heap is the search's list of /dev entries,
// freed before the search returns.
struct header_chip {
  unique_fd fd;         // open when found
  char path[32] = {};   // /dev/gpiochipN
  char label[32] = {};  // the chip's label (the kernel's is at most 31 characters)
  unsigned lines = 0;
  char failure[384] = {};  // one line for the user when not found
};

// Asks every /dev/gpiochipN, in numeric order, for its label and opens the first
// one that is a Raspberry Pi header chip.
header_chip find_header_chip();

}  // namespace gpio
