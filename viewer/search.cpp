#include "viewer/search.h"

#include <algorithm>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "devio/files.h"
#include "devio/input.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/colours.h"
#include "viewer/lines.h"
#include "viewer/repaint.h"

namespace viewer {

namespace {

const char* const search_prompt = "Enter Search String : ";
const char* const searching_text = "  Searching line";
const char* const not_found_text = "  Not found!";
const char* const next_first_text =
    "  You must first do a (F)ind before you can find the (N)ext occurrence!";
const std::string blank_row(devio::columns, ' ');

constexpr double not_found_seconds = 2;
constexpr double found_seconds = 1;
constexpr double next_first_seconds = 3;

// Row 2: "  Searching line 12 for ABC."
void show_progress(long long n, const std::string& search) {
  devio::locate(top_row, 1, cursor_on);
  devio::end_line();
  devio::print_text(searching_text);
  devio::print_number(n);
  devio::print_text(devio::concat(devio::concat("for ", search), "."));
  devio::end_line();
}

long long window_bottom(long long found_line) { return std::max<long long>(found_line, window_rows); }

// How rare an upper-case byte is in ordinary text, higher is rarer: blanks
// and the common letters lowest, letters by their frequency in English.
int rarity(unsigned char c) {
  static const std::string letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (c == ' ') return 0;
  if (c >= 'A' && c <= 'Z') return 1 + static_cast<int>(letters.find(static_cast<char>(c)));
  if (c >= '0' && c <= '9') return 10;
  if (c < 32) return 25;
  return c < 128 ? 20 : 30;
}

// The bytes of a file line that upper-case to `u`, both kept in `forms`
// (twice the same when only one does). False when none or more than two do.
bool forms_of(char u, char (&forms)[2]) {
  int count = 0;
  for (int c = 0; c < 256; ++c) {
    if (devio::upper_case_code(static_cast<unsigned char>(c)) != static_cast<unsigned char>(u)) continue;
    if (count == 2) return false;
    forms[count++] = static_cast<char>(c);
  }
  if (count == 1) forms[1] = forms[0];
  return count > 0;
}

// A line can hold the search string only where the string's two rarest
// bytes stand, in one of their case forms, at their distance in the string.
// Testing that first spares almost every other line the upper-casing and
// the search, and lets through every line that holds the string.
class Sieve {
 public:
  explicit Sieve(const std::string& search) : length_(search.size()) {
    if (search.empty()) return;
    auto rare = [&](std::size_t i) { return rarity(static_cast<unsigned char>(search[i])); };
    std::size_t one = 0;
    for (std::size_t i = 1; i < search.size(); ++i)
      if (rare(i) > rare(one)) one = i;
    std::size_t two = one;
    for (std::size_t i = 0; i < search.size(); ++i)
      if (i != one && (two == one || rare(i) > rare(two))) two = i;
    one_ = one;
    near_ = std::min(one, two);
    far_ = std::max(one, two);
    active_ = forms_of(search[near_], near_forms_) && forms_of(search[far_], far_forms_);
#if defined(__SSE2__)
    n0_ = _mm_set1_epi8(near_forms_[0]);
    n1_ = _mm_set1_epi8(near_forms_[1]);
    f0_ = _mm_set1_epi8(far_forms_[0]);
    f1_ = _mm_set1_epi8(far_forms_[1]);
#endif
  }

  bool may_hold(const std::string& line) const {
    if (!active_) return true;
    if (line.size() < length_) return false;
    const char* p = line.data();
    const std::size_t starts = line.size() - length_ + 1;  // places the string could begin
    std::size_t i = 0;
#if defined(__SSE2__)
    if (line.size() >= 16) {
      // Cheaper first: is the rarest byte anywhere at all?
      const __m128i r0 = one_ == near_ ? n0_ : f0_, r1 = one_ == near_ ? n1_ : f1_;
      auto has = [&](std::size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, r0), _mm_cmpeq_epi8(x, r1))) != 0;
      };
      bool seen = false;
      std::size_t at = 0;
      for (; at + 16 <= line.size() && !seen; at += 16) seen = has(at);
      if (!seen && !has(line.size() - 16)) return false;
    }
    if (starts >= 16) {
      // Sixteen starting places at once.
      auto any = [&](std::size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + near_));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + far_));
        __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, n0_), _mm_cmpeq_epi8(x, n1_)),
                                    _mm_or_si128(_mm_cmpeq_epi8(y, f0_), _mm_cmpeq_epi8(y, f1_)));
        return _mm_movemask_epi8(hit) != 0;
      };
      for (; i + 16 <= starts; i += 16)
        if (any(i)) return true;
      // The last places in one more, overlapping, step.
      return i < starts && any(starts - 16);
    }
#endif
    for (; i < starts; ++i) {
      char x = p[i + near_], y = p[i + far_];
      if ((x == near_forms_[0] || x == near_forms_[1]) && (y == far_forms_[0] || y == far_forms_[1])) return true;
    }
    return false;
  }

 private:
  std::size_t length_;
  std::size_t one_ = 0, near_ = 0, far_ = 0;
  char near_forms_[2] = {};
  char far_forms_[2] = {};
  bool active_ = false;
#if defined(__SSE2__)
  __m128i n0_, n1_, f0_, f1_;  // each form in all sixteen lanes
#endif
};

// Reads on from line `s.search_line` of the open viewed file until a line
// holds the search string. The first line read turns the search string into
// upper case (Next finds it so already). True when one does; the search
// line number then names it, otherwise it is line count + 1.
bool scan(ViewerState& s) {
  // The progress line is painted only when somebody can see it, so it has
  // to show what the last progress step wrote: the first one the string as
  // it stood, every later one the stored upper-case copy.
  const std::string before = s.search_string;
  const long long first = s.search_line;
  long long shown_line = 0;
  const std::string* shown_search = &before;
  devio::LazyPaint progress([&shown_line, &shown_search] { show_progress(shown_line, *shown_search); });

  // The search string as the first line read leaves it.
  const Sieve sieve(devio::upper_case(before));
  std::string line;
  for (; s.search_line <= s.line_count; ++s.search_line) {
    shown_line = s.search_line;
    shown_search = s.search_line == first ? &before : &s.search_string;
    progress.touch();
    devio::read_line(viewed_file, line);
    // Storing it back once is enough: upper case stays upper case.
    if (s.search_line == first) devio::upper_case_in_place(s.search_string);
    if (!sieve.may_hold(line)) continue;
    devio::upper_case_in_place(line);
    if (devio::find_text(1, line, s.search_string) > 0) return true;
  }
  return false;
}

// "  Not found!", its pause and beep, then the first page.
void not_found_ending(ViewerState& s) {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(not_found_text);
  devio::end_line();
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
  repaint(s);
}

}  // namespace

void find_string(ViewerState& s) {
  bar_colours();
  devio::locate(top_row, 1, cursor_on);
  devio::print_text(blank_row);
  devio::locate(top_row, 1, cursor_on);
  s.search_string = devio::input_line(search_prompt);
  text_colours();
  devio::clear_screen();

  s.search_line = 1;
  devio::close_all();
  text_colours();
  devio::clear_screen();
  devio::open_input(s.file_name, viewed_file);
  s.found = scan(s);
  if (!s.found) {
    not_found_ending(s);
    return;
  }
  devio::clear_screen();
  s.bottom_line = window_bottom(s.search_line);
  repaint(s);
}

void find_next(ViewerState& s) {
  if (!s.found) {
    s.search_string.clear();
    next_without_find(s);
    return;
  }
  devio::close_all();
  devio::clear_screen();
  devio::open_input(s.file_name, viewed_file);
  text_colours();
  pass_lines(s.search_line);
  ++s.search_line;
  if (!scan(s)) {
    // Past the last line: the next Next starts over after line 1.
    s.search_line = 1;
    not_found_ending(s);
    return;
  }
  s.bottom_line = window_bottom(s.search_line);
  devio::pause(found_seconds);
  repaint(s);
}

void next_without_find(ViewerState& s) {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(next_first_text);
  devio::end_line();
  devio::tone(beep_hz, notice_ticks);
  devio::pause(next_first_seconds);
  repaint(s);
}

}  // namespace viewer
