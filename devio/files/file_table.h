// The file numbers' shared state, private to the sources that read and write
// through them (files.cpp, buffer.cpp, fields.cpp, command_tail.cpp, and of
// the line machinery reading.cpp, find_skip.cpp and count_on_threads.cpp):
// each number's input, output and copy, finding an open number, refilling
// an input's buffer, and the command tail's start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devio/lines/buffer_layout.h"
#include "devio/lines/read_ahead.h"
#include "devio/program.h"

namespace devio::detail {
struct InputCopy;
}

namespace devio::files_detail {

struct LineScans;

enum class Mode { closed, input, output };

// What an input reads through. The storage is kept across opens (the
// viewers reopen the same file number constantly) and is
// storage_size(input_buffer_size) long (buffer_layout.h).
struct Input {
  std::unique_ptr<char[]> buf;
  // Unread data is buf[pos, end); `ended` once the file gave its end or a
  // Ctrl-Z was seen (the data then stops at `end`).
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;
  // The DOS rule: the first Ctrl-Z ends the data. Linux text has no such
  // end (read_as_linux_text): there the byte is a character of its line.
  bool ctrl_z_ends = true;
  // Where the data ran to, and whether it had ended, before a Ctrl-Z cut
  // it (`cut`): a file that turns to Linux text gets that data back.
  bool cut = false;
  std::size_t end_past_cut = 0;
  bool ended_past_cut = false;
  std::size_t offset = 0;  // where in the file the next read starts
  std::size_t origin = 0;  // buf[i] holds the byte at offset origin + i of the file
  // Reads so far, and the thread that reads ahead once there are several
  // (regular files only).
  int fills = 0;
  std::unique_ptr<detail::ReadAhead> ahead;
  // buf[unsearched, end) has not been searched for a Ctrl-Z yet. Only the
  // counting of whole scan blocks leaves it so, and searches it itself.
  std::size_t unsearched = 0;
  bool searched = true;
  // The file's line-end rule, chosen when it opens: the LF one or the DOS
  // one. The reading of lines picks the scans for it (scans_of) and keeps
  // them here; nullptr until then, and again whenever the rule changes.
  bool lf_ends = false;
  const LineScans* scans = nullptr;
};

// What an output holds back: bytes waiting in buf[0, waiting), written out
// when `output_buffer_size` would be passed and when the file closes.
struct Output {
  std::unique_ptr<char[]> buf;
  std::size_t waiting = 0;
};
inline constexpr std::size_t output_buffer_size = 64 << 10;

struct File {
  Mode mode = Mode::closed;
  int fd = -1;
  // What the file is on the host, to know it when it is opened again; only
  // a regular file is read by pread at its own offset.
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;
  std::string name;  // as the program named it, for the line that tells a failure
  Input in;
  Output out;
  // Input that cannot be read twice: read through its copy (input_copy.h).
  detail::InputCopy* copy = nullptr;
};

// The open file under `file`, in `mode`; raises the error of any other.
File& slot(int file, Mode mode, Loc where);
// Calls `each` for every open input.
void each_open_input(const std::function<void(File&)>& each);

// Reads more input after buf[pos, end), moving the unread bytes to the front
// first (or, reading ahead, putting them before the piece read), so that
// the bytes land where `landing` puts them. Needs space left, which the line
// limit guarantees. Cuts the data at a Ctrl-Z (where one ends the file's
// data at all), unless `search` is false:
// the counting of whole scan blocks then searches what it passes over
// itself, and search_ctrl_z the rest.
void fill(File& f, Loc where, bool search = true);

// Searches buf[from, end) for a Ctrl-Z, as far as it was not searched yet,
// and ends the data there; nothing when a Ctrl-Z ends no data of the file.
void search_ctrl_z(File& f, std::size_t from);

// Whether a Ctrl-Z ends the data of `f` from now on (Input::ctrl_z_ends).
// The data read so far follows: cut at its first Ctrl-Z from the read
// position, or given back what a cut took from it.
void set_ctrl_z_ends(File& f, bool ends);

// The end of the data the scans may look at: a CR on the last byte is left
// out until the next fill shows whether an LF follows it.
inline std::size_t scan_limit(const File& f) {
  if (!f.in.ended && f.in.end > f.in.pos && f.in.buf[f.in.end - 1] == '\r') return f.in.end - 1;
  return f.in.end;
}

// The error numbers of the system's errors when reading and writing.
int read_error(int e);
int write_error(int e);

// What failed, for the line that tells the cause: "writing to out.cod: No
// space left on device". `e` is the system's error, 0 when there is none;
// a missing file is said by its error number alone.
std::string what_failed(std::string_view doing, std::string_view name, int e = 0);

// What failed in keeping the copy of input `name` (input_copy.h), for the
// line that tells it: "keeping a copy of standard input in /tmp: No space
// left on device"; `e` 0 when the copy stopped to leave its file system
// its spare space.
std::string copy_failed(std::string_view name, int e);

// Takes the program's arguments as its command tail.
void command_tail_start(const std::vector<std::string>& args);

}  // namespace devio::files_detail
