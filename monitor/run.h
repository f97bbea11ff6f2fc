#pragma once

// The monitor run, from settings to exit status, with its LED output and stop
// handling, and a program's whole entry.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "monitor/program_values.h"
#include "monitor/sampler.h"

namespace monitor {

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

// Sets up the pin, polls the counter file until stopped, and returns the exit
// status: 0 when a stop signal ended the loop, and in a detaching parent; 1 on a
// start-up failure, and when a sample or a wait in the loop fails, so that a
// supervisor sees the failure and may start the program again. On every failure
// the LED is put out before the report. SIGHUP, SIGINT and SIGTERM are caught
// and held from before the LED is taken: one that comes during start-up ends the
// run as a stop does, at the first wait (status 0, the LED given back); a detaching
// parent that gets one stops its child so. SIGPIPE is ignored from the run's start:
// a report that cannot be written (stderr a pipe nobody reads any more) changes
// neither the exit status nor the LED.
int run(const program_values& values, sampler activity);

// --blink: sets up the LED as the run does (stop signals held first), lights it
// and puts it out 5 times, 0.3 s each, and returns 0 with it out; a stop signal
// ends it so at once. 1 where the chip goes away or a wait fails (reported); a
// set-up failure exits with 1 in the GPIO layer, as the run's does. No counter
// file is opened.
int blink();

// A program's whole entry: standard streams that are closed opened on /dev/null
// (1 when that fails), then parse, run (or blink), exit status.
int program_main(int argc, char** argv, const program_values& values, sampler activity);

}  // namespace monitor
