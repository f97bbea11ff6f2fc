#pragma once

// The read buffer and the passes over the counter file that fill it.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "monitor/line_rule.h"

namespace monitor {

// The counter file's text as one pass reads it. Allocated by the first sample,
// grown only when a line outgrows it, reused across samples, freed by the run on
// every path out of it.
extern char* read_buffer;
extern std::size_t read_buffer_capacity;

// Frees the read buffer when it goes out of scope: the run holds one for its way
// out, and the sampler one for an exit from anywhere else.
struct read_buffer_release {
  read_buffer_release() = default;
  read_buffer_release(const read_buffer_release&) = delete;
  read_buffer_release& operator=(const read_buffer_release&) = delete;
  ~read_buffer_release();
};

// One pass over the counter file from its start. Every pass reads the kernel's file
// afresh: nothing is kept from the pass before.
struct read_pass {
  int fd = -1;
  std::size_t read_limit = whole_file;
  std::size_t first_read = whole_file;  // most bytes asked for by the pass's first read
  off_t offset = 0;        // file offset of the next read
  std::size_t begin = 0;   // start in read_buffer of the first line not yet handed out
  std::size_t filled = 0;  // bytes of read_buffer that hold file text
  bool at_end = false;
};

enum class next_line_result {
  ready,       // `text` holds the next line
  end,         // end of file, or a read failure, which ends the pass unreported
  unreadable,  // the file cannot be read from its start (errno says why)
};

// Hands out the pass's next line, reading more of the file when it needs to. A read
// interrupted by a signal is repeated.
next_line_result next_line(read_pass& pass, std::string_view& text);

}  // namespace monitor
