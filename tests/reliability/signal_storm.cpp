// Stop signals at random moments: runs each program (test builds: GPIO calls
// recorded) many times at the 10 ms minimum on counter files that keep changing,
// and sends each run SIGHUP, SIGINT or SIGTERM at a random time, spread over four
// intervals, after its stop handler is installed; every other run then waits
// further until the program is awake, so that many signals land in a sample. Every run must exit 0, say
// nothing, and leave a legal pin history: low first, a write only on a change, low
// last. The exit is awaited for one interval and a margin of seconds: at 10 ms
// this tells a run that ends from one that never does, not a stop at once from
// one after an interval (the lifecycle test's minute-long interval tells those).
//
// Usage: signal_storm RUNS_PER_PROGRAM [PARALLEL_RUNS [MARGIN_MS]]   (PARALLEL_RUNS 0: two a core)
// Prints the outcome counts per program and signal; status 1 if any run failed.
// Where the run was when the signal came is read from /proc/PID/syscall just
// before sending: asleep in the loop's wait (ppoll), or awake (sampling, or writing
// the pin).

#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/harness.h"
#include "tests/reliability/fixtures.h"

namespace blink_test {
namespace {

constexpr auto interval = 10ms;
// Room for a loaded machine's scheduler, with dozens of runs at a time beside
// builds and guests, and for the sanitizers' leak check at exit; scaled by the
// patience unless given on the command line.
std::chrono::milliseconds margin = patient(5s);
constexpr int signals[] = {SIGHUP, SIGINT, SIGTERM};

bool stop_handler_installed(pid_t pid) {
  const unsigned long wanted = (1UL << (SIGHUP - 1)) | (1UL << (SIGINT - 1)) | (1UL << (SIGTERM - 1));
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoul(line.substr(7), nullptr, 16) & wanted) == wanted;
  }
  return false;
}

bool asleep(pid_t pid) {
  std::istringstream fields(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -2;
  fields >> number;
#ifdef SYS_ppoll_time64
  if (number == SYS_ppoll_time64) return true;
#endif
  return number == SYS_ppoll;
}

struct tally {
  int runs = 0;
  int asleep = 0;
  int awake = 0;
  int passed = 0;
  int failed = 0;
  std::chrono::microseconds slowest{0};
};

class storm {
 public:
  storm(const char* name, int pin, std::vector<std::string> args, launch_options fixture)
      : name_(name), pin_(pin), args_(std::move(args)), fixture_(std::move(fixture)) {}

  void run_one(int index, std::mt19937& random) {
    // Signals in turn, each one on aimed and on random runs alike.
    const int signal_number = signals[(index / 2) % 3];
    temp_dir dir;
    const gpio_log log(dir);
    launch_options options = fixture_;
    options.args = args_;
    options.env = {log.env(), "ASAN_OPTIONS=detect_leaks=1"};
    auto program = process::start(options);

    std::string fault;
    const bool ready = eventually([&] { return stop_handler_installed(program.pid()); });
    bool was_asleep = false;
    std::chrono::microseconds took{0};
    if (!ready) {
      fault = "stop handler never installed";
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<long>(0, 4 * std::chrono::microseconds(interval).count())(random)));
      // Every other run aims at a sample: it waits until the program is awake.
      if (index % 2 == 1) {
        const auto give_up = std::chrono::steady_clock::now() + 100ms;
        while (asleep(program.pid()) && std::chrono::steady_clock::now() < give_up) {
        }
      }
      was_asleep = asleep(program.pid());
      const auto sent = std::chrono::steady_clock::now();
      program.send(signal_number);
      const auto status = program.wait_exit(interval + margin);
      took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent);
      if (status != 0) {
        fault = status ? "exit status " + std::to_string(*status) : "no exit within an interval and the margin";
      } else if (!program.standard_error().empty()) {
        fault = "said: " + program.standard_error();
      } else {
        fault = check_writes(log.writes(pin_));
      }
    }

    const std::lock_guard lock(mutex_);
    tally& counts = tallies_[signal_number];
    ++counts.runs;
    ++(was_asleep ? counts.asleep : counts.awake);
    ++(fault.empty() ? counts.passed : counts.failed);
    counts.slowest = std::max(counts.slowest, took);
    if (!fault.empty() && reported_++ < 10)
      std::fprintf(stderr, "%s run %d (%s): %s\n", name_, index, sigabbrev_np(signal_number), fault.c_str());
  }

  // Prints the counts; returns whether every run passed.
  bool report() const {
    bool all_passed = true;
    for (const auto& [signal_number, counts] : tallies_) {
      std::printf("%-9s SIG%-4s runs %4d: asleep %4d, awake %4d; passed %4d, failed %d; slowest exit %.1f ms\n", name_,
                  sigabbrev_np(signal_number), counts.runs, counts.asleep, counts.awake, counts.passed, counts.failed,
                  static_cast<double>(counts.slowest.count()) / 1000.0);
      all_passed = all_passed && counts.failed == 0;
    }
    return all_passed;
  }

 private:
  static std::string check_writes(const std::vector<int>& levels) {
    if (levels.empty()) return "the pin was never written";
    if (levels.front() != 0) return "the first write was not low";
    if (levels.back() != 0) return "the last write was not low";
    for (std::size_t i = 1; i < levels.size(); ++i)
      if (levels[i] == levels[i - 1]) return "write " + std::to_string(i) + " repeated the level before it";
    return "";
  }

  const char* name_;
  int pin_;
  std::vector<std::string> args_;
  launch_options fixture_;
  std::mutex mutex_;
  std::map<int, tally> tallies_;
  int reported_ = 0;
};

int run_storms(int runs, int parallel, unsigned seed) {
  temp_dir dir;
  // Long files, so that a sample takes long enough to be hit by a signal now and then.
  std::filesystem::create_directory(dir.file("net"));
  const auto net = counter_fixture::net_dev(dir.file("net/dev"), 500);
  const auto vm = counter_fixture::vmstat(dir.file("vmstat"), 1000);
  // Bursts of change and quiet: the LED goes on and off, so a signal finds it lit
  // as often as dark.
  std::jthread writer([&](const std::stop_token& stop) {
    for (std::uint32_t value = 0; !stop.stop_requested();) {
      for (int i = 0; i < 10; ++i) {
        ++value;
        net.set(value, value);
        vm.set(value, value);
        std::this_thread::sleep_for(2ms);
      }
      std::this_thread::sleep_for(25ms);
    }
  });

  storm link("linkblink", 11, {linkblink_path(), "-r", "10"}, {.proc_net_dir = dir.file("net")});
  storm io("ioblink", 10, {ioblink_path(), "-r", "10"}, {.proc_vmstat_file = vm.path()});
  std::atomic<int> next{0};
  const auto began = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < parallel; ++w) {
      workers.emplace_back([&, w] {
        std::mt19937 random(seed + static_cast<unsigned>(w));
        for (int index; (index = next++) < 2 * runs;) (index % 2 == 0 ? link : io).run_one(index / 2, random);
      });
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("signal storm: %d runs of each program, %d at a time, seed %u, %.1f s; exit bound %lld ms\n", runs,
              parallel, seed, seconds, static_cast<long long>((interval + margin).count()));
  const bool link_passed = link.report();
  const bool io_passed = io.report();
  std::fflush(stdout);
  return link_passed && io_passed ? 0 : 1;
}

}  // namespace
}  // namespace blink_test

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: signal_storm RUNS_PER_PROGRAM [PARALLEL_RUNS [MARGIN_MS]]\n");
    return 2;
  }
  if (::geteuid() != 0) {
    std::printf("signal storm: skipped, needs root for mount namespaces\n");
    return 0;
  }
  const int runs = std::atoi(argv[1]);
  // Two runs a core by default (or given as 0): the runs mostly sleep.
  int parallel = argc >= 3 ? std::atoi(argv[2]) : 0;
  if (parallel <= 0) parallel = 2 * static_cast<int>(std::thread::hardware_concurrency());
  if (argc == 4) blink_test::margin = std::chrono::milliseconds(std::atol(argv[3]));
  const char* seed_text = std::getenv("BLINK_STORM_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                             : static_cast<unsigned>(std::random_device{}());
  try {
    return blink_test::run_storms(runs, parallel, seed);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "signal storm: %s\n", error.what());
    return 1;
  }
}
