#include "tests/process/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <linux/loop.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace blink_test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// In the child between fork and exec: report and leave with a status no program
// of ours uses.
[[noreturn]] void child_fail(const char* what) {
  std::fprintf(stderr, "test launcher: %s: %s\n", what, std::strerror(errno));
  ::_exit(127);
}

// Whether a user that owns none of it may run the file: every directory on its path
// searchable, the file itself readable (valgrind reads it) and executable by others.
bool others_may_run(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || (info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
  for (auto dir = file.parent_path(); ; dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (dir == dir.root_path()) return true;
  }
}

bool is_program(const std::string& arg) {
  struct stat info {};
  return arg.starts_with('/') && ::stat(arg.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & S_IXUSR) != 0;
}

// A run as another user gets copies of the programs it names that lie where that
// user cannot reach them (a checkout in /root or in a home of mode 0700), in the
// run's own folder under the temporary directory.
void copy_unreachable_programs(std::vector<std::string>& args, const temp_dir& dir, uid_t user) {
  for (auto& arg : args) {
    if (!is_program(arg) || others_may_run(arg)) continue;
    const std::string copy = dir.file(std::filesystem::path(arg).filename().string());
    std::filesystem::copy_file(arg, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    if (!others_may_run(copy))
      throw std::runtime_error("uid " + std::to_string(user) + " can reach neither " + arg + " nor its copy " +
                               copy + ": give TMPDIR a directory whose parents others may search");
    arg = copy;
  }
}

}  // namespace

// ---- Files.

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "blink_test_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
  // Other users (the unprivileged runs) must reach what lies here.
  ::chmod(path_.c_str(), 0777);
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  if (!out) fail("write " + path);
}

void overwrite_in_place(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path);
  const auto written = ::pwrite(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) fail("pwrite " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// BLINK_PATIENCE in hundredths, rounded down as the shell checks round it: digits
// with at most one point, above 0 once rounded; nullopt for anything else.
std::optional<long> patience_hundredths(std::string_view text) {
  if (text.empty() || text == "." || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      std::count(text.begin(), text.end(), '.') > 1)
    return std::nullopt;
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  long hundredths = 0;
  for (const char digit : whole) {
    hundredths = hundredths * 10 + (digit - '0');
    if (hundredths > 1'000'000) return std::nullopt;  // a factor no machine needs: a typo
  }
  hundredths *= 100;
  if (!fraction.empty()) hundredths += 10 * (fraction[0] - '0');
  if (fraction.size() > 1) hundredths += fraction[1] - '0';
  if (hundredths <= 0) return std::nullopt;
  return hundredths;
}

}  // namespace

double patience_factor() {
  static const double factor = [] {
    const char* text = std::getenv("BLINK_PATIENCE");
    if (text == nullptr || *text == '\0') return 1.0;
    const auto hundredths = patience_hundredths(text);
    if (!hundredths) {
      std::fprintf(stderr, "BLINK_PATIENCE=%s is not a factor (a number above 0, such as 1, 2 or 1.5)\n", text);
      std::exit(2);
    }
    return static_cast<double>(*hundredths) / 100;
  }();
  return factor;
}

std::chrono::milliseconds patient(std::chrono::milliseconds bound) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double, std::milli>(bound) *
                                                      patience_factor());
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// ---- Processes.

process::process(pid_t pid, std::unique_ptr<temp_dir> outputs, int error_pipe)
    : pid_(pid), outputs_(std::move(outputs)), error_pipe_(error_pipe) {}

process::process(process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      outputs_(std::move(other.outputs_)),
      error_pipe_(std::exchange(other.error_pipe_, -1)) {}

process::~process() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (error_pipe_ >= 0) ::close(error_pipe_);
}

namespace {

// What fills a full_pipe standard error before the program starts.
constexpr char pipe_filler = '.';

// A pipe of the smallest capacity, filled to the brim, so that the next write to
// it waits for a reader: ends[0] reads, ends[1] writes (both close-on-exec).
void make_full_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(ends[1], F_GETFL);
  ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
  while (::write(ends[1], &pipe_filler, 1) == 1) {
  }
  if (errno != EAGAIN) fail("fill a pipe");
  // The program's writes must wait, not fail.
  ::fcntl(ends[1], F_SETFL, flags);
}

}  // namespace

process process::start(const launch_options& options) {
  auto outputs = std::make_unique<temp_dir>();
  const std::string out_path = outputs->file("stdout");
  const std::string err_path = outputs->file("stderr");

  // The test's environment, with the options' entries replacing those of the same name.
  std::vector<std::string> env_text;
  const auto overridden = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(options.env.begin(), options.env.end(),
                       [&](const std::string& added) { return added.starts_with(name); });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) env_text.emplace_back(*entry);
  }
  env_text.insert(env_text.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> exec_args = options.args;
  if (options.user) copy_unreachable_programs(exec_args, *outputs, *options.user);
  std::vector<std::string> arg_text = exec_args;
  if (!options.name.empty()) arg_text.at(0) = options.name;
  std::vector<char*> argv;
  for (auto& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int error_pipe[2] = {-1, -1};
  if (options.stderr_as == error_stream::full_pipe) make_full_pipe(error_pipe);
  if (options.stderr_as == error_stream::closed_pipe) {
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) fail("pipe");
    ::close(std::exchange(error_pipe[0], -1));
  }

  const pid_t test = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid > 0) {
    if (error_pipe[1] >= 0) ::close(error_pipe[1]);
    return process(pid, std::move(outputs), error_pipe[0]);
  }

  // The child: everything here only prepares the exec.
  // Close-on-exec: the program gets only the three standard streams made of them.
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || null < 0) child_fail("open outputs");
  ::dup2(null, 0);
  if (!options.controlling_terminal.empty()) {
    // A session leader's first terminal opened becomes its controlling terminal.
    if (::setsid() < 0) child_fail("setsid");
    const int terminal = ::open(options.controlling_terminal.c_str(), O_RDWR | O_CLOEXEC);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) child_fail("take the controlling terminal");
    ::dup2(terminal, 0);
  }
  ::dup2(out, 1);
  ::dup2(error_pipe[1] >= 0 ? error_pipe[1] : err, 2);

  if (!options.proc_net_dir.empty() || !options.proc_vmstat_file.empty() || !options.read_only_binds.empty() ||
      !options.binds.empty()) {
    if (::unshare(CLONE_NEWNS) != 0) child_fail("unshare mount namespace");
    // Keeps the binds below from spreading to the test's own namespace. In a chroot
    // / is no mount point; /proc, where every bind of ours goes, then is.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        (errno != EINVAL || ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
      child_fail(errno == EINVAL ? "make mounts private: neither / nor /proc is a mount point"
                                 : "make mounts private");
    // /proc/self is this very process, which the exec keeps: the program's
    // /proc/net/dev then is the fixture's dev.
    if (!options.proc_net_dir.empty() &&
        ::mount(options.proc_net_dir.c_str(), "/proc/self/net", nullptr, MS_BIND, nullptr) != 0)
      child_fail("bind over /proc/self/net");
    if (!options.proc_vmstat_file.empty() &&
        ::mount(options.proc_vmstat_file.c_str(), "/proc/vmstat", nullptr, MS_BIND, nullptr) != 0)
      child_fail("bind over /proc/vmstat");
    for (const auto& [source, target] : options.read_only_binds) {
      if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        child_fail("bind read-only");
    }
    for (const auto& [source, target] : options.binds) {
      if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) child_fail("bind");
    }
  }
  if (options.process_limit) {
    const rlimit limit{*options.process_limit, *options.process_limit};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) child_fail("setrlimit");
  }
  if (options.user) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)
      child_fail("drop privileges");
  }
  // The program ends with the test, however the test ends: the kernel kills it
  // once the thread that forked it is gone. Set after the change of credentials
  // (the user above), which clears it, and then the parent looked at, which may
  // have gone before it was set.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail("prctl PR_SET_PDEATHSIG");
  if (::getppid() != test) ::_exit(127);
  // Last, so that a failure before the exec can still be told.
  for (const int stream : options.closed_streams) ::close(stream);
  ::execve(exec_args.at(0).c_str(), argv.data(), envp.data());
  child_fail("execve");
}

process process::adopt(pid_t pid) { return process(pid, nullptr); }

std::optional<int> process::wait_end(std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = eventually(
      [&] {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        return done == pid_ || (done < 0 && errno != EINTR);
      },
      limit);
  if (!ended) return std::nullopt;
  reaped_ = true;
  return status;
}

std::optional<int> process::wait_exit(std::chrono::milliseconds limit) {
  const auto status = wait_end(limit);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void process::send(int signal_number) const { ::kill(pid_, signal_number); }

bool process::wait_stop_handler(std::chrono::milliseconds limit) const {
  const std::string task = "/proc/" + std::to_string(pid_);
  // The mask has 64 bits; unsigned long has 32 on 32-bit targets.
  const std::uint64_t wanted = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  const auto handler_installed = [&] {
    std::istringstream status(read_file(task + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted;
    }
    return false;
  };
  // The program's first wait is the poll loop's, after the handler is installed.
  // Under qemu's user-mode emulation only this tells: the emulator itself catches
  // every signal from its start, so SigCgt is full before the program ran a line.
  // (wchan names the kernel function a task sleeps in: for the loop's ppoll,
  // poll_schedule_timeout or do_sys_poll; it needs kernel symbols, as
  // distributions build.)
  const auto asleep_in_poll_loop = [&] {
    return read_file(task + "/wchan").find("poll") != std::string::npos;
  };
  return eventually([&] { return handler_installed() && asleep_in_poll_loop(); }, limit);
}

std::string process::drain_standard_error(std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (error_pipe_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{error_pipe_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(error_pipe_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(std::min(text.find_first_not_of(pipe_filler), text.size()));
}

std::string process::standard_output() const { return outputs_ ? read_file(outputs_->file("stdout")) : ""; }
std::string process::standard_error() const { return outputs_ ? read_file(outputs_->file("stderr")) : ""; }

rlim_t own_thread_count() {
  std::istringstream status(read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return static_cast<rlim_t>(std::stoul(line.substr(8)));
  }
  throw std::runtime_error("no thread count in /proc/self/status");
}

bool become_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) return true;
  const char* launched = std::getenv("BLINK_TEST_SUBREAPER");
  return errno == EINVAL && launched != nullptr && std::string_view(launched) == "1";
}

std::optional<pid_t> find_adopted_child(const std::vector<pid_t>& known) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (std::find(known.begin(), known.end(), pid) != known.end()) continue;
    // The parent pid follows the command's closing parenthesis.
    const std::string stat = read_file("/proc/" + name + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == ::getpid()) return pid;
  }
  return std::nullopt;
}

// ---- The GPIO double's log.

gpio_log::gpio_log(const temp_dir& dir) : path_(dir.file("gpio.log")) {
  write_file(path_, "");
  ::chmod(path_.c_str(), 0666);
}

std::vector<gpio_call> gpio_log::calls() const {
  std::vector<gpio_call> calls;
  std::istringstream text(read_file(path_));
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    gpio_call call{-1, "", -1, -1, ""};
    fields >> call.pid >> call.call >> call.pin >> call.value >> call.flag;
    calls.push_back(call);
  }
  return calls;
}

std::vector<int> gpio_log::writes(int pin, std::optional<pid_t> pid) const {
  std::vector<int> levels;
  for (const auto& call : calls()) {
    if (call.call == "digitalWrite" && call.pin == pin && (!pid || call.pid == *pid))
      levels.push_back(call.value);
  }
  return levels;
}

bool gpio_log::wait_for_level(int pin, int level, int times, std::chrono::milliseconds limit) const {
  return eventually(
      [&] {
        const auto levels = writes(pin);
        return std::count(levels.begin(), levels.end(), level) >= times;
      },
      limit);
}

std::string net_dev_text(unsigned packets) {
  char text[512];
  std::snprintf(text, sizeof text,
                "Inter-|   Receive                                                |  Transmit\n"
                " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
                "fifo colls carrier compressed\n"
                "    lo:       0       0    0    0    0     0          0         0        0       0    0    0    0"
                "     0       0          0\n"
                "  eth0:       0 %10u    0    0    0     0          0         0        0 %10u    0    0    0"
                "     0       0          0\n",
                packets, packets);
  return text;
}

std::string vmstat_text(unsigned pages) {
  char text[128];
  std::snprintf(text, sizeof text, "nr_free_pages 1000\npgpgin %10u\npgpgout %10u\npswpin 0\n", pages, pages);
  return text;
}

// ---- Loop devices.

namespace {

// Each test process draws its loop numbers from a range of its own, far above the
// few that a system makes at boot and that losetup hands out first, so that tests
// running side by side never pick the same number. (A number must stay below 2^20,
// the loop driver's minors.)
int next_loop_number() {
  static int next = 4096 + static_cast<int>(::getpid() % 200000) * 4;
  return next++;
}

bool loop_exists(int number) {
  return std::filesystem::exists("/sys/block/loop" + std::to_string(number));
}

class control_fd {
 public:
  control_fd() : fd_(::open("/dev/loop-control", O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) fail("open /dev/loop-control (the loop driver: modprobe loop)");
  }
  ~control_fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::size_t loop_block = 64 * 1024;
constexpr off_t loop_file_size = 4 * 1024 * 1024;

}  // namespace

int loop_device::unused_number() {
  for (int tries = 0; tries < 4; ++tries) {
    const int number = next_loop_number();
    if (!loop_exists(number)) return number;
  }
  throw std::runtime_error("no unused loop device number in this test's range");
}

loop_device::loop_device(const temp_dir& dir, int number) {
  const control_fd control;
  if (number >= 0) {
    if (::ioctl(control.get(), LOOP_CTL_ADD, number) < 0) fail("add loop" + std::to_string(number));
    number_ = number;
  } else {
    for (int tries = 0; number_ < 0; ++tries) {
      const int candidate = next_loop_number();
      if (::ioctl(control.get(), LOOP_CTL_ADD, candidate) >= 0) number_ = candidate;
      else if (errno != EEXIST || tries == 4) fail("add a loop device");
    }
  }
  // From here the destructor's clean-up is owed: a failure below must run it.
  try {
    const std::string backing_path = dir.file(name() + ".img");
    const int backing = ::open(backing_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (backing < 0) fail("create " + backing_path);
    if (::ftruncate(backing, loop_file_size) != 0) {
      ::close(backing);
      fail("size " + backing_path);
    }
    // The node of the device's own number, made here: /dev may lack it (no devtmpfs)
    // or name another device.
    unsigned major_number = 0, minor_number = 0;
    const std::string dev_text = read_file("/sys/block/" + name() + "/dev");
    if (std::sscanf(dev_text.c_str(), "%u:%u", &major_number, &minor_number) != 2) {
      ::close(backing);
      throw std::runtime_error("no device number in /sys/block/" + name() + "/dev");
    }
    node_ = dir.file(name());
    if (::mknod(node_.c_str(), S_IFBLK | 0600, ::makedev(major_number, minor_number)) != 0) {
      ::close(backing);
      fail("mknod " + node_);
    }
    fd_ = ::open(node_.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    struct stat in_dev {};
    const std::string dev_node = "/dev/" + name();
    if (fd_ < 0 && errno == EACCES && ::stat(dev_node.c_str(), &in_dev) == 0 && S_ISBLK(in_dev.st_mode) &&
        in_dev.st_rdev == ::makedev(major_number, minor_number)) {
      // A temporary directory mounted nodev: the node that devtmpfs made for it.
      fd_ = ::open(dev_node.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    }
    if (fd_ < 0) {
      ::close(backing);
      fail("open " + node_ + " (or " + dev_node + ")");
    }
    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backing);
    // Unbound by the kernel once the last opener (this) closes, however the test ends.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    int bound = ::ioctl(fd_, LOOP_CONFIGURE, &config);
    if (bound < 0 && errno == EINVAL) {
      // A kernel before LOOP_CONFIGURE (5.8).
      bound = ::ioctl(fd_, LOOP_SET_FD, backing);
      if (bound == 0) {
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        ::ioctl(fd_, LOOP_SET_STATUS64, &info);
      }
    }
    const int error = errno;
    ::close(backing);
    errno = error;
    if (bound < 0) fail("bind " + name() + " to " + backing_path);
    block_ = std::aligned_alloc(4096, loop_block);
    if (block_ == nullptr) fail("allocate an aligned block");
    std::memset(block_, 0x5a, loop_block);
    // Where udev runs, it reads a new device to probe it (blkid), which would count
    // as I/O on it; the test's own I/O comes after that.
    if (std::filesystem::exists("/run/udev/control")) run_or_fail("udevadm settle --timeout=10");
  } catch (...) {
    release();
    throw;
  }
}

loop_device::~loop_device() { release(); }

void loop_device::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!node_.empty()) ::unlink(node_.c_str());
  node_.clear();
  std::free(std::exchange(block_, nullptr));
  if (number_ < 0) return;
  // The autoclear unbinding runs as the last close returns; the removal waits for it.
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int number = std::exchange(number_, -1);
  if (control < 0) return;
  eventually([&] { return ::ioctl(control, LOOP_CTL_REMOVE, number) >= 0 || errno != EBUSY; });
  ::close(control);
}

void loop_device::write_block() const {
  if (::pwrite(fd_, block_, loop_block, 0) != static_cast<ssize_t>(loop_block)) fail("write to " + name());
}

void loop_device::read_block() const {
  if (::pread(fd_, block_, loop_block, 0) != static_cast<ssize_t>(loop_block)) fail("read from " + name());
}

std::string linkblink_path() { return BLINK_LINKBLINK; }
std::string ioblink_path() { return BLINK_IOBLINK; }

// ---- Network.

bool enter_fresh_network_namespace() { return ::unshare(CLONE_NEWNET) == 0; }

void run_or_fail(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

namespace {

// Whether the interface, in this network namespace, has its carrier.
bool interface_running(const std::string& interface) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("udp socket");
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interface.c_str());
  const bool running = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
  ::close(fd);
  return running;
}

}  // namespace

void add_quiet_veth_pair(const std::string& name, const std::string& peer) {
  // IPv6 would send router solicitations and the like on its own.
  write_file("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1\n");
  write_file("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1\n");
  run_or_fail("ip link add " + name + " type veth peer name " + peer);
  run_or_fail("ip link set " + name + " up");
  run_or_fail("ip link set " + peer + " up");
  // A veth end carries frames only once both ends are up and the kernel has
  // turned its carrier on (IFF_RUNNING), which may come a moment after the
  // command returns: a frame sent before is dropped and counted nowhere.
  for (const auto& end : {name, peer}) {
    if (!eventually([&] { return interface_running(end); })) fail("no carrier on " + end);
  }
}

void send_frames(const std::string& interface, int count) {
  constexpr std::uint16_t local_experimental = 0x88b5;
  const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(local_experimental));
  if (fd < 0) fail("packet socket");
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(local_experimental);
  to.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
  to.sll_halen = ETH_ALEN;
  std::memset(to.sll_addr, 0xff, ETH_ALEN);
  std::array<unsigned char, 60> frame{};
  std::memset(frame.data(), 0xff, ETH_ALEN);                       // to: broadcast
  const unsigned char from[ETH_ALEN] = {0x02, 0, 0, 0, 0, 0x01};  // locally administered
  std::memcpy(frame.data() + ETH_ALEN, from, ETH_ALEN);
  frame[12] = local_experimental >> 8;
  frame[13] = local_experimental & 0xff;
  for (int i = 0; i < count; ++i) {
    if (::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      ::close(fd);
      fail("send frame on " + interface);
    }
  }
  ::close(fd);
}

void send_loopback_datagrams(int count) {
  run_or_fail("ip link set lo up");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("udp socket");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // discard
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(2ms);
  }
  ::close(fd);
}

}  // namespace blink_test
