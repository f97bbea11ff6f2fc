#pragma once

// Runs the real programs as processes: in the test's own network namespace, with
// fixture files bound over their counter files in a private mount namespace, as
// another user or under a process limit, and reads back the pin writes that the
// recording GPIO double logged.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace blink_test {

using namespace std::chrono_literals;

// The factor every bound below is scaled by: BLINK_PATIENCE (1 unless set; 1.5
// and the like too, in hundredths), which a loaded machine or CI raises, as for
// the shell checks. Read once; a value that is no factor ends the test program
// before its first test, with one line naming it, since a mistyped setting must
// not pass unseen.
double patience_factor();
// `bound` scaled by the patience, rounded up to a whole millisecond.
std::chrono::milliseconds patient(std::chrono::milliseconds bound);

// Every wait in these tests is bounded by this, unless a test gives its own
// (scaled) bound.
inline const std::chrono::milliseconds patience = patient(10s);

// A private folder for one test, removed with everything in it.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text);
// Overwrites the file's start without truncating it, as the kernel's files change
// under a reader: give it text of the length the file already has.
void overwrite_in_place(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// What a program gets as its standard error.
enum class error_stream {
  file,         // a file of the test's (process::standard_error)
  closed_pipe,  // a pipe whose read end is closed before the program starts
  full_pipe,    // a pipe already full, read only by process::drain_standard_error
};

struct launch_options {
  std::vector<std::string> args;   // args[0]: the program's path
  std::string name;                // the program's argv[0], when not its path
  std::string proc_net_dir;        // bound over the program's own /proc/self/net
  std::string proc_vmstat_file;    // bound over /proc/vmstat
  // Each first bound read-only over its second, in the program's mount namespace.
  std::vector<std::pair<std::string, std::string>> read_only_binds;
  // Each first bound over its second, writable (a stand-in for a part of /sys).
  std::vector<std::pair<std::string, std::string>> binds;
  std::optional<uid_t> user;       // run with this uid and gid, no supplementary groups
  std::optional<rlim_t> process_limit;  // RLIMIT_NPROC
  std::vector<std::string> env;    // NAME=VALUE, added to the test's environment
  // A terminal (a pty's slave) that the program gets as its standard input and its
  // controlling terminal, as the leader of a session of its own: the program
  // then is what a remote shell execs.
  std::string controlling_terminal;
  error_stream stderr_as = error_stream::file;
  // Standard streams (0, 1, 2) the program starts with closed, as `<&-` leaves them.
  std::vector<int> closed_streams;
};

// A started program. It is killed when the thread that started it ends, however
// the test ends (PR_SET_PDEATHSIG), so start it from a thread that outlives it;
// the destructor kills and reaps it if it still runs.
class process {
 public:
  static process start(const launch_options& options);
  // Adopts a process that became ours as a subreaper (a detached grandchild).
  static process adopt(pid_t pid);

  process(process&& other) noexcept;
  process& operator=(process&&) = delete;
  process(const process&) = delete;
  ~process();

  pid_t pid() const { return pid_; }
  // The exit status, or nullopt when it did not exit within `limit` (or was killed
  // by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds limit = patience);
  // The wait status (exit or signal), or nullopt when it did not end within `limit`.
  std::optional<int> wait_end(std::chrono::milliseconds limit = patience);
  void send(int signal_number) const;
  // Whether the stop handler is installed for SIGHUP, SIGINT and SIGTERM and the
  // program has entered its poll loop.
  bool wait_stop_handler(std::chrono::milliseconds limit = patience) const;
  std::string standard_output() const;
  std::string standard_error() const;
  // With error_stream::full_pipe: reads the pipe until every writer has closed it
  // (or `limit` passes), and returns what the program wrote after the bytes that
  // filled it.
  std::string drain_standard_error(std::chrono::milliseconds limit = patience);

 private:
  process(pid_t pid, std::unique_ptr<temp_dir> outputs, int error_pipe = -1);
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::unique_ptr<temp_dir> outputs_;
  int error_pipe_ = -1;  // read end of a full_pipe standard error
};

// Makes the test process the subreaper of its descendants, or finds it made one by
// the launcher that started it (under an emulator that refuses the call).
bool become_subreaper();

// The first process found whose parent is this test process and which is not
// one of `known`: a detached child adopted by the test as a subreaper.
std::optional<pid_t> find_adopted_child(const std::vector<pid_t>& known);

// The threads of the test process (Threads: in /proc/self/status).
rlim_t own_thread_count();

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);

// The recording double's log of GPIO calls.
struct gpio_call {
  pid_t pid;
  std::string call;  // wiringPiSetup, pinMode, digitalWrite
  int pin;
  int value;         // pinMode: the mode; digitalWrite: the LED's state as the program gave it
  std::string flag;  // pinMode: "active-low" when the line is lit by a low level
};

class gpio_log {
 public:
  explicit gpio_log(const temp_dir& dir);
  std::string env() const { return "BLINK_GPIO_DOUBLE_LOG=" + path_; }
  std::vector<gpio_call> calls() const;
  // The levels written to the pin, in order (all processes, or only `pid`).
  std::vector<int> writes(int pin, std::optional<pid_t> pid = std::nullopt) const;
  // Waits until the pin has been written `level` at least `times` times.
  bool wait_for_level(int pin, int level, int times = 1, std::chrono::milliseconds limit = patience) const;

 private:
  std::string path_;
};

// Counter files whose two counters both read `value`: /proc/net/dev with lo and
// one interface, /proc/vmstat with the two page counts among other lines.
std::string net_dev_text(unsigned packets);
std::string vmstat_text(unsigned pages);

// ---- Block devices: loop devices of the test's own.

// A loop device that the test adds itself (/dev/loop-control) over a sparse file
// in `dir`, reached through a device node of its own in `dir`, so that no loop
// device of anyone else is ever opened, and removed again with it. Its I/O goes
// around the page cache (O_DIRECT), so that every read and write reaches the
// device and shows in its counters at once.
class loop_device {
 public:
  // A number under which no loop device exists now, for one to come later.
  static int unused_number();
  // Adds the loop device `number` (-1: an unused number) and binds it to its file.
  explicit loop_device(const temp_dir& dir, int number = -1);
  ~loop_device();
  loop_device(const loop_device&) = delete;
  loop_device& operator=(const loop_device&) = delete;
  int number() const { return number_; }
  std::string name() const { return "loop" + std::to_string(number_); }
  // One block written to or read from the device's start.
  void write_block() const;
  void read_block() const;

 private:
  void release();
  int number_ = -1;
  std::string node_;
  int fd_ = -1;
  void* block_ = nullptr;
};

// Paths of the test builds of the programs.
std::string linkblink_path();
std::string ioblink_path();

// ---- Network: the test's own namespace.

// Moves the calling test process into a fresh network namespace with only a
// loopback device (down). Later tests in the same process get fresh ones again.
bool enter_fresh_network_namespace();
void run_or_fail(const std::string& command);
// A veth pair with both ends up and no IPv6, so it carries only what we send.
void add_quiet_veth_pair(const std::string& name, const std::string& peer);
// Sends `count` raw Ethernet frames out of the interface; no IP address involved.
void send_frames(const std::string& interface, int count);
// Sends UDP datagrams to 127.0.0.1 (brings lo up first).
void send_loopback_datagrams(int count);

}  // namespace blink_test
