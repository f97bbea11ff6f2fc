#pragma once

// The frame shared by the activity-light programs: settings, command line, the
// monitor run with its LED output and stop handling, and the sampling procedure.
// A program supplies only its program values and its line rule.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace monitor {

// ---- Settings: written only by parse_command_line, read by the run and led().
extern int o_detach;            // fork into the background after the priming sample
extern int o_gpiopin;           // LED pin, wiringPi numbering
extern std::uint32_t o_refresh; // polling interval, milliseconds

// ---- What each program hands to the frame, fixed when the program is built.
struct program_values {
  const char* description;    // argp documentation
  int default_pin;            // wiringPi numbering
  const char* pin_help;       // help text of --pin
  const char* counter_file;   // the kernel statistics file polled
  const char* open_failure;   // perror text when counter_file cannot be opened
  const char* rewind_failure; // perror text when it cannot be rewound
  const char* missing_lines;  // when a sample finds no line for one of its two values
};

// ---- Sampling.

// What one pass over the counter file has found so far. Fresh for every sample.
struct sample {
  std::uint32_t in_value = 0;
  std::uint32_t out_value = 0;
  int in_count = 0;   // lines that supplied the in value
  int out_count = 0;  // lines that supplied the out value
  // Scratch for a rule whose values carry over from one line to the next.
  std::uint32_t held_in = 0;
  std::uint32_t held_out = 0;
};

enum class scan { more, stop };

// A program's handling of one line of its counter file: reads the text (NUL
// terminated, newline included) and updates the sample; touches nothing else.
// Returns scan::stop to end the pass early.
using line_rule = scan (*)(const char* text, sample& found);

// The line buffer: grown by getline inside the samplers and reused across samples,
// freed by the run on every path out of it.
extern char* line;
extern std::size_t len;

// The sampling procedure: rewinds and flushes the stream so the kernel regenerates
// the file, hands each line to the rule, and compares the two values with the
// remembered ones, which it then replaces. Returns 1 when either value changed,
// 0 when neither did, -1 on a failure that it has already reported on stderr (the
// remembered values then stay as they were).
int sample_counters(std::FILE* stream, const program_values& values, line_rule rule,
                    std::uint32_t& prev_in, std::uint32_t& prev_out);

// A program's sampler: sample_counters with its rule and its remembered values.
using sampler = int (*)(std::FILE* stream);

// ---- The run.

// Stop flag: 1 at start, cleared only by shutdown().
extern std::atomic<int> running;

// The state last written to the pin; starts at 1 so that the first led(0) writes.
extern int current;

// Writes the pin only when the state differs from the last one written.
void led(int state);

// Handler of SIGHUP, SIGINT and SIGTERM: clears running and nothing else.
void shutdown(int signal_number);

// The poll interval as nanosleep wants it.
timespec sleep_interval(std::uint32_t refresh_ms);

// Parses the command line into the settings. Returns 0 to go on; argp itself
// exits on help output and usage errors, argp_failure on rejected values.
int parse_command_line(int argc, char** argv, const program_values& values);

// Sets up the pin, polls the counter file until stopped, and returns the exit
// status: 1 on a start-up failure, otherwise 0 (also in a detaching parent).
int run(const program_values& values, sampler activity);

// A program's whole entry: parse, run, exit status.
int program_main(int argc, char** argv, const program_values& values, sampler activity);

}  // namespace monitor
