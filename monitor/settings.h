#pragma once

// The settings and the command line that fills them: written only by
// parse_command_line, read by the run and led().

#include <cstdint>

#include "monitor/interfaces.h"
#include "monitor/program_values.h"

namespace monitor {

extern int o_detach;            // fork into the background after the priming sample
extern int o_blink;             // --blink: blink the LED a few times and exit, counting nothing
extern int o_gpiopin;           // LED pin: wiringPi numbering, or GPIO (BCM) with o_gpio_numbering
extern int o_gpio_numbering;    // --gpio: o_gpiopin is a GPIO (BCM) number
extern std::uint32_t o_refresh; // polling interval, milliseconds
extern interface_patterns o_interfaces;  // linkblink only; none given: every interface but lo
extern int o_active_low;  // the LED lights on a low level: its line is requested active-low
extern const char* o_led;  // --led: the kernel LED class device driven instead of a GPIO line; null: a line
extern interface_patterns o_devices;  // ioblink's --device; none given: /proc/vmstat's totals

// --direction: which of a sample's two values count, the in value (received
// packets, data read) or the out value (sent packets, data written), or both.
enum class counted_values { both, in_only, out_only };
extern counted_values o_direction;

// Parses the command line into the settings. Returns 0 to go on; argp itself
// exits on help output and usage errors, argp_failure on rejected values.
int parse_command_line(int argc, char** argv, const program_values& values);

}  // namespace monitor
