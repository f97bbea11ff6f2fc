/* The kernel's own view of GPIO lines, for the checks in a booted system: finds
 * the chip with a label among /dev/gpiochip* and prints, per line asked for, what
 * the GPIO character device's line info says (GPIO_V2_GET_LINEINFO_IOCTL):
 *   LINE used CONSUMER in|out     the line is requested
 *   LINE free                     nobody holds it
 * Without lines it prints the chip: "gpiochipN LINES". Exit status 0, or 1 with a
 * message when no chip has the label or a call fails.
 * Usage: line_info LABEL [LINE...]
 * Built statically for every architecture a booted system runs, so that it needs
 * nothing from the system it runs in. */
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int open_chip(const char *label, char *name, size_t name_size, struct gpiochip_info *info) {
  int found = -1;
  /* Numbered order, so that of two chips with one label the lower wins. */
  for (int number = 0; number < 64 && found < 0; ++number) {
    char path[32];
    snprintf(path, sizeof path, "/dev/gpiochip%d", number);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, info) == 0 && strncmp(info->label, label, sizeof info->label) == 0) {
      snprintf(name, name_size, "gpiochip%d", number);
      found = fd;
    } else {
      close(fd);
    }
  }
  return found;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: line_info LABEL [LINE...]\n");
    return 2;
  }
  struct gpiochip_info chip;
  char name[32];
  int fd = open_chip(argv[1], name, sizeof name, &chip);
  if (fd < 0) {
    fprintf(stderr, "line_info: no /dev/gpiochipN is labelled %s\n", argv[1]);
    return 1;
  }
  if (argc == 2) printf("%s %u\n", name, chip.lines);
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    struct gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = (unsigned)strtoul(argv[i], NULL, 10);
    if (ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
      fprintf(stderr, "line_info: line %s of %s: ", argv[i], name);
      perror("GPIO_V2_GET_LINEINFO_IOCTL");
      status = 1;
      continue;
    }
    if (info.flags & GPIO_V2_LINE_FLAG_USED)
      printf("%u used %s %s\n", info.offset, info.consumer[0] ? info.consumer : "-",
             (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? "out" : "in");
    else
      printf("%u free\n", info.offset);
  }
  close(fd);
  return status;
}
