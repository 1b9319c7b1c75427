// The file numbers' shared state, private to the rooms of the files
// (files.cpp, line_ends.cpp, find_skip.cpp, fields.cpp, command_tail.cpp):
// each number's buffer and position, finding an open number, refilling
// its buffer, and the command tail's start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devio/program.h"
#include "devio/lines/read_ahead.h"

namespace devio::detail {
struct InputCopy;
}

namespace devio::files_detail {

inline constexpr char ctrl_z = 26;
inline constexpr std::size_t block = 64;  // bytes the line-end scans take at once
inline constexpr std::size_t page = 4096;
// Reads land this far past their offset in the file, counted within a page
// (see fill).
inline constexpr std::size_t read_skew = 1024;

enum class Mode { closed, input, output };

struct File {
  Mode mode = Mode::closed;
  int fd = -1;
  // Kept across opens: the viewers reopen the same file number constantly.
  // Input data starts within the first page (see fill; reading ahead, a
  // string's length and a page further on) and scans may look up to a page
  // and a block past `end`, so the storage is two pages and a block longer
  // than `cap`.
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;
  // Input: unread data is buf[pos, end); `ended` once read(2) gave the end
  // of the file or a Ctrl-Z was seen (the data then stops at `end`).
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;
  std::size_t offset = 0;  // input: where in the file the next read starts
  // Input: buf[i] holds the byte at offset origin + i of the file.
  std::size_t origin = 0;
  // Input: reads so far, and the thread that reads ahead once there are
  // several (regular files only).
  int fills = 0;
  std::unique_ptr<detail::ReadAhead> ahead;
  // Input: buf[unsearched, end) has not been searched for a Ctrl-Z yet. Only
  // the counting of whole windows leaves it so, and searches it itself.
  std::size_t unsearched = 0;
  bool searched = true;
  // Output: bytes waiting in buf[0, end), written out at `room`.
  std::size_t room = 0;
  // What the file is on the host, to know it when it is opened again.
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;
  std::string name;  // as the program named it, for the line that tells a failure
  // Input that cannot be read twice: read through its copy (input_copy.h).
  detail::InputCopy* copy = nullptr;
};

// The open file under `file`, in `mode`; raises the error of any other.
File& slot(int file, Mode mode, Loc where);

// Reads more input after buf[pos, end), moving the unread bytes to the front
// first (or, reading ahead, putting them before the piece read). Needs room
// left, which the line limit guarantees. The front is chosen within the
// first page so that the bytes read land 1 KiB past their offset in the
// file, counted within a page: the kernel's copy is several times slower on
// some processors when the two are only a few bytes apart.
void fill(File& f, Loc where, bool search = true);

// What failed, for the line that tells the cause: "writing to out.cod: No
// space left on device". `e` is the system's error, 0 when there is none;
// a missing file is said by its error number alone.
std::string about(std::string_view doing, std::string_view name, int e = 0);

// Takes the program's arguments as its command tail.
void command_tail_start(const std::vector<std::string>& args);

}  // namespace devio::files_detail
