// CPU time per sample of the programs' own sampling code on the real /proc files,
// against the floor (pread of the same file, nothing parsed), the stdio + sscanf
// reading the programs used before, and a Python poll loop doing the same job. The
// methods take turns round after round, so the machine's drift falls on all of them;
// each round's costs are divided by that round's floor, and the medians printed.
//
//   sample_cost compare net_dev|vmstat ROUNDS POLL_PY
//     prints: floor_us program_ratio stdio_ratio python_ratio python_lead allocations
//     samples, and for net_dev then the ratios of linkblink's sampling code with
//     --interface=eth0 and with --interface='*' (allocations count all three)
//   sample_cost options ROUNDS DEVICE
//     ioblink's and linkblink's sampling code with --device and --direction, as
//     ratios to each program's cost today (ioblink on /proc/vmstat, linkblink on
//     /proc/net/dev, both directions), and the rival of --device on /proc/diskstats:
//     each matched device's /sys/block/NAME/stat (see below). DEVICE is the
//     --device value (a name or a pattern of this machine's block devices). Prints:
//     vmstat_us read_ratio device_ratio device_write_ratio sysfs_ratio
//     sysfs_scan_ratio net_dev_us rx_ratio diskstats_floor_ratio diskstats_lines
//     sysfs_devices allocations samples
//   sample_cost scale ROUNDS
//     prints: bytes floor_us program_us program_ratio ratio_with_every_interface_chosen
//     (on this namespace's /proc/net/dev; the last with --interface='*')

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ioblink/diskstats.h"
#include "ioblink/vmstat.h"
#include "linkblink/net_dev.h"
#include "monitor/settings.h"

// ---- Heap allocations, counted while `counting` is set.

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, std::size_t size) noexcept {
  if (counting) ++allocations;
  return __libc_realloc(old, size);
}

namespace {

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

int open_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  return fd;
}

// ---- The floor: the kernel producing the whole file into a buffer, nothing more.
// It knows the file's size, so it needs no read to see the end of the file.

struct floor_reader {
  int fd;
  std::vector<char> buffer;
  std::size_t size = 0;

  explicit floor_reader(const char* path) : fd(open_file(path)), buffer(1 << 16) { measure(); }

  void measure() {
    size = 0;
    for (;;) {
      if (buffer.size() - size < 65536) buffer.resize(buffer.size() * 2);
      const ssize_t got = ::pread(fd, buffer.data() + size, buffer.size() - size, static_cast<off_t>(size));
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
    }
  }

  void sample() {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
};

// ---- stdio + one sscanf per line: how the programs read before, rewind and flush
// included.

struct stdio_reader {
  std::FILE* stream;
  char* line = nullptr;
  std::size_t len = 0;
  bool net_dev;
  std::uint32_t prev_in = 0, prev_out = 0;

  stdio_reader(const char* path, bool is_net_dev) : stream(std::fopen(path, "r")), net_dev(is_net_dev) {
    if (stream == nullptr) {
      std::perror(path);
      std::exit(1);
    }
  }

  int sample() {
    std::fseek(stream, 0, SEEK_SET);
    std::fflush(stream);
    std::uint32_t in = 0, out = 0;
    int in_count = 0, out_count = 0;
    unsigned long long held_in = 0, held_out = 0;
    while (::getline(&line, &len, stream) != -1) {
      if (net_dev) {
        const char* text = line;
        while (*text == ' ') ++text;
        char name[32] = {};
        const int stored = std::sscanf(
            text, "%31s %*u %llu %*u %*u %*u %*u %*u %*u %*u %llu %*u %*u %*u %*u %*u %*u", name,
            &held_in, &held_out);
        if (stored < 1 || std::strstr(name, "lo:") != nullptr) continue;
        ++in_count;
        ++out_count;
        in += static_cast<std::uint32_t>(held_in);
        out += static_cast<std::uint32_t>(held_out);
      } else {
        unsigned long long number = 0;
        if (std::sscanf(line, "pgpgin %llu", &number) == 1) {
          in = static_cast<std::uint32_t>(number);
          ++in_count;
        } else if (std::sscanf(line, "pgpgout %llu", &number) == 1) {
          out = static_cast<std::uint32_t>(number);
          ++out_count;
        }
        if (in_count != 0 && out_count != 0) break;
      }
    }
    if (in_count == 0 || out_count == 0) return -1;
    const int changed = in != prev_in || out != prev_out ? 1 : 0;
    prev_in = in;
    prev_out = out;
    return changed;
  }
};

template <typename Sample>
double per_sample(long samples, Sample sample) {
  const double start = cpu_seconds();
  for (long i = 0; i < samples; ++i) sample();
  return (cpu_seconds() - start) / static_cast<double>(samples);
}

double python_per_sample(const char* poll_py, const char* kind, long samples) {
  int ends[2];
  if (::pipe(ends) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], 1);
    const std::string count = std::to_string(samples);
    ::execlp("python3", "python3", poll_py, kind, count.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(ends[1]);
  char text[64] = {};
  const ssize_t got = ::read(ends[0], text, sizeof text - 1);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got <= 0 || status != 0) {
    std::fprintf(stderr, "the Python poll loop failed\n");
    std::exit(1);
  }
  return std::atof(text) / static_cast<double>(samples);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Enough samples for the floor to take about a fifth of a second.
long samples_for(floor_reader& floor) {
  const double estimate = per_sample(200, [&] { floor.sample(); });
  return std::clamp(static_cast<long>(0.2 / std::max(estimate, 1e-9)), 100L, 200000L);
}

// linkblink's settings as its command line makes them: `interface` is the value of
// --interface, or null for none. The settings keep a pointer into the option, as
// into a program's argv: it must outlive the measurement.
void choose_interfaces(const char* interface) {
  static std::string option;
  option = interface == nullptr ? "" : std::string("--interface=") + interface;
  char program_name[] = "sample_cost";
  char* argv[] = {program_name, option.data(), nullptr};
  monitor::parse_command_line(interface == nullptr ? 1 : 2, argv, linkblink::values);
}

// The --interface values measured beside none: a name, and a pattern that matches
// every line.
const char* const chosen[] = {"eth0", "*"};

int compare(const char* kind, int rounds, const char* poll_py) {
  const bool net_dev = std::strcmp(kind, "net_dev") == 0;
  const char* path = net_dev ? "/proc/net/dev" : "/proc/vmstat";
  floor_reader floor(path);
  const int program_fd = open_file(path);
  stdio_reader stdio(path, net_dev);
  const auto program = net_dev ? linkblink::activity : ioblink::activity;
  program(program_fd);  // grows the read buffer once, as the priming sample does

  const long samples = samples_for(floor);
  // The methods of a round, in the order they take turns: the floor, the program
  // (for linkblink also with each --interface value of `chosen`), stdio, Python.
  // Whatever follows Python finds the caches cold, as before: the floor, so that
  // the program's variants are measured alike.
  enum method { floor_method, program_method, first_chosen, second_chosen, stdio_method, python_method };
  const std::vector<method> order =
      net_dev ? std::vector<method>{floor_method, program_method, first_chosen, second_chosen, stdio_method, python_method}
              : std::vector<method>{floor_method, program_method, stdio_method, python_method};
  const int methods = static_cast<int>(order.size());
  std::vector<double> floor_cost, program_ratio, stdio_ratio, python_ratio, lead, chosen_ratio[2];
  for (int round = 0; round < rounds; ++round) {
    double cost[6] = {};
    for (int turn = 0; turn < methods; ++turn) {
      const method taking = order[static_cast<std::size_t>((turn + round) % methods)];
      switch (taking) {
        case floor_method: cost[0] = per_sample(samples, [&] { floor.sample(); }); break;
        case program_method: cost[1] = per_sample(samples, [&] { program(program_fd); }); break;
        case stdio_method: cost[2] = per_sample(samples, [&] { stdio.sample(); }); break;
        case python_method: cost[3] = python_per_sample(poll_py, kind, samples); break;
        case first_chosen:
        case second_chosen:
          choose_interfaces(chosen[taking - first_chosen]);
          cost[4 + taking - first_chosen] = per_sample(samples, [&] { program(program_fd); });
          choose_interfaces(nullptr);
          break;
      }
    }
    floor_cost.push_back(cost[0]);
    program_ratio.push_back(cost[1] / cost[0]);
    stdio_ratio.push_back(cost[2] / cost[0]);
    python_ratio.push_back(cost[3] / cost[0]);
    lead.push_back(cost[3] / cost[1]);
    if (net_dev)
      for (int i = 0; i < 2; ++i) chosen_ratio[i].push_back(cost[4 + i] / cost[0]);
  }

  const long counted_samples = 1000;
  long counted = 0;
  for (const char* interface : {static_cast<const char*>(nullptr), chosen[0], chosen[1]}) {
    if (interface != nullptr && !net_dev) break;
    choose_interfaces(interface);
    counting = true;
    for (long i = 0; i < counted_samples; ++i) program(program_fd);
    counting = false;
    counted += counted_samples;
  }
  choose_interfaces(nullptr);

  std::printf("%.3f %.3f %.3f %.3f %.3f %.4f %ld", median(floor_cost) * 1e6, median(program_ratio),
              median(stdio_ratio), median(python_ratio), median(lead),
              static_cast<double>(allocations) / static_cast<double>(counted), samples);
  if (net_dev) std::printf(" %.3f %.3f", median(chosen_ratio[0]), median(chosen_ratio[1]));
  std::printf("\n");
  return 0;
}

// A program's settings as its command line makes them from `options`, which must
// outlive the measurement (the settings point into them, as into argv).
void choose_options(const monitor::program_values& values, std::vector<std::string>& options) {
  char program_name[] = "sample_cost";
  std::vector<char*> argv = {program_name};
  for (auto& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);
  monitor::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), values);
}

// ---- The rival of /proc/diskstats: the stat file of each matched device in
// /sys/block, one small file per device, "reads merged sectors ticks writes merged
// sectors ticks ..." (the kernel's Documentation/block/stat.rst), fields 3 and 7.

struct sysfs_device {
  char name[32] = {};
  int fd = -1;
};

bool stat_sectors(int fd, std::uint32_t& read, std::uint32_t& written) {
  char text[256];
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* at = text;
  unsigned long long field[7] = {};
  for (auto& value : field) {
    while (*at == ' ') ++at;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<unsigned>(*at - '0');
  }
  read = static_cast<std::uint32_t>(field[2]);
  written = static_cast<std::uint32_t>(field[6]);
  return true;
}

struct sysfs_reader {
  // At most as many devices as --device takes patterns would be a guess; a table
  // as large as a busy machine's disks.
  sysfs_device devices[64];
  int count = 0;
  DIR* block = nullptr;
  std::uint32_t prev_read = 0, prev_written = 0;

  sysfs_reader() : block(::opendir("/sys/block")) {
    if (block == nullptr) {
      std::perror("/sys/block");
      std::exit(1);
    }
    scan();
  }

  // Finds the devices whose names --device matches, opening the stat file of each
  // that is new: what a sampler must do every sample to see a device that comes later.
  void scan() {
    ::rewinddir(block);
    while (const dirent* entry = ::readdir(block)) {
      if (entry->d_name[0] == '.' || !monitor::o_devices.matches(entry->d_name)) continue;
      bool known = false;
      for (int i = 0; i < count && !known; ++i) known = std::strcmp(devices[i].name, entry->d_name) == 0;
      if (known || count == 64) continue;
      sysfs_device& added = devices[count++];
      std::snprintf(added.name, sizeof added.name, "%s", entry->d_name);
      char path[64];
      std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
      added.fd = ::openat(::dirfd(block), path, O_RDONLY | O_CLOEXEC);
    }
  }

  // One sample over the devices already open: the lower bound, blind to new ones.
  int sample() {
    std::uint32_t read = 0, written = 0;
    for (int i = 0; i < count; ++i) {
      std::uint32_t r = 0, w = 0;
      if (devices[i].fd >= 0 && stat_sectors(devices[i].fd, r, w)) {
        read += r;
        written += w;
      }
    }
    const int changed = read != prev_read || written != prev_written ? 1 : 0;
    prev_read = read;
    prev_written = written;
    return changed;
  }

  int scan_and_sample() {
    scan();
    return sample();
  }
};

std::size_t line_count_of(const floor_reader& file) {
  return static_cast<std::size_t>(std::count(file.buffer.begin(), file.buffer.begin() +
                                              static_cast<std::ptrdiff_t>(file.size), '\n'));
}

int options(int rounds, const char* device) {
  std::vector<std::string> none;
  std::vector<std::string> read_only = {"--direction=read"};
  std::vector<std::string> on_device = {std::string("--device=") + device};
  std::vector<std::string> device_writes = {std::string("--device=") + device, "--direction=write"};
  std::vector<std::string> rx_only = {"--direction=rx"};
  const int vmstat_fd = open_file("/proc/vmstat");
  const int diskstats_fd = open_file("/proc/diskstats");
  const int net_dev_fd = open_file("/proc/net/dev");
  floor_reader vmstat_floor("/proc/vmstat");
  floor_reader diskstats_floor("/proc/diskstats");
  choose_options(ioblink::values, on_device);
  sysfs_reader sysfs;
  if (sysfs.count == 0) {
    std::fprintf(stderr, "no block device in /sys/block matches %s\n", device);
    return 1;
  }
  ioblink::device_activity(diskstats_fd);  // the priming samples grow the buffer once
  choose_options(ioblink::values, none);
  ioblink::activity(vmstat_fd);
  linkblink::activity(net_dev_fd);

  const long samples = samples_for(vmstat_floor);
  enum method { vmstat_today, vmstat_read, device_both, device_write, sysfs_open, sysfs_scan, net_dev_today,
                net_dev_rx, diskstats_pread, methods };
  std::vector<double> ratio[methods];
  for (int round = 0; round < rounds; ++round) {
    double cost[methods] = {};
    for (int turn = 0; turn < methods; ++turn) {
      const auto taking = static_cast<method>((turn + round) % methods);
      switch (taking) {
        case vmstat_today:
          choose_options(ioblink::values, none);
          cost[taking] = per_sample(samples, [&] { ioblink::activity(vmstat_fd); });
          break;
        case vmstat_read:
          choose_options(ioblink::values, read_only);
          cost[taking] = per_sample(samples, [&] { ioblink::activity(vmstat_fd); });
          break;
        case device_both:
          choose_options(ioblink::values, on_device);
          cost[taking] = per_sample(samples, [&] { ioblink::device_activity(diskstats_fd); });
          break;
        case device_write:
          choose_options(ioblink::values, device_writes);
          cost[taking] = per_sample(samples, [&] { ioblink::device_activity(diskstats_fd); });
          break;
        case sysfs_open:
          choose_options(ioblink::values, on_device);
          cost[taking] = per_sample(samples, [&] { sysfs.sample(); });
          break;
        case sysfs_scan:
          choose_options(ioblink::values, on_device);
          cost[taking] = per_sample(samples, [&] { sysfs.scan_and_sample(); });
          break;
        case net_dev_today:
          choose_options(linkblink::values, none);
          cost[taking] = per_sample(samples, [&] { linkblink::activity(net_dev_fd); });
          break;
        case net_dev_rx:
          choose_options(linkblink::values, rx_only);
          cost[taking] = per_sample(samples, [&] { linkblink::activity(net_dev_fd); });
          break;
        case diskstats_pread:
          cost[taking] = per_sample(samples, [&] { diskstats_floor.sample(); });
          break;
        case methods: break;
      }
    }
    for (int m = 0; m < methods; ++m) {
      const double base = m == net_dev_today || m == net_dev_rx ? cost[net_dev_today] : cost[vmstat_today];
      ratio[m].push_back(m == vmstat_today || m == net_dev_today ? cost[m] : cost[m] / base);
    }
  }

  // Allocations per sample with each option, after the priming samples above.
  const long counted_samples = 1000;
  long counted = 0;
  const auto count_with = [&](const monitor::program_values& values, std::vector<std::string>& given,
                              monitor::sampler sampler, int fd) {
    choose_options(values, given);
    counting = true;
    for (long i = 0; i < counted_samples; ++i) sampler(fd);
    counting = false;
    counted += counted_samples;
  };
  count_with(ioblink::values, read_only, ioblink::activity, vmstat_fd);
  count_with(ioblink::values, on_device, ioblink::device_activity, diskstats_fd);
  count_with(ioblink::values, device_writes, ioblink::device_activity, diskstats_fd);
  count_with(linkblink::values, rx_only, linkblink::activity, net_dev_fd);

  std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %zu %d %.4f %ld\n", median(ratio[vmstat_today]) * 1e6,
              median(ratio[vmstat_read]), median(ratio[device_both]), median(ratio[device_write]),
              median(ratio[sysfs_open]), median(ratio[sysfs_scan]), median(ratio[net_dev_today]) * 1e6,
              median(ratio[net_dev_rx]), median(ratio[diskstats_pread]), line_count_of(diskstats_floor), sysfs.count,
              static_cast<double>(allocations) / static_cast<double>(counted), samples);
  return 0;
}

int scale(int rounds) {
  floor_reader floor("/proc/net/dev");
  const int program_fd = open_file("/proc/net/dev");
  linkblink::activity(program_fd);
  const long samples = samples_for(floor);
  std::vector<double> floor_cost, program_cost, ratio, every_ratio;
  for (int round = 0; round < rounds; ++round) {
    double cost[3] = {};
    for (int turn = 0; turn < 3; ++turn) {
      switch ((turn + round) % 3) {
        case 0: cost[0] = per_sample(samples, [&] { floor.sample(); }); break;
        case 1: cost[1] = per_sample(samples, [&] { linkblink::activity(program_fd); }); break;
        case 2:
          choose_interfaces("*");
          cost[2] = per_sample(samples, [&] { linkblink::activity(program_fd); });
          choose_interfaces(nullptr);
          break;
      }
    }
    floor_cost.push_back(cost[0]);
    program_cost.push_back(cost[1]);
    ratio.push_back(cost[1] / cost[0]);
    every_ratio.push_back(cost[2] / cost[0]);
  }
  std::printf("%zu %.3f %.3f %.3f %.3f %ld\n", floor.size, median(floor_cost) * 1e6, median(program_cost) * 1e6,
              median(ratio), median(every_ratio), samples);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "scale") == 0) return scale(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "options") == 0) return options(std::atoi(argv[2]), argv[3]);
  std::fprintf(stderr,
               "usage: sample_cost compare net_dev|vmstat ROUNDS POLL_PY | sample_cost scale ROUNDS | "
               "sample_cost options ROUNDS DEVICE\n");
  return 2;
}
