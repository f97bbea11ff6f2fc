// Preloaded into a program under valgrind to make its fork fail as under a process
// limit (EAGAIN). Valgrind 3.19 itself crashes when a real fork fails, so the
// process limit that the plain process tests use cannot reach this path there.

#include <unistd.h>

#include <cerrno>

extern "C" pid_t fork() {
  errno = EAGAIN;
  return -1;
}
