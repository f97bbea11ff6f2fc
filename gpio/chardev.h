#pragma once

#include <string>

#include "gpio/unique_fd.h"

namespace gpio {

// An open header chip, or why none could be had.
struct header_chip {
  unique_fd fd;       // open when found
  std::string path;   // /dev/gpiochipN
  std::string label;
  unsigned lines = 0;
  std::string failure;  // one line for the user when not found
};

// Asks every /dev/gpiochipN, in numeric order, for its label and opens the first
// one that is a Raspberry Pi header chip.
header_chip find_header_chip();

}  // namespace gpio
