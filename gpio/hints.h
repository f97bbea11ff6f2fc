#pragma once

// The hints that follow the layer's failures where the cause lies outside the
// program: its kernel, or who may open the chip. Pure functions of what they are
// given, so that the words are tested on literal input.

#include <sys/types.h>

namespace gpio {

// The hint after a failed line request's error text, or null. The GPIO character
// device's v2 interface came with Linux 5.10: an older kernel answers its request
// with EINVAL (an ioctl it does not know), or ENOTTY.
const char* line_request_hint(int error);

// Whether a program's standard error, the file (st_dev, st_ino) it is open on, is
// the stream to the journal that systemd gave a service: systemd names it in
// JOURNAL_STREAM, "DEVICE:INODE" in decimal. The variable alone is no proof, as a
// service's children inherit it (a terminal started by one, and the shells in it);
// the stream matching it is.
bool is_journal_stream(const char* journal_stream, dev_t device, ino_t inode);

// Whether the program runs as a systemd service: is_journal_stream of its own
// standard error and environment. The programs take no configuration from the
// environment: this picks only the words of a permission failure's hint. (Not a
// pure function: it reads the process's own state.)
bool runs_as_service();

// The hint after a chip the program may not open. A user in a terminal is told to
// join the gpio group; a service, whose user is in that group already, is told
// that the chip is not the group's: the package's udev rule gives it.
const char* permission_hint(bool service);

// The hint after a board LED's attribute the program may not write (--led). The
// same two cases: a user not in the gpio group, and a service whose group the
// package's LED rule has not yet been applied for.
const char* led_permission_hint(bool service);

}  // namespace gpio
