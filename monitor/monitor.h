#pragma once

// The frame shared by the activity-light programs: settings, command line, the
// monitor run with its LED output and stop handling, and the sampling procedure.
// A program supplies only its program values and its line rule.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include <sys/types.h>

namespace monitor {

// ---- Settings: written only by parse_command_line, read by the run and led().
extern int o_detach;            // fork into the background after the priming sample
extern int o_gpiopin;           // LED pin, wiringPi numbering
extern std::uint32_t o_refresh; // polling interval, milliseconds

// The name patterns of --interface, in the order given: each an argument of the
// command line, which lasts as long as the process. The table has a fixed size,
// so that the settings need no heap.
struct interface_patterns {
  static constexpr std::size_t capacity = 32;
  std::array<const char*, capacity> patterns{};
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  // Whether any pattern matches the interface's whole name as fnmatch(3) with no
  // flags matches it, in the "C" locale the programs run in. A name longer than
  // an interface's (IFNAMSIZ - 1 bytes) matches none. Allocates nothing.
  bool matches(std::string_view name) const;
};
extern interface_patterns o_interfaces;  // linkblink only; none given: every interface but lo

extern int o_active_low;  // the LED lights on a low level: its line is requested active-low

// Why a --interface value can name no interface, or none when it can. The kernel
// refuses an interface name that is empty, longer than 15 bytes, or that holds '/',
// ':' or white space; a pattern with a wildcard or an escape ('*', '?', '[' or a backslash)
// may be longer than the names it matches.
enum class interface_pattern_fault { none, empty, too_long, impossible_character };
interface_pattern_fault check_interface_pattern(std::string_view pattern);

// ---- What each program hands to the frame, fixed when the program is built.
struct program_values {
  const char* description;    // argp documentation
  int default_pin;            // wiringPi numbering
  const char* pin_help;       // help text of --pin
  const char* counter_file;   // the kernel statistics file polled
  const char* open_failure;   // perror text when counter_file cannot be opened
  const char* rewind_failure; // perror text when it cannot be read from its start
  const char* missing_lines;  // when a sample finds no line for one of its two values
  bool interface_option;      // the command line takes -i/--interface
};

// ---- Sampling.

// What one pass over the counter file has found so far. Fresh for every sample.
struct sample {
  std::uint32_t in_value = 0;
  std::uint32_t out_value = 0;
  int in_count = 0;   // lines that supplied the in value
  int out_count = 0;  // lines that supplied the out value
};

enum class scan { more, stop };

// A line rule is a type the sampler makes afresh for every sample, so whatever it
// carries from one line to the next lasts exactly one pass:
//
//   struct some_rule {
//     static constexpr std::size_t read_limit = ...;  // most bytes asked for per read
//     scan operator()(std::string_view text, sample& found);
//   };
//
// `text` is one line: its bytes up to and including the newline (the file's last
// line may lack one). It may hold NUL bytes; a rule reads a line the way the C
// library's scanning functions read a string, up to its first NUL. Returns
// scan::stop to end the pass early. A rule that ends early asks for little per read,
// since the kernel formats only as much of the file as each read asks for.

// The read_limit of a rule that needs the whole file: as much as the buffer holds.
inline constexpr std::size_t whole_file = static_cast<std::size_t>(-1);

// The read buffer: the counter file's text as one pass reads it. Allocated by the
// first sample, grown only when a line outgrows it, reused across samples, freed by
// the run on every path out of it.
extern char* line;
extern std::size_t len;

// Frees the read buffer when it goes out of scope: the run holds one for its way
// out, and the sampler one for an exit from anywhere else.
struct read_buffer_release {
  read_buffer_release() = default;
  read_buffer_release(const read_buffer_release&) = delete;
  read_buffer_release& operator=(const read_buffer_release&) = delete;
  ~read_buffer_release();
};

// One pass over the counter file from its start. Every pass reads the kernel's file
// afresh: nothing is kept from the pass before.
struct read_pass {
  int fd = -1;
  std::size_t read_limit = whole_file;
  std::size_t first_read = whole_file;  // most bytes asked for by the pass's first read
  off_t offset = 0;        // file offset of the next read
  std::size_t begin = 0;   // start in `line` of the first line not yet handed out
  std::size_t filled = 0;  // bytes of `line` that hold file text
  bool at_end = false;
};

enum class next_line_result {
  ready,       // `text` holds the next line
  end,         // end of file, or a read failure, which ends the pass unreported
  unreadable,  // the file cannot be read from its start (errno says why)
};

// Hands out the pass's next line, reading more of the file when it needs to. A read
// interrupted by a signal is repeated.
next_line_result next_line(read_pass& pass, std::string_view& text);

// What a sample returns: 1 when either value changed, 0 when neither did, or one of
// these failures. A sampler reports nothing itself: the run puts the LED out first
// and then reports (report_sample_failure), so that a message which cannot be
// written, or whose write blocks, never leaves the LED lit.
inline constexpr int sample_missing_lines = -1;  // no line gave one of the two values
inline constexpr int sample_unreadable = -2;     // the file cannot be read from its start;
                                                 // errno says why as the sampler returns

// The one line on stderr that tells a failed sample: the missing-lines message, or
// the rewind-failure message through perror with `error` (the errno of
// sample_unreadable).
void report_sample_failure(int failure, int error, const program_values& values);

// Steps 4 to 6 of a sample: missing values fail (sample_missing_lines); otherwise
// the two values are compared with the remembered ones (1: changed, 0: not), which
// they then replace.
int conclude_sample(const sample& found, std::uint32_t& prev_in, std::uint32_t& prev_out);

// A rule that ends its pass early finds its lines at the same place in every sample
// (the kernel's layout of the file is fixed; only the numbers' digits change), so
// the first read of a pass asks for about as much as the last pass used, and later
// reads of the same pass for read_limit at a time. Per rule, for the whole process.
template <typename Rule>
inline std::size_t last_pass_length = 0;  // bytes up to the end of the line that stopped it

// How far past the last pass's end the first read reaches, for numbers that gained
// digits since.
inline constexpr std::size_t pass_length_slack = 128;

// The sampling procedure: reads the counter file from its start, hands each line to
// a fresh Rule, and compares the two values with the remembered ones, which it then
// replaces. Returns 1 when either value changed, 0 when neither did, and on a
// failure, which it does not report, sample_missing_lines or sample_unreadable
// (the remembered values then stay as they were). A file that cannot be read at an
// offset is unreadable; any other read failure ends the pass, and the check judges
// what was read.
template <typename Rule>
int sample_counters(int fd, std::uint32_t& prev_in, std::uint32_t& prev_out) {
  Rule rule{};
  sample found;
  std::size_t& pass_length = last_pass_length<Rule>;
  read_pass pass{.fd = fd,
                 .read_limit = Rule::read_limit,
                 .first_read = Rule::read_limit != whole_file && pass_length != 0
                                   ? pass_length + pass_length_slack
                                   : Rule::read_limit};
  std::string_view text;
  next_line_result result;
  while ((result = next_line(pass, text)) == next_line_result::ready) {
    if (rule(text, found) == scan::stop) {
      pass_length = static_cast<std::size_t>(pass.offset) - (pass.filled - pass.begin);
      break;
    }
  }
  if (result == next_line_result::unreadable) return sample_unreadable;
  return conclude_sample(found, prev_in, prev_out);
}

// A program's sampler: sample_counters with its rule and its remembered values,
// on the counter file the run opened. Its failures are reported by the run.
using sampler = int (*)(int fd);

// ---- The run.

// Stop flag: 1 at start, cleared only by shutdown().
extern std::atomic<int> running;

// The state last written to the pin; starts at 1 so that the first led(0) writes.
extern int current;

// Writes the pin only when the state differs from the last one written.
void led(int state);

// Handler of SIGHUP, SIGINT and SIGTERM: clears running and nothing else.
void shutdown(int signal_number);

// The poll interval as the loop's wait takes it.
timespec sleep_interval(std::uint32_t refresh_ms);

// Parses the command line into the settings. Returns 0 to go on; argp itself
// exits on help output and usage errors, argp_failure on rejected values.
int parse_command_line(int argc, char** argv, const program_values& values);

// Sets up the pin, polls the counter file until stopped, and returns the exit
// status: 0 when a stop signal ended the loop, and in a detaching parent; 1 on a
// start-up failure, and when a sample or a wait in the loop fails, so that a
// supervisor sees the failure and may start the program again. On every failure
// the LED is put out before the report. SIGPIPE is ignored from the run's start:
// a report that cannot be written (stderr a pipe nobody reads any more) changes
// neither the exit status nor the LED.
int run(const program_values& values, sampler activity);

// A program's whole entry: standard streams that are closed opened on /dev/null
// (1 when that fails), then parse, run, exit status.
int program_main(int argc, char** argv, const program_values& values, sampler activity);

}  // namespace monitor
