#include "devio/text/linux_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "devio/text/codepage.h"

#include <utf8proc.h>

namespace devio {
namespace {

// Whether `s` holds only ASCII and no tab, escape or backspace, eight
// bytes at a time: such a line shows as it stands and pays for nothing
// else.
bool plain_ascii(std::string_view s) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high = ones * 0x80;
  // A byte equal to `c` is a zero byte of w ^ (ones * c).
  const auto holds = [](std::uint64_t w, unsigned char c) {
    const std::uint64_t t = w ^ (ones * c);
    return (t - ones) & ~t;
  };
  const char* p = s.data();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w | holds(w, '\t') | holds(w, '\x1b') | holds(w, '\b')) & high) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || c == '\t' || c == 0x1B || c == '\b') return false;
  }
  return true;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_at(s, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Whether the bytes from s[i] to the end begin a sequence that more bytes
// would make a character: one of the two ends tried makes it one.
bool cut_sequence(std::string_view s, std::size_t i) {
  if (s.size() - i >= 4) return false;
  for (char last : {'\x80', '\xBF'}) {
    std::string whole(s.substr(i));
    whole.append(4 - whole.size(), last);
    const Utf8Char u = utf8_char_at(whole, 0);
    if (u.length > s.size() - i) return true;
  }
  return false;
}


// ANSI's eight colours by name: black, red, green, yellow, blue, magenta,
// cyan, white.
constexpr std::array<std::int8_t, 8> ansi_pc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::int8_t nearest_pc(std::uint32_t rgb) {
  const auto part = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  int best = 0;
  int best_distance = 0;
  for (int i = 0; i < 16; ++i) {
    int distance = 0;
    for (int shift : {16, 8, 0}) {
      const int d = part(rgb, shift) - part(pc_palette[static_cast<std::size_t>(i)], shift);
      distance += d * d;
    }
    if (i == 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<std::int8_t>(best);
}

constexpr std::uint32_t rgb_of(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// The 256 colours of `38;5;n`: the ANSI sixteen, a 6x6x6 cube and 24 greys.
constexpr std::array<std::int8_t, 256> palette_pc = [] {
  std::array<std::int8_t, 256> out{};
  for (int n = 0; n < 16; ++n) out[static_cast<std::size_t>(n)] = static_cast<std::int8_t>(ansi_pc[n % 8] + n / 8 * 8);
  constexpr std::array<int, 6> level = {0, 95, 135, 175, 215, 255};
  for (int n = 16; n < 232; ++n) {
    const int i = n - 16;
    out[static_cast<std::size_t>(n)] = nearest_pc(rgb_of(level[i / 36], level[i / 6 % 6], level[i % 6]));
  }
  for (int n = 232; n < 256; ++n) {
    const int grey = 8 + 10 * (n - 232);
    out[static_cast<std::size_t>(n)] = nearest_pc(rgb_of(grey, grey, grey));
  }
  return out;
}();

// The numbers of a colour sequence one by one, an empty one as 0.
class SgrNumbers {
 public:
  explicit SgrNumbers(std::string_view params) : params_(params) {}
  bool next(int& n) {
    if (done_) return false;
    n = 0;
    for (; at_ < params_.size() && params_[at_] != ';'; ++at_) {
      n = std::min(n * 10 + (params_[at_] - '0'), 100000);  // far past any code
    }
    if (at_ < params_.size()) {
      ++at_;
    } else {
      done_ = true;
    }
    return true;
  }

 private:
  std::string_view params_;
  std::size_t at_ = 0;
  bool done_ = false;
};

// The colour that follows a 38 or 48: 5;n or 2;r;g;b. False when the
// numbers are not one.
bool extended_colour(SgrNumbers& numbers, std::int8_t& colour) {
  int mode = 0;
  if (!numbers.next(mode)) return false;
  if (mode == 5) {
    int n = 0;
    if (!numbers.next(n) || n > 255) return false;
    colour = palette_pc[static_cast<std::size_t>(n)];
    return true;
  }
  if (mode == 2) {
    int r = 0, g = 0, b = 0;
    if (!numbers.next(r) || !numbers.next(g) || !numbers.next(b) || r > 255 || g > 255 || b > 255) return false;
    colour = nearest_pc(rgb_of(r, g, b));
    return true;
  }
  return false;
}

void apply_sgr(std::string_view params, Pen& pen) {
  SgrNumbers numbers(params);
  int n = 0;
  while (numbers.next(n)) {
    if (n == 0) {
      pen = Pen{};
    } else if (n == 1) {
      pen.bold = true;
    } else if (n == 22) {
      pen.bold = false;
    } else if (n == 4) {
      pen.underline = true;
    } else if (n == 24) {
      pen.underline = false;
    } else if (n == 7) {
      pen.reverse = true;
    } else if (n == 27) {
      pen.reverse = false;
    } else if (n >= 30 && n <= 37) {
      pen.fg = ansi_pc[static_cast<std::size_t>(n - 30)];
    } else if (n >= 90 && n <= 97) {
      pen.fg = static_cast<std::int8_t>(ansi_pc[static_cast<std::size_t>(n - 90)] + 8);
    } else if (n == 39) {
      pen.fg = -1;
    } else if (n >= 40 && n <= 47) {
      pen.bg = ansi_pc[static_cast<std::size_t>(n - 40)];
    } else if (n >= 100 && n <= 107) {
      pen.bg = static_cast<std::int8_t>(ansi_pc[static_cast<std::size_t>(n - 100)] + 8);
    } else if (n == 49) {
      pen.bg = -1;
    } else if (n == 38 || n == 48) {
      // What follows a broken one cannot be told from its arguments.
      if (!extended_colour(numbers, n == 38 ? pen.fg : pen.bg)) return;
    }
  }
}

// Where the colour sequence or erase to the line's end at line[i] (an ESC)
// ends, setting `pen`; 0 when the ESC begins neither.
std::size_t sequence_end(std::string_view line, std::size_t i, Pen& pen) {
  if (i + 1 >= line.size() || line[i + 1] != '[') return 0;
  std::size_t j = i + 2;
  while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
  if (j == line.size()) return 0;
  const std::string_view params = line.substr(i + 2, j - i - 2);
  if (line[j] == 'm') {
    apply_sgr(params, pen);
    return j + 1;
  }
  if (line[j] == 'K' && (params.empty() || params == "0")) return j + 1;
  return 0;
}

struct Decoded {
  char32_t c;
  std::uint32_t size;
  CharKind kind;
};

// The character at line[i]; in a line that is not UTF-8 every byte is one,
// and so is a byte that is not UTF-8 in a string typed.
Decoded decode(std::string_view line, std::size_t i, bool utf8) {
  const auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80) return {b, 1, CharKind::narrow};
  if (utf8) {
    const Utf8Char u = utf8_char_at(line, i);
    if (u.length != 0) return {u.c, static_cast<std::uint32_t>(u.length), char_kind(u.c)};
  }
  return {cp437_char(b), 1, CharKind::narrow};
}

// The BS at line[i] as an overstrike of the character just before it by
// the one after: the pair becomes the second, bold or underlined. False
// when the BS is an ordinary character.
bool overstrike(std::string_view line, std::size_t& i, bool utf8, ShownLine& out) {
  if (out.chars.empty() || i + 1 >= line.size()) return false;
  ShownChar& x = out.chars.back();
  if (x.size == 0 || x.at + x.size != i) return false;  // a tab, or something between
  // A character two columns wide may be struck over after two BS, one a column.
  std::size_t backs = 1;
  if (x.kind == CharKind::wide && i + 2 < line.size() && line[i + 1] == '\b') backs = 2;
  const auto next = static_cast<unsigned char>(line[i + backs]);
  if (next == '\t' || next == '\b' || next == 0x1B) return false;
  const Decoded y = decode(line, i + backs, utf8);
  if (y.kind == CharKind::mark || y.kind == CharKind::hidden) return false;
  Pen pen = x.pen;
  if (x.c == y.c) {
    pen.bold = true;
  } else if (x.c == U'_') {
    pen.underline = true;
  } else {
    return false;
  }
  out.columns -= static_cast<std::size_t>(x.width());
  x = ShownChar{y.c, y.kind, {}, pen, static_cast<std::uint32_t>(i + backs), y.size};
  out.columns += static_cast<std::size_t>(x.width());
  i += backs + y.size;
  return true;
}

// A combining mark at line[i] onto the character before it.
void add_mark(char32_t mark, std::size_t i, std::uint32_t size, Pen pen, ShownLine& out) {
  if (out.chars.empty()) {
    out.chars.push_back(ShownChar{U' ', CharKind::narrow, {}, pen, static_cast<std::uint32_t>(i), 0});
    ++out.columns;
  }
  ShownChar& on = out.chars.back();
  if (on.marks[0] == 0) {
    on.marks[0] = mark;
  } else if (on.marks[1] == 0) {
    on.marks[1] = mark;
  }
  // Its bytes go with the character when nothing stands between them; a
  // colour sequence in between must not reach the printer.
  if (on.at + on.size == i) on.size += size;
}

// An ASCII byte that shows as itself, one column.
bool ordinary_ascii(unsigned char b) { return b < 0x80 && b != '\t' && b != 0x1B && b != '\b'; }

// The bytes line[from] to line[to - 1], each an ordinary ASCII character:
// the many characters of a line go in by the run, not one by one.
void append_ascii(std::string_view line, std::size_t from, std::size_t to, Pen pen, ShownLine& out) {
  const std::size_t old = out.chars.size();
  out.chars.resize(old + (to - from));
  ShownChar* c = out.chars.data() + old;
  for (std::size_t i = from; i < to; ++i, ++c) {
    *c = ShownChar{static_cast<unsigned char>(line[i]), CharKind::narrow, {}, pen, static_cast<std::uint32_t>(i), 1};
  }
  out.columns += to - from;
}

}  // namespace

bool looks_like_linux_text(std::string_view sample) {
  const std::size_t end = sample.find_first_of("\r\n");
  if (end != std::string_view::npos && sample[end] == '\n') return true;
  bool wide = false;  // a character of two bytes or more seen
  for (std::size_t i = 0; i < sample.size();) {
    if (static_cast<unsigned char>(sample[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_at(sample, i).length;
    if (n == 0) return cut_sequence(sample, i);
    wide = true;
    i += n;
  }
  return wide;
}

void shape_linux_line(std::string_view line, ShownLine& out) {
  out.chars.clear();
  out.columns = 0;
  if (plain_ascii(line)) {
    out.utf8 = true;
    append_ascii(line, 0, line.size(), Pen{}, out);
    return;
  }
  const bool utf8 = is_utf8(line);
  out.utf8 = utf8;
  out.chars.reserve(line.size());
  Pen pen;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\t') {
      do {
        out.chars.push_back(ShownChar{U' ', CharKind::narrow, {}, pen, static_cast<std::uint32_t>(i), 0});
      } while (++out.columns % tab_stop != 0);
      ++i;
      continue;
    }
    if (b == 0x1B) {
      if (const std::size_t end = sequence_end(line, i, pen)) {
        i = end;
        continue;
      }
    }
    if (b == '\b') {
      if (overstrike(line, i, utf8, out)) continue;
    } else if (b < 0x80 && b != 0x1B) {
      std::size_t end = i + 1;
      while (end < line.size() && ordinary_ascii(static_cast<unsigned char>(line[end]))) ++end;
      append_ascii(line, i, end, pen, out);
      i = end;
      continue;
    }
    const Decoded d = decode(line, i, utf8);
    switch (d.kind) {
      case CharKind::hidden:
        break;
      case CharKind::mark:
        add_mark(d.c, i, d.size, pen, out);
        break;
      default:
        out.chars.push_back(ShownChar{d.c, d.kind, {}, pen, static_cast<std::uint32_t>(i), d.size});
        out.columns += d.kind == CharKind::wide ? 2 : 1;
        break;
    }
    i += d.size;
  }
}

PenColours pen_colours(Pen pen, int window_fg, int window_bg) {
  PenColours out;
  if (pen.fg >= 0) {
    out.fg = pen.bold && pen.fg < 8 ? pen.fg + 8 : pen.fg;
  } else if (pen.bold) {
    out.fg = 14;
  } else if (pen.underline) {
    out.fg = 11;  // the PC cannot underline: a colour stands for it
  } else {
    out.fg = window_fg;
  }
  out.bg = pen.bg >= 0 ? (pen.bg & 7) : window_bg;
  if (pen.reverse) out = PenColours{out.bg, out.fg & 7};
  // Blue text on the blue window stays readable.
  if (out.fg == out.bg) out.fg = out.fg < 8 ? out.fg + 8 : out.fg - 8;
  return out;
}

void cut_columns(const ShownLine& line, std::size_t first, std::size_t count, std::vector<ShownChar>& out) {
  out.clear();
  first = std::max<std::size_t>(first, 1);
  if (count == 0 || first > line.columns) return;
  const std::size_t last = first - 1 + std::min(count, line.columns - first + 1);
  if (line.columns == line.chars.size()) {  // all narrow: a column is a character
    out.assign(line.chars.begin() + static_cast<std::ptrdiff_t>(first - 1),
               line.chars.begin() + static_cast<std::ptrdiff_t>(last));
    return;
  }
  std::size_t column = 1;
  for (const ShownChar& c : line.chars) {
    if (column > last) break;
    const std::size_t end = column + static_cast<std::size_t>(c.width()) - 1;
    if (end >= first) {
      if (column >= first && end <= last) {
        out.push_back(c);
      } else {
        out.push_back(ShownChar{U' ', CharKind::narrow, {}, c.pen, c.at, 0});
      }
    }
    column = end + 1;
  }
}

void fold_shown(const ShownLine& line, std::u32string& out) {
  // Room for every character with two marks, cut to what was written.
  out.resize(line.chars.size() * 3);
  char32_t* to = out.data();
  for (const ShownChar& c : line.chars) {
    if (c.c < 0x80) {  // most of a line: folded here, not called for
      *to++ = c.c >= U'A' && c.c <= U'Z' ? c.c + 0x20 : c.c;
    } else {
      *to++ = fold_char(c.c);
    }
    if (c.marks[0] == 0) continue;
    for (char32_t mark : c.marks) {
      if (mark != 0) *to++ = fold_char(mark);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

std::u32string fold_utf8(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decode(utf8, i, true);
    out += fold_char(d.c);
    i += d.size;
  }
  return out;
}

std::string upper_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const Utf8Char u = b < 0x80 ? Utf8Char{b, 1} : utf8_char_at(utf8, i);
    if (u.length == 0) {  // not UTF-8: the byte as it is
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Unicode gives sharp s no capital of one character; utf8proc's table
    // gives it the rare capital sharp s.
    const char32_t upper =
        u.c == U'\u00DF' ? u.c : static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(u.c)));
    append_utf8(out, upper);
    i += u.length;
  }
  return out;
}

void linux_piece(std::string_view line, std::size_t first, std::size_t count, LinuxPiece& piece) {
  piece.bytes.clear();
  first = std::max<std::size_t>(first, 1);
  if (plain_ascii(line)) {
    piece.utf8 = true;
    if (first <= line.size()) piece.bytes.assign(line.substr(first - 1, count));
    return;
  }
  // Print runs line after line: the shapes keep their room.
  thread_local ShownLine shaped;
  thread_local std::vector<ShownChar> cut;
  shape_linux_line(line, shaped);
  piece.utf8 = shaped.utf8;
  cut_columns(shaped, first, count, cut);
  for (const ShownChar& c : cut) {
    if (c.size == 0) {
      piece.bytes += ' ';
    } else {
      piece.bytes.append(line.substr(c.at, c.size));
    }
  }
}

CharKind char_kind(char32_t c) {
  if (c < 0x7F) return CharKind::narrow;  // DEL too, below
  if (c < 0xA0) return c == 0x7F ? CharKind::narrow : CharKind::unshown;
  // The bidirectional controls could reorder what the terminal shows.
  if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
    return CharKind::unshown;
  }
  // Noncharacters: U+FDD0 to U+FDEF and the last two of every plane.
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF) return CharKind::unshown;
  // Variation selectors are marks to Unicode, but one may make a terminal
  // draw the character before it wider than its width says.
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return CharKind::hidden;
  const auto u = static_cast<utf8proc_int32_t>(c);
  switch (utf8proc_category(u)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return CharKind::unshown;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
      return CharKind::mark;
    case UTF8PROC_CATEGORY_CF:
      return CharKind::hidden;
    default:
      break;
  }
  switch (utf8proc_charwidth(u)) {
    case 0:
      return CharKind::mark;  // Hangul's medial and final jamo: they join the one before
    case 2:
      return CharKind::wide;
    default:
      return CharKind::narrow;
  }
}

char32_t fold_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  // Where the full folding is one character the simple one is the same.
  utf8proc_int32_t folded[4];
  int last_class = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), folded, 4, UTF8PROC_CASEFOLD, &last_class);
  if (n == 1) return static_cast<char32_t>(folded[0]);
  // Of the characters whose full folding is longer, these few fold simply
  // to their small letter: capital sharp s and the Greek letters with
  // prosgegrammeni. Every other one folds to itself (U+0130 among them).
  if (c == 0x1E9E) return 0xDF;
  if ((c >= 0x1F88 && c <= 0x1F8F) || (c >= 0x1F98 && c <= 0x1F9F) || (c >= 0x1FA8 && c <= 0x1FAF)) return c - 8;
  if (c == 0x1FBC || c == 0x1FCC || c == 0x1FFC) return c - 9;
  return c;
}

std::vector<char32_t> case_forms(char32_t c) {
  // The characters that fold to another, found once: below U+20000 lie all
  // that have a case.
  static const std::vector<std::pair<char32_t, char32_t>> folding = [] {
    std::vector<std::pair<char32_t, char32_t>> pairs;  // folded, character
    for (char32_t x = 0; x < 0x20000; ++x) {
      if (x >= 0xD800 && x <= 0xDFFF) continue;
      const char32_t f = fold_char(x);
      if (f != x) pairs.emplace_back(f, x);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }();
  const char32_t f = fold_char(c);
  std::vector<char32_t> forms{f};
  const auto first = std::lower_bound(folding.begin(), folding.end(), std::pair<char32_t, char32_t>{f, 0});
  for (auto it = first; it != folding.end() && it->first == f; ++it) forms.push_back(it->second);
  std::sort(forms.begin(), forms.end());
  return forms;
}

}  // namespace devio

