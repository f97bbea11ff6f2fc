#pragma once

// What each program hands to the frame, fixed when the program is built.

namespace monitor {

// A program's sampler: one sample of the counter file the run opened (sampler.h).
using sampler = int (*)(int fd);

struct program_values {
  const char* description;    // argp documentation
  int default_pin;            // wiringPi numbering
  const char* pin_help;       // help text of --pin
  const char* gpio_help;      // help text of --gpio
  const char* counter_file;   // the kernel statistics file polled
  const char* open_failure;   // perror text when counter_file cannot be opened
  const char* rewind_failure; // perror text when it cannot be read from its start
  const char* missing_lines;  // when a sample finds no line for one of its two values
  bool interface_option;      // the command line takes -i/--interface
  const char* direction_help; // help text of --direction
  const char* in_direction;   // --direction's word for the in value alone ("rx", "read")
  const char* out_direction;  // and for the out value alone ("tx", "write")
  // --device: what the run polls instead of the above when the command line
  // names block devices; null where the program takes no --device.
  const program_values* device_values;
  sampler device_activity;
};

}  // namespace monitor
