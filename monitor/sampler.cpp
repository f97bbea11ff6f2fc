#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor/sampler.h"

namespace monitor {

char* read_buffer = nullptr;
std::size_t read_buffer_capacity = 0;

read_buffer_release::~read_buffer_release() {
  std::free(read_buffer);
  read_buffer = nullptr;
  read_buffer_capacity = 0;
}

namespace {

// The run frees the buffer on its own way out. A GPIO failure in the loop ends the
// process inside the GPIO call instead (the layer exits there), so the buffer is
// freed at exit as well; by then the run's release has left nothing to free.
const read_buffer_release buffer_release_at_exit;

// Both counter files fit in one page on the kernels seen so far, and the kernel
// hands out at most about a page per read, so a page is the most one read returns.
constexpr std::size_t first_capacity = 4096;

// The kernel's seq_file reads stop short of what was asked before the end only when
// its own buffer, at least one page (4 KiB or more), cannot take the next record,
// and the records of both counter files are lines of a few hundred bytes at most.
// A read that returned less than asked and no more than a page less 512 bytes has
// therefore reached the end: the sample needs no second read to see end of file.
// A longer short read may be a full kernel buffer, so the pass reads on.
constexpr std::size_t short_read_ends_file = 4096 - 512;

// Doubles the read buffer; false when there is no memory for it.
bool grow_buffer() {
  const std::size_t capacity = read_buffer_capacity == 0 ? first_capacity : read_buffer_capacity * 2;
  char* grown = static_cast<char*>(std::realloc(read_buffer, capacity));
  if (grown == nullptr) return false;
  read_buffer = grown;
  read_buffer_capacity = capacity;
  return true;
}

ssize_t read_at(int fd, char* into, std::size_t size, off_t offset) {
  ssize_t got;
  do {
    got = ::pread(fd, into, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

next_line_result next_line(read_pass& pass, std::string_view& text) {
  for (;;) {
    const std::size_t pending = pass.filled - pass.begin;
    if (pending != 0) {
      const char* start = read_buffer + pass.begin;
      if (const void* newline = std::memchr(start, '\n', pending)) {
        const auto size = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
        text = std::string_view(start, size);
        pass.begin += size;
        return next_line_result::ready;
      }
    }
    if (pass.at_end) {
      if (pending == 0) return next_line_result::end;
      // The file's last line, without a newline.
      text = std::string_view(read_buffer + pass.begin, pending);
      pass.begin = pass.filled;
      return next_line_result::ready;
    }

    // The unfinished line moves to the buffer's start, so the buffer grows only
    // when one line outgrows it, whatever the size of the file.
    if (pass.begin != 0) {
      std::memmove(read_buffer, read_buffer + pass.begin, pending);
      pass.begin = 0;
      pass.filled = pending;
    }
    if (pass.filled == read_buffer_capacity && !grow_buffer()) {
      // As getline does when it cannot hold a line: the pass ends without it.
      pass.begin = pass.filled;
      pass.at_end = true;
      continue;
    }

    const std::size_t limit = pass.offset == 0 ? pass.first_read : pass.read_limit;
    const std::size_t asked = std::min(read_buffer_capacity - pass.filled, limit);
    const ssize_t got = read_at(pass.fd, read_buffer + pass.filled, asked, pass.offset);
    if (got < 0) {
      // A file that cannot be read at an offset cannot be read from its start.
      if (errno == ESPIPE) return next_line_result::unreadable;
      pass.at_end = true;
      continue;
    }
    const auto count = static_cast<std::size_t>(got);
    pass.filled += count;
    pass.offset += got;
    if (count == 0 || (count < asked && count <= short_read_ends_file)) pass.at_end = true;
  }
}

void report_sample_failure(int failure, int error, const program_values& values) {
  if (failure == sample_unreadable) {
    errno = error;
    std::perror(values.rewind_failure);
    return;
  }
  std::fprintf(stderr, "%s\n", values.missing_lines);
}

int conclude_sample(const sample& found, std::uint32_t& prev_in, std::uint32_t& prev_out, counted_values counted) {
  if (found.in_count == 0 || found.out_count == 0) return sample_missing_lines;
  const bool in_changed = counted != counted_values::out_only && found.in_value != prev_in;
  const bool out_changed = counted != counted_values::in_only && found.out_value != prev_out;
  const int changed = in_changed || out_changed ? 1 : 0;
  prev_in = found.in_value;
  prev_out = found.out_value;
  return changed;
}

}  // namespace monitor
