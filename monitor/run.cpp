#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "gpio/unique_fd.h"
#include "gpio/wiring.h"
#include "monitor/monitor.h"

namespace monitor {

std::atomic<int> running{1};
// ARMv5 (armel) has no compare-and-swap instruction, so there the compiler calls an
// int "sometimes" lock-free (1) rather than always (2); the flag's loads and stores,
// all the handler and the loop use, are plain ones with barriers on every target.
static_assert(ATOMIC_INT_LOCK_FREE != 0, "the stop handler needs a lock-free flag");

int current = 1;

void led(int state) {
  if (state == current) return;
  digitalWrite(o_gpiopin, state != 0 ? 1 : 0);
  current = state;
}

void shutdown(int) { running.store(0); }

timespec sleep_interval(std::uint32_t refresh_ms) {
  timespec interval{};
  interval.tv_sec = static_cast<time_t>(refresh_ms / 1000);
  interval.tv_nsec = static_cast<long>(refresh_ms % 1000) * 1000000L;
  return interval;
}

namespace {

gpio::unique_fd open_counter_file(const program_values& values) {
  gpio::unique_fd file(::open(values.counter_file, O_RDONLY | O_CLOEXEC));
  if (!file) std::perror(values.open_failure);
  return file;
}

enum class detach_result { child, parent, failed };

detach_result detach() {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("Could not detach from terminal");
    return detach_result::failed;
  }
  return pid > 0 ? detach_result::parent : detach_result::child;
}

// No SA_RESTART: a stop signal must cut the sleep short.
void install_stop_handler() {
  struct sigaction action {};
  action.sa_handler = shutdown;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
}

}  // namespace

int run(const program_values& values, sampler activity) {
  const timespec interval = sleep_interval(o_refresh);

  // The GPIO layer exits by itself on a failure that would leave the LED dead.
  wiringPiSetup();
  pinMode(o_gpiopin, OUTPUT);

  const gpio::unique_fd counter_file = open_counter_file(values);
  // Declared after the counter file, so the buffer goes first, then the file.
  const read_buffer_release release_read_buffer;
  if (!counter_file) return 1;

  led(0);

  // The priming sample only remembers the counters, so that the first sample of
  // the loop measures change over one interval.
  if (activity(counter_file.get()) < 0) return 1;

  if (o_detach != 0) {
    switch (detach()) {
      case detach_result::failed: return 1;
      case detach_result::parent: return 0;  // leaves the pin to the child
      case detach_result::child: break;
    }
  }

  install_stop_handler();

  while (running.load() != 0) {
    const pin_wait waited = wait_watching_pin(o_gpiopin, interval);
    if (waited == pin_wait::gone) return 1;  // reported; the pin is beyond writing low
    if (waited != pin_wait::elapsed) break;
    const int changed = activity(counter_file.get());
    if (changed < 0) break;
    led(changed);
  }

  led(0);
  return 0;
}

int program_main(int argc, char** argv, const program_values& values, sampler activity) {
  if (parse_command_line(argc, argv, values) != 0) return 1;
  return run(values, activity);
}

}  // namespace monitor
