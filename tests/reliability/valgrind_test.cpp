// Every exit path of the real programs under valgrind's memcheck: no leak of any
// kind (still reachable included), no invalid access, no use of an uninitialised
// value, and the exit status the path is designed to give. The programs are the
// test builds (GPIO calls recorded; the double fails a call on demand) and, for
// the one GPIO failure this machine offers, the product build without a header
// chip.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/harness.h"
#include "tests/test_support.h"

namespace blink_test {
namespace {

// Valgrind starts slowly, the more so on a loaded machine.
const auto valgrind_patience = patient(60s);

enum class path {
  counter_file_missing,
  priming_sample_fails,
  fork_fails,
  sample_fails_in_the_loop,
  sighup,
  sigint,
  sigterm,
  detached,          // the parent returns 0, the child is stopped by SIGTERM
  no_header_chip,    // the product build on this machine
  missing_led,       // the product build, --led=nosuch: this machine has no LED class
  setup_fails,       // the double, from here on
  pin_mode_fails,
  first_write_fails,
  write_in_the_loop_fails,
  chip_gone,         // the wait of the loop finds the pin's chip gone
  wait_fails_in_the_loop,  // the wait's system call fails
};

struct program_kind {
  const char* name;
  std::string (*test_build)();
  const char* product;
  int pin;
};

const program_kind linkblink{"linkblink", linkblink_path, BLINK_LINKBLINK_PRODUCT, 11};
const program_kind ioblink{"ioblink", ioblink_path, BLINK_IOBLINK_PRODUCT, 10};

struct row {
  std::string name;
  const program_kind* program;
  path taken;
  int status;
  std::string error;  // standard error, or its start when it ends in "..."
  // Options every run of the row is given besides the path's own: --device (the
  // counter file then is /proc/diskstats) and --direction.
  std::vector<std::string> options = {};
};

void PrintTo(const row& r, std::ostream* out) { *out << r.name; }

class memcheck : public testing::TestWithParam<row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount namespaces and another user";
    // A detached child outlives its parent; as subreaper the test adopts it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  const program_kind& program() const { return *GetParam().program; }
  bool is_linkblink() const { return GetParam().program == &linkblink; }

  bool on_diskstats() const {
    const auto& options = GetParam().options;
    return std::any_of(options.begin(), options.end(),
                       [](const std::string& option) { return option.starts_with("--device"); });
  }
  std::string counter_text(unsigned value) const {
    if (on_diskstats()) {
      char line[128];
      std::snprintf(line, sizeof line, "   8       0 sda 1 0 %10u 0 3 0 %10u 0 0 0 0\n", value, value);
      return line;
    }
    return is_linkblink() ? net_dev_text(value) : vmstat_text(value);
  }
  std::string counter_file() const {
    return is_linkblink() ? dir.file("net/dev") : dir.file(on_diskstats() ? "diskstats" : "vmstat");
  }

  // Launch options with the fixture counter file bound over the program's own
  // (or none that can be opened).
  launch_options with_fixture(const std::optional<std::string>& text) {
    std::filesystem::create_directory(dir.file("net"));
    if (is_linkblink()) {
      if (text) write_file(counter_file(), *text);
      return {.proc_net_dir = dir.file("net")};
    }
    // /proc/vmstat and /proc/diskstats cannot be made to vanish: a file their
    // user may not read stands in.
    write_file(counter_file(), text.value_or(""));
    launch_options options;
    if (on_diskstats())
      options.read_only_binds = {{counter_file(), "/proc/diskstats"}};
    else
      options.proc_vmstat_file = counter_file();
    if (!text) {
      ::chmod(counter_file().c_str(), 0);
      options.user = 65534;
    }
    return options;
  }

  process start(const std::string& executable, std::vector<std::string> args, launch_options options) {
    options.args = {"valgrind",
                    "--quiet",
                    "--error-exitcode=99",
                    "--leak-check=full",
                    "--show-leak-kinds=all",
                    "--errors-for-leak-kinds=all",
                    "--track-origins=yes",
                    "--trace-children=yes",
                    "--child-silent-after-fork=no",
                    "--log-file=" + dir.file("valgrind.%p"),
                    executable};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.args.insert(options.args.end(), GetParam().options.begin(), GetParam().options.end());
    options.args[0] = BLINK_VALGRIND_PATH;
    options.env.push_back(log.env());
    return process::start(options);
  }

  // Changes the counters until the LED lights: the loop runs, so the stop handler
  // is installed (valgrind's own handlers hide the program's in SigCgt).
  bool light_the_led() {
    unsigned value = 1;
    return eventually(
        [&] {
          overwrite_in_place(counter_file(), counter_text(++value));
          return log.wait_for_level(program().pin, 1, 1, 50ms);
        },
        valgrind_patience);
  }

  // What valgrind said, process by process; empty when every one was clean.
  std::string valgrind_reports() const {
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (!entry.path().filename().string().starts_with("valgrind.")) continue;
      const std::string text = read_file(entry.path().string());
      if (!text.empty()) reports += entry.path().filename().string() + ":\n" + text;
    }
    return reports;
  }

  int valgrind_logs() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      count += entry.path().filename().string().starts_with("valgrind.") ? 1 : 0;
    return count;
  }

  temp_dir dir;
  gpio_log log{dir};
};

void expect_error(const row& r, const std::string& error) {
  if (r.error.ends_with("...")) {
    EXPECT_TRUE(error.starts_with(r.error.substr(0, r.error.size() - 3))) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  } else {
    EXPECT_EQ(error, r.error);
  }
}

TEST_P(memcheck, exit_path_is_clean) {
  const row& r = GetParam();
  const std::string fail = "BLINK_GPIO_DOUBLE_FAIL=";
  std::optional<process> run;
  int processes = 1;
  switch (r.taken) {
    case path::counter_file_missing:
      run.emplace(start(program().test_build(), {}, with_fixture(std::nullopt)));
      break;
    case path::priming_sample_fails:
      run.emplace(start(program().test_build(), {}, with_fixture("")));
      break;
    case path::fork_fails: {
      auto options = with_fixture(counter_text(1));
      options.env.push_back("LD_PRELOAD=" BLINK_FORK_FAILS);
      run.emplace(start(program().test_build(), {"--detach"}, options));
      break;
    }
    case path::sample_fails_in_the_loop:
      run.emplace(start(program().test_build(), {"-r", "10"}, with_fixture(counter_text(1))));
      ASSERT_TRUE(light_the_led());
      std::filesystem::resize_file(counter_file(), 0);
      break;
    case path::sighup:
    case path::sigint:
    case path::sigterm:
      run.emplace(start(program().test_build(), {"-r", "10"}, with_fixture(counter_text(1))));
      ASSERT_TRUE(light_the_led());
      run->send(r.taken == path::sighup ? SIGHUP : r.taken == path::sigint ? SIGINT : SIGTERM);
      break;
    case path::detached: {
      auto parent = start(program().test_build(), {"-r", "10", "--detach"}, with_fixture(counter_text(1)));
      EXPECT_EQ(parent.wait_exit(valgrind_patience), 0) << "the detaching parent";
      std::optional<pid_t> child;
      ASSERT_TRUE(eventually([&] { return (child = find_adopted_child({parent.pid()})).has_value(); }));
      run.emplace(process::adopt(*child));
      ASSERT_TRUE(light_the_led());
      run->send(SIGTERM);
      processes = 2;
      break;
    }
    case path::no_header_chip:
      run.emplace(start(program().product, {}, with_fixture(counter_text(1))));
      break;
    case path::missing_led:
      run.emplace(start(program().product, {"--led=nosuch"}, with_fixture(counter_text(1))));
      break;
    case path::setup_fails:
    case path::pin_mode_fails:
    case path::first_write_fails:
    case path::write_in_the_loop_fails:
    case path::chip_gone:
    case path::wait_fails_in_the_loop:
      break;
  }
  if (!run) {
    const char* told = r.taken == path::setup_fails      ? "wiringPiSetup"
                       : r.taken == path::pin_mode_fails ? "pinMode"
                       : r.taken == path::first_write_fails ? "digitalWrite 1"
                       : r.taken == path::chip_gone         ? "wait_watching_pin"
                       : r.taken == path::wait_fails_in_the_loop ? "ppoll"
                                                             : "digitalWrite 2";
    auto options = with_fixture(counter_text(1));
    options.env.push_back(fail + told);
    run.emplace(start(program().test_build(), {"-r", "10"}, options));
    if (r.taken == path::write_in_the_loop_fails) {
      // The second write is the first high one, in the loop.
      unsigned value = 1;
      eventually([&] {
        overwrite_in_place(counter_file(), counter_text(++value));
        siginfo_t ended{};
        return ::waitid(P_PID, static_cast<id_t>(run->pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid != 0;
      }, valgrind_patience);
    }
  }
  EXPECT_EQ(run->wait_exit(valgrind_patience), r.status) << r.name;
  const std::string reports = valgrind_reports();
  EXPECT_EQ(reports, "") << r.name;
  EXPECT_EQ(valgrind_logs(), processes) << "one valgrind log per process";
  if (r.taken != path::detached) expect_error(r, run->standard_error());
}

std::vector<row> rows() {
  std::vector<row> table;
  for (const program_kind* program : {&linkblink, &ioblink}) {
    const std::string file = program == &linkblink ? "/proc/net/dev" : "/proc/vmstat";
    const std::string name = program->name;
    const row paths[] = {
        // ---- Start-up failures
        {"counter file missing", program, path::counter_file_missing, 1, "Could not open " + file + " for reading: ..."},
        {"priming sample fails", program, path::priming_sample_fails, 1, "Could not find required lines in " + file + "\n"},
        {"fork fails on detach", program, path::fork_fails, 1,
         "Could not detach from terminal: Resource temporarily unavailable\n"},
        // ---- Ends of the loop
        {"sample fails in the loop", program, path::sample_fails_in_the_loop, 1,
         "Could not find required lines in " + file + "\n"},
        {"wait fails in the loop", program, path::wait_fails_in_the_loop, 1,
         "Could not wait for the next sample: Invalid argument\n"},
        {"SIGHUP", program, path::sighup, 0, ""},
        {"SIGINT", program, path::sigint, 0, ""},
        {"SIGTERM", program, path::sigterm, 0, ""},
        {"detached parent and child", program, path::detached, 0, ""},
        // ---- GPIO failures
        {"no header chip", program, path::no_header_chip, 1, name + ": Could not find the Raspberry Pi GPIO chip..."},
        {"wiringPiSetup fails", program, path::setup_fails, 1, "GPIO double: wiringPiSetup fails..."},
        {"pinMode fails", program, path::pin_mode_fails, 1, "GPIO double: pinMode fails..."},
        {"first write fails", program, path::first_write_fails, 1, "GPIO double: digitalWrite fails..."},
        {"write in the loop fails", program, path::write_in_the_loop_fails, 1, "GPIO double: digitalWrite fails..."},
        {"chip gone in the loop", program, path::chip_gone, 1, "GPIO double: the pin's chip is gone..."},
    };
    for (const auto& path_row : paths) {
      table.push_back(path_row);
      table.back().name = name + " " + path_row.name;
    }
    table.push_back({name + " missing LED", program, path::missing_led, 1,
                     name + ": there is no LED nosuch in /sys/class/leds (ls /sys/class/leds lists the LEDs this "
                            "kernel knows)\n"});
  }
  // --direction on either program, and ioblink's --device on /proc/diskstats.
  const std::string diskstats_missing = "Could not find required lines in /proc/diskstats\n";
  const std::vector<std::string> device = {"--device=sda"};
  const std::vector<std::string> device_writes = {"--device=sd*", "--direction=write"};
  const row counting_rows[] = {
      {"linkblink rx SIGINT", &linkblink, path::sigint, 0, "", {"--direction=rx"}},
      {"linkblink tx sample fails in the loop", &linkblink, path::sample_fails_in_the_loop, 1,
       "Could not find required lines in /proc/net/dev\n", {"--direction=tx"}},
      {"ioblink read SIGTERM", &ioblink, path::sigterm, 0, "", {"--direction=read"}},
      {"ioblink device counter file missing", &ioblink, path::counter_file_missing, 1,
       "Could not open /proc/diskstats for reading: ...", device},
      {"ioblink device priming sample fails", &ioblink, path::priming_sample_fails, 1, diskstats_missing, device},
      {"ioblink device sample fails in the loop", &ioblink, path::sample_fails_in_the_loop, 1, diskstats_missing,
       device},
      {"ioblink device wait fails in the loop", &ioblink, path::wait_fails_in_the_loop, 1,
       "Could not wait for the next sample: Invalid argument\n", device},
      {"ioblink device SIGTERM", &ioblink, path::sigterm, 0, "", device},
      {"ioblink device detached parent and child", &ioblink, path::detached, 0, "", device},
      {"ioblink device write SIGHUP", &ioblink, path::sighup, 0, "", device_writes},
      {"ioblink device write in the loop fails", &ioblink, path::write_in_the_loop_fails, 1,
       "GPIO double: digitalWrite fails...", device_writes},
  };
  table.insert(table.end(), std::begin(counting_rows), std::end(counting_rows));
  return table;
}

INSTANTIATE_TEST_SUITE_P(exit_paths, memcheck, testing::ValuesIn(rows()), row_name<row>);

}  // namespace
}  // namespace blink_test
