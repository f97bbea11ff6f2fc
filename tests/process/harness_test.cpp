// The harness's own promise: a program a test started ends with the test, however
// the test ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/process/harness.h"

namespace blink_test {
namespace {

// A test killed outright (SIGKILL, as a CTest timeout or an operator kills it)
// runs no destructor. Its program is killed by the kernel and, as an orphan,
// comes to this process, the subreaper, which sees how it ended.
TEST(started_program, ends_when_its_test_is_killed) {
  ASSERT_TRUE(become_subreaper());
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  temp_dir dir;
  const gpio_log log(dir);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The killed test: it starts a program with a minute's interval and waits.
    // It tells the pid once the program runs (its stop handler is in place): a
    // kill before the child has set its death signal would end it otherwise,
    // before the exec, and the emulator starts slowly.
    ::close(pipe_ends[0]);
    auto program = process::start({.args = {linkblink_path(), "-r", "60000"}, .env = {log.env()}});
    if (!program.wait_stop_handler()) ::_exit(1);
    const pid_t pid = program.pid();
    if (::write(pipe_ends[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    while (true) ::pause();
  }
  ::close(pipe_ends[1]);
  pid_t pid = 0;
  const bool told = ::read(pipe_ends[0], &pid, sizeof pid) == sizeof pid;
  ::close(pipe_ends[0]);
  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  ASSERT_TRUE(told);
  auto orphan = process::adopt(pid);
  const auto status = orphan.wait_end();
  ASSERT_TRUE(status) << "the program still runs after its test was killed";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace blink_test
