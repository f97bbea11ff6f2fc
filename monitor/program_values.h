#pragma once

// What each program hands to the frame, fixed when the program is built.

namespace monitor {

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
};

}  // namespace monitor
