#pragma once

// An LED of the kernel's LED class, /sys/class/leds/NAME, driven instead of a GPIO
// line: the Pi's own ACT and PWR (led0 and led1 on older kernels), or a wired LED
// that the gpio-led overlay made one. Its driver knows the LED's polarity, so the
// levels are the LED's own: off is brightness 0, on is max_brightness.
//
// The LED is taken from its trigger (the kernel's own driver of it: heartbeat,
// mmc0, default-on...) for as long as the process holds it, and given back on
// every way out: when the process exits, by any return from main or exit(), the
// trigger it had is put back (and, where that was none, the brightness it had), so
// that ACT goes back to showing what it showed. A process killed by SIGKILL cannot
// give it back: the LED keeps trigger none until something sets one.
//
// One holder per LED at a time: an flock on its brightness file, which the kernel
// drops when the holder's last descriptor of it closes, however its process ends.
//
// Contract, as the GPIO layer's (output_pin.h): the caller examines no result. A
// failure is fatal inside the call: one line on standard error, beginning with the
// program's name, then exit status 1. A failure to take the LED leaves it as it was;
// a failure to write it gives the LED back first, where it still can be.

#include <string_view>

namespace gpio {

// Whether a --led value can name an LED of /sys/class/leds: one directory entry,
// neither empty, "." nor "..", and holding no '/' (a path elsewhere in /sys is
// never opened).
bool is_led_name(std::string_view name);

// The trigger that an LED's trigger file selects: the one word of its list in
// brackets ("none rc-feedback [heartbeat] mmc0" selects heartbeat). A list with
// no bracketed word, or an unclosed one, selects none, as the kernel shows an LED
// with no trigger.
std::string_view selected_trigger(std::string_view trigger_list);

// Takes the LED NAME (is_led_name) for the rest of the process: remembers its
// trigger and brightness, sets the trigger to none, and puts the LED out.
void class_led_setup(const char* name);

// Lights the LED taken (max_brightness) for anything but 0, puts it out for 0.
void class_led_write(int value);

// A detaching parent's way out: the LED is left to the child, which holds it on,
// and is not given back when this process exits.
void class_led_leave();

}  // namespace gpio
