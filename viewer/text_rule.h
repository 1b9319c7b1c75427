// How the viewed file's lines show, are found and are printed: as bytes of
// code page 437 (the DOS rules), or as Linux text (devio/linux_text.h).
#pragma once

#include <string>
#include <string_view>

namespace viewer {

struct ViewerState;

// With the viewed file open and nothing read from it: whether it is read as
// Linux text (DEVIO_TEXT), its line ends chosen to match.
void choose_text_rule(ViewerState& s);

// The line as the window shows it, one character a cell: `line` itself
// under the DOS rules, else maybe `cells`.
std::string_view shown_line(const ViewerState& s, const std::string& line, std::string& cells);

// The case rule of Find and the highlight.
void upper_in_place(const ViewerState& s, std::string& text);

// Whether `line`, as read from the file, holds the search string, compared
// as shown and in capitals. Either of `line` and `cells` may be changed.
bool holds_search(const ViewerState& s, std::string& line, std::string& cells);

// What Find's fast skip may look for: a line without it cannot hold the
// search string. Empty when nothing may be skipped.
std::string_view skip_key(const ViewerState& s);

// Prints the characters `start` to `start` + `width` - 1 of `line` as shown,
// with the errors of cutting it (mid_of).
void print_cut(const ViewerState& s, const std::string& line, int start, int width);

}  // namespace viewer
