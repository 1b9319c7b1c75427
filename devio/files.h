// Files by number, the command tail, DOS names, standard input and output,
// and the options a program answers from the shell: the public face of
// devio/files/ and of the line reading in devio/lines/.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/files/options.h"
#include "devio/files/redirected.h"
#include "devio/lines/count_on_threads.h"
#include "devio/program.h"

namespace devio {

void open_input(std::string_view name, int file, Loc where = Loc::current());
void open_output(std::string_view name, int file, Loc where = Loc::current());
std::string read_line(int file, Loc where = Loc::current());
// The same, into `line`, reusing its storage: the fast path of the viewers.
void read_line(int file, std::string& line, Loc where = Loc::current());
// The same as a view into the file's buffer, valid until the file is used
// again: for a reader that copies the line where it keeps it.
std::string_view read_line_view(int file, Loc where = Loc::current());
// Reads a line and drops it.
void skip_line(int file, Loc where = Loc::current());
// Skips up to `most` lines as `skip_line` would, with its errors, and
// returns how many it skipped: 0 only at the end of the data. It reads from
// the file only until it has a line to skip and then skips what it has
// read, so it may skip fewer (call again for the rest) and a caller that
// shows a count can show it between calls; a failure is raised by a call
// that skipped nothing.
long long skip_lines(int file, long long most, Loc where = Loc::current());
// The same, but stops before the first line that holds `upper` once the
// line is upper-cased (`upper_case`); `upper` is upper case already. 0 then
// means that the next line holds it, or that the data has ended (at_end
// tells which). With an empty text, or one whose every byte has more than
// four lower-case forms, it skips nothing.
long long skip_lines_without(int file, long long most, std::string_view upper, Loc where = Loc::current());
// Up to `most` bytes of an input file's data from its read position (fewer
// at its end, and peek_limit at most), read from the file but not read
// away; valid until the file is used again.
inline constexpr std::size_t peek_limit = 256 << 10;
std::string_view peek_input(int file, std::size_t most, Loc where = Loc::current());
// The rules of Linux text from now on, for the inputs open now too: an LF
// alone ends a line (as with DEVIO_LINE_END=lf) and a Ctrl-Z ends nothing,
// a character of its line. Else the DOS rules: the line ends DEVIO_LINE_END
// asks for, and the text ends at a Ctrl-Z. At program start the line ends
// are Linux text's when DEVIO_TEXT is linux or auto, and a Ctrl-Z ends the
// text.
void read_as_linux_text(bool linux_text);
float read_number_field(int file, Loc where = Loc::current());
bool at_end(int file, Loc where = Loc::current());

// What an input file is on the host: a regular file reads the same as long
// as none of this changes. The inode's change time is what no write, no
// putting back of the modification time and no new file in a reused inode
// keeps. Not regular: the rest is left zero. An input read through its
// copy (`copied`) reads the same all run long.
struct FileStamp {
  bool regular = false;
  unsigned long long device = 0, inode = 0;
  long long size = 0, modified_ns = 0, changed_ns = 0;
  bool copied = false;
  bool operator==(const FileStamp&) const = default;
};
FileStamp input_stamp(int file, Loc where = Loc::current());
// Where in the file the next byte that input file `file` delivers lies.
long long input_offset(int file, Loc where = Loc::current());
// Goes on reading input file `file`, a regular one or one read through its
// copy, at byte `offset`, as if the file began there (a place that
// input_offset gave at a line's start).
void read_input_from(int file, long long offset, Loc where = Loc::current());
void write_text(int file, std::string_view s, Loc where = Loc::current());
void write_number(int file, float x, Loc where = Loc::current());
void write_line_end(int file, Loc where = Loc::current());
// Writes out what is buffered and closes every file, even when one fails;
// the first failure is raised after all are closed.
void close_all(Loc where = Loc::current());

// The command tail without its leading blanks, in code page 437 (the
// host's UTF-8 turned into it where it can be).
std::string command_tail();

// The host path a DOS name stands for (drive variables, separators, case,
// no trailing blanks, code page 437 as UTF-8).
std::string host_path(std::string_view dos_name);

namespace detail {
// The command tail that the arguments after the program's name make.
std::string tail_of(const std::vector<std::string>& args);
// Program start and end: the layer's frame calls these.
void files_start(std::vector<std::string> args);
// Writes out and closes every file; returns the first failure (number 0
// when none), which the end sequence tells as the run's failure.
Error files_end();
// Tests: the SSE2 scans even where the processor has AVX2 (from the next
// program start on, and at once).
void use_sse2_scans(bool only);

// Waits up to `timeout` seconds (for good when negative) until `fd` is
// ready for `events`; false when the time ran out. The program's console
// stays attended meanwhile: Break ends the program, and so does a request
// from outside (a signal, a closed terminal), through the end sequence.
// Once the end sequence runs, either gives up on the device instead.
bool wait_ready(int fd, short events, double timeout);
}  // namespace detail

}  // namespace devio
