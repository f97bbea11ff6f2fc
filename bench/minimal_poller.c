/* The smallest C program that polls a counter file as the programs do: one pread
 * of the file every 20 ms, nothing parsed, nothing else loaded. The baseline of
 * the memory comparison. */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[65536];
  const struct timespec interval = {0, 20000000};
  int fd = open(argc > 1 ? argv[1] : "/proc/net/dev", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  for (;;) {
    if (pread(fd, buffer, sizeof buffer, 0) < 0) return 1;
    if (nanosleep(&interval, 0) != 0) return 0;
  }
}
