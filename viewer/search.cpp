#include "viewer/search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devio/files.h"
#include "devio/input.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "viewer/page.h"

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
  devio::locate(1, 1);
  devio::end_line();
  devio::print_text(searching_text);
  devio::print_number(n);
  devio::print_text(devio::concat(devio::concat("for ", search), "."));
  devio::end_line();
}

void show_not_found() {
  devio::clear_screen();
  devio::end_line();
  devio::print_text(not_found_text);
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

// A line can hold the search string only if it holds, for each byte of the
// string, a byte that upper-cases to it. Looking first for the string's
// rarest bytes spares most lines the upper-casing and the search; it finds
// the same lines as without it.
class Sieve {
 public:
  explicit Sieve(const std::string& search) {
    std::string picks;
    for (char ch : search)
      if (picks.find(ch) == std::string::npos) picks += ch;
    std::stable_sort(picks.begin(), picks.end(), [](char a, char b) {
      return rarity(static_cast<unsigned char>(a)) > rarity(static_cast<unsigned char>(b));
    });
    for (char pick : picks) {
      if (needed_ == max_needed) break;
      Needed n;
      for (int c = 0; c < 256 && n.count <= 2; ++c) {
        if (devio::upper_case_code(static_cast<unsigned char>(c)) != static_cast<unsigned char>(pick)) continue;
        if (n.count < 2) n.forms[n.count] = static_cast<char>(c);
        ++n.count;
      }
      // A byte that nothing or more than two bytes upper-case to is no help.
      if (n.count >= 1 && n.count <= 2) needs_[needed_++] = n;
    }
  }

  bool may_hold(const std::string& line) const {
    for (int i = 0; i < needed_; ++i) {
      const Needed& n = needs_[i];
      if (std::memchr(line.data(), n.forms[0], line.size()) != nullptr) continue;
      if (n.count == 2 && std::memchr(line.data(), n.forms[1], line.size()) != nullptr) continue;
      return false;
    }
    return true;
  }

 private:
  static constexpr int max_needed = 3;
  struct Needed {
    char forms[2] = {};
    int count = 0;
  };
  Needed needs_[max_needed];
  int needed_ = 0;
};

// Reads from the first line until one holds the search string; the first
// line read turns the search string into upper case. True when one does;
// the search line number then names it, otherwise it is line count + 1.
bool search_scan(ViewerState& s) {
  s.search_line = 1;
  devio::close_all();
  text_colours();
  devio::clear_screen();
  devio::open_input(s.file_name, 1);

  // The progress line is painted only when somebody can see it, so it has
  // to show what the last progress step wrote: the first one the answer as
  // typed, every later one the stored upper-case copy.
  const std::string typed = s.search_string;
  long long shown_line = 0;
  const std::string* shown_search = &typed;
  devio::LazyPaint progress([&shown_line, &shown_search] { show_progress(shown_line, *shown_search); });

  // The search string as the first line read leaves it.
  const Sieve sieve(devio::upper_case(typed));
  std::string& line = s.current_line;
  for (; s.search_line <= s.line_count; ++s.search_line) {
    shown_line = s.search_line;
    shown_search = s.search_line == 1 ? &typed : &s.search_string;
    progress.touch();
    devio::read_line(1, line);
    // Storing it back once is enough: upper case stays upper case.
    if (s.search_line == 1) devio::upper_case_in_place(s.search_string);
    if (!sieve.may_hold(line)) continue;
    devio::upper_case_in_place(line);
    if (devio::find_text(1, line, s.search_string) > 0) return true;
  }
  return false;
}

}  // namespace

void find_string(ViewerState& s) {
  bar_colours();
  devio::locate(1, 1);
  devio::print_text(blank_row);
  devio::locate(1, 1);
  s.search_string = devio::input_line(search_prompt);
  text_colours();
  devio::clear_screen();

  if (search_scan(s)) {
    devio::clear_screen();
    s.bottom_line = window_bottom(s.search_line);
    s.found = true;
    repaint(s);
    return;
  }
  show_not_found();
  s.found = false;
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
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
  devio::open_input(s.file_name, 1);
  text_colours();
  for (long long n = 1; n <= s.search_line; ++n) devio::skip_line(1);

  bool hit = false;
  {
    long long shown_line = 0;
    devio::LazyPaint progress([&shown_line, &s] { show_progress(shown_line, s.search_string); });
    const Sieve sieve(s.search_string);
    std::string& line = s.current_line;
    while (++s.search_line <= s.line_count) {
      shown_line = s.search_line;
      progress.touch();
      devio::read_line(1, line);
      if (!sieve.may_hold(line)) continue;
      devio::upper_case_in_place(line);
      if (devio::find_text(1, line, s.search_string) > 0) {
        hit = true;
        break;
      }
    }
  }
  if (hit) {
    s.bottom_line = window_bottom(s.search_line);
    devio::pause(found_seconds);
    repaint(s);
    return;
  }
  // Past the last line: the next Next starts over after line 1.
  s.search_line = 1;
  show_not_found();
  devio::pause(not_found_seconds);
  devio::tone(beep_hz, limit_ticks);
  s.bottom_line = window_rows;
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
