// The buffer each input file number reads through: its refill, the
// read-ahead that takes over a regular file's refills from its second one,
// the Ctrl-Z that ends the data, and what the layer asks of an input short
// of reading lines (its end, a peek, its stamp and place, a new start).
//
// A regular file is read by pread at the file's own offset, a pipe or a
// device by read, an input read once through its copy. Under the DOS rule
// the data ends at the first Ctrl-Z: the fill cuts the buffer there, or
// leaves the search to the counting of whole scan blocks, which searches as
// it counts. Linux text reads on past it.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "devio/files.h"
#include "devio/files/file_table.h"
#include "devio/files/input_copy.h"
#include "devio/lines/scans.h"
#include "devio/program/eintr.h"

namespace devio::files_detail {
static_assert(peek_limit <= input_buffer_size, "a peek fits in the buffer");

namespace {

// The thread that reads ahead, for a second read of a regular file: a
// pass that reads more than one buffer's worth is likely to read on.
void read_ahead(File& f) {
  if (f.in.ahead || !f.regular || ++f.in.fills != 2) return;
  try {
    f.in.ahead = std::make_unique<detail::ReadAhead>(f.fd, static_cast<off_t>(f.in.offset));
  } catch (const std::exception&) {
    // No thread or no memory for it: plain reads do the same, more slowly.
  }
}

// One read of at most `size` bytes into `to`, as the kind of input asks;
// waits for a pipe or device that has nothing yet.
ssize_t read_some(File& f, char* to, std::size_t size, Loc where) {
  for (;;) {
    detail::CopyFailure failed = detail::CopyFailure::none;
    const ssize_t n = f.copy != nullptr ? detail::read_copied(*f.copy, to, size, f.in.offset, failed)
                      : f.regular       ? ::pread(f.fd, to, size, static_cast<off_t>(f.in.offset))
                                        : ::read(f.fd, to, size);
    if (n >= 0) return n;
    const int e = errno;
    if (failed == detail::CopyFailure::writing) raise(write_error(e), copy_failed(f.name, e), where);
    if (failed == detail::CopyFailure::spare_space) raise(err::disk_full, copy_failed(f.name, 0), where);
    if (e == EINTR) continue;
    if (e != EAGAIN || !detail::wait_ready(f.fd, POLLIN, -1)) {
      errno = e;
      return n;
    }
  }
}

}  // namespace

void fill(File& f, Loc where, bool search) {
  Input& in = f.in;
  if (!in.searched) search_ctrl_z(f, in.pos);
  const std::size_t left = in.end - in.pos;
  read_ahead(f);
  ssize_t n;
  int e = 0;
  if (in.ahead) {
    const detail::ReadAhead::Piece p = in.ahead->take(in.buf, in.pos, left);
    n = p.bytes;
    e = p.error;
    if (n > 0) {
      in.pos = p.at - left;
      in.end = p.at;
    }
  } else {
    const std::size_t front = landing(in.buf.get(), in.offset - left);
    if (left > 0) std::memmove(in.buf.get() + front, in.buf.get() + in.pos, left);
    in.pos = front;
    in.end = front + left;
    n = read_some(f, in.buf.get() + in.end, input_buffer_size - left, where);
    if (n < 0) e = errno;
  }
  in.origin = in.offset - in.end;
  if (n < 0) raise(read_error(e), what_failed("reading", f.name, e), where);
  if (n == 0) {
    in.ended = true;
    return;
  }
  in.offset += static_cast<std::size_t>(n);
  in.unsearched = in.end;
  in.searched = !in.ctrl_z_ends;  // Linux text: nothing to search for
  in.end += static_cast<std::size_t>(n);
  // Unless the counting of whole scan blocks searches it on the way.
  if (search && !in.searched) search_ctrl_z(f, in.unsearched);
}

void search_ctrl_z(File& f, std::size_t from) {
  Input& in = f.in;
  from = std::max(from, in.unsearched);
  in.searched = true;
  if (!in.ctrl_z_ends) return;
  const std::size_t z = find_ctrl_z(in.buf.get(), from, in.end);
  if (z < in.end) {
    in.cut = true;
    in.end_past_cut = in.end;
    in.ended_past_cut = in.ended;
    in.end = z;
    in.ended = true;
  }
}

void set_ctrl_z_ends(File& f, bool ends) {
  Input& in = f.in;
  if (in.ctrl_z_ends == ends) return;
  in.ctrl_z_ends = ends;
  if (ends) {
    // What is read and not yet read away may hold one.
    in.unsearched = in.pos;
    search_ctrl_z(f, in.pos);
    return;
  }
  in.searched = true;
  if (in.cut) {
    // A cut leaves the bytes after it in the buffer, and reads no more.
    in.end = in.end_past_cut;
    in.ended = in.ended_past_cut;
    in.cut = false;
  }
}

}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

bool at_end(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.in.pos < f.in.end) return false;
  if (f.in.ended) return true;
  fill(f, where);
  return f.in.pos == f.in.end;
}

std::string_view peek_input(int file, std::size_t most, Loc where) {
  File& f = slot(file, Mode::input, where);
  Input& in = f.in;
  most = std::min(most, peek_limit);
  if (!in.searched) search_ctrl_z(f, in.pos);
  if (in.ended || in.end - in.pos >= most) return {in.buf.get() + in.pos, std::min(most, in.end - in.pos)};
  if (f.regular) {
    // Read at the read position, without reading: the buffer and the
    // read-ahead stay as they are for what comes next (the counting on
    // threads needs the file unread).
    static std::string sample;
    sample.resize(most);
    const std::size_t from = in.origin + in.pos;
    std::size_t got = 0;
    while (got < most) {
      const ssize_t n = detail::retry_eintr(
          [&] { return ::pread(f.fd, sample.data() + got, most - got, static_cast<off_t>(from + got)); });
      if (n < 0) {
        const int e = errno;
        raise(read_error(e), what_failed("reading", f.name, e), where);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    sample.resize(in.ctrl_z_ends ? std::min(got, sample.find(ctrl_z)) : got);
    return sample;
  }
  // Within the buffer's size, every fill has room to read into, so a read
  // of 0 bytes is the input's end.
  while (in.end - in.pos < most && !in.ended) fill(f, where);
  return {in.buf.get() + in.pos, std::min(most, in.end - in.pos)};
}

FileStamp input_stamp(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (f.copy != nullptr) {
    FileStamp stamp;
    stamp.copied = true;
    return stamp;
  }
  struct stat st {};
  if (!f.regular || ::fstat(f.fd, &st) != 0) return {};
  return {true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

long long input_offset(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  return static_cast<long long>(f.in.origin + f.in.pos);
}

void read_input_from(int file, long long offset, Loc where) {
  File& f = slot(file, Mode::input, where);
  Input& in = f.in;
  in.ahead.reset();
  // A copy is read at its offset, as far as it holds the input; a regular
  // file at its own by pread.
  const bool copied = f.copy != nullptr && offset >= 0 && detail::copy_holds(*f.copy, static_cast<std::size_t>(offset));
  if (!copied && (!f.regular || offset < 0)) raise(err::device_io, where);
  in.pos = in.end = 0;
  in.ended = false;
  in.cut = false;
  in.searched = true;
  in.offset = in.origin = static_cast<std::size_t>(offset);
  in.fills = 0;
}

}  // namespace devio
