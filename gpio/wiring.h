#pragma once

// The three GPIO calls the programs make, in wiringPi's names and pin numbering.
//
// Three implementations exist, one linked into each executable: the GPIO character
// device (the product), a terminal drawing of the LED, and a recording test double.
//
// Contract shared by all of them: the caller examines no result. A failure that
// would leave the LED dead (no header chip, no permission, line busy, no such pin)
// is fatal inside the call: one line on standard error, then exit status 1.

inline constexpr int OUTPUT = 1;

// Finds the Raspberry Pi's header GPIO chip and selects wiringPi pin numbering.
// Always returns 0; it exits on failure.
int wiringPiSetup();

// Claims the pin's line as an output, initially low, for the rest of the process.
// Only OUTPUT is supported.
void pinMode(int pin, int mode);

// Drives a pin that pinMode made an output: low for 0, high for anything else.
void digitalWrite(int pin, int value);
