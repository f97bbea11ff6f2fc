// The command line and detaching, on the real programs (test builds).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <tuple>

#include "tests/process/harness.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

// The file that runs and the name it is shown under are kept apart: program is the path handed to
// execve, while name_shown replaces argv[0], from which argp takes the name it prints in its help
// and usage text.
struct help_row {
  const char* name;
  std::string program;
  std::string name_shown;  // argv[0]
  std::string option;
  std::string output;
};

// gtest prints a failing parameter through this operator; without it a row would appear as a dump
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const help_row& r) { return out << r.name; }

class help_output : public testing::TestWithParam<help_row> {};

// The output is compared as a whole, so a changed word, option or line break in a program's option
// table must be matched in help_text or in the usage strings below.
TEST_P(help_output, is_argps_text_from_the_option_table) {
  const help_row& r = GetParam();
  temp_dir dir;
  gpio_log log(dir);
  auto program = process::start({.args = {r.program, r.option}, .name = r.name_shown, .env = {log.env()}});
  // wait_exit comes before the outputs are looked at because they are read from files that are
  // complete only once the program has ended. It yields no value when the time limit passes or a
  // signal ends the program, and no value never equals 0.
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.standard_output(), r.output);
  EXPECT_EQ(program.standard_error(), "");
  // The gpio_log constructor creates its file empty, so no calls means that the run added not one
  // line to it.
  EXPECT_TRUE(log.calls().empty()) << "help touches no pin";
}

// --gpio first, in a group of its own; argp sorts the rest by name; --interface
// and --device only where the program takes it (linkblink and ioblink).
std::string help_text(const std::string& name, const std::string& description, const std::string& pin_help,
                      bool interface_option, const std::string& default_gpio) {
  // Only the wording differs between the programs. The option keeps its place in both lists, just
  // before --detach, so one variable inserted there serves both.
  const std::string direction =
      interface_option ? "      --direction=WHICH      Count only received packets (rx) or only sent\n"
                         "                             packets (tx), as the kernel's netdev LED trigger\n"
                         "                             names them (default: both)\n"
                       : "      --direction=WHICH      Count only data read (read) or only data written\n"
                         "                             (write) (default: both)\n";
  // The line breaks and the indent of 29 spaces are argp's wrapping and part of what is compared.
  // Both inserted texts must fit into it: pin_help brings its own break and indent, and
  // default_gpio continues a sentence that starts with "(default: GPIO" and is closed after it, so
  // "7, physical pin 26" is passed without a parenthesis.
  return "Usage: " + name + " [OPTION...]\n" + description + "\n\n" +
         "      --gpio=N               The LED's pin by its GPIO (BCM) number, as pinout,\n"
         "                             gpiozero and config.txt number it (default: GPIO\n"
         "                             " + default_gpio + "); --pin gives it in wiringPi\n"
         "                             numbering instead\n"
         "      --active-low           The LED lights on a low level (anode on 3.3 V,\n"
         "                             cathode through the resistor on the pin): the pin\n"
         "                             is high while the LED is off\n"
         "      --blink                Blink the LED that the other options select 5\n"
         "                             times (0.3 s on, 0.3 s off), then put it out and\n"
         "                             exit without counting anything: a check of the\n"
         "                             wiring. Status 0 once it has blinked, 1 where the\n"
         "                             LED cannot be driven\n" +
         (interface_option
              ? ""
              : "      --device=NAME          Count only the block devices whose names match\n"
                "                             NAME, a name or a shell pattern such as sd* (may\n"
                "                             be given more than once): their sectors read and\n"
                "                             written in /proc/diskstats, instead of the whole\n"
                "                             system's paging in /proc/vmstat. mmcblk0 is the SD\n"
                "                             card, sd* USB disks, nvme* NVMe disks. A device\n"
                "                             that comes later under a matching name counts from\n"
                "                             its first sample\n") +
         direction +
         "  -d, --detach               Detach from terminal\n" +
         (interface_option
              ? "  -i, --interface=NAME       Count only the interfaces whose names match NAME,\n"
                "                             a name or a shell pattern such as eth* (may be\n"
                "                             given more than once; default: every interface but\n"
                "                             lo). A NAME that matches lo, such as lo itself or\n"
                "                             *, counts loopback too. A NAME that matches no\n"
                "                             interface at the start is no error: an interface\n"
                "                             that comes later under a matching name counts from\n"
                "                             its first sample\n"
              : "") +
         "      --led=NAME             Drive the kernel's LED NAME of /sys/class/leds\n"
         "                             instead of a GPIO pin, such as the Pi's own ACT\n"
         "                             (green) or PWR (red) LED: its trigger is set to\n"
         "                             none while the program runs, and put back when it\n"
         "                             ends\n"
         "      --print-line           Print the pin that the other options select, by\n"
         "                             its GPIO, physical and wiringPi numbers on this\n"
         "                             board, and exit without driving it\n"
         "  -p, --pin=VALUE            " + pin_help + "\n"
         "  -r, --refresh=VALUE        Refresh interval (default: 20 ms)\n"
         "  -?, --help                 Give this help list\n"
         "      --usage                Give a short usage message\n"
         "\n"
         "Mandatory or optional arguments to long options are also mandatory or optional\n"
         "for any corresponding short options.\n";
}

// argp indents continued usage lines by a fixed amount.
const std::string linkblink_usage =
    "Usage: linkblink [-d?] [-i NAME] [-p VALUE] [-r VALUE] [--gpio=N]\n"
    "            [--active-low] [--blink] [--direction=WHICH] [--detach]\n"
    "            [--interface=NAME] [--led=NAME] [--print-line] [--pin=VALUE]\n"
    "            [--refresh=VALUE] [--help] [--usage]\n";
// The programs' lines break at different options because argp fills each line up to its right
// margin. Here the first line reaches 78 columns with --blink. The linkblink text has a longer
// name and -i NAME, stands at 65 columns after --gpio=N, and would need 80 with --active-low, so
// it breaks there.
const std::string ioblink_usage =
    "Usage: ioblink [-d?] [-p VALUE] [-r VALUE] [--gpio=N] [--active-low] [--blink]\n"
    "            [--device=NAME] [--direction=WHICH] [--detach] [--led=NAME]\n"
    "            [--print-line] [--pin=VALUE] [--refresh=VALUE] [--help] [--usage]\n";

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores. The rows for --help and -? expect the very same text, since both spellings ask for
// one list.
INSTANTIATE_TEST_SUITE_P(
    programs, help_output,
    testing::Values(
        help_row{"linkblink_help", linkblink_path(), "linkblink", "--help",
                 help_text("linkblink", "Show network activity using an LED wired to a GPIO pin.",
                           "GPIO pin where LED is connected (default: wiringPi\n"
                           "                             pin 11, physical pin 26 on the P1 header)",
                           true, "7, physical pin 26")},
        help_row{"linkblink_question_mark", linkblink_path(), "linkblink", "-?",
                 help_text("linkblink", "Show network activity using an LED wired to a GPIO pin.",
                           "GPIO pin where LED is connected (default: wiringPi\n"
                           "                             pin 11, physical pin 26 on the P1 header)",
                           true, "7, physical pin 26")},
        help_row{"ioblink_help", ioblink_path(), "ioblink", "--help",
                 help_text("ioblink", "Show disk activity using an LED wired to a GPIO pin.",
                           "GPIO pin where LED is connected (default: wiringPi\n"
                           "                             pin 10, physical pin 24 on the P1 header)",
                           false, "8, physical pin 24")},
        help_row{"linkblink_usage", linkblink_path(), "linkblink", "--usage", linkblink_usage},
        help_row{"ioblink_usage", ioblink_path(), "ioblink", "--usage", ioblink_usage}),
    [](const testing::TestParamInfo<help_row>& row) { return std::string(row.param.name); });

// --print-line names the pin the whole command line selects, as this board wires
// it (its revision read from a /proc/cpuinfo bound over the machine's), and
// touches no pin.
struct print_line_row {
  const char* name;
  // The test itself inserts --print-line, so the rows leave it out. The list must hold at least
  // the program's path.
  std::vector<std::string> args;  // args[0]: the program
  // With a null pointer the cpuinfo file has a processor line and no Revision line. The rows
  // without a code expect the 40-pin header: wiringPi pin 20, for one, is refused there as GPIO
  // 31, while the P5 row finds it on its board.
  const char* revision;           // the Revision line's code, or none
  int status;
  std::string output;
  std::string error;
};

std::ostream& operator<<(std::ostream& out, const print_line_row& r) { return out << r.name; }

class print_line : public testing::TestWithParam<print_line_row> {};

TEST_P(print_line, names_the_selected_pin_and_drives_none) {
  const print_line_row& r = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  temp_dir dir;
  gpio_log log(dir);
  // The file has to exist before the start, because the launched child binds it over /proc/cpuinfo
  // ahead of the exec. A missing source would end that child with status 127 before the program
  // ran.
  write_file(dir.file("cpuinfo"),
             std::string("processor\t: 0\n") + (r.revision ? std::string("Revision\t: ") + r.revision + "\n" : ""));
  std::vector<std::string> args = r.args;
  // It goes in front of the row's options, so the pin must be picked after the whole line has been
  // read. For last_pin_counts the line becomes --print-line -p 3 --active-low --pin=2 -r 50, and
  // the answer must be pin 2, not 3 or the default 10.
  args.insert(args.begin() + 1, "--print-line");
  // The error texts start with the plain program name, so argv[0] is set to it here. The bind
  // lives in a mount namespace that process::start makes for this one child, and the test goes on
  // seeing the machine's own cpuinfo.
  auto program = process::start(
      {.args = args,
       .name = args[0] == linkblink_path() ? "linkblink" : "ioblink",
       .read_only_binds = {{dir.file("cpuinfo"), "/proc/cpuinfo"}},
       .env = {log.env()}});
  EXPECT_EQ(program.wait_exit(), r.status);
  EXPECT_EQ(program.standard_output(), r.output);
  EXPECT_EQ(program.standard_error(), r.error);
  EXPECT_TRUE(log.calls().empty()) << "no GPIO call";
}

// Several rows ask for the same pin on different boards. wiringPi pin 2 is GPIO 27 with code 000e
// but GPIO 21 with 0002, both on physical pin 13, so a --gpio number and a --pin number cannot be
// turned into each other without knowing the board. The refusals also differ: a number outside 0
// to 29 is wrong on any board, while pin 17 is refused because of the board at hand.
INSTANTIATE_TEST_SUITE_P(
    programs, print_line,
    testing::Values(
        print_line_row{"linkblink_default", {linkblink_path()}, nullptr, 0,
                       "wiringPi pin 11 is GPIO 7, physical pin 26\n", ""},
        print_line_row{"ioblink_default", {ioblink_path()}, "a02082", 0,
                       "wiringPi pin 10 is GPIO 8, physical pin 24\n", ""},
        print_line_row{"last_pin_counts", {ioblink_path(), "-p", "3", "--active-low", "--pin=2", "-r", "50"},
                       "000e", 0, "wiringPi pin 2 is GPIO 27, physical pin 13\n", ""},
        print_line_row{"first_revision_wires_2_elsewhere", {ioblink_path(), "-p2"}, "0002", 0,
                       "wiringPi pin 2 is GPIO 21, physical pin 13\n", ""},
        print_line_row{"first_revision_wires_8_elsewhere", {linkblink_path(), "-i", "eth0", "-p", "8"}, "1000003",
                       0, "wiringPi pin 8 is GPIO 0, physical pin 3\n", ""},
        print_line_row{"p5_header", {linkblink_path(), "-p", "20"}, "000f", 0,
                       "wiringPi pin 20 is GPIO 31, pin 6 of the P5 header\n", ""},
        print_line_row{"first_revision_has_no_p5", {linkblink_path(), "-p", "17"}, "0003", 1, "",
                       "linkblink: Could not use wiringPi pin 17: this board has no such pin (choose another "
                       "with --pin)\n"},
        print_line_row{"pin_out_of_range", {ioblink_path(), "-p", "30"}, nullptr, 1, "",
                       "ioblink: pin number must be between 0 and 29\n"},
        // GPIO 28 to 31 are the board's lines, not pins of its 40-pin header.
        print_line_row{"forty_pins_lack_wiringpi_17", {linkblink_path(), "-p", "17"}, "9000c1", 1, "",
                       "linkblink: Could not use wiringPi pin 17: it is GPIO 28, which is not on this board's "
                       "header (choose another with --gpio or --pin)\n"},
        print_line_row{"forty_pins_lack_wiringpi_20", {ioblink_path(), "--pin=20"}, nullptr, 1, "",
                       "ioblink: Could not use wiringPi pin 20: it is GPIO 31, which is not on this board's "
                       "header (choose another with --gpio or --pin)\n"},
        // --gpio: the BCM number, the same line on every board that has it.
        print_line_row{"gpio", {linkblink_path(), "--gpio=27"}, "c03111", 0,
                       "GPIO 27 is physical pin 13 (wiringPi pin 2)\n", ""},
        print_line_row{"gpio_last_counts", {ioblink_path(), "--gpio=4", "--active-low", "--gpio", "22"}, nullptr,
                       0, "GPIO 22 is physical pin 15 (wiringPi pin 3)\n", ""},
        print_line_row{"gpio_first_revision", {ioblink_path(), "--gpio=21"}, "0002", 0,
                       "GPIO 21 is physical pin 13 (wiringPi pin 2)\n", ""},
        print_line_row{"gpio_p5_header", {ioblink_path(), "--gpio=30"}, "000e", 0,
                       "GPIO 30 is pin 5 of the P5 header (wiringPi pin 19)\n", ""},
        print_line_row{"gpio_id_eeprom_pin", {ioblink_path(), "--gpio=1"}, "a02082", 0,
                       "GPIO 1 is physical pin 28\n", ""},
        print_line_row{"gpio_not_on_forty_pins", {linkblink_path(), "--gpio=28"}, "d04170", 1, "",
                       "linkblink: Could not use GPIO 28: it is not on this board's header, whose GPIOs are 0 "
                       "to 27\n"},
        print_line_row{"gpio_not_on_first_revision", {linkblink_path(), "--gpio=27"}, "0003", 1, "",
                       "linkblink: Could not use GPIO 27: it is not on this board's header, whose GPIOs are 0, "
                       "1, 4, 7 to 11, 14, 15, 17, 18, 21 to 25\n"},
        print_line_row{"pin_and_gpio", {ioblink_path(), "-p", "2", "--gpio=27"}, nullptr, 1, "",
                       "ioblink: --gpio and --pin cannot be given together: give the LED's pin once\n"}),
    [](const testing::TestParamInfo<print_line_row>& row) { return std::string(row.param.name); });

// One log serves all the runs and is looked at once after the loop, so a pin call made by
// whichever command line shows up there. Several lines put a valid --active-low before the bad
// option, so an option already accepted must not have led to a pin call either.
TEST(rejected_command_line, opens_nothing_and_touches_no_pin) {
  temp_dir dir;
  gpio_log log(dir);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {linkblink_path(), "-p", "30"},
           {linkblink_path(), "-p", "17"},
           {linkblink_path(), "--gpio=28"},
           {linkblink_path(), "--gpio=x"},
           {ioblink_path(), "--gpio=22", "-p", "3"},
           {linkblink_path(), "-r", "9"},
           {linkblink_path(), "stray"},
           {linkblink_path(), "--active-low", "--interface="},
           {linkblink_path(), "--active-low", "-i", "eth0:1"},
           {linkblink_path(), "-i", "abcdefghijklmnop"},
           {ioblink_path(), "--active-low", "-i", "eth0"}}) {
    auto program = process::start({.args = args, .env = {log.env()}});
    EXPECT_NE(program.wait_exit(), 0) << args.back();
  }
  EXPECT_TRUE(log.calls().empty());
}

// --led, --direction and --device refused: one line naming the program, status 1,
// and no GPIO call. This machine has no LED class at all, so --led=nosuch is the
// missing-LED path.
struct refused_row {
  // These names are free text with spaces and an apostrophe, unlike the names in the tables above,
  // which serve as test names just as they stand.
  const char* name;
  std::vector<std::string> args;
  std::string error;
};
std::ostream& operator<<(std::ostream& out, const refused_row& r) { return out << r.name; }

class refused_led_or_count_option : public testing::TestWithParam<refused_row> {};

TEST_P(refused_led_or_count_option, gives_one_line_status_1_and_no_gpio_call) {
  const refused_row& r = GetParam();
  // This is a precondition on the machine rather than on the program: with an LED of that name
  // present, --led=nosuch would no longer lead to the expected refusal.
  ASSERT_FALSE(std::filesystem::exists("/sys/class/leds/nosuch")) << "the missing LED's row needs none so named";
  temp_dir dir;
  gpio_log log(dir);
  // The name a user runs it by, which the line starts with.
  const std::string name = r.args.at(0) == linkblink_path() ? "linkblink" : "ioblink";
  auto program = process::start({.args = r.args, .name = name, .env = {log.env()}});
  // The status is compared with exactly 1, which tells a refusal by the program from a failure of
  // the launcher, whose child leaves with 127 when it cannot prepare or make the exec.
  EXPECT_EQ(program.wait_exit(), 1) << r;
  EXPECT_EQ(program.standard_error(), r.error) << r;
  EXPECT_EQ(program.standard_output(), "") << r;
  EXPECT_TRUE(log.calls().empty()) << r;
}

// The text starts with a space because each row puts the program's name and a colon in front of
// it.
const std::string no_such_led = " there is no LED nosuch in /sys/class/leds (ls /sys/class/leds lists the LEDs this "
                                "kernel knows)\n";

// The rows that combine --led=ACT or --led=PWR with a pin option expect the conflict to be named,
// even where the machine has no such LED, so the options must be checked against each other before
// the LED is looked up. The overlong names are just past their limits: 33 bytes where 31 are
// allowed for a device, 16 where 15 are allowed for an interface.
INSTANTIATE_TEST_SUITE_P(
    rows, refused_led_or_count_option,
    testing::Values(
        refused_row{"linkblink missing LED", {linkblink_path(), "--led=nosuch"}, "linkblink:" + no_such_led},
        refused_row{"ioblink missing LED", {ioblink_path(), "--device=loop0", "--direction=read", "--led", "nosuch"},
                    "ioblink:" + no_such_led},
        refused_row{"linkblink LED and pin", {linkblink_path(), "--led=ACT", "-p", "3"},
                    "linkblink: --led and --pin cannot be given together: the LED is a kernel LED or a GPIO pin\n"},
        refused_row{"ioblink LED and gpio", {ioblink_path(), "--gpio=27", "--led=ACT"},
                    "ioblink: --led and --gpio cannot be given together: the LED is a kernel LED or a GPIO pin\n"},
        refused_row{"ioblink LED active-low", {ioblink_path(), "--led=PWR", "--active-low"},
                    "ioblink: --active-low has no meaning with --led: the LED's driver knows its polarity\n"},
        refused_row{"linkblink direction", {linkblink_path(), "--direction=in"},
                    "linkblink: the direction must be rx, tx or both, not \"in\"\n"},
        refused_row{"linkblink the other's direction", {linkblink_path(), "--direction=read"},
                    "linkblink: the direction must be rx, tx or both, not \"read\"\n"},
        refused_row{"ioblink direction", {ioblink_path(), "--device=sd*", "--direction=rx"},
                    "ioblink: the direction must be read, write or both, not \"rx\"\n"},
        refused_row{"ioblink empty direction", {ioblink_path(), "--direction="},
                    "ioblink: the direction must be read, write or both, not \"\"\n"},
        refused_row{"ioblink empty device", {ioblink_path(), "--device="},
                    "ioblink: device name must not be empty\n"},
        refused_row{"ioblink device too long", {ioblink_path(), "--device=abcdefghijklmnopqrstuvwxyz0123456"},
                    "ioblink: device name must be at most 31 bytes\n"},
        refused_row{"linkblink interface too long", {linkblink_path(), "--interface=abcdefghijklmnop"},
                    "linkblink: interface name must be at most 15 bytes\n"},
        refused_row{"ioblink device with a slash", {ioblink_path(), "--device=dev/sda"},
                    "ioblink: device name must not contain '/', ':' or white space\n"}),
    row_name<refused_row>);

// ---- Detaching.

// A test of programs that may detach, each in a network namespace of its own.
template <class Test>
class detaching : public Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running. The network namespace is
  // changed before any program starts, because a child inherits the one its parent is in at the
  // fork.
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root for a network namespace, mount namespaces and another user";
    ASSERT_TRUE(enter_fresh_network_namespace());
    // The detached child outlives its parent; as subreaper the test adopts it.
    ASSERT_TRUE(become_subreaper());
  }
  // The subreaper setting belongs to the whole test process and would outlast the test, so that
  // orphans of later tests would still be handed to it. gtest calls this after a skipped SetUp as
  // well, when there may be nothing to undo.
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // It is declared before log because members are initialised in this order and the log creates
  // its file inside this directory. Destruction goes the other way round, so the directory is
  // removed last.
  temp_dir dir;
  gpio_log log{dir};
};

class detach : public detaching<testing::Test> {};

TEST_F(detach, parent_exits_after_the_priming_sample_and_the_child_follows_traffic) {
  // The interfaces are made, brought up and seen to have a carrier before the program starts, so
  // that its first sample already includes them and whatever setting them up has counted.
  add_quiet_veth_pair("blink0", "blink1");
  auto parent = process::start({.args = {linkblink_path(), "-d"}, .env = {log.env()}});
  EXPECT_EQ(parent.wait_exit(), 0);
  EXPECT_EQ(parent.standard_error(), "");
  // Pin 11 is linkblink's default in wiringPi numbering. Since wait_exit has returned, whatever
  // the parent wrote is in the log by now.
  EXPECT_EQ(log.writes(11), std::vector<int>{0}) << "the parent drove the pin low before detaching";

  std::optional<pid_t> child_pid;
  // find_adopted_child looks through /proc for a process whose parent is this test. A program the
  // test started itself would match too, which is why its pid is passed as known.
  ASSERT_TRUE(eventually([&] { return (child_pid = find_adopted_child({parent.pid()})).has_value(); }));
  // An adopted process has no output files of its own, so its standard_output and standard_error
  // read as empty. The handle still matters when an assertion fails further down: its destructor
  // kills and reaps the child.
  auto child = process::adopt(*child_pid);
  // A SIGTERM sent before the handler is installed would end the child by the signal itself, and
  // wait_exit would then give no value instead of 0.
  ASSERT_TRUE(child.wait_stop_handler());

  // The child compares against the counters of the parent's priming sample: with
  // no traffic since, it has nothing to show.
  std::this_thread::sleep_for(200ms);
  // The pause covers about ten refreshes at the default 20 ms, so a child that started from zero
  // counters, or took a first sample of its own as activity, would have lit the LED by now.
  EXPECT_EQ(log.writes(11), std::vector<int>{0});

  send_frames("blink0", 5);
  // The signal may only follow once the LED has been seen lit. Otherwise the child could stop
  // before its next sample, and the checks on its writes would have nothing to look at.
  ASSERT_TRUE(log.wait_for_level(11, 1));
  child.send(SIGTERM);
  EXPECT_EQ(child.wait_exit(), 0);

  // Each log line carries the pid of the process that made the call, which lets one file tell the
  // parent's writes from the child's.
  EXPECT_EQ(log.writes(11, parent.pid()), std::vector<int>{0}) << "the parent never touched the pin again";
  const auto child_writes = log.writes(11, *child_pid);
  ASSERT_FALSE(child_writes.empty());
  // The child's first write is the light itself, so it does not set the pin low again on taking
  // over. Its last write puts the LED out on the way to a normal exit.
  EXPECT_EQ(child_writes.front(), 1);
  EXPECT_EQ(child_writes.back(), 0);
}

// read_symlink throws when the process or the descriptor is gone, which ends the test as a failure
// rather than comparing an empty string.
std::string link_of(pid_t pid, const std::string& entry) {
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + entry).string();
}

// Whether the program's descriptor FD is the null device. By the device, not the
// link's text: a program in a mount namespace of its own (the counter file's)
// shows its /dev/null by that namespace's path, which differs in a chroot.
bool is_dev_null(pid_t pid, int fd) {
  // stat follows the /proc link to the open file itself, and a descriptor that is closed makes it
  // fail, which gives false. The comparison uses st_rdev, the device a node stands for, as st_dev
  // would only name the file system that holds the node.
  struct stat held {}, null {};
  return ::stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &held) == 0 &&
         ::stat("/dev/null", &null) == 0 && S_ISCHR(held.st_mode) && held.st_rdev == null.st_rdev;
}

// A caller that reads the program's output, as a script's command substitution or
// a remote shell does, waits until every writer of its pipe has closed it: the
// child must hold neither that pipe nor the caller's input, nor its directory.
TEST_F(detach, releases_a_caller_that_waits_for_its_output) {
  // The shell changes into this directory and redirects from input, so the file must be there or
  // the program would never be started.
  write_file(dir.file("input"), "");
  // After -c and the script, the next arguments become $0, the program, and $1, the directory. The
  // assignment takes the status of the command inside $(...), so && lets printf run only if the
  // detaching parent returned 0.
  auto shell = process::start(
      {.args = {"/bin/sh", "-c", R"(cd "$1" && out=$("$0" -d < input) && printf 'said [%s]\n' "$out")",
                linkblink_path(), dir.path()},
       .env = {log.env()}});
  std::optional<pid_t> child_pid;
  // The detaching parent is a child of the shell and not of the test, so it does not match here.
  // Only the process it leaves behind is handed to the test. The shell may still be running and is
  // excluded by its pid.
  ASSERT_TRUE(eventually([&] { return (child_pid = find_adopted_child({shell.pid()})).has_value(); }));
  auto child = process::adopt(*child_pid);
  EXPECT_EQ(shell.wait_exit(), 0) << "the command substitution returns while the child runs on";
  EXPECT_EQ(shell.standard_output(), "said []\n");
  ASSERT_TRUE(child.wait_stop_handler());
  EXPECT_EQ(link_of(*child_pid, "fd/0"), "/dev/null");
  EXPECT_EQ(link_of(*child_pid, "fd/1"), "/dev/null");
  // The launcher sends standard error to a file called stderr in the run's own folder, and the
  // shell passes that descriptor on unchanged.
  EXPECT_TRUE(link_of(*child_pid, "fd/2").ends_with("/stderr")) << "standard error stays the caller's";
  // The shell had changed into the test's directory, so a child that kept its working directory
  // would show that path here.
  EXPECT_EQ(link_of(*child_pid, "cwd"), "/");
  child.send(SIGTERM);
  EXPECT_EQ(child.wait_exit(), 0);
}

// /dev/null read-only: the child cannot release the caller, says why and ends;
// the parent, left without the child's word, says so.
TEST_F(detach, child_that_ends_before_its_word_fails_the_detach_in_the_parent) {
  // An ordinary file, bound read-only over /dev/null for this run. Opening it for writing then
  // fails with EROFS, whose text is the "Read-only file system" expected below.
  write_file(dir.file("not_null"), "");
  auto run = process::start({.args = {linkblink_path(), "-d"},
                             .read_only_binds = {{dir.file("not_null"), "/dev/null"}},
                             .env = {log.env()}});
  EXPECT_EQ(run.wait_exit(), 1);
  // Both processes write to the same inherited standard error. The order of the lines is fixed,
  // because the parent can report the missing word only after the child has ended.
  EXPECT_EQ(run.standard_error(),
            "Could not detach from terminal: Read-only file system\n"
            "Could not detach from terminal: the background process ended before it started\n");
  EXPECT_EQ(log.writes(11), std::vector<int>{0});
}

TEST_F(detach, failing_fork_ends_with_status_1_and_the_pin_low) {
  // An unprivileged user limited to the one process it already has cannot fork.
  // The limit counts threads: the program starts with as many as this test did
  // (one, or more under a user-mode emulator, which runs threads of its own).
  // The uid is one no account uses, so that no other process counts against it.
  constexpr uid_t fork_test_uid = 61234;
  const std::string program = dir.file("linkblink");
  std::filesystem::copy_file(linkblink_path(), program);
  // The launcher's check whether another user may run a file asks for the read and the execute bit
  // for others. With both set, in a directory that temp_dir opens to all users, the copy can be
  // run as it is, provided the directories above it can be searched.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  // The launcher sets the limit while still root and only then changes the user. The kernel counts
  // processes per user: if the test has one thread the limit is 1, the program itself uses it up,
  // and its fork fails with EAGAIN, the "Resource temporarily unavailable" below.
  auto run = process::start({.args = {program, "--detach"},
                             .user = fork_test_uid,
                             .process_limit = own_thread_count(),
                             // The leak checker needs a thread of its own at exit.
                             .env = {log.env(), "ASAN_OPTIONS=detect_leaks=0"}});
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(), "Could not detach from terminal: Resource temporarily unavailable\n");
  EXPECT_EQ(log.writes(11), std::vector<int>{0});
}

// ---- Closed standard streams, as some init systems and cron wrappers start a
// program: `<&-`, `>&-`, `2>&-`.

struct streams_row {
  const char* name;
  // The descriptors to close, which the launcher does as its last step before execve. An open
  // takes the lowest free number, so a program started this way would get a standard stream's
  // number for the next file it opens unless it fills the gaps first.
  std::vector<int> closed;
};

std::ostream& operator<<(std::ostream& out, const streams_row& r) { return out << r.name; }

// The row, whether the program detaches, and the program.
class closed_streams : public detaching<testing::TestWithParam<std::tuple<streams_row, bool, std::string>>> {};

TEST_P(closed_streams, are_opened_on_dev_null_and_the_led_follows_the_counters) {
  const auto& [streams, detached, program_name] = GetParam();
  const bool linkblink = program_name == "linkblink";
  // Each program's default pin in wiringPi numbering, as no pin option is given below.
  const int pin = linkblink ? 11 : 10;
  const std::string vmstat = dir.file("vmstat");
  // A refresh of 10 ms keeps the run short; the command line with -r 9 is among those refused
  // above.
  launch_options options{.args = {linkblink ? linkblink_path() : ioblink_path(), "-r", "10"},
                         .env = {log.env()},
                         .closed_streams = streams.closed};
  if (detached) options.args.push_back("-d");
  if (linkblink) {
    add_quiet_veth_pair("blink0", "blink1");
  } else {
    // Only ioblink reads paging counters. Its file is written before the start, since it is the
    // source of a bind over /proc/vmstat, and its 100 pages are the level that the later change is
    // measured against.
    write_file(vmstat, vmstat_text(100));
    options.proc_vmstat_file = vmstat;
  }

  auto started = process::start(options);
  std::optional<process> child;
  if (detached) {
    // The parent has to be gone before the search, because its child is handed to the test only
    // when the parent ends.
    EXPECT_EQ(started.wait_exit(), 0);
    std::optional<pid_t> child_pid;
    ASSERT_TRUE(eventually([&] { return (child_pid = find_adopted_child({started.pid()})).has_value(); }));
    child.emplace(process::adopt(*child_pid));
  }
  // From here on the same checks serve both modes. started stays the handle that owns the output
  // files, even when the process under test is the adopted child.
  process& program = detached ? *child : started;
  // Once the program sleeps in its poll loop its start-up is over, so the descriptors checked next
  // are the ones it keeps while running.
  ASSERT_TRUE(program.wait_stop_handler());
  for (const int stream : streams.closed) {
#ifdef BLINK_UNDER_QEMU_USER
    // binfmt_misc hands qemu-user the program's file on the lowest free
    // descriptor; given it on 0, qemu takes that for none given, opens the file
    // again and leaves 0 open, so the program starts with its stdin open, on its
    // own file. (A detach puts /dev/null over it.)
    if (stream == 0 && !detached) {
      EXPECT_TRUE(link_of(program.pid(), "fd/0").ends_with(linkblink ? "/linkblink_gpio_double" : "/ioblink_gpio_double"))
          << link_of(program.pid(), "fd/0");
      continue;
    }
#endif
    EXPECT_TRUE(is_dev_null(program.pid(), stream)) << "stream " << stream << ": "
                                                    << link_of(program.pid(), "fd/" + std::to_string(stream));
  }

  // The counters change only after the program waits in its loop, so the change falls between two
  // of its samples. The vmstat file is overwritten in place because the bind refers to that very
  // file, and a new one under the same name would not be seen. The numbers are padded to ten
  // characters, so 101 covers 100 exactly and no reader meets a shortened file.
  if (linkblink)
    send_frames("blink0", 5);
  else
    overwrite_in_place(vmstat, vmstat_text(101));
  EXPECT_TRUE(log.wait_for_level(pin, 1)) << "the LED follows the counters";
  program.send(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  const auto writes = log.writes(pin);
  // back() on an empty vector is undefined, so the test stops here if the program never wrote to
  // the pin.
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), 0);
  // This is read from started because an adopted child has no output files. A detached child
  // inherits the same standard error, so its messages would be found here too.
  EXPECT_EQ(started.standard_error(), "");
}

// /dev/null read-only: a closed stream cannot be opened on it, which the program
// says before it touches anything. (Standard output: under qemu-user a closed
// standard input holds the program's file, above.)
TEST(closed_stream, that_dev_null_cannot_stand_in_for_ends_with_status_1) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  temp_dir dir;
  gpio_log log(dir);
  write_file(dir.file("not_null"), "");
  // The launcher opens the real /dev/null for standard input before it makes the bind, so
  // descriptor 0 is still the null device. Only the closed stream 1 makes the program open the
  // path itself and meet the read-only file.
  auto run = process::start({.args = {ioblink_path()},
                             .read_only_binds = {{dir.file("not_null"), "/dev/null"}},
                             .env = {log.env()},
                             .closed_streams = {1}});
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(), "Could not open /dev/null for a closed standard stream: Read-only file system\n");
  // An empty log shows that the streams are dealt with before the pin is set up, since even the
  // first low write is absent.
  EXPECT_TRUE(log.calls().empty());
}

// Combine runs each choice with each other one: 4 sets of closed streams, 2 modes and 2 programs
// make 16 tests.
INSTANTIATE_TEST_SUITE_P(
    programs, closed_streams,
    testing::Combine(testing::Values(streams_row{"stdin", {0}}, streams_row{"stdout", {1}},
                                     streams_row{"stderr", {2}}, streams_row{"all_three", {0, 1, 2}}),
                     testing::Bool(), testing::Values("linkblink", "ioblink")),
    [](const auto& row) {
      // The parts follow the tuple's positions, stream row, detached, program, but the name starts
      // with the program, as in linkblink_all_three_detached. All three are needed to keep the
      // names unique.
      return std::get<2>(row.param) + "_" + std::get<0>(row.param).name +
             (std::get<1>(row.param) ? "_detached" : "_foreground");
    });

}  // namespace
}  // namespace blink_test
