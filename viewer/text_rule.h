// How the viewed file's lines show, are found and are printed: as bytes of
// code page 437 (the DOS rules), or as Linux text (devio/text.h): every
// character, the colours and overstrikes a pager is sent, Unicode's case
// folding.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

struct ViewerState;

// With the viewed file open and nothing read from it: whether it is read as
// Linux text (DEVIO_TEXT), its line ends and typed lines chosen to match.
// With no setting at all, a file that would be Linux text under "auto"
// leaves a hint for the end.
void choose_text_rule(ViewerState& s);

// After the counting pass: the hint of choose_text_rule for text read once
// (a pipe), which only its copy can show without waiting.
void hint_after_count(ViewerState& s);

// Shows `line` on the current row from the column offset, 79 columns of it
// (six blanks for a line that ends before the offset), in the bar's colours
// when it holds the search string, and the window's otherwise.
void show_line(const ViewerState& s, const std::string& line);

// The search string turned into the form Find compares and shows: capitals.
void prepare_search(ViewerState& s);

// Whether `line`, as read from the file, holds the (prepared) search string.
// `line` may be changed.
bool holds_search(const ViewerState& s, std::string& line);

// What Find's fast skip may look for: a line without it cannot hold the
// search string. Empty when nothing may be skipped.
std::string_view skip_key(const ViewerState& s);

// Writes `text` (the program's own words around the search string) on the
// screen, the search string as typed.
void print_with_search(const ViewerState& s, const std::string& text);

// Prints the columns `start` to `start` + `width` - 1 of `line` as shown,
// with the errors of cutting it (mid_of).
void print_cut(const ViewerState& s, const std::string& line, int start, int width);

}  // namespace viewer
