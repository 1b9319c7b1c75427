// Number fields: read_number_field, on a field that lies in the buffer and
// byte by byte where it may need another read.
#include "devio/files/file_table.h"
#include "devio/files.h"
#include "devio/text.h"

namespace devio::files_detail {
namespace {

// The next byte without taking it; -1 at the end of the data.
int peek(File& f, Loc where) {
  if (f.in.pos == f.in.end) {
    if (f.in.ended) return -1;
    fill(f, where);
    if (f.in.pos == f.in.end) return -1;
  }
  return static_cast<unsigned char>(f.in.buf[f.in.pos]);
}

// read_number_field's rule on a field that lies wholly in the buffer, with
// what ends it: `field` and where the next field starts. False, taking
// nothing, when the field or its end may need another read, or holds a
// byte the field drops: the byte by byte way then decides.
bool buffered_field(const File& f, std::string_view& field, std::size_t& next) {
  const char* b = f.in.buf.get();
  const std::size_t end = f.in.end;
  std::size_t p = f.in.pos;
  while (p < end && b[p] == ' ') ++p;
  const std::size_t start = p;
  const char lf_end = f.in.lf_ends ? '\n' : '\r';
  for (;; ++p) {
    if (p == end || p - start == 255) return false;
    const char c = b[p];
    if (c == ',' || c == ' ' || c == '\r' || c == lf_end) break;
    if (c == '\t' || c == '\n') return false;
  }
  field = std::string_view(b + start, p - start);
  while (p < end && (b[p] == ' ' || b[p] == '\t' || (b[p] == '\n' && !f.in.lf_ends))) ++p;
  if (p == end) {
    if (!f.in.ended) return false;
  } else if (b[p] == '\r') {
    ++p;
    if (p < end && b[p] == '\n') ++p;
    else if (p == end && !f.in.ended) return false;
  } else if (b[p] == ',' || b[p] == lf_end) {
    ++p;
  }
  next = p;
  return true;
}

}  // namespace
}  // namespace devio::files_detail

namespace devio {

using namespace files_detail;

float read_number_field(int file, Loc where) {
  File& f = slot(file, Mode::input, where);
  std::string_view in_buffer;
  std::size_t next = 0;
  if (buffered_field(f, in_buffer, next)) {
    f.in.pos = next;
    return read_number(in_buffer, nullptr, where);
  }
  int c = peek(f, where);
  while (c == ' ') {
    ++f.in.pos;
    c = peek(f, where);
  }
  if (c < 0) raise(err::input_past_end, what_failed("reading", f.name), where);
  char field[255];
  std::size_t n = 0;
  // Under the LF rule an LF ends the field and is taken as a line end,
  // like a CR; otherwise it is skipped like a TAB.
  const int lf_end = f.in.lf_ends ? '\n' : '\r';
  while (n < sizeof field && c >= 0 && c != ',' && c != ' ' && c != '\r' && c != lf_end) {
    if (c != '\t' && c != '\n') field[n++] = static_cast<char>(c);
    ++f.in.pos;
    c = peek(f, where);
  }
  while (c == ' ' || c == '\t' || (c == '\n' && !f.in.lf_ends)) {
    ++f.in.pos;
    c = peek(f, where);
  }
  if (c == '\r') {
    ++f.in.pos;
    if (peek(f, where) == '\n') ++f.in.pos;
  } else if (c == ',' || c == lf_end) {
    ++f.in.pos;
  }
  return read_number(std::string_view(field, n), nullptr, where);
}

}  // namespace devio
