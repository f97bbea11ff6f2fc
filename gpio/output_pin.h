#pragma once

#include <signal.h>

#include <ctime>

// The GPIO layer that drives the LED's pin: our own, over the kernel's GPIO
// character device, not the wiringPi library. Its three set-up and write calls
// keep wiringPi's names and pin numbering, which the programs' pins and options
// are given in; the rest are the layer's own.
//
// The numbering is chosen once, by the set-up call: wiringPi's or the GPIO (BCM)
// number.
//
// Three implementations exist, one linked into each executable: the GPIO character
// device (the product), a terminal drawing of the LED, and a recording test double.
//
// Contract shared by all of them: the caller examines no result. A failure that
// would leave the LED dead (no header chip, no permission, line busy, no such pin)
// is fatal inside the call: the line the layer holds is put out (0, low unless it
// is active-low) where it can still be, then one line on standard error, then exit
// status 1.
// The one exception is wait_watching_pin below, one of the layer's own extensions.

inline constexpr int OUTPUT = 1;

// Finds the Raspberry Pi's header GPIO chip and selects wiringPi pin numbering.
// Always returns 0; it exits on failure.
int wiringPiSetup();

// As wiringPiSetup, with the pins numbered by their GPIO (BCM) number, as
// wiringPi's call of that name numbers them: the line offset on the header chip.
int wiringPiSetupGpio();

// Claims the pin's line as an output, initially low, for the rest of the process,
// with a pull-down bias where the chip has one, so that a line the process no
// longer holds rests low. Only OUTPUT is supported, on one pin per process: the
// same pin again is a no-op, another one fatal.
void pinMode(int pin, int mode);

// Drives a pin that pinMode made an output: low for 0, high for anything else.
void digitalWrite(int pin, int value);

// ---- The layer's own extensions, not wiringPi calls.

// As pinMode(pin, OUTPUT), for an LED that lights on a low level: the line is
// requested active-low, so the levels digitalWrite takes stay the LED's (0 off,
// anything else lit) and the line carries their inverse, high from the start, with
// a pull-up bias.
void pin_mode_active_low(int pin);

enum class pin_wait {
  elapsed,  // the whole interval passed
  failed,   // the wait ended early or could not be made; errno says why (EINTR:
            // a caught signal, let in by wait_mask). Nothing has been reported.
  gone,     // the pin's chip went away (removed, or its driver unbound) while the
            // pin was held: one line on standard error has said so, and the pin
            // can no longer be driven. The caller ends without writing it again.
};

// Waits for the interval while watching a pin that pinMode made an output, so
// that a program which writes the pin only on changes still learns that its chip
// went away, by the end of the interval after it did. The watch is the wait
// itself: it costs no system call beyond the one a plain sleep makes. Where there
// is no chip to lose (the terminal LED, the test double) it is a plain sleep.
//
// The process's signal mask is wait_mask for the wait's duration, and only then,
// in the same system call (ppoll): a caller that keeps its stop signals blocked
// outside the wait has them delivered only inside it, so none can slip in between
// the caller's last look at its stop flag and the start of the wait.
pin_wait wait_watching_pin(int pin, const timespec& interval, const sigset_t& wait_mask);
