/*
 * Builds the texts of broken or unusual counter files in memory, and pairs each with what the
 * monitor must make of it. The helper functions lay out an ordinary file around the values they
 * are given, so a row can spoil one number, byte or length and leave the rest well formed. A row
 * works through the sampler's memory: the first text sets the remembered values, and the second is
 * judged only by its difference from them. The strings and helpers stand above the table because
 * it is built from them during static initialization, which follows the order of definition here.
 */
#pragma once

// Bad input in the counter files of both programs, one table for the samplers
// themselves (unit tests) and for the real programs (process tests): each row
// gives the file at the first sample, the file at a later one, and how the
// programs define the outcome.

#include <ostream>
#include <string>
#include <vector>

namespace blink_test::bad_input {

// How a row shows itself in the monitor: fails_at_start is a priming sample that returns
// sample_missing_lines, so that run() returns 1. For lights a later sample returns 1, and for
// stays_dark it returns 0. A lit LED lasts only until the next sample that finds the values
// unchanged, so one change of the file gives one interval of light. No value stands for a failure
// after the start.
enum class outcome { fails_at_start, lights, stays_dark };

struct row {
  // Unique only among the rows of one program: "plus signs", for example, occurs once for each.
  std::string name;
  bool linkblink;      // else ioblink
  // Read by the priming sample, which remembers its values without lighting the LED.
  std::string before;  // the file at start-up
  // Left empty in the fails_at_start rows, since run() returns before it takes a second sample. In
  // the other rows it must still yield both values, or the sample would fail instead of returning
  // 0 or 1.
  std::string after;   // the file from a later sample on
  outcome expected;
};

// GoogleTest finds this overload through the namespace of row and prints a failing row with it
// instead of its raw bytes, which for some rows run to more than a megabyte. The program's name
// comes first because row names repeat between the programs.
inline void PrintTo(const row& r, std::ostream* out) { *out << (r.linkblink ? "linkblink " : "ioblink ") << r.name; }

// The table expects these two lines alone to get past the priming sample and stay dark, while a
// loopback line without them fails at start. Dropping them from a row can therefore change its
// outcome.
inline const std::string headers =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

// An interface line of /proc/net/dev: `fields` counters, the 2nd (received packets)
// and the 10th (sent packets) as given, the others 0.
inline std::string interface(const std::string& name, const std::string& received, const std::string& sent,
                      int fields = 16, const std::string& end = "\n") {
  // With the defaults, interface("lo", "9", "9") gives "  lo: 0 9 0 0 0 0 0 0 0 9 0 0 0 0 0 0" and
  // a newline. The values are pasted in as text, so a caller can pass signs, spaces or numbers too
  // large for any integer type.
  std::string text = "  " + name + ":";
  // With fewer than 10 fields `sent` would not be written at all; the shortest line in the table
  // has 15.
  for (int field = 1; field <= fields; ++field)
    text += " " + (field == 2 ? received : field == 10 ? sent : std::string("0"));
  return text + end;
}

// The loopback counters stay at 9, so two of these files differ only in what eth0 was given.
inline std::string net_dev(const std::string& received, const std::string& sent) {
  return headers + interface("lo", "9", "9") + interface("eth0", received, sent);
}

// The lines around the two totals are constant, so only the arguments can make two samples differ.
inline std::string vmstat(const std::string& pgpgin, const std::string& pgpgout) {
  return "nr_free_pages 1000\npgpgin " + pgpgin + "\npgpgout " + pgpgout + "\npswpin 0\n";
}

// Together with its newline this line is one byte longer than 1 MiB, so the read buffer has to
// double from 4096 bytes up to 2 MiB before the line can be handed out.
inline const std::string mib(1 << 20, 'x');
inline const std::string mib_spaces(1 << 20, ' ');
// The explicit length is needed: built from the literal alone, the string would end at the first
// NUL and be empty.
inline const std::string nuls("\0\0\0", 3);

// 2^32 and 2^64, and their neighbours.
inline const std::string two_32_less = "4294967295";
// A sample keeps 32 bits, so 4294967295 followed by this value is held as 4294967295 and then 0,
// which counts as a change.
inline const std::string two_32 = "4294967296";
// Held as 1 after the 0 of 2^32. Clamping to the largest 32-bit value would make the two equal and
// keep the LED dark.
inline const std::string two_32_more = "4294967297";
// 256 times 2^32, so its low 32 bits are 0 and those of its neighbour below are 1.
inline const std::string two_40 = "1099511627776";
inline const std::string two_40_more = "1099511627777";
inline const std::string two_64_less = "18446744073709551615";
// scan_number keeps this modulo 2^64, as 0, and the next number as 1; strtoull would give its
// largest value for both.
inline const std::string two_64 = "18446744073709551616";
inline const std::string two_64_more = "18446744073709551617";
// This and huge_more differ only in the last digit, which scan_number adds last, so their wrapped
// values differ by one. The row that uses huge in both files checks the reverse, that overflow
// alone is not taken for a change.
inline const std::string huge = "1000000000000000000000000000000";
inline const std::string huge_more = "1000000000000000000000000000001";

// Some dark rows do change the file, but where no value is read. net_dev("5 5", "5") puts the
// second 5 in field 3 and pushes the sent count to field 11, so field 10 is 0 in both samples and
// turning that second 5 into 6 goes unseen. Likewise, text after a NUL is beyond the end of the
// line for the scanners, even when both counters there change. Rows with a changed length, such as
// 9 becoming 10, check that a pass does not depend on the size of the one before.
inline const std::vector<row> bad_input_rows = {
    // ---- linkblink: empty and cut-short files
    {"empty file", true, "", "", outcome::fails_at_start},
    {"header lines only", true, headers, headers, outcome::stays_dark},
    {"loopback only without headers", true, interface("lo", "1", "1"), "", outcome::fails_at_start},
    {"last line without a newline", true, headers + interface("eth0", "5", "5", 16, ""),
     headers + interface("eth0", "6", "5", 16, ""), outcome::lights},
    // ---- linkblink: long lines and odd bytes
    {"1 MiB line before the interface", true, headers + mib + "\n" + interface("eth0", "5", "5"),
     headers + mib + "\n" + interface("eth0", "5", "6"), outcome::lights},
    {"1 MiB of spaces inside the interface line", true, headers + "  eth0:" + mib_spaces + " 0 5 0 0 0 0 0 0 0 5\n",
     headers + "  eth0:" + mib_spaces + " 0 6 0 0 0 0 0 0 0 5\n", outcome::lights},
    {"NUL bytes after the counters", true, headers + interface("eth0", "5", "5", 16, nuls + "x\n"),
     headers + interface("eth0", "6", "5", 16, nuls + "x\n"), outcome::lights},
    {"line of NUL bytes", true, headers + nuls + "\n" + interface("eth0", "5", "5"),
     headers + nuls + "\n" + interface("eth0", "6", "5"), outcome::lights},
    {"NUL after the name hides the counters", true, headers + "  eth0:" + nuls + interface("x", "5", "5"),
     headers + "  eth0:" + nuls + interface("x", "6", "6"), outcome::stays_dark},
    {"name token longer than 31 characters", true,
     headers + interface("an_interface_name_of_forty_characters", "5", "5") + interface("eth0", "5", "5"),
     headers + interface("an_interface_name_of_forty_characters", "5", "5") + interface("eth0", "6", "5"),
     outcome::lights},
    // ---- linkblink: counter fields
    {"15 counters", true, headers + interface("eth0", "5", "5", 15), headers + interface("eth0", "5", "6", 15),
     outcome::lights},
    {"17 counters", true, headers + interface("eth0", "5", "5", 17), headers + interface("eth0", "6", "5", 17),
     outcome::lights},
    {"plus signs", true, net_dev("+5", "+5"), net_dev("+6", "+5"), outcome::lights},
    {"minus signs", true, net_dev("-5", "-5"), net_dev("-5", "-6"), outcome::lights},
    {"tabs between counters", true, headers + "  eth0:\t0\t5\t0\t0\t0\t0\t0\t0\t0\t5\n",
     headers + "  eth0:\t0\t5\t0\t0\t0\t0\t0\t0\t0\t6\n", outcome::lights},
    {"a space inside a number moves its second part to a field not read", true, net_dev("5 5", "5"),
     net_dev("5 6", "5"), outcome::stays_dark},
    // ---- linkblink: past 32 and 64 bits
    {"at 2^32", true, net_dev(two_32_less, "1"), net_dev(two_32, "1"), outcome::lights},
    {"just past 2^32", true, net_dev(two_32, "1"), net_dev(two_32_more, "1"), outcome::lights},
    {"far past 2^32", true, net_dev("1", two_40), net_dev("1", two_40_more), outcome::lights},
    {"at 2^64", true, net_dev(two_64_less, "1"), net_dev(two_64, "1"), outcome::lights},
    {"just past 2^64", true, net_dev("1", two_64), net_dev("1", two_64_more), outcome::lights},
    {"far past 2^64", true, net_dev(huge, "1"), net_dev(huge_more, "1"), outcome::lights},
    {"far past 2^64 and unchanged", true, net_dev(huge, huge), net_dev(huge, huge), outcome::stays_dark},
    // ---- linkblink: length changes between samples
    {"file grows by an interface", true, net_dev("5", "5"), net_dev("5", "5") + interface("eth1", "1", "0"),
     outcome::lights},
    {"file shrinks by an interface", true, net_dev("5", "5") + interface("eth1", "1", "0"), net_dev("5", "5"),
     outcome::lights},
    {"a counter gains a digit", true, net_dev("9", "5"), net_dev("10", "5"), outcome::lights},

    // ---- ioblink: empty and cut-short files
    {"empty file", false, "", "", outcome::fails_at_start},
    {"other counters only", false, "nr_free_pages 1000\npswpin 0\n", "", outcome::fails_at_start},
    {"pgpgin only", false, "pgpgin 5\n", "", outcome::fails_at_start},
    {"name without a number", false, "pgpgin\npgpgout 5\n", "", outcome::fails_at_start},
    {"last line without a newline", false, "pgpgin 5\npgpgout 7", "pgpgin 5\npgpgout 8", outcome::lights},
    // ---- ioblink: long lines and odd bytes
    {"1 MiB line before the counters", false, "nr_" + mib + " 1\n" + vmstat("5", "5"),
     "nr_" + mib + " 1\n" + vmstat("6", "5"), outcome::lights},
    {"1 MiB of spaces between name and number", false, "pgpgin" + mib_spaces + "5\npgpgout 5\n",
     "pgpgin" + mib_spaces + "6\npgpgout 5\n", outcome::lights},
    {"NUL bytes after the number", false, "pgpgin 5" + nuls + "x\npgpgout 5\n", "pgpgin 6" + nuls + "x\npgpgout 5\n",
     outcome::lights},
    {"NUL inside the name hides the line", false, "pgp" + nuls + "gin 5\npgpgout 5\n", "", outcome::fails_at_start},
    {"name token longer than 31 characters", false, "a_counter_name_of_forty_characters_long 1\n" + vmstat("5", "5"),
     "a_counter_name_of_forty_characters_long 1\n" + vmstat("5", "6"), outcome::lights},
    {"longer name that starts with pgpgin", false, "pgpgin_other 1\n" + vmstat("5", "5"),
     "pgpgin_other 2\n" + vmstat("5", "5"), outcome::stays_dark},
    // ---- ioblink: the number
    {"more fields after the number", false, "pgpgin 5 7\npgpgout 5 7\n", "pgpgin 6 7\npgpgout 5 7\n",
     outcome::lights},
    {"plus signs", false, vmstat("+5", "+5"), vmstat("+6", "+5"), outcome::lights},
    {"minus signs", false, vmstat("-5", "-5"), vmstat("-5", "-6"), outcome::lights},
    {"tab between name and number", false, "pgpgin\t5\npgpgout\t5\n", "pgpgin\t6\npgpgout\t5\n", outcome::lights},
    {"a space inside a number ends it", false, vmstat("5 5", "5"), vmstat("5 6", "5"), outcome::stays_dark},
    // ---- ioblink: past 32 and 64 bits
    {"at 2^32", false, vmstat(two_32_less, "1"), vmstat(two_32, "1"), outcome::lights},
    {"just past 2^32", false, vmstat(two_32, "1"), vmstat(two_32_more, "1"), outcome::lights},
    {"far past 2^32", false, vmstat("1", two_40), vmstat("1", two_40_more), outcome::lights},
    {"at 2^64", false, vmstat(two_64_less, "1"), vmstat(two_64, "1"), outcome::lights},
    {"just past 2^64", false, vmstat("1", two_64), vmstat("1", two_64_more), outcome::lights},
    {"far past 2^64", false, vmstat(huge, "1"), vmstat(huge_more, "1"), outcome::lights},
    {"far past 2^64 and unchanged", false, vmstat(huge, huge), vmstat(huge, huge), outcome::stays_dark},
    // ---- ioblink: length changes between samples
    {"a total gains a digit", false, vmstat("9", "5"), vmstat("10", "5"), outcome::lights},
    {"a total loses a digit", false, vmstat("10", "5"), vmstat("9", "5"), outcome::lights},
    {"file grows by lines before the totals", false, vmstat("5", "5"), "nr_dirty 3\nnr_writeback 0\n" + vmstat("5", "6"),
     outcome::lights},
};

}  // namespace blink_test::bad_input
