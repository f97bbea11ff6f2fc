// Soak: both programs (test builds: GPIO calls recorded) at the 10 ms minimum on
// counter files that keep changing, for a given number of loop passes each. From
// the first hundred passes to the end, neither the program's anonymous memory (its
// heap and stack, in RAM or swapped out) nor its open descriptors may grow, and
// each program must still stop cleanly.
//
// The memory is counted page by page from the page tables (smaps_rollup), not
// from VmRSS: the kernel keeps VmRSS in per-CPU batches that a look may find
// unfolded, and VmRSS falls and rises with the file pages a loaded machine
// reclaims and the program faults back in, none of which a leak is.
//
// Usage: soak PASSES   (prints one line of figures per program; status 1 on a fault)
//
// Loop passes are counted by the kernel: each pass sleeps once, which is one
// voluntary context switch, and nothing else the programs do blocks on these files.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/process/harness.h"
#include "tests/reliability/fixtures.h"

namespace blink_test {
namespace {

long status_field(pid_t pid, const std::string& name) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Anonymous pages resident and swapped out, in kB.
long anonymous_kb(pid_t pid) {
  std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  long total = 0;
  int found = 0;
  for (std::string line; std::getline(rollup, line);) {
    for (const char* name : {"Anonymous:", "Swap:"}) {
      if (line.rfind(name, 0) == 0) {
        total += std::stol(line.substr(std::strlen(name)));
        ++found;
      }
    }
  }
  return found == 2 ? total : -1;
}

long open_fds(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && entry != end; entry.increment(error))
    ++count;
  return error ? -1 : count;
}

struct figures {
  long passes = -1;
  long anonymous_kb = -1;
  long fds = -1;
};

figures look(pid_t pid) {
  return {status_field(pid, "voluntary_ctxt_switches"), anonymous_kb(pid), open_fds(pid)};
}

bool well_formed(const std::vector<int>& levels) {
  if (levels.empty() || levels.front() != 0 || levels.back() != 0) return false;
  for (std::size_t i = 1; i < levels.size(); ++i)
    if (levels[i] == levels[i - 1]) return false;
  return true;
}

struct soaked {
  const char* name;
  int pin;
  process program;
  const gpio_log* log;
  figures start;
  figures end;
};

int soak(long passes) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("net"));
  const auto net = counter_fixture::net_dev(dir.file("net/dev"), 6);
  const auto vm = counter_fixture::vmstat(dir.file("vmstat"), 150);
  const gpio_log link_log(dir);
  temp_dir io_dir;
  const gpio_log io_log(io_dir);

  // Bursts of change and quiet, so that the LED goes on and off all the time.
  std::jthread writer([&](const std::stop_token& stop) {
    std::uint32_t value = 0;
    while (!stop.stop_requested()) {
      for (int i = 0; i < 20 && !stop.stop_requested(); ++i) {
        ++value;
        net.set(value, value / 2);
        vm.set(value / 2, value);
        std::this_thread::sleep_for(2ms);
      }
      std::this_thread::sleep_for(40ms);
    }
  });

  soaked runs[] = {
      {"linkblink", 11,
       process::start({.args = {linkblink_path(), "-r", "10"}, .proc_net_dir = dir.file("net"), .env = {link_log.env()}}),
       &link_log, {}, {}},
      {"ioblink", 10,
       process::start({.args = {ioblink_path(), "-r", "10"}, .proc_vmstat_file = vm.path(), .env = {io_log.env()}}),
       &io_log, {}, {}},
  };

  const auto began = std::chrono::steady_clock::now();
  int fault = 0;
  for (auto& run : runs) {
    if (!run.program.wait_stop_handler()) {
      std::fprintf(stderr, "soak %s: the stop handler was never installed\n", run.name);
      fault = 1;
    }
  }
  for (bool all_done = fault != 0; !all_done;) {
    std::this_thread::sleep_for(100ms);
    all_done = true;
    for (auto& run : runs) {
      const figures now = look(run.program.pid());
      if (now.passes < 0) {
        std::fprintf(stderr, "soak %s: the program ended early: %s", run.name, run.program.standard_error().c_str());
        return 1;
      }
      if (run.start.passes < 0 && now.passes >= 100) run.start = now;
      if (now.passes >= passes) {
        if (run.end.passes < 0) run.end = now;
      } else {
        all_done = false;
      }
    }
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  for (auto& run : runs) {
    run.program.send(SIGTERM);
    const auto status = run.program.wait_exit();
    const auto levels = run.log->writes(run.pin);
    std::printf("soak %s: %ld passes in %.0f s; after %ld passes %ld kB anonymous, %ld fds; after %ld passes %ld kB "
                "anonymous, %ld fds; %zu pin writes; exit %d\n",
                run.name, run.end.passes, seconds, run.start.passes, run.start.anonymous_kb, run.start.fds,
                run.end.passes, run.end.anonymous_kb, run.end.fds, levels.size(), status.value_or(-1));
    if (run.end.anonymous_kb > run.start.anonymous_kb) {
      std::fprintf(stderr, "soak %s: anonymous memory grew\n", run.name);
      fault = 1;
    }
    if (run.end.fds > run.start.fds) {
      std::fprintf(stderr, "soak %s: open descriptors grew\n", run.name);
      fault = 1;
    }
    if (status != 0 || !run.program.standard_error().empty()) {
      std::fprintf(stderr, "soak %s: did not stop with status 0 and nothing said: %s", run.name,
                   run.program.standard_error().c_str());
      fault = 1;
    }
    if (!well_formed(levels) || levels.size() < 3) {
      std::fprintf(stderr, "soak %s: pin writes out of order or the LED never lit\n", run.name);
      fault = 1;
    }
  }
  std::fflush(stdout);
  return fault;
}

}  // namespace
}  // namespace blink_test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soak PASSES\n");
    return 2;
  }
  if (::geteuid() != 0) {
    std::printf("soak: skipped, needs root for mount namespaces\n");
    return 0;
  }
  try {
    return blink_test::soak(std::atol(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak: %s\n", error.what());
    return 1;
  }
}
